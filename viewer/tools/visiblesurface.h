#pragma once
// Which faces of a mesh are seen from the camera, and how much of each: a depth buffer of
// the whole mesh drawn on the CPU through the view's matrices, then sample points on every
// face tested against it. A region painted on the screen then measures only the surface
// seen through it, not what lies behind that surface (the back of a head, a cheek hidden
// by the nose when the head is turned).
//
// Frames: positions are model space; `model` takes them to world space, `camera`
// (projection x view) to clip space. The camera looks along -z of world space with fixed
// axes (render/camera.h), so the view depth of a point is -z of its world position for
// perspective and orthographic views alike.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

struct VisibleSurfaceParams {
    int width = 1024;                   // depth-buffer columns over normalised x -1..1 (pixels)
    int height = 1024;                  // depth-buffer rows over normalised y -1..1 (pixels)
    float relativeTolerance = 0.0005f;  // depth slack, share of the mesh's view-depth extent
    float slopePixels = 0.5f;           // further slack: the face's depth change over this many pixels
    bool backFacesHidden = true;        // a face turned away from the eye counts as hidden
};

// For every face, the share of it that is seen (0..1): the fraction of ten sample points
// (a barycentric lattice pulled 10 % towards the centroid) whose view depth is within the
// slack of the nearest surface at their pixel. A face that turns its back to the eye (wound
// on the screen against most of the surface seen) gets 0 unless `backFacesHidden` is off. Faces with a corner behind the eye, outside
// the view or naming no vertex get 0; a face whose three corners are one vertex (the
// placeholder face 0) gets 0.
//   positions  one per vertex, model space
//   faces      three vertex indices per face (a negative index names vertex |index|)
//   returns    one share per face
std::vector<float> visibleFaceShares(const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces,
                                     const glm::mat4& camera, const glm::mat4& model,
                                     const VisibleSurfaceParams& params = {});
