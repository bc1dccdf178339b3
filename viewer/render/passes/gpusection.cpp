/*
 * Cuts a model with a plane by running one mode 11 pass of the clip renderer and copying the
 * result out of the capture streams: segment ends from stream 2 and, on request, the crossed faces
 * from stream 1. The public section functions all end in cut and differ in whether the
 * registration counts and whether faces are returned; those without a clip argument look up the
 * program's renderer first. facesNearPlane stands apart and selects candidate faces on the CPU
 * from plain arrays.
 */
#include "gpusection.h"

#include <easylogging++.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/mesh/meshoperationcls.h"
#include "cliprender.h"
#include "render/scene/renderlayer.h"
#include "streamhubs.h"

namespace {

enum class PlaneTest { Registration, Identity };

// Reads `count` records of `recordBytes` from capture stream `stream` into `out`.
template <class T>
bool readRecords(int stream, int count, std::vector<T>& out) {
    // A negative count is taken as 0, and an empty stream succeeds without a read. T must match
    // the stream's record size: 5 records take 80 bytes as ivec4 but 60 as vec3.
    out.assign(size_t(std::max(count, 0)), T{});
    if (out.empty()) return true;
    if (!getStreamHubs()->readStream(stream, out.size() * sizeof(T), out.data())) {
        out.clear();
        return false;
    }
    return true;
}

// Clears both outputs before anything can fail, so each early return leaves them empty.
bool cut(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point, PlaneTest test,
         std::vector<glm::ivec4>* triangles, std::vector<glm::vec3>& points) {
    points.clear();
    if (triangles) triangles->clear();
    if (!model) {
        LOG(ERROR) << "sliceContourOnGpu: no model";
        return false;
    }
    clip.setCrossPlane(normal, point);
    // Only faces that reach the plane can be cut: the pass runs on those (a caller may have
    // chosen them already). Every caller reads the section streams and then captures the
    // model again, so the kept-faces stream of this pass is never drawn.
    if (!clip.nextPassRestricted()) {
        // The preselection must use the same matrix as the pass below, or it could leave out faces
        // which that pass would cut.
        const glm::mat4 registration = test == PlaneTest::Identity ? glm::mat4(1.0f) : model->rtModel;
        // The optional is tested, not the list: an empty list still restricts the pass, to no
        // faces. Without a result the pass runs over every face.
        if (std::optional<std::vector<uint32_t>> faces = clip.facesCrossingPlane(*model, registration, normal, point))
            clip.restrictNextPass(std::move(*faces));
    }
    bool ran = false;
    if (test == PlaneTest::Identity) {
        // The plane test of this form ignores the registration; the model keeps its own.
        const glm::mat4 registration = model->rtModel;
        model->rtModel = glm::mat4(1.0f);
        ran = clip.clipPassIdentity(nullptr, 11, model);
        // Restored before the result is looked at, so a failed pass also leaves the model with its
        // own matrix.
        model->rtModel = registration;
    } else {
        ran = clip.clipPassNoCamera(nullptr, 11, model);
    }
    if (!ran) {
        LOG(ERROR) << "sliceContourOnGpu: the cross-section pass did not run";
        return false;
    }
    streamHubs* streams = getStreamHubs();
    // More records generated than written means the buffer was full. With 1000 points cut and 900
    // captured the contour would have gaps, so nothing is returned. Stream 1 counts even when the
    // caller wants no triangles.
    if (streams->generatedCounts[2] > streams->writtenCounts[2] || streams->generatedCounts[1] > streams->writtenCounts[1]) {
        LOG(ERROR) << "sliceContourOnGpu: the capture overflowed (" << streams->generatedCounts[2] << " points cut, "
                   << streams->writtenCounts[2] << " captured); no section";
        return false;
    }
    if (triangles && !readRecords(1, streams->writtenCounts[1], *triangles)) return false;
    if (!readRecords(2, streams->writtenCounts[2], points)) {
        // The faces were already read; they are dropped so that the two outputs never disagree.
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

// A face is kept when it has a vertex on each side of the plane, where a vertex within its slack
// counts for both sides.
std::vector<uint32_t> facesNearPlane(const float* positions, std::size_t vertexCount, std::size_t vertexStride,
                                     const int32_t* faces, std::size_t faceCount, std::size_t faceStride,
                                     const glm::mat4& registration, const glm::vec3& normal, const glm::vec3& point) {
    // Each vertex's signed distance, in double, with a bound far above the rounding of the
    // single-precision test on the GPU.
    const glm::dmat4 r(registration);
    const glm::dvec3 n(normal);
    const double w = -glm::dot(n, glm::dvec3(point));
    std::vector<double> distance(vertexCount), slack(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const float* p = positions + v * vertexStride;
        // The fourth component is dropped without a division, so the registration has to be
        // affine.
        const glm::dvec3 q = glm::dvec3(r * glm::dvec4(p[0], p[1], p[2], 1.0));
        distance[v] = glm::dot(n, q) + w;
        // The slack grows with the terms of the sum. For normal (0,0,1), a plane at z = 2 and a
        // vertex at z = 2.0003, the distance is 0.0003 and the slack about 0.0004, so the vertex
        // counts as touching.
        slack[v] = 1e-4 * (std::abs(w) + std::abs(n.x * q.x) + std::abs(n.y * q.y) + std::abs(n.z * q.z)) + 1e-6;
    }
    std::vector<uint32_t> near;
    for (std::size_t i = 0; i < faceCount; ++i) {
        const int32_t* face = faces + i * faceStride;
        if (face[3] < 0) continue;  // a removed face writes nothing
        bool below = false, above = false, valid = true;
        for (int k = 0; k < 3; ++k) {
            // The sign of a vertex index is ignored: -7 means vertex 7. Widening to 64 bits first
            // keeps the absolute value of the smallest int32 from overflowing.
            const std::size_t v = static_cast<std::size_t>(std::llabs(static_cast<int64_t>(face[k])));
            if (v >= vertexCount) {
                valid = false;  // uploaded as removed
                break;
            }
            // Distances 5, 3 and -1 set both flags and keep the face; 5, 3 and 1 never set below
            // and drop it.
            below = below || distance[v] <= slack[v];
            above = above || distance[v] >= -slack[v];
        }
        if (valid && below && above) near.push_back(static_cast<uint32_t>(i));
    }
    return near;
}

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
    // Cleared here as well because cut is not reached when there is no clip renderer.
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
