/*
 * Measures the part of one or two scans that is seen through a painted mask. The constructors
 * freeze the mask, the camera and a model matrix; an apply then picks the area, the closed volume
 * or the volume between the scans by measureKind. All three go through seenSelection, which runs
 * the mask pass, works out the share of each face that is seen, runs the pass again on those faces
 * and returns them as records. modelMatrix is shared by the pass and the visibility test, so it
 * has to hold the scan's pose before either runs. The result is stored under a mutex for readers
 * on other threads.
 */
#include "freeareacommand.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <easylogging++.h>

#include <limits>
#include <vector>

#include "measurecommandbase.h"
#include "core/registration/rigidtransformationcls.h"
#include "core/system/usernotice.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/passes/streamhubs.h"
#include "core/volume/calculatehalfballvolumecls.h"
#include "core/volume/freeareamasks.h"
#include "core/comparison/secondscanpose.h"
#include "core/measure/visiblesurface.h"

namespace {
// While transitionFrame is non-zero the transition matrix stands in for the model matrix. The
// poses measured here are built from this one choice, so that the pass and the visibility test
// agree.
glm::mat4 drawnModelMatrix(const MeshOperationCls& m) {
    return m.transitionFrame != 0 ? m.transitionMatrix : m.modelMatrix;
}
// How many faces the mask pass selected that are not seen at all (behind the surface seen).
std::size_t hiddenOf(const std::vector<glm::vec3>& selected, const SeenThroughMask& seen) {
    std::size_t n = 0;
    for (const glm::vec3& r : selected) {
        const long f = long(r.x);
        // A record carries its face index as a float in x. An index outside the share list is
        // skipped and not counted as hidden.
        if (f >= 0 && std::size_t(f) < seen.shares.size() && seen.shares[std::size_t(f)] <= 0.0f) ++n;
    }
    return n;
}
}  // namespace

// Returns a reference to one process-wide function, so an assignment through it holds for all
// commands. An emptied function is allowed: the callers then treat the current scan as the later
// one.
std::function<bool()>& freeAreaCommand::currentIsEarlier() {
    static std::function<bool()> hook = [] { return jsonHubs::getInstance()->isJSMEarlierThanDiffMesh(); };
    return hook;
}

freeAreaCommand::freeAreaCommand(const QString& file, int index, int add, const std::string& objPath)
    : autoIndex(index), addToSet(add), objFilePath(objPath), fromAutoVolume(1), maskFile(file) {
    mode = ClipFreeMask;
    measureKind = 2;
    loadMask();
}

freeAreaCommand::freeAreaCommand(const QString& file, int kind, int registerFirstFlag)
    : registerFirst(registerFirstFlag), maskFile(file) {
    mode = ClipFreeMask;
    measureKind = kind;
    loadMask();
}

// maskFile stays empty here. A null image still gives a usable command, because passOver answers
// it with an empty selection.
freeAreaCommand::freeAreaCommand(const QImage& mask, int index, int add, const std::string& objPath)
    : autoIndex(index), addToSet(add), objFilePath(objPath), fromAutoVolume(1) {
    mode = ClipFreeMask;
    measureKind = 2;
    takeView();
    maskImage = mask;
    if (maskImage.isNull()) LOG(ERROR) << "freeAreaCommand: no mask image; the region is empty and measures 0";
}

// The camera is taken only here, at construction, and is not refreshed later, since the mask's
// pixels mean nothing under another view. Without a current model the matrix keeps its earlier
// value.
void freeAreaCommand::takeView() {
    cameraMatrix = getCamera()->projView;
    if (MeshOperationCls* model = getRenderHubs()->currentModel()) modelMatrix = drawnModelMatrix(*model);
}

// The file is read once, during construction, so rewriting it before execute does not change the
// region measured.
void freeAreaCommand::loadMask() {
    takeView();
    maskImage = QImage(maskFile);
    if (maskImage.isNull())
        LOG(ERROR) << "freeAreaCommand: cannot read the mask image " << maskFile.toStdString()
                   << "; the region is empty and measures 0";
}

// The leading colons reach the free function; without them the name would find this member, which
// takes no argument.
void freeAreaCommand::keepDrawnHalf() { maskImage = ::keepDrawnHalf(maskImage); }

