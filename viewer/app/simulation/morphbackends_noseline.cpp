// The nose key points of the two-scan cross view and the distances between the two scans
// along a line: the ray aimed with the mouse, the batch over the key points, and the clip
// line through the nose ridge drawn over the view.
#include <easylogging++.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "app/landmarks/autofacemarkptsadjusttool.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/commands/measurecommandbase.h"
#include "app/commands/showcrossviewdist.h"
#include "app/commands/undobackends.h"
#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/system/waituntil.h"
#include "core/io/writetxt2disk.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "morphbackends.h"
#include "core/io/exportnames.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

namespace {

// The change of the nose ridge depth (mm) that is reported again while its line is dragged.
constexpr float kDepthStep = 0.005f;

void redraw() {
    const MeshHooks& hooks = meshHooks();
    if (hooks.requestRedraw) hooks.requestRedraw();
}

// Index 0 is refused like a negative one: with 1000 entries in verts, 1 to 999 pass.
bool validVertex(const MeshOperationCls& m, int v) { return v > 0 && size_t(v) < m.verts.size(); }

// Polls `flag` every 10 ms up to `limitMs`; false (logged with `what`) when it ran out.
bool waitForFlag(const std::atomic<bool>& flag, int limitMs, const char* what) {
    return waitUntil([&flag] { return flag.load(); }, std::chrono::milliseconds(limitMs), std::chrono::milliseconds(10),
                     std::string(what) + ": no answer from the render thread");
}

// The cross-view distance measures along `mb`'s ray line and keeps its lines in the
// comparison backend's records (under their lock).
showCrossViewDist::Links crossViewLinks(morphBackends* mb) {
    showCrossViewDist::Links links;
    links.rayLine = [mb] {
        const morphBackends::RayLineRecord r = mb->rayLineNow();
        return showCrossViewDist::RayLine{r.point, r.dir, r.active};
    };
    links.setRayLineActive = [mb](bool active) { mb->setRayLineActive(active); };
    links.preview = [](const ClipLineRecord& line) {
        ContrastAnalysis* contrast = getContrastAnalysis();
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->currentClipLine = line;
    };
    links.keep = [](const ClipLineRecord& line) {
        ContrastAnalysis* contrast = getContrastAnalysis();
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->clipLineRecords.push_back(line);
        LOG(INFO) << "cross line distance: " << line.distance << " mm";
    };
    // Takes back the newest record, whichever command kept it. The list may be empty by then, as
    // doCommandNoseLineParams clears it, and pop_back on an empty vector is undefined.
    links.dropLast = [] {
        ContrastAnalysis* contrast = getContrastAnalysis();
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        if (!contrast->clipLineRecords.empty()) contrast->clipLineRecords.pop_back();
    };
    return links;
}

}  // namespace

void morphBackends::activeAutoFaceMarkPtsAdjust() {
    getFaceKeyPointsDisplay()->startSoftTissueJob(AutoFaceMarkPtsAdjustTool::AdjustLandmarks);
}

