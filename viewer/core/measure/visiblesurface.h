#pragma once
// Which part of every face of a mesh is seen through a painted screen mask: the faces are
// drawn on the CPU into a depth buffer of several samples per mask pixel, over the
// rectangle the mask covers, keeping at each sample the face nearest to the eye. A face's
// share is then the part of it that is nearest and inside the mask. A region painted on
// the screen thus measures only the surface seen through it, not what lies behind that
// surface (the back of a head, a cheek hidden by the nose when the head is turned), and a
// face the mask's border crosses counts with the part inside the border.
//
// Frames: positions are model space; `model` takes them to world space, `camera`
// (projection x view) to clip space. The mask spans the view: its texel (column c, row r)
// covers normalised x from c / width * 2 - 1 and normalised y from r / height * 2 - 1 (row 0
// at normalised y -1, as the mask texture is uploaded without a flip).
#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

// A painted mask as the clip pass samples it: bilinear between texel centres, wrapping
// around at the borders; a point is inside when the sample exceeds `threshold`.
struct ScreenMask {
    int width = 0;               // texels per row
    int height = 0;              // rows
    std::vector<float> values;   // width x height, 0..1 (the red channel / 255), row 0 first
    float threshold = 0.1f;

    bool empty() const { return width <= 0 || height <= 0 || values.size() < std::size_t(width) * std::size_t(height); }
    // The value at mask position (x, y), in texels (texel centres at + 0.5).
    float sample(double x, double y) const;
    bool inside(double x, double y) const { return sample(x, y) > threshold; }
};

struct SeenThroughMaskParams {
    int samplesPerPixel = 8;             // per axis and mask texel; fewer when the mask is large
    std::size_t maxSamples = 2000000;    // depth-buffer samples at most
    // A face too small to hold a sample (seen edge-on) is judged at ten points of it; a point
    // is hidden by a face more than this share of the mesh's depth extent before it.
    float relativeTolerance = 0.0005f;
    double innerViewport = 0.999;        // a face with a corner beyond this (normalised) gets 0
};

struct SeenThroughMask {
    std::vector<float> shares;   // per face, 0..1: the part of the face seen through the mask
    int samplesPerPixel = 0;     // as used (0: nothing is inside the mask)
    std::size_t facesSeen = 0;   // faces with a share above 0
};

// For every face, the share of it that is seen through the mask: the samples inside the
// mask whose nearest face it is, over the samples its projection covers. Faces that hold
// no sample (edge-on slivers) get the share of ten points of them (a barycentric lattice
// pulled 10 % towards the centroid) that lie inside the mask and that no other face covers
// from before them. Faces with a corner outside the inner viewport or the depth range (behind the eye), and
// faces naming no vertex or whose three corners are one vertex (the placeholder face 0),
// get 0; they still hide what lies behind them when they can be drawn.
//   positions  one per vertex, model space
//   faces      three vertex indices per face (a negative index names vertex |index|)
SeenThroughMask seenThroughMask(const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces,
                                const glm::mat4& camera, const glm::mat4& model, const ScreenMask& mask,
                                const SeenThroughMaskParams& params = {});
