// The texture track of the procedure simulation: the feature match between the two loaded
// scans' textures, its arrows over the earlier scan, the length probe and the animation.
#include <easylogging++.h>

#include <QImage>

#include "app/commands/clipmorphcommand.h"
#include "core/records/jsonhubs.h"
#include "analogueplastic.h"
#include "app/wiring/facadeservices.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/labeldelegate.h"
#include "morphbackends.h"
#include "texturecommandmakers.h"
#include "app/comparison/texturefeatureanimationthread.h"
#include "core/comparison/texturefeaturematch.h"
#include "core/io/exportnames.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/organmesh.h"
#include "render/scene/renderhubs.h"
#include "render/jobs/threadsforrendering.h"

namespace {

// A feature match between an earlier and a later scan is built, held in featureMatch, drawn as
// arrows, probed with the mouse and deleted. The match is owned here and swapped under
// featureMatchMutex on the render thread, which is why the overlay can read it without the lock
// while the probe has to take it. The cheek and mask-file entry points only push texture commands.
// buildFeatureMatch does the matching, uploads the arrows and writes the match data.
constexpr const char* kArrowStep = "featureMatchArrows";
constexpr float kProbeRadius = 2.0f;  // mm from an arrow's start

// Entry k = row 255 - k of the colour bar (column 0) as (r, g, b)/255, alpha 1.
std::array<glm::vec4, 256> arrowColours() {
    std::array<glm::vec4, 256> table{};
    const QImage bar(QStringLiteral(":/images/colorbarDatas.png"));
    // The loop reads rows 0 to 255, so a shorter picture is refused, while a taller one is
    // accepted and its rows from 256 on are ignored.
    if (bar.isNull() || bar.height() < 256) {
        LOG(ERROR) << "texture track: \":/images/colorbarDatas.png\" is missing or too short; arrows are black";
        for (glm::vec4& c : table) c = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        return table;
    }
    for (int k = 0; k < 256; ++k) {
        const QRgb p = bar.pixel(0, 255 - k);
        // Channels are scaled from 0..255 to 0..1: a pixel of (255, 128, 0) becomes about (1.0,
        // 0.502, 0.0).
        table[size_t(k)] = glm::vec4(qRed(p) / 255.0f, qGreen(p) / 255.0f, qBlue(p) / 255.0f, 1.0f);
    }
    return table;
}

// The result keeps the bare mesh pointer, so the mesh must outlive its use. offset is the region's
// top-left corner, while textureSize is that of the mesh's whole texture.
TextureFeatureMatchScan scanOf(const FeatureMatchRegion& region, const MeshOperationCls* mesh) {
    TextureFeatureMatchScan scan;
    scan.image = region.image;
    scan.mask = region.mask;
    scan.offset = region.rect.tl();
    // An index out of range is moved to the nearest slot: 5 becomes 3 and -2 becomes 0.
    scan.slot = std::clamp(region.index, 0, 3);
    scan.textureSize = cv::Size(mesh->texture.width(), mesh->texture.height());
    scan.mesh = mesh;
    return scan;
}

}  // namespace

// Returns true only when the match has at least one arrow. An empty match is still stored and
// replaces the one before it.
bool AnaloguePlastic::buildFeatureMatch(const TextureFeatureMatchRequest& request) {
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* current = scene->currentModel();
    MeshOperationCls* second = scene->secondModel();
    if (!current || !second) {
        LOG(WARNING) << "texture track: two scans are needed; no match";
        return false;
    }
    jsonHubs* hub = jsonHubs::getInstance();
    // request.a goes with the earlier scan and request.b with the later one, whichever of them is
    // loaded as current. The regions of a request must therefore be filled in by age, not by load
    // order.
    const bool currentFirst = hub->isJSMEarlierThanDiffMesh();
    const MeshOperationCls* earlier = currentFirst ? current : second;
    const MeshOperationCls* later = currentFirst ? second : current;
    TextureFeatureMatchContext context;
    context.laterRegistration = later->rtModel;
    context.sameScan = hub->isDiffMeshSameAsJSM();
    context.colorTable = arrowColours();
    auto* match = new TextureFeatureMatch(scanOf(request.a, earlier), scanOf(request.b, later), context);
    match->viewDirection = request.viewZDir;
    // The member owns the match from here on. The pointer is still good below, since this call
    // deletes the previous match, not the new one.
    replaceFeatureMatch(match);
    // A failed upload is only logged; the match stays held and its data is still written.
    if (!uploadArrow3D(match->startPoints, match->directions, match->arrowParams))
        LOG(WARNING) << "texture track: the arrows were not uploaded";
    MatchFileNames names;
    names.folder = ExportNames::desktopFolder() + "/ORVEX/";
    names.clientName = hub->getClientName();
    names.modelId = hub->getModelId();
    names.secondModelId = second->recordId;
    match->writeMatchData2Loacal(request.side, names);
    LOG(INFO) << "texture track: " << match->size() << " arrows";
    scene->redraw = true;
    return !match->empty();
}

