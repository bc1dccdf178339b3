// The teaching lines of SkinAnalysisBackendsCls (see the header) and the free-mask removal.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>

#include <easylogging++.h>

#include <mutex>

#include "skinanalysisbackendscls.h"
#include "core/system/execontrol.h"
#include "app/commands/clipmorphcommand.h"
#include "app/commands/teachinglinelinks.h"
#include "app/commands/teachinglinesclearcommand.h"
#include "app/commands/teachinglinescommand.h"
#include "app/commands/undobackends.h"
#include "core/records/jsoneditformodel.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "core/image/freemaskmix.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/measure/rulerlines.h"

namespace {
const char* const kOverlay = "showTeachingLines";
constexpr float kChooseDistance = 5.0f;  // model units
// The points of a stroke list start at index 6; strokePoints skips everything before it unread.
constexpr int kStrokeParameters = 6;     // leading entries of a stroke list

// One writer of the side file's line arrays at a time (the GUI thread and command steps on
// the render thread both save).
std::mutex& saveMutex() {
    // Built on first use, which C++ makes thread-safe, so two threads saving for the first time
    // still share one mutex.
    static std::mutex m;
    return m;
}

FacadePickAnswer pick(const std::vector<glm::ivec2>& points, const char* what) {
    const FacadeServices& s = facadeServices();
    if (!s.pickPoints) {
        LOG(ERROR) << what << ": no pick in this program; nothing done";
        return {};
    }
    FacadePickAnswer answer = s.pickPoints(points);
    // Callers index ids and points by the position of the input point, so an answer with a
    // different count is turned into no answer. They must test answered before they read either
    // list.
    if (!answer.answered || answer.ids.size() != points.size() || answer.points.size() != points.size()) {
        LOG(WARNING) << what << ": the pick was not answered in time; nothing done";
        answer.answered = false;
    }
    return answer;
}

// A list of seven entries gives one point, and one of six or fewer gives none. An entry that does
// not convert to a point becomes (0, 0) instead of being dropped.
std::vector<cv::Point> strokePoints(const QVariantList& stroke) {
    std::vector<cv::Point> points;
    for (int i = kStrokeParameters; i < stroke.size(); ++i) {
        const QPoint p = stroke[i].toPoint();
        points.emplace_back(p.x(), p.y());
    }
    return points;
}

void redraw() { getRenderHubs()->redraw = true; }
}  // namespace

// ---------------------------------------------------------------- drawing

void SkinAnalysisBackendsCls::drawLine(std::vector<cv::Point>& points, QString colour, int width, QString type) {
    // The screen polyline is densified, picked on the model and reduced to the points that hit a
    // face. The type then decides whether the line becomes an undoable command or a preview that
    // the next preview replaces.
    if (points.size() < 2) return;
    QColor c;
    c.setNamedColor(colour);
    if (!c.isValid()) LOG(WARNING) << "drawLine: colour \"" << colour.toStdString() << "\" not understood; black used";
    // This changes the caller's vector in place. The extra points let the line follow the surface
    // between the drawn corners.
    ImgProcessCls::densifyPolyline(points);
    std::vector<glm::ivec2> screen;
    screen.reserve(points.size());
    for (const cv::Point& p : points) screen.emplace_back(p.x, p.y);
    const FacadePickAnswer answer = pick(screen, "drawLine");
    if (!answer.answered) return;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    // Without a model the count is 0, so the face test below drops all points and the line ends in
    // the "fewer than two points" branch.
    const int faces = model ? int(model->faces.size()) : 0;
    auto record = std::make_shared<TeachingLine>();
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const int face = int(answer.ids[i]);
        // A dropped point leaves no gap: with 100 faces, ids 12, 0 and 15 give a record with faces
        // 12 and 15 as neighbours. Points and face ids are added together, so both lists keep the
        // same length and order.
        if (!(answer.ids[i] > 0.0f) || face >= faces) continue;  // off the model
        record->pts.push_back(answer.points[i]);
        record->faceIds.push_back(face);
    }
    if (record->pts.size() < 2) {
        LOG(INFO) << "drawLine: fewer than two points on the model; no line";
        // The mask's outline shows the mask as it is now: an outline off the model shows none.
        if (type == QLatin1String("free_area")) {
            lineStore_.setMaskOutline(nullptr);
            redraw();
        }
        return;
    }
    record->color = glm::vec4(c.redF(), c.greenF(), c.blueF(), c.alphaF());
    record->width = width;
    auto* command = new teachinglinesCommand(record, type, teachingLineLinks());
    if (type == QLatin1String("lines") || type == QLatin1String("eyelidBorder")) {
        // pendingCommand names the command for the length of the push and is null again
        // afterwards, so no stale pointer stays behind.
        pendingCommand = command;
        getUndoBackends()->push(command);
        pendingCommand = nullptr;
        LOG(INFO) << "drawLine: " << type.toStdString() << " line of " << record->pts.size() << " points";
    } else if (type == QLatin1String("crosssection_measuring") || type == QLatin1String("free_area")) {
        // Previews do not go on the undo stack; preview_ keeps the command until the next one
        // replaces it.
        preview(command);
    } else {
        LOG(WARNING) << "drawLine: unknown line type \"" << type.toStdString() << "\"; nothing shown";
        // This branch gave the command to neither the undo stack nor preview_, so it has to be
        // freed here.
        delete command;
    }
}

