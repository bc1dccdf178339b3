/*
 * Measures how far apart two models lie along one ray. execute casts the ray at the current model
 * and, if that hits, at the second one; rayHits returns the ray parameters of a pass and
 * nearestHit picks one from each. The two parameters give the end points and the sign of the
 * distance, which goes to the preview or to the kept lines. The item and appended_ outlive the
 * run, so redo and undo work without measuring again.
 */
#include "showcrossviewdist.h"

#include <QMatrix4x4>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <cmath>

#include "measurecommandbase.h"
#include "core/io/writetxt2disk.h"
#include "core/io/exportnames.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/scene/renderhubs.h"
#include "render/passes/streamhubs.h"

showCrossViewDist::showCrossViewDist(int text, Links links) : writeText(text), links_(std::move(links)) {
    mode = ClipRay;
    measureKind = 0;
}

void showCrossViewDist::setClipUniforms(QOpenGLShaderProgram& program) {
    // glm stores matrices by column while the QMatrix4x4 constructor reads by row, so the
    // transpose restores the intended matrix.
    program.setUniformValue("model", QMatrix4x4(&modelMatrix[0][0]).transposed());
    program.setUniformValue("camera", QMatrix4x4(&cameraMatrix[0][0]).transposed());
}

std::vector<float> showCrossViewDist::rayHits(clipRender& clip, MeshOperationCls* model, const glm::vec3& origin,
                                              const glm::vec3& dir, ClipPassOwner* owner) {
    std::vector<float> ts;
    clip.setRayLine(origin, dir);
    // A failed pass, no records and a failed read all give an empty list, which callers see as a
    // miss.
    if (!clip.clipPass(owner, ClipRay, model)) return ts;
    streamHubs* streams = getStreamHubs();
    const int n = streams->writtenCounts[2];
    if (n <= 0) return ts;
    std::vector<glm::vec3> records(static_cast<size_t>(n));
    if (!streams->readStream(2, records.size() * sizeof(glm::vec3), records.data())) return ts;
    for (const glm::vec3& r : records) ts.push_back(r.x);
    return ts;
}

// Values that are not finite are skipped. For -3, 2, -2 the result is 2: it beats -3, and -2 is
// not strictly smaller in size. Without a hit `t` stays as it was.
bool showCrossViewDist::nearestHit(const std::vector<float>& ts, float& t) {
    bool found = false;
    for (float v : ts)
        if (std::isfinite(v) && (!found || std::fabs(v) < std::fabs(t))) {
            t = v;
            found = true;
        }
    return found;
}

void showCrossViewDist::execute() {
    const int s = state.load();
    clipRender* clip = measurecommand::clip();
    MeshOperationCls* current = getRenderHubs()->currentModel();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    const RayLine ray = links_.rayLine ? links_.rayLine() : RayLine{};
    // appended_ stays true after an undo, which is what leads a redo here.
    if (s == CommandApply && appended_) {
        // A redo keeps the line measured the first time.
        if (links_.keep) links_.keep(item);
    } else if (s != CommandRevert && ray.active && clip && current) {
        float tA = 0.0f, tB = 0.0f;
        bool measured = false;
        // rayHits copies the hits out of stream 2, so the second pass below may reuse that stream.
        const bool onCurrent = nearestHit(rayHits(*clip, nullptr, ray.point, ray.dir, nullptr), tA);
        if (onCurrent && second) {
            // Set before the pass, which runs with this command as owner and gets the matrix from
            // setClipUniforms.
            modelMatrix = second->modelMatrix;
            measured = nearestHit(rayHits(*clip, second, ray.point, ray.dir, this), tB);
        }
        if (!measured) {
            LOG(INFO) << "cross line distance: no hit on " << (!onCurrent ? "the scan" : "the second scan")
                      << " along the line; nothing measured";
            if (links_.setRayLineActive) links_.setRayLineActive(false);
        } else {
            const glm::vec3 A = ray.point + tA * ray.dir, B = ray.point + tB * ray.dir;
            const double d = double(glm::length(A - B));
            item.a = A;
            item.b = B;
            // With a unit direction, tA = 5 and tB = 3 give -2; swapped, they give 2.
            item.distance = tA > tB ? -d : d;
            item.state = 2;
            item.spare1 = item.spare2 = item.fraction = 0.0;
            if (s == CommandPreview) {
                if (links_.preview) links_.preview(item);
            } else {
                if (links_.keep) links_.keep(item);
                appended_ = true;
            }
            // A redo takes the first branch, so the text is written only once for a command.
            if (writeText && s == CommandApply) {
                QString text = QString::number(item.distance, 'f', 2);
                writeTxt2Disk::writePtContrastofNoseParam(text, ExportNames::desktopFolder());
            }
        }
    }
    // dropLast removes whatever line is last, so undo must run in reverse order of the applies.
    if (s == CommandRevert && appended_ && links_.dropLast) links_.dropLast();
    done = true;
}
