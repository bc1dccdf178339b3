#include "command/projectlinecommand.h"

#include <easylogging++.h>

#include "meshes/meshoperationcls.h"
#include "render/cliprender.h"
#include "render/renderhubs.h"
#include "render/renderlayer.h"
#include "render/streamhubs.h"
#include "tools/strokemeasures.h"

projectLineCommand::projectLineCommand(std::vector<glm::vec3> pts, TeachingLineLinks links)
    : points(std::move(pts)), links_(std::move(links)) {}

projectLineCommand::~projectLineCommand() = default;

namespace {
// The points of the segment projection's capture (stream 2), false when none could be read.
bool captureCut(clipRender& clip, MeshOperationCls& model, const glm::vec3& n, const glm::vec3& p0,
                const glm::vec3& p1, std::vector<glm::vec3>& out) {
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
        }
    }
    // Back to the plain pass.
    clip.clearClip();
    clip.clipPass(nullptr, 0, &model);
    return ok;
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
    if (!captureCut(*clip, *model, n, p0, p1, cut)) {
        LOG(ERROR) << "projectLineCommand: the cut could not be captured";
        return;
    }
    const std::size_t captured = cut.size();
    if (!strokemeasure::projectLinePairsCommandHelper(cut, p0, p1)) {
        LOG(WARNING) << "projectLineCommand: the cut (" << captured << " points) is not one path between the points";
        return;
    }
    // The length of the path itself: stray pieces of the cut elsewhere on the surface are
    // not part of the line.
    const float length = TeachingLineStore::polylineLength(cut);
    auto line = std::make_shared<TeachingLine>();
    line->pts = std::move(cut);
    line->faceIds.assign(line->pts.size(), 0);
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