// The points are unpacked into a local vector, so the densifying does not reach the caller's
// stroke.
void SkinAnalysisBackendsCls::drawLine(QVariantList stroke, QString colour, int width, QString type) {
    std::vector<cv::Point> points = strokePoints(stroke);
    drawLine(points, colour, width, type);
}

// A signature stroke stays in the coordinates it was drawn in: nothing is picked, z is fixed at 1
// and the face ids are 0 fillers that keep both lists equally long. One point is enough here,
// while a line on the model needs two. A list of two to six entries passes the first test but
// holds no points and ends at the second.
void SkinAnalysisBackendsCls::drawLine(QVariantList stroke) {
    if (stroke.size() <= 1) return;
    auto record = std::make_shared<TeachingLine>();
    for (const cv::Point& p : strokePoints(stroke)) record->pts.emplace_back(float(p.x), float(p.y), 1.0f);
    if (record->pts.empty()) return;
    record->faceIds.assign(record->pts.size(), 0);
    record->color = glm::vec4(1.0f);
    record->width = 4;
    auto* command = new teachinglinesCommand(record, QStringLiteral("signName"), teachingLineLinks());
    pendingCommand = command;
    getUndoBackends()->push(command);
    pendingCommand = nullptr;
}

// One preview exists at a time: the former command is disposed of before the new one is shown. The
// caller gives the command away and must not delete it.
void SkinAnalysisBackendsCls::preview(ClipMorphCommand* command) {
    if (preview_) ClipMorphCommand::dispose(preview_);
    preview_ = command;
    pendingCommand = command;
    command->reshow();
    pendingCommand = nullptr;
}

// ---------------------------------------------------------------- side file

void SkinAnalysisBackendsCls::saveTeachingLines(QString type, bool isUVType) {
    // The render thread does not wait, since it could hold up the very step it waits for. Other
    // threads wait up to eraseWaitLimit and then save what the store holds.
    if (lineStore_.erasePending()) {
        if (getRenderHubs()->onRenderThread())
            LOG(INFO) << "saveTeachingLines: an erase is pending; not waited for on the render thread";
        else if (!lineStore_.waitForErase(eraseWaitLimit))
            LOG(WARNING) << "saveTeachingLines: the pending erase did not run in time; saved without it";
    }
    // Asked for after the wait, so that an erase which ended during the wait still counts.
    const bool eraseRan = lineStore_.takeEraseDone();
    TeachingLineStore::List list;
    if (!TeachingLineStore::storedList(type, list)) return;
    // An empty eyelid border is written only when an erase has emptied it; otherwise it would wipe
    // the stored border. Plain lines have no such guard, so an empty list of them is saved as
    // empty.
    if (list == TeachingLineStore::EyelidBorder && !eraseRan && lineStore_.size(list) == 0) return;
    // An empty pad never replaces a stored signature (清除 removes it explicitly).
    if (list == TeachingLineStore::SignName && lineStore_.size(list) == 0) {
        LOG(INFO) << "saveTeachingLines: no signature strokes; the stored signature is left as it is";
        return;
    }
    // The records point into these copies, so the vector must be complete before the first address
    // is taken and must live until saveLines returns.
    std::vector<TeachingLine> copies = lineStore_.copies(list);
    std::vector<TeachingLine*> records;
    for (TeachingLine& line : copies) records.push_back(&line);
    std::lock_guard<std::mutex> lock(saveMutex());
    // A signature is saved with the UV flag off whatever the caller passes, as its points do not
    // lie on the model.
    JsonEditforModel(type).saveLines(records, type, list == TeachingLineStore::SignName ? false : isUVType);
    LOG(INFO) << "saveTeachingLines: " << records.size() << " " << type.toStdString() << " saved";
}