// Returns a copy made under the lock, as the render thread may be storing a new outcome at the
// same time.
freeAreaCommand::Outcome freeAreaCommand::lastOutcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

void freeAreaCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    ProgramUniforms u(program, *f);
    u.set("model", modelMatrix);
    u.set("camera", cameraMatrix);
    u.set("isAreaFlag", measureKind == 2 ? 1 : 0);
    maskTexture_.bindForPass(maskImage, u);
    // Drops a buffer still held from an earlier pass before its name is overwritten, which would
    // otherwise lose it.
    if (seenBuffer_ != 0) f->glDeleteBuffers(1, &seenBuffer_);
    seenBuffer_ = 0;
    // The flags are filled only while passOverSeen runs, so the first pass over a model selects by
    // the mask alone.
    if (!seenFlags_.empty()) {
        f->glCreateBuffers(1, &seenBuffer_);
        f->glNamedBufferData(seenBuffer_, GLsizeiptr(seenFlags_.size() * sizeof(int)), seenFlags_.data(), GL_STATIC_DRAW);
        f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, seenBuffer_);
        u.set("useSeenFaces", 1);
    }
}

// Undoes what setClipUniforms set up for one pass. The storage binding is cleared before the
// buffer is deleted, and the name goes back to 0 so that a second call does nothing more than
// release the mask texture.
void freeAreaCommand::afterClipPass() {
    maskTexture_.release();
    if (seenBuffer_ == 0) return;
    if (QOpenGLFunctions_4_5_Core* f = currentGl45()) {
        f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
        f->glDeleteBuffers(1, &seenBuffer_);
    }
    seenBuffer_ = 0;
}

// True means that the selection is known, not that something was selected: a null mask gives true
// with no records and without running a pass. Callers that go on to read the streams must test the
// mask themselves, because the streams then still hold the results of other work.
bool freeAreaCommand::passOver(MeshOperationCls* model, std::vector<glm::vec3>* records) {
    clipRender* clip = measurecommand::clip();
    if (!clip || !model) return false;
    if (maskImage.isNull()) {
        // Nothing is inside an unreadable mask: an empty selection.
        if (records) records->clear();
        return true;
    }
    if (!clip->clipPass(this, ClipFreeMask, model)) {
        LOG(ERROR) << "freeAreaCommand: the mask pass did not run";
        return false;
    }
    if (records) {
        records->clear();
        streamHubs* streams = getStreamHubs();
        const int n = streams->writtenCounts[3];
        // A failed read leaves the list empty and the method still returns true, so it looks like
        // a region without faces.
        if (n > 0 && !streams->readMeasureRecords(n, *records)) records->clear();
    }
    return true;
}

SeenThroughMask freeAreaCommand::seenFaces(const MeshOperationCls& model) const {
    ScreenMask mask;
    if (!maskImage.isNull()) {
        // Three bytes per pixel put red at 3 * x whatever format the image had. Red is scaled to
        // 0..1: a byte of 26 gives 0.102, just above the 0.1 border of the mask, and 25 gives
        // 0.098, just below it.
        const QImage rgb = maskImage.convertToFormat(QImage::Format_RGB888);
        mask.width = rgb.width();
        mask.height = rgb.height();
        mask.values.resize(std::size_t(mask.width) * std::size_t(mask.height));
        for (int y = 0; y < mask.height; ++y) {
            const uchar* row = rgb.constScanLine(y);
            for (int x = 0; x < mask.width; ++x)
                mask.values[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)] = float(row[3 * x]) / 255.0f;
        }
    }
    std::vector<glm::vec3> positions;
    positions.reserve(model.verts.size());
    for (const VertItem& v : model.verts) positions.push_back(v.vert);
    std::vector<glm::ivec3> faces;
    faces.reserve(model.faces.size());
    for (const FaceItem& f : model.faces) faces.emplace_back(f.a, f.b, f.c);
    return seenThroughMask(positions, faces, cameraMatrix, modelMatrix, mask);
}

