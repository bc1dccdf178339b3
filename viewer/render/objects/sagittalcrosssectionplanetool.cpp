/*
 * Cuts the current model with a plane on the GPU and turns the contour into an STL slab.
 * exportSection fixes the order: the capture fills sectionPoints, the range filter reduces them,
 * welding adds edges, two corners close the profile, triangulation yields capVertices and
 * capFaces, the extrusion thickens them and saveStl writes the file. Each step works on the
 * members left by the one before, so steps called singly need the same order. The capture runs as
 * a render thread task while the calling thread waits for it.
 */
#include "sagittalcrosssectionplanetool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <easylogging++.h>

#include "core/jobs/jobowner.h"
#include "core/system/atomicfilewrite.h"
#include "core/system/waituntil.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/printer3dops.h"
#include "render/passes/cliprender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"
#include "core/faceanalysis/sagittalsection.h"

namespace {

// What the capture task hands back (shared with the task, which may outlive a wait).
struct CaptureState {
    // 1 until the task is through. The task stores 0 last, after points and ok, so a waiter that
    // reads 0 also sees the finished results.
    std::atomic<int> capturing{1};
    std::vector<glm::vec3> points;
    bool ok = false;
};

}  // namespace

SagittalCrossSectionPlaneTool::SagittalCrossSectionPlaneTool(QObject* parent) : QObject(parent) {}

void SagittalCrossSectionPlaneTool::setRange(double a, double b, int axis) {
    low = std::min(a, b);
    high = std::max(a, b);
    rangeAxis = axis;
}

void SagittalCrossSectionPlaneTool::setPlane(const glm::vec3& normal, const glm::vec3& point) {
    // A zero vector has no direction and normalising it would give NaN, so the x axis stands in
    // for it.
    planeNormal = glm::length(normal) > 0.0f ? glm::normalize(normal) : glm::vec3(1.0f, 0.0f, 0.0f);
    planePoint = point;
}

bool SagittalCrossSectionPlaneTool::captureSection() {
    sectionPoints.clear();
    // Set before the first check, so each failing return below already carries its message key.
    failureKey = "无法截取矢状面";
    if (!model) {
        failure = QStringLiteral("no model");
        return false;
    }
    auto state = std::make_shared<CaptureState>();
    capturing = 1;
    MeshOperationCls* m = model;
    // The task gets copies and no pointer to this tool, because it may run after the wait has
    // ended and the tool is gone.
    const glm::vec3 normal = planeNormal, point = planePoint;
    getRenderHubs()->addTask([state, m, normal, point] {
        if (getRenderHubs()->currentModel() != m) {
            LOG(ERROR) << "sagittal section: another scan is open; the section is not cut";
            state->capturing = 0;
            return;
        }
        clipRender* clip = getClipRender();
        streamHubs* streams = getStreamHubs();
        // The cross plane is set here, on the render thread, and cleared below: the clip
        // renderer's mode never outlives the capture.
        if (clip) clip->setCrossPlane(normal, point);
        if (clip && clip->clipPass(nullptr, clip->clipMode(), m)) {
            // A negative count would become a huge size in the cast below. The count is in points
            // of three floats: 200 points make a read of 200 * 12 = 2400 bytes.
            const int count = std::max(0, streams->writtenCounts[2]);
            std::vector<glm::vec3> points(static_cast<size_t>(count));
            // An empty cut counts as a successful capture and skips the read; a failed read leaves
            // state->points empty.
            state->ok = count == 0 || streams->readStream(2, points.size() * sizeof(glm::vec3), points.data());
            if (state->ok) state->points = std::move(points);
        } else {
            LOG(ERROR) << "sagittal section: the clip pass did not run";
        }
        // Done after a failed pass too. The stream has been read by now, which matters because the
        // pass runs again here with the mode that clearClip left.
        if (clip) {
            clip->clearClip();
            clip->clipPass(nullptr, clip->clipMode(), m);
        }
        state->capturing = 0;
    });
    if (!waitUntil([state] { return state->capturing.load() == 0 || jobCancelled(); },
                   std::chrono::milliseconds(captureLimitMs), std::chrono::milliseconds(60),
                   "sagittal section: the render thread did not capture the section")) {
        failure = QStringLiteral("capture timed out");
        return false;
    }
    // The wait also ends when the job is cancelled, and a state still at 1 tells that case from a
    // finished capture. If both happened, the capture is accepted here and exportSection stops at
    // its next check.
    if (state->capturing.load() != 0) {
        failure = QStringLiteral("cancelled while the section was captured");
        return false;
    }
    capturing = 0;
    if (!state->ok) {
        failure = QStringLiteral("capture failed");
        return false;
    }
    sectionPoints = state->points;
    LOG(INFO) << "sagittal section: " << sectionPoints.size() << " contour points captured";
    return true;
}

void SagittalCrossSectionPlaneTool::filterByRange() {
    sectionPoints = SagittalSection::filterSegmentsByRange(sectionPoints, low, high, rangeAxis);
}

bool SagittalCrossSectionPlaneTool::weldSegments() {
    std::vector<int> e;
    if (!SagittalSection::weldSegments(sectionPoints, e, rangeAxis)) return false;
    // Reached only on success; after a failure edges keeps its earlier content.
    edges.assign(e.begin(), e.end());
    return true;
}