// The lines read are added to those already in the list. A caller that wants a fresh list clears
// it first, as showTeachingLines and resetsignNameTeachingLines do, or the lines appear twice.
void SkinAnalysisBackendsCls::loadTeachingLines(QString type) {
    std::vector<TeachingLine*> read;
    {
        std::lock_guard<std::mutex> lock(saveMutex());
        JsonEditforModel(type).readLines(read);
    }
    const TeachingLineStore::List list = TeachingLineStore::loadList(type);
    // Each raw pointer from readLines is handed to a Record. The file mutex is already released
    // here, so it covers the reading alone.
    for (TeachingLine* line : read) lineStore_.append(list, TeachingLineStore::Record(line));
    redraw();
}

// Stored lines are removed by saving an empty list over them. This is also the way to drop a
// stored signature, which saveTeachingLines refuses to overwrite with nothing. The lists in memory
// stay as they are.
bool SkinAnalysisBackendsCls::deleteTeachingLinesInJson(QString type) {
    std::lock_guard<std::mutex> lock(saveMutex());
    JsonEditforModel(type).saveLines({}, type, false);
    return true;
}

// ---------------------------------------------------------------- lists and overlay

void SkinAnalysisBackendsCls::deleteTeachingLines(QString type) {
    TeachingLineStore::List list;
    // Clears the list in memory alone; the side file keeps its lines. An unknown type clears
    // nothing.
    if (TeachingLineStore::storedList(type, list)) lineStore_.clear(list);
}

// Lines of this type that were not saved are lost here. With isLoadLocal the list is refilled from
// the side file, without it the list starts empty.
void SkinAnalysisBackendsCls::showTeachingLines(bool isLoadLocal, QString type) {
    deleteTeachingLines(type);
    if (isLoadLocal) loadTeachingLines(type);
    const TeachingLineStore::List drawn = TeachingLineStore::surfaceList(type);
    // The overlay keeps a pointer to the store, not its lines, so lines added later are drawn
    // without installing it again. The store must outlive the overlay.
    TeachingLineStore* store = &lineStore_;
    getRenderHubs()->setOverlayRender(kOverlay, [store, drawn] {
        // Render thread, inside a frame: copies taken under the store's lock.
        MeshOperationCls* model = getRenderHubs()->currentModel();
        markRender* marks = getMarkRender();
        if (!model || !marks) return;
        std::vector<TeachingLine> lines = store->copies(drawn);
        // With nothing chosen this is -1, which matches no index in the loop below.
        const int chosen = store->chosen();
        // The region mask's outline goes with the "lines" (after them: never the chosen one).
        if (drawn == TeachingLineStore::Lines)
            if (const TeachingLineStore::Record outline = store->maskOutline()) lines.push_back(*outline);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            markRender::DepthLineRecord record;
            record.points = lines[i].pts;
            record.colour = lines[i].color;
            record.width = lines[i].width;
            marks->drawDepthLines(record, int(i) == chosen, model);
        }
    });
    redraw();
}

// The overlay has one name for all types, so it goes whatever type it was drawing, while only the
// named type's list is cleared.
void SkinAnalysisBackendsCls::unShowTeachingLines(QString type) {
    getRenderHubs()->removeOverlayRender(kOverlay);
    deleteTeachingLines(type);
}

// An installed overlay counts as holding lines for any stored type, even with an empty list,
// because its name does not tell the types apart.
bool SkinAnalysisBackendsCls::holdsTeachingLines(const QString& type) const {
    TeachingLineStore::List list;
    if (!TeachingLineStore::storedList(type, list)) return false;
    return getRenderHubs()->hasOverlayRender(kOverlay) || lineStore_.size(list) > 0;
}

void SkinAnalysisBackendsCls::remapTeachingLineFaces(const std::function<int(int, const glm::vec3&)>& newFace) {
    lineStore_.remapFaces(newFace);
}

// ---------------------------------------------------------------- signature

QVariantList SkinAnalysisBackendsCls::getSignNameData() {
    QVariantList strokes;
    for (const TeachingLine& line : lineStore_.copies(TeachingLineStore::SignName)) {
        QVariantList points;
        // Coordinates are cut towards zero, so 12.9 becomes 12. The six leading stroke entries are
        // not restored.
        for (const glm::vec3& p : line.pts) points.append(QPoint(int(p.x), int(p.y)));
        // The QVariant wrapper keeps each stroke as one nested list; appending the bare list would
        // run the points of all strokes together.
        strokes.append(QVariant(points));
    }
    return strokes;
}