std::vector<glm::vec3> freeAreaCommand::seenRecords(const MeshOperationCls& model, const SeenThroughMask& seen) const {
    std::vector<glm::vec3> records;
    records.reserve(seen.facesSeen);
    const glm::dmat4 toWorld(modelMatrix);
    for (std::size_t f = 0; f < seen.shares.size() && f < model.faces.size(); ++f) {
        const float share = seen.shares[f];
        if (share <= 0.0f) continue;
        const FaceItem& F = model.faces[f];
        // Only the size of a corner index selects its vertex; a negative value converted directly
        // to size_t would become a huge index.
        const glm::dvec3 a(model.verts[std::size_t(std::abs(F.a))].vert), b(model.verts[std::size_t(std::abs(F.b))].vert),
            c(model.verts[std::size_t(std::abs(F.c))].vert);
        // The area is computed in model space, so a scale in the model matrix does not enter it. A
        // right-angled face with sides 2 and 3 has area 3; with a share of 0.5 its record carries
        // 1.5.
        const double area = 0.5 * glm::length(glm::cross(b - a, c - a));
        const double depth = (toWorld * glm::dvec4(a, 1.0)).z;
        records.emplace_back(float(f), float(area * double(share)), float(depth));
    }
    return records;
}

// The flags must be in place before the pass, since setClipUniforms uploads them during it, and
// must be cleared afterwards, or the next plain pass would be limited to this model's faces.
void freeAreaCommand::passOverSeen(MeshOperationCls* model, const SeenThroughMask& seen) {
    seenFlags_.assign(seen.shares.size(), 0);
    for (std::size_t f = 0; f < seen.shares.size(); ++f) seenFlags_[f] = seen.shares[f] > 0.0f ? 1 : 0;
    passOver(model, nullptr);
    seenFlags_.clear();
}

std::vector<glm::vec3> freeAreaCommand::seenSelection(MeshOperationCls* model, std::size_t* hidden) {
    std::vector<glm::vec3> selected;
    // The mask is tested as well because passOver succeeds on a null one; in that case hidden is
    // left as the caller set it.
    if (!passOver(model, &selected) || maskImage.isNull()) return {};
    const SeenThroughMask seen = seenFaces(*model);
    if (hidden) *hidden = hiddenOf(selected, seen);
    // When the mask measured no face (none generated, not merely none captured), the pass
    // restricted to the faces seen measures none either and writes the same streams as the
    // pass just run: it is not run again.
    if (getStreamHubs()->generatedCounts[3] > 0) passOverSeen(model, seen);
    return seenRecords(*model, seen);
}

// Adds up the record areas, which are already weighted by the share seen. The sum runs in double
// so that many small faces are not lost to float rounding.
float freeAreaCommand::seenArea(MeshOperationCls* model, std::size_t* hidden) {
    // Every part seen counts: what lies behind the surface seen is already left out, so
    // no patch of the selection needs to be dropped for being further from the eye.
    double sum = 0.0;
    for (const glm::vec3& r : seenSelection(model, hidden)) sum += double(r.y);
    return float(sum);
}

void freeAreaCommand::measureArea() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    Outcome out;
    if (second && second != current) {
        const bool currentEarlier = currentIsEarlier() ? currentIsEarlier()() : false;
        MeshOperationCls* later = currentEarlier ? second : current;
        MeshOperationCls* earlier = currentEarlier ? current : second;
        // Must precede seenArea: both the pass and the visibility test read modelMatrix, and the
        // earlier scan gets its own pose the same way further down.
        modelMatrix = drawnModelMatrix(*later);
        float laterValue = 0.0f;
        std::vector<glm::vec3> contour;
        laterValue = seenArea(later);
        // Stream 2 holds the outline of the pass just run and has to be read before the earlier
        // scan is measured, which writes the streams again. With a null mask no pass ran, so the
        // counts there say nothing about this region.
        if (!maskImage.isNull()) {
            streamHubs* streams = getStreamHubs();
            const int n = streams->writtenCounts[2];
            if (n > 0) {
                contour.resize(std::size_t(n));
                if (!streams->readStream(2, std::size_t(n) * sizeof(glm::vec3), contour.data())) contour.clear();
            }
        }
        if (reports.laterArea) reports.laterArea(laterValue);
        if (reports.laterOutline) reports.laterOutline(std::move(contour));
        modelMatrix = drawnModelMatrix(*earlier);
        out.laterValue = laterValue;
        out.value = seenArea(earlier);
    } else {
        // With a single scan the matrix kept at construction is used unchanged, so a model moved
        // since then is still measured as it stood when the command was made.
        out.value = seenArea(current, &out.hiddenCurrent);
    }
    out.measured = true;
    measurecommand::report(out.value, false);
    if (reports.areaDone) reports.areaDone();
    LOG(INFO) << "freeAreaCommand: area " << out.value << (second ? " (later scan " : "")
              << (second ? std::to_string(out.laterValue) + ")" : std::string()) << "; " << out.hiddenCurrent
              << " faces behind the surface seen left out";
    // The lock covers only the store, so a report callback may call lastOutcome without a
    // deadlock; it still gets the outcome of the previous measurement.
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = out;
}