bool SagittalCrossSectionPlaneTool::addTwoCornerPts() {
    std::vector<int> e(edges.begin(), edges.end());
    // With several pieces (a whole head cut by the plane also gives the back of the head)
    // only the piece at the nose tip is the profile.
    SagittalSection::keepPieceNearest(sectionPoints, e, planePoint);
    const bool ok = SagittalSection::addTwoCornerPts(sectionPoints, e, rangeAxis, planePoint, depthAxis, cornerDepth);
    // Written back whatever the result, so that edges stays in step with sectionPoints, which both
    // calls above receive directly.
    edges.assign(e.begin(), e.end());
    return ok;
}

bool SagittalCrossSectionPlaneTool::triangulateProfile() {
    std::vector<int> e(edges.begin(), edges.end());
    std::vector<std::array<int, 3>> faces;
    // The options depend on the thickness, so setThickness has to come before this step and not
    // just before the extrusion.
    const bool ok =
        SagittalSection::triangulateProfile(sectionPoints, e, rangeAxis, planeNormal, planePoint, capVertices, faces,
                                            SagittalSection::TriangulationOptions::forThickness(thickness));
    capFaces.assign(faces.begin(), faces.end());
    return ok;
}

void SagittalCrossSectionPlaneTool::extrudeSlab() {
    std::vector<std::array<int, 3>> faces(capFaces.begin(), capFaces.end());
    // Works in place: the cap goes in and the slab comes out in the same members, so a second call
    // would extrude the slab again.
    SagittalSection::extrudeSlab(capVertices, faces, planeNormal, thickness);
    capFaces.assign(faces.begin(), faces.end());
}

bool SagittalCrossSectionPlaneTool::saveStl(const std::string& path) {
    QString target = QString::fromLocal8Bit(path.c_str());
    bool reserved = false;  // the file was made here, empty, for this export
    if (target.isEmpty()) {
        const QString folder = Printer3DOps::defaultPrintFolder();
        if (!makeOwnerOnlyPath(folder)) {
            LOG(ERROR) << "sagittal section: cannot create " << folder.toStdString();
            failure = QStringLiteral("cannot create the folder");
            failureKey = writeFailureKey(folder);
            return false;
        }
        target = Printer3DOps::reservePrintFile(folder, clientName, QDateTime::currentDateTime(), modelId);
        if (target.isEmpty()) {
            failure = QStringLiteral("cannot create a file in ") + folder;
            failureKey = writeFailureKey(folder);
            return false;
        }
        reserved = true;
    }
    std::vector<std::array<int, 3>> faces(capFaces.begin(), capFaces.end());
    if (!SagittalSection::writeSectionStl(target, capVertices, faces)) {
        // Only the file reserved by this call is removed. A path passed in by the caller may name
        // a file that existed before.
        if (reserved) QFile::remove(target);
        failure = QStringLiteral("cannot write ") + target;
        failureKey = writeFailureKey(QFileInfo(target).absolutePath());
        return false;
    }
    // Set only after a successful write, and exportSection clears it at its start, so after a run
    // a filled path means that run wrote the file.
    writtenPath = target;
    LOG(INFO) << "sagittal section written: " << target.toStdString();
    return true;
}

bool SagittalCrossSectionPlaneTool::exportSection() {
    failure.clear();
    failureKey = "";
    writtenPath.clear();
    // A cancelled job (another scan was opened) stops here and writes nothing.
    auto cancelled = [this] {
        // Asking has a side effect: on a cancelled job the reason stored by a step is replaced by
        // the cancellation.
        if (!jobCancelled()) return false;
        failure = QStringLiteral("cancelled: another scan was opened");
        failureKey = "已打开其他模型，导出已取消";
        LOG(INFO) << "sagittal section: " << failure.toStdString() << "; nothing written";
        return true;
    };
    if (cancelled()) return false;
    if (!captureSection()) {
        // A capture that ended through cancellation is logged as information by the check itself;
        // other failures are logged as errors.
        if (!cancelled()) LOG(ERROR) << "sagittal section: " << failure.toStdString();
        return false;
    }
    if (cancelled()) return false;
    // Replaces the key left by captureSection; the geometry steps up to saveStl share this one.
    failureKey = "矢状面无法生成打印模型";
    filterByRange();
    if (!weldSegments()) {
        failure = QStringLiteral("no section points in the range");
        LOG(ERROR) << "sagittal section: " << failure.toStdString();
        return false;
    }
    if (!addTwoCornerPts()) {
        failure = QStringLiteral("the profile has fewer than two open ends");
        LOG(ERROR) << "sagittal section: " << failure.toStdString();
        return false;
    }
    if (!triangulateProfile()) {
        failure = QStringLiteral("the profile could not be triangulated");
        LOG(ERROR) << "sagittal section: " << failure.toStdString();
        return false;
    }
    extrudeSlab();
    // The last check: once saveStl has begun, a cancellation no longer stops the export.
    if (cancelled()) return false;
    if (!saveStl(std::string())) {
        LOG(ERROR) << "sagittal section: " << failure.toStdString();
        return false;
    }
    return true;
}