// Strokes not yet saved are dropped, and the list goes back to the stored signature.
void SkinAnalysisBackendsCls::resetsignNameTeachingLines() {
    deleteTeachingLines(QStringLiteral("signName"));
    loadTeachingLines(QStringLiteral("signName"));
}

// ---------------------------------------------------------------- choosing and erasing

void SkinAnalysisBackendsCls::erasingTheTeachingLineByMousePt(int x, int y, QString type) {
    const FacadePickAnswer answer = pick({glm::ivec2(x, y)}, "erasingTheTeachingLineByMousePt");
    // This step only chooses a line; eraseTheTeachingLineChoosed removes it. A pick that fails or
    // misses leaves -1, so it also undoes an earlier choice.
    int index = -1;
    if (answer.answered && answer.ids[0] >= 0.0f)
        index = lineStore_.nearestLine(TeachingLineStore::surfaceList(type), answer.points[0], kChooseDistance);
    lineStore_.choose(index);
    LOG(INFO) << "erasingTheTeachingLineByMousePt: line " << index << " chosen";
    redraw();
}

void SkinAnalysisBackendsCls::eraseTheTeachingLineChoosed(QString type) {
    if (lineStore_.chosen() == -1) return;
    // A second command pushed now could act on a choice that the running erase is still removing.
    if (lineStore_.erasePending()) {
        LOG(INFO) << "eraseTheTeachingLineChoosed: an erase is still running; ignored";
        return;
    }
    auto* command = new teachinglinesClearCommand(type, getSkinAnalysis()->lineStore());
    pendingCommand = command;
    getUndoBackends()->push(command);
    pendingCommand = nullptr;
    redraw();
}

// ---------------------------------------------------------------- free masks

bool SkinAnalysisBackendsCls::mixFreemaskImg(bool isAdd) { return freemaskmix::mixFiles(QDir::currentPath(), isAdd); }

void SkinAnalysisBackendsCls::deleteFreemaskImg() {
    // No mask, no outline.
    if (lineStore_.maskOutline()) {
        lineStore_.setMaskOutline(nullptr);
        redraw();
    }
    // mixFreemaskImg works in the same current directory, so both depend on the process not
    // changing it in between.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("freemask.bmp"));
    if (!QFileInfo(path).isFile()) return;
    if (QFile::remove(path)) LOG(INFO) << "deleteFreemaskImg: freemask.bmp removed";
    else LOG(WARNING) << "deleteFreemaskImg: freemask.bmp could not be removed";
}

// ---------------------------------------------------------------- ruler lines

namespace {
const char* const kRulerSetting = "Ruler Lines";
// The default has the form writeRulerLines gives a list of three empty entries.
QString rulerText() { return ExeControl::readAppSettingValue(QString::fromLatin1(kRulerSetting), QStringLiteral(";;")).toString(); }
}  // namespace

QVariantList SkinAnalysisBackendsCls::readRulerLines() {
    QVariantList out;
    for (int n : rulerlines::parse(rulerText())) out.append(n);
    return out;
}

// The whole setting is replaced: 120, 80 and 40 are stored as "120;80;40", the text that
// readRulerLines and findnearestRulerLine parse again.
void SkinAnalysisBackendsCls::writeRulerLines(QVariantList list) {
    QStringList parts;
    for (const QVariant& v : list) parts << v.toString();
    ExeControl::writeAppSettingValue(QString::fromLatin1(kRulerSetting), parts.join(QLatin1Char(';')));
}

int SkinAnalysisBackendsCls::findnearestRulerLine(int x, int y, int d) { return rulerlines::nearest(rulerText(), x, y, d); }

// The two functions capture nothing and look their facades up when called, so they suit commands
// that stay on the undo stack. The store is held as a plain pointer and must outlive those
// commands.
TeachingLineLinks SkinAnalysisBackendsCls::teachingLineLinks() {
    TeachingLineLinks links;
    links.store = &getSkinAnalysis()->lineStore();
    links.save = [](const QString& type) { getSkinAnalysis()->saveTeachingLines(type, false); };
    links.reportLength = [](float length) { emit getBackends()->mesureValueChanged(length, false); };
    return links;
}