void freeAreaCommand::measureClosedVolume() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    Outcome out;
    modelMatrix = drawnModelMatrix(*current);
    const std::vector<glm::vec3> records = seenSelection(current, &out.hiddenCurrent);
    double volume = 0.0;
    // An empty selection skips the calculator and is reported as a measured 0, not as a refusal.
    if (!records.empty()) {
        CalculateHalfBallVolumeCls calc(*current, records);
        volume = calc.calculateVolume();
    }
    out.recordsCurrent = records.size();
    // Cubic millimetres to millilitres: 12500 becomes 12.5.
    out.value = float(volume / 1000.0);
    out.measured = true;
    measurecommand::report(out.value, false);
    LOG(INFO) << "freeAreaCommand: closed volume " << out.value << " ml over " << records.size() << " faces ("
              << out.hiddenCurrent << " behind the surface seen left out)";
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = out;
}

// The order of the tests decides the cause. Faces on both scans leave only the rims to blame. For
// a region that is no volume set, 0 records with 40 hidden faces gives NaN, while 0 records with
// none hidden on either scan gives minus infinity.
float freeAreaCommand::refusedVolumeValue(const Outcome& out, bool volumeSet) {
    if (out.recordsCurrent > 0 && out.recordsSecond > 0) return std::numeric_limits<float>::infinity();
    // A volume set's mask is drawn from its own faces: empty, the set is seen from nowhere.
    // Another region (the difference map's) with faces under it that all lie behind the
    // surface seen is not visible either; one over no face at all covers no surface.
    if (volumeSet || out.hiddenCurrent > 0 || out.hiddenSecond > 0) return std::numeric_limits<float>::quiet_NaN();
    return -std::numeric_limits<float>::infinity();
}