// Rebuilds the key points in the order landmarks 27 to 30, the computed middle vertex, landmarks
// 69 and 33: seven entries, or six when no middle vertex is found. The list on the model may hold
// indices that are no vertex; only the filtered copy is drawn, so doCommandNoseLineParams checks
// each entry again.
void morphBackends::initNoseKeyPtsinCrossView() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "initNoseKeyPtsinCrossView: no model";
        return;
    }
    // Landmark 69 is the highest index read below, from both lists, so each needs at least 70
    // entries.
    if (model->fmi.size() < 70 || model->fmiCoords.size() < 70) {
        LOG(ERROR) << "initNoseKeyPtsinCrossView: " << model->fmi.size() << " landmarks; no nose key points";
        return;
    }
    std::vector<int>& keys = model->noseKeyPts;
    keys.clear();
    keys.reserve(7);
    for (int k : {27, 28, 29, 30}) keys.push_back(model->fmi[size_t(k)]);
    // Halfway between the two landmarks: heights of 10 and 4 give 7. Both planes are built on M,
    // so their crossing line runs through it, and the search looks for a vertex near that line.
    const glm::vec3 M = (model->fmiCoords[30] + model->fmiCoords[69]) / 2.0f;
    const int middle = findVertexNearPlanesCrossLine(*model, ::PlaneRecord{M, model->getCsysY()},
                                                     ::PlaneRecord{M, model->getCsysX()}, 1);
    if (middle < 0)
        LOG(ERROR) << "initNoseKeyPtsinCrossView: no front vertex between landmarks 30 and 69; left out";
    else
        keys.push_back(middle);
    for (int k : {69, 33}) keys.push_back(model->fmi[size_t(k)]);
    std::vector<int> shown;
    for (int v : keys)
        if (validVertex(*model, v)) shown.push_back(v);
    if (shown.size() != keys.size()) LOG(ERROR) << "initNoseKeyPtsinCrossView: a nose landmark is not a vertex; not shown";
    if (auto* marks = measurecommand::marks()) {
        marks->withMarks([&](markRender& m) {
            m.keyPointPositions.clear();
            for (int v : shown) m.keyPointPositions.push_back(model->verts[size_t(v)].vert);
            getFaceKeyPointsDisplay()->setKeyPoints(keyPointsAtVertices(*model, shown));
            const int last = int(shown.size()) - 1;
            if (last >= 0) m.showKeyPoints({{0, last}, {0, last}}, -1);
        });
    }
    LOG(INFO) << "initNoseKeyPtsinCrossView: " << keys.size() << " nose key points";
    redraw();
}

// Handles one mouse position of the cross-line gesture. The ray is stored first because the
// command reads it back through its rayLine link. While dragging, the first call opens the command
// and later ones reuse it; the call with is_end pushes it, or only updates the ray when no command
// is open.
void morphBackends::prepareCrosslineParam(unsigned x, unsigned y, bool is_end) {
    Camera* camera = getCamera();
    // x and y are unsigned, so only the upper bounds need a test: a negative position turned into
    // unsigned is huge and fails here too.
    if (!camera || !(float(x) < camera->width) || !(float(y) < camera->height)) return;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return;
    const std::vector<PickPoint> request = {{int(x), int(y), 1}};
    PickResult r;
    if (pickPointsService)
        r = pickPointsService(request);
    else if (auto* pick = dynamic_cast<pickFbo*>(getRenderHubs()->pickBuffer()))
        r = pick->pickPoints(request);
    // An id of -1 stands for a failed or empty pick; the test below also treats face 0 and an id
    // past the face list as a miss.
    const float id = r.ok && !r.ids.empty() ? r.ids[0] : -1.0f;
    const size_t face = id >= 0.0f ? size_t(id) : 0;
    if (id < 0.0f || face == 0 || face >= model->faces.size()) {
        if (is_end) LOG(INFO) << "prepareCrosslineParam: (" << x << ", " << y << ") meets no face of the scan";
        // A miss switches the ray off and zeroes the previewed distance, leaving the ray's point
        // and direction as they were. The ray's own mutex is released again before clipLineMutex
        // is taken, so the two are not nested.
        setRayLineActive(false);
        ContrastAnalysis* contrast = getContrastAnalysis();
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->currentClipLine.distance = 0.0;
    } else {
        const FaceItem& f = model->faces[face];
        // Adds the corner normals to get their mean direction: (0,0,1), (0,0,1) and (0,1,0) add up
        // to (0,1,2), normalised to about (0, 0.45, 0.89). Normals that cancel out leave a zero
        // vector, which cannot be normalised; the model's Z axis is used then.
        const glm::vec3 n = model->verts[size_t(std::abs(f.a))].norm + model->verts[size_t(std::abs(f.b))].norm +
                            model->verts[size_t(std::abs(f.c))].norm;
        setRayLine({r.points[0], glm::length(n) > 0.0f ? glm::normalize(n) : model->getCsysZ(), true});
    }
    if (!is_end && !currentCommand) replaceCommand(new showCrossViewDist(0, crossViewLinks(this)), true);
    if (!currentCommand) return;
    if (!dynamic_cast<showCrossViewDist*>(currentCommand)) {
        LOG(ERROR) << "prepareCrosslineParam: the open gesture is not a cross line; reset";
        resetGesture();
        return;
    }
    if (is_end)
        pushAndReset();
    else
        currentCommand->reshow();
}

