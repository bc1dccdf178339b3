#include "projectlinecommand.h"

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/geometry/meshpointlocator.h"
#include "render/passes/cliprender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"
#include "core/measure/strokemeasures.h"

projectLineCommand::projectLineCommand(std::vector<glm::vec3> pts, TeachingLineLinks links)
    : points(std::move(pts)), links_(std::move(links)) {}

projectLineCommand::~projectLineCommand() = default;

namespace {
// The points of the segment projection's capture (stream 2, two per cut face) and the faces
// the pass selected (stream 1, one per cut face, in the same order); false when the points
// could not be read. `faces` is left empty when the two streams do not pair up.
bool captureCut(clipRender& clip, MeshOperationCls& model, const glm::vec3& n, const glm::vec3& p0,
                const glm::vec3& p1, std::vector<glm::vec3>& out, std::vector<int>& faces) {
    faces.clear();
    clip.setSegmentProject(n, p0, p1);
    // The pass in the segment mode itself: a plain pass may take the copy path without the
    // per-face stage that cuts.
    const bool ran = clip.clipPass(nullptr, ClipProjectedSegment, &model);
    if (!ran) LOG(ERROR) << "projectLineCommand: the segment pass did not run";
    bool ok = false;
    if (ran) {
        streamHubs* streams = getStreamHubs();
        const int count = std::max(0, streams->writtenCounts[2]);
        if (streams->generatedCounts[2] > streams->writtenCounts[2]) {
            LOG(ERROR) << "projectLineCommand: the capture overflowed; no line";
        } else {
            out.resize(std::size_t(count));
            ok = count == 0 || streams->readStream(2, out.size() * sizeof(glm::vec3), out.data());
            if (!ok) LOG(ERROR) << "projectLineCommand: the " << count << " cut points could not be read";
            std::vector<glm::ivec4> selected;
            if (ok && streams->readFeedbackBuffer(selected) && 2 * selected.size() == out.size()) {
                for (const glm::ivec4& face : selected) faces.push_back(face.w);
            } else if (ok) {
                LOG(WARNING) << "projectLineCommand: the cut faces do not pair with the cut points; faces located";
            }
        }
    }
    // Back to the plain pass.
    clip.clearClip();
    clip.clipPass(nullptr, 0, &model);
    return ok;
}
// How far a cut point may lie from the face it is saved on (model units, mm).
constexpr float kOnFaceTolerance = 1e-3f;

// Faces for the points no cut piece named (-1 or outside the model): the face around the
// nearest vertex that holds the point.
void locateMissingFaces(const std::vector<glm::vec3>& points, std::vector<int>& faces, const MeshOperationCls& model) {
    MeshPointLocator locator(meshLocatorSurface(model));
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (locator.isFace(faces[i])) continue;
        glm::vec2 weights(0.0f);
        faces[i] = locator.locate(points[i], weights);
    }
}
}  // namespace

void projectLineCommand::execute() {
    lastAccepted_ = false;
    lastLength_ = 0.0f;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    clipRender* clip = getClipRender();
    if (!model || !clip || points.size() < 2) {
        LOG(ERROR) << "projectLineCommand: no model, no clip renderer or fewer than two points";
        return;
    }
    const glm::vec3 p0 = points[0], p1 = points[1];
    const glm::vec3 n = strokemeasure::projectedLineNormal(p0, p1, model->getViewZDir());
    std::vector<glm::vec3> cut;
    std::vector<int> pieceFaces;
    if (!captureCut(*clip, *model, n, p0, p1, cut, pieceFaces)) {
        LOG(ERROR) << "projectLineCommand: the cut could not be captured";
        return;
    }
    const std::vector<glm::vec3> captured = cut;
    if (!strokemeasure::projectLinePairsCommandHelper(cut, p0, p1)) {
        LOG(WARNING) << "projectLineCommand: the cut (" << captured.size()
                     << " points) is not one path between the points";
        return;
    }
    // The length of the path itself: stray pieces of the cut elsewhere on the surface are
    // not part of the line.
    const float length = TeachingLineStore::polylineLength(cut);
    auto line = std::make_shared<TeachingLine>();
    // Each point keeps the face it was cut from, so that the saved line comes back on the
    // surface where it was drawn.
    line->faceIds = strokemeasure::facesOfPathPoints(cut, captured, pieceFaces, [model](int face, const glm::vec3& p) {
        glm::vec2 w(0.0f);
        glm::vec3 back(0.0f);
        return barycentricInFace(face, p, w, *model) && pointFromBarycentric(face, w, back, *model) &&
               glm::distance(back, p) < kOnFaceTolerance;
    });
    locateMissingFaces(cut, line->faceIds, *model);
    line->baryPts.resize(cut.size(), glm::vec2(0.0f));
    for (std::size_t i = 0; i < cut.size(); ++i) barycentricInFace(line->faceIds[i], cut[i], line->baryPts[i], *model);
    line->pts = std::move(cut);
    line->color = glm::vec4(255.0f);
    line->width = 1;
    added_.push_back(line);
    if (links_.store) links_.store->append(TeachingLineStore::Lines, line);
    if (links_.save) links_.save(QStringLiteral("lines"));
    lastLength_ = length;
    lastAccepted_ = true;
    LOG(INFO) << "projectLineCommand: projected length " << length;
    if (links_.reportLength) links_.reportLength(length);
    getRenderHubs()->redraw = true;
}