void freeAreaCommand::measureBetweenModels() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    Outcome out;
    std::vector<glm::vec3> recordsSecond, recordsCurrent;
    if (second && second != current) {
        // On each scan the region is the surface seen through the mask (whole faces), not
        // what lies behind it. The second scan is seen where its registration places it:
        // the region selected on it is then the one the volume carries onto the current scan.
        modelMatrix = secondScanPose(drawnModelMatrix(*current), second->rtModel);
        recordsSecond = seenSelection(second, &out.hiddenSecond);
        modelMatrix = drawnModelMatrix(*current);
        recordsCurrent = seenSelection(current, &out.hiddenCurrent);
    } else {
        // This is not a refusal: both lists stay empty, the blocks below are skipped and 0 is
        // reported.
        LOG(ERROR) << "freeAreaCommand: no second model; the volume between the models is 0";
        noticeUser("对比体积需要第二个模型");
    }
    out.recordsCurrent = recordsCurrent.size();
    out.recordsSecond = recordsSecond.size();
    float value = 0.0f;
    bool refused = false;
    // A region the user painted is refused with a notice; for the automatic ones (the
    // difference map's mask, the volume sets) the panel shows the reason in place of a value.
    const bool tellUser = !registerFirst && !fromAutoVolume;
    if (second && second != current && (recordsCurrent.empty() || recordsSecond.empty())) {
        // No region on one of the scans: there is no volume between them to show.
        refused = true;
        LOG(ERROR) << "freeAreaCommand: the region covers no face of "
                   << (recordsCurrent.empty() ? "the current scan" : "the second scan") << "; nothing measured";
        if (tellUser) noticeUser("没有选区，未测量体积");
    }
    // Records exist only when there is a distinct second model, so second can be used below
    // without another test.
    if (!recordsCurrent.empty() && !recordsSecond.empty()) {
        // The second model is carried onto the current one by its registration.
        glm::mat4 carry = second->rtModel;
        // The fresh registration aligns just the two selected regions. If it fails, carry keeps
        // the stored registration and the measurement goes on.
        if (registerFirst) {
            const RigidRegistrationResult r =
                getRigidTransformation().registerFreeAreaPoints(registrationMesh(*current), recordsCurrent,
                                                                registrationMesh(*second), recordsSecond);
            if (r.success)
                carry = r.transform;
            else
                LOG(WARNING) << "freeAreaCommand: the region registration failed; the scans' registration is used";
        }
        CalculateHalfBallVolumeCls calc(*current, recordsCurrent, *second, recordsSecond);
        const std::optional<float> v = calc.buildFreeAreaClosedSurface(carry, objFilePath);
        // Without a value there are two cases: rims that could not be closed refuse the
        // measurement, and otherwise, if a file was asked for, the volume is built once more with
        // no path. That second try leaves objWritten false, so the missing file is still logged
        // below; if it fails too, the value is 0.
        if (v) {
            value = *v;
            out.objWritten = !objFilePath.empty();
        } else if (calc.rimRefused) {
            refused = true;
            LOG(ERROR) << "freeAreaCommand: the volume between the scans was not measured: " << calc.problem;
            if (tellUser) noticeUser("选区边缘无法闭合，未测量体积");
        } else if (!objFilePath.empty()) {
            // The volume itself does not depend on the file.
            CalculateHalfBallVolumeCls again(*current, recordsCurrent, *second, recordsSecond);
            value = again.buildFreeAreaClosedSurface(carry, std::string()).value_or(0.0f);
        }
        const bool currentEarlier = currentIsEarlier() ? currentIsEarlier()() : false;
        // The sign of the built volume is relative to the current scan and is turned when that
        // scan is the earlier one: 4.2 ml becomes -4.2.
        if (currentEarlier) value = -value;
    }
    out.value = value;
    out.measured = !refused;
    out.refused = refused;
    // A refusal shows no number: the notice says why. A volume set and the difference map's
    // region are still reported, with a value that is no number, so that the panel, its row
    // and label say why instead of showing one (refusedVolumeValue).
    if (!refused)
        measurecommand::report(value, false);
    else if (fromAutoVolume || registerFirst)
        measurecommand::report(refusedVolumeValue(out, fromAutoVolume != 0), false);
    LOG(INFO) << "freeAreaCommand: volume between the scans " << (refused ? "not measured, " : "") << value << " ml (" << recordsCurrent.size() << " / "
              << recordsSecond.size() << " faces; " << out.hiddenCurrent << " / " << out.hiddenSecond
              << " behind the surface seen left out)";
    // Also reached after a refusal; objWritten is then false, so the file is logged as not written
    // and organWritten is not called.
    if (!objFilePath.empty()) {
        if (out.objWritten) {
            if (reports.organWritten) reports.organWritten(objFilePath);
        } else {
            LOG(ERROR) << "freeAreaCommand: the closed surface was not written to " << objFilePath;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = out;
}

// Chooses the measurement by kind; a kind other than 0, 2 or 3 measures nothing. The measuring
// methods rely on the test made here for a clip renderer and a current model and do not repeat it.
void freeAreaCommand::execute() {
    const int s = state.load();
    if (s == CommandApply) {
        MeshOperationCls* current = getRenderHubs()->currentModel();
        if (!measurecommand::clip() || !current) {
            LOG(ERROR) << "freeAreaCommand: no clip renderer or model; nothing measured";
        } else if (measureKind == 0) {
            measureArea();
        } else if (measureKind == 3) {
            measureClosedVolume();
        } else if (measureKind == 2) {
            measureBetweenModels();
        }
        if (fromAutoVolume) {
            const Outcome out = lastOutcome();
            if (out.refused)
                LOG(INFO) << "automatic volume: set " << autoIndex << " not measured ("
                          << (out.recordsCurrent == 0 || out.recordsSecond == 0 ? "not visible from outside"
                                                                                : "its rims do not close")
                          << ")";
            else
                LOG(INFO) << "automatic volume: set " << autoIndex << " measured " << out.value << " ml ("
                          << out.recordsCurrent << " / " << out.recordsSecond << " faces)";
        }
        // The step is reported for a refused set as well, so a sequence driven by this callback
        // does not stop at a set without a value.
        if (fromAutoVolume && addToSet && reports.autoVolumeStep) reports.autoVolumeStep(autoIndex);
    }
    if (reports.finished) reports.finished(!fromAutoVolume);
}