// Measures at each valid nose key point along its vertex normal, one command after the other,
// waiting for the render thread in between. Old records are dropped in either case; with isAction
// false nothing is measured.
void morphBackends::doCommandNoseLineParams(bool isAction) {
    getUndoBackends()->clear(30);
    ContrastAnalysis* contrast = getContrastAnalysis();
    {
        // The lock ends with this block: the links given to the commands take the same mutex, and
        // this method waits for those commands further down.
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->clipLineRecords.clear();
    }
    if (isAction) {
        MeshOperationCls* model = getRenderHubs()->currentModel();
        MeshOperationCls* second = getRenderHubs()->secondModel();
        if (!model || !second) {
            LOG(ERROR) << "doCommandNoseLineParams: " << (model ? "no second scan" : "no model") << "; nothing measured";
        } else {
            // The header names the client: it goes to the file only, never to the log.
            jsonHubs* hub = jsonHubs::getInstance();
            QString header = QStringLiteral("\n") + hub->getClientName() + QLatin1Char('_') + hub->getPhoneNum() +
                             QLatin1Char('_') + hub->getDoctorNote() + QLatin1Char('_') +
                             hub->getDoctorNoteById(second->recordId);
            writeTxt2Disk::writePtContrastofNoseParam(header, ExportNames::desktopFolder());
            // A copy, so that indices and count hold still during the waits even if
            // initNoseKeyPtsinCrossView rebuilds the model's list.
            const std::vector<int> keys = model->noseKeyPts;
            int measured = 0;
            for (size_t i = 0; i < keys.size(); ++i) {
                if (!validVertex(*model, keys[i])) {
                    LOG(ERROR) << "doCommandNoseLineParams: key point " << i << " is not a vertex; skipped";
                    continue;
                }
                const VertItem& v = model->verts[size_t(keys[i])];
                // Has to be stored before the push, since the command reads the ray through its
                // link. The wait below holds the next key point's ray back until this command has
                // answered or the limit has passed.
                setRayLine({v.vert, v.norm, true});
                resetGesture();
                auto* command = new showCrossViewDist(1, crossViewLinks(this));
                if (!getUndoBackends()->push(command)) {  // refused: the stack deleted it
                    LOG(ERROR) << "doCommandNoseLineParams: key point " << i << " not measured (command refused)";
                    continue;
                }
                if (!waitForFlag(command->done, noseWaitLimitMs, "doCommandNoseLineParams")) continue;
                // Counts commands that answered, with or without a value: of seven key points, one
                // invalid and one meeting no face, the log says 6 of 7.
                ++measured;
                if (command->item.state != 2)
                    LOG(ERROR) << "doCommandNoseLineParams: key point " << i
                               << ": the line along its normal meets no face of a scan; no value written for it";
            }
            LOG(INFO) << "doCommandNoseLineParams: " << measured << " of " << keys.size() << " key points run";
        }
    }
    redraw();
}