// The pointers are swapped under the lock and the old match is deleted after it. A probe reads the
// match only while holding the lock, so none can still be using the old one by then. Passing the
// match already held would delete it and leave the member dangling.
void AnaloguePlastic::replaceFeatureMatch(TextureFeatureMatch* match) {
    TextureFeatureMatch* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(featureMatchMutex);
        old = featureMatch;
        featureMatch = match;
    }
    delete old;
}

void AnaloguePlastic::deleteTextureFeatureMatch() {
    // The deletion is queued, so the match may still exist when this method returns. Uploading
    // empty arrays takes the arrows away along with it.
    getRenderHubs()->addTask([this] {
        replaceFeatureMatch(nullptr);
        uploadArrow3D({}, {}, {});
        LOG(INFO) << "texture track: match deleted";
    });
}

bool AnaloguePlastic::bindDiffMeshTextureFeatureMatching(int mesh_id) {
    // The split view's own jobs: the width is halved only when no split view is shown, a
    // scan that cannot be loaded or registered is reported there.
    getMorphBackends()->splitView(mesh_id);
    // Closing the split view with -1 leaves the view mode alone. The result is true in either
    // case.
    if (mesh_id != -1) getBackends()->setViewMode(1);
    return true;
}

void AnaloguePlastic::drawFeatureMatchPts() {
    // The step looks up the match and both scans each time it runs and captures none of them. A
    // match built later is therefore drawn without registering again, and a deleted one draws
    // nothing.
    getRenderHubs()->setOverlayRender(kArrowStep, [this] {
        // Render thread, where the match is replaced: no lock needed to read it here.
        TextureFeatureMatch* match = featureMatch;
        renderHubs* scene = getRenderHubs();
        MeshOperationCls* current = scene->currentModel();
        MeshOperationCls* second = scene->secondModel();
        if (!match || match->empty() || !current || !second) return;
        const MeshOperationCls* earlier = jsonHubs::getInstance()->isJSMEarlierThanDiffMesh() ? current : second;
        renderArrow3D(match->size(), match->animationValue.load(), match->colorTable, match->viewDirection,
                      match->chosenIndex.load(), *earlier);
    });
}

void AnaloguePlastic::cheekFeatureMatch(int side, const char* what) {
    // The old match goes first, so a cheek without a mask ends with no arrows rather than those of
    // the other cheek.
    deleteTextureFeatureMatch();
    const auto& skinMask = facadeServices().faceSkinMask;
    // side 1 asks for the mask with true, any other side with false. An unset faceSkinMask gives
    // an empty mask and ends like a missing one.
    const cv::Mat mask = skinMask ? skinMask(side == 1) : cv::Mat();
    if (mask.empty()) {
        LOG(WARNING) << what << ": no cheek mask; no match";
        return;
    }
    const auto& make = textureCommandMakers().featureMatch;
    pushTextureCommand([&] { return make(mask, side); }, bool(make), what);
}

void AnaloguePlastic::textureFeatureLeftInit() { cheekFeatureMatch(1, "textureFeatureLeftInit"); }

void AnaloguePlastic::textureFeatureRightInit() { cheekFeatureMatch(0, "textureFeatureRightInit"); }

// Takes its mask from a file, with side fixed at 0. Unlike the cheek route, it does not delete the
// held match before pushing the command.
void AnaloguePlastic::textureFeatureMatch() {
    const auto& make = textureCommandMakers().featureMatchFile;
    pushTextureCommand([&] { return make(QStringLiteral("freemask.bmp"), 0); }, bool(make), "textureFeatureMatch");
}

float AnaloguePlastic::getNearestMatchVal(int x, int y) {
    {
        std::lock_guard<std::mutex> lock(featureMatchMutex);
        if (!featureMatch || featureMatch->empty()) return 0.0f;
    }
    glm::vec3 p;
    // The lock is released during the pick: if the pick waits for the render thread while that
    // thread waits to swap the match, holding the lock would block both.
    if (!getBackends()->mousePickFor3D(x, y, p)) return 0.0f;
    float length = 0.0f;
    {
        std::lock_guard<std::mutex> lock(featureMatchMutex);
        // The match may have been replaced or deleted during the pick, so the earlier check no
        // longer counts.
        if (!featureMatch || featureMatch->empty()) return 0.0f;
        float distance = 0.0f;
        const int i = featureMatch->nearestStart(p, &distance);
        // A start 1.8 mm from the picked point is a hit, one at 2.1 mm is not. A miss sets
        // chosenIndex to -1, which drops the earlier choice.
        const bool hit = i >= 0 && distance <= kProbeRadius;
        featureMatch->chosenIndex = hit ? i : -1;
        if (hit) length = featureMatch->arrowParams[size_t(i)].y;
    }
    labelDelegate* labels = getLabelDelegate();
    // A length of 3.456 is shown as "3.46mm", 25 pixels right of the mouse. Otherwise a blank
    // label at (0, 0) replaces the previous text.
    if (length > 0.0f)
        emit labels->labelConstruction(uint(x + 25), uint(y), QString::number(double(length), 'f', 2) + "mm");
    else
        emit labels->labelConstruction(0, 0, QStringLiteral(" "));
    getRenderHubs()->redraw = true;
    return length;
}

void AnaloguePlastic::textureFeatureAnimation() { startRenderingJob(new TextureFeatureAnimationThread()); }
