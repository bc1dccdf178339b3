/*
 * Cuts a mesh with a plane in a GPU pass and copies the captured points, and on request the
 * triangle records, into vectors. The public forms differ only in the plane test and in whether
 * they return triangles; all of them end in cut. The overloads without a clip renderer look up the
 * program's own first. On failure the result is false and the output vectors are empty, while a
 * plane that captures nothing is a success with empty vectors.
 */
#include "render/gpusection.h"

#include <easylogging++.h>

#include "meshes/meshoperationcls.h"
#include "render/cliprender.h"
#include "render/renderlayer.h"
#include "render/streamhubs.h"

namespace {

// Registration runs the pass with the model's rtModel as it stands; Identity puts an identity
// matrix in its place for the length of the pass.
enum class PlaneTest { Registration, Identity };

// Reads `count` records of `recordBytes` from capture stream `stream` into `out`.
template <class T>
bool readRecords(int stream, int count, std::vector<T>& out) {
    // Sized before the read because the stream is copied straight into the vector's memory; a
    // negative count becomes 0.
    out.assign(size_t(std::max(count, 0)), T{});
    if (out.empty()) return true;
    if (!getStreamHubs()->readStream(stream, out.size() * sizeof(T), out.data())) {
        out.clear();
        return false;
    }
    return true;
}

// The outputs are cleared first, so each early return leaves them empty. Pass null for triangles
// when only the points are wanted.
bool cut(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point, PlaneTest test,
         std::vector<glm::ivec4>* triangles, std::vector<glm::vec3>& points) {
    points.clear();
    if (triangles) triangles->clear();
    if (!model) {
        LOG(ERROR) << "sliceContourOnGpu: no model";
        return false;
    }
    clip.setCrossPlane(normal, point);
    bool ran = false;
    if (test == PlaneTest::Identity) {
        // The plane test of this form ignores the registration; the model keeps its own.
        const glm::mat4 registration = model->rtModel;
        model->rtModel = glm::mat4(1.0f);
        ran = clip.clipPassIdentity(nullptr, 11, model);
        // Put back before the result is looked at, so a pass that did not run leaves the
        // registration unchanged too.
        model->rtModel = registration;
    } else {
        ran = clip.clipPassNoCamera(nullptr, 11, model);
    }
    if (!ran) {
        LOG(ERROR) << "sliceContourOnGpu: the cross-section pass did not run";
        return false;
    }
    streamHubs* streams = getStreamHubs();
    // Generated is what the pass produced and written is what was captured: 1200 against 1000
    // means 200 records are lost, and a section with gaps is refused as a whole. Both streams are
    // checked even when the caller wants no triangles.
    if (streams->generatedCounts[2] > streams->writtenCounts[2] || streams->generatedCounts[1] > streams->writtenCounts[1]) {
        LOG(ERROR) << "sliceContourOnGpu: the capture overflowed (" << streams->generatedCounts[2] << " points cut, "
                   << streams->writtenCounts[2] << " captured); no section";
        return false;
    }
    if (triangles && !readRecords(1, streams->writtenCounts[1], *triangles)) return false;
    if (!readRecords(2, streams->writtenCounts[2], points)) {
        // The triangles were already read by now; they are dropped so that the caller never gets
        // them without their points.
        if (triangles) triangles->clear();
        return false;
    }
    return true;
}

clipRender* programClip() {
    clipRender* clip = getClipRender();
    if (!clip) LOG(ERROR) << "sliceContourOnGpu: the view has no clip renderer";
    return clip;
}

}  // namespace

bool sliceContourOnGpu(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                       std::vector<glm::vec3>& points) {
    return cut(clip, model, normal, point, PlaneTest::Registration, nullptr, points);
}

bool sliceContourOnGpu2(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::ivec4>& triangles, std::vector<glm::vec3>& points) {
    return cut(clip, model, normal, point, PlaneTest::Registration, &triangles, points);
}

bool sliceContourOnGpu3(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::vec3>& points) {
    return cut(clip, model, normal, point, PlaneTest::Identity, nullptr, points);
}

bool sliceContourOnGpu(MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                       std::vector<glm::vec3>& points) {
    clipRender* clip = programClip();
    // Cleared here as well, because without a clip renderer the call below is skipped and cut
    // never gets to do it.
    points.clear();
    return clip && sliceContourOnGpu(*clip, model, normal, point, points);
}

bool sliceContourOnGpu2(MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::ivec4>& triangles, std::vector<glm::vec3>& points) {
    clipRender* clip = programClip();
    points.clear();
    triangles.clear();
    return clip && sliceContourOnGpu2(*clip, model, normal, point, triangles, points);
}

bool sliceContourOnGpu3(MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::vec3>& points) {
    clipRender* clip = programClip();
    points.clear();
    return clip && sliceContourOnGpu3(*clip, model, normal, point, points);
}