void morphBackends::showClipLineforTwoMesh() {
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* model = scene->currentModel();
    markRender* marks = measurecommand::marks();
    if (!model || !scene->secondModel() || !marks) {
        LOG(ERROR) << "showClipLineforTwoMesh: " << (!model ? "no model" : !marks ? "no mark renderer" : "no second scan")
                   << "; nothing shown";
        return;
    }
    if (model->fmi.size() < 30 || !validVertex(*model, model->fmi[29])) {
        LOG(ERROR) << "showClipLineforTwoMesh: landmark 29 is not set; nothing shown";
        return;
    }
    // Cleared before the overlay is installed: a true left from an earlier line would end the wait
    // at the bottom at once, and clearing it later could wipe out the answer of a quick frame.
    clipLineDone = false;
    {
        std::lock_guard<std::mutex> lock(rayLineMutex);
        rayLine.point = model->verts[size_t(model->fmi[29])].vert;
        rayLine.dir = model->getCsysZ();
    }
    // The depth last reported: a drag of the line (moveRayLine, rotateRayLine) reports the
    // new one; frames that draw the same line report nothing.
    auto reported = std::make_shared<float>(std::numeric_limits<float>::quiet_NaN());
    // The overlay outlives this call, so it shares ownership of reported and fetches models, clip
    // renderer and ray anew in each run, as they may have changed since.
    marks->setOverlay([this, marks, reported] {
        renderHubs* s = getRenderHubs();
        MeshOperationCls* current = s->currentModel();
        MeshOperationCls* second = s->secondModel();
        clipRender* clip = getClipRender();
        const RayLineRecord ray = rayLineNow();
        float t1 = 0.0f, t2 = 0.0f;
        if (!current || !second || !clip ||
            !showCrossViewDist::nearestHit(showCrossViewDist::rayHits(*clip, nullptr, ray.point, ray.dir, nullptr), t1) ||
            !showCrossViewDist::nearestHit(showCrossViewDist::rayHits(*clip, second, ray.point, ray.dir, nullptr), t2)) {
            // A line that misses a scan counts as an answer too, so the waiting caller is not held
            // for the whole limit.
            clipLineDone = true;
            return;
        }
        glm::vec3 P1 = ray.point + t1 * ray.dir, P2 = ray.point + t2 * ray.dir;
        const float d = glm::length(P1 - P2);
        // Rebuilt in every frame: the rebuild asks for no further frame (the view settles).
        marks->withoutRedrawRequests([&] {
            marks->clearDrawLinesFreeData();
            markRender::MeasureLineRecord record;
            record.value = d;
            glm::vec3 a = P1, b = P2;
            marks->addMeasureLine(a, b, record, current);
        });
        marks->drawMeasureLines(current);
        marks->drawLinesWithLabels({P1, P2}, current, glm::vec4(1, 0, 1, 1), false);
        marks->drawLinesWithLabels({P2, ray.point - 50.0f * ray.dir, P1, ray.point + 50.0f * ray.dir}, current,
                                   glm::vec4(0, 0, 1, 1), false);
        // The depth is reported once per line and again when the line moved, not with every
        // frame that draws it.
        const bool first = !clipLineDone.exchange(true);
        // Compared with the last reported depth, not the last frame's, so a slow drag still adds
        // up: after 12.000, 12.003 is silent and 12.006 goes out. If an earlier frame missed a
        // scan, the flag is already true while reported is still NaN; a comparison with NaN is
        // false, so it needs its own test.
        if (first || std::isnan(*reported) || std::abs(d - *reported) >= kDepthStep) {
            *reported = d;
            emit getBackends()->lengthValueChanged(d);
        }
    });
    redraw();
    // The result is ignored: after a timeout the overlay stays installed and can still draw and
    // report in a later frame.
    waitUntil([this] { return clipLineDone.load(); }, std::chrono::milliseconds(noseWaitLimitMs),
              std::chrono::milliseconds(10), "showClipLineforTwoMesh: no frame drew the line");
}

morphBackends::RayLineRecord morphBackends::rayLineNow() const {
    std::lock_guard<std::mutex> lock(rayLineMutex);
    return rayLine;
}

void morphBackends::setRayLine(const RayLineRecord& ray) {
    std::lock_guard<std::mutex> lock(rayLineMutex);
    rayLine = ray;
}

void morphBackends::setRayLineActive(bool active) {
    std::lock_guard<std::mutex> lock(rayLineMutex);
    rayLine.active = active;
}
