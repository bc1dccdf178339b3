#pragma once
// Texture make-up: the fixed data of the three overlays (eyebrow, double eyelid, nose
// highlight) and the anchor look-ups on a face scan.
//
//   - Picture control points are picture pixels (x right, y down, origin top-left), three
//     per eyebrow / double-eyelid picture (they go with the side's three key points in
//     key-point order), four per nose picture (nose key points 0..3).
//   - Sides: 0 both, 1 "right" (brow landmarks 17-21, eye 36-41 of the 68-point scheme),
//     2 "left" (brow 22-26, eye 42-47).
//   - Key points and quad corners are vertex indices of the mesh; -1 when a look-up found
//     nothing (callers must not index with it).
#include <vector>

#include <QString>

#include <glm/glm.hpp>
#include <opencv2/core/types.hpp>

class MeshOperationCls;

namespace makeup {

enum class Overlay { Eyebrow, DoubleEyelid, Nose };

using PointRow = std::vector<cv::Point2f>;

// Control-point tables. Eyebrow: 20 rows per side; double eyelid: 10 rows per side (rows 7-10
// hold (0, 0) only and are never offered); nose: 2 rows of four points.
std::vector<PointRow> eyebrowPicturePoints(bool rightSide);
std::vector<PointRow> doubleEyelidPicturePoints(bool rightSide);
std::vector<PointRow> nosePicturePoints();

// Pictures the panels offer: 20, 6, 2. Valid numbers are 1..count.
int pictureCount(Overlay overlay);
// Resource path of picture n for side 1 (right) or 2 (left); the nose ignores the side.
// The eyebrow takes "R_" for the right side, the double eyelid "L_" (its pictures are
// drawn the other way round).
QString picturePath(Overlay overlay, int side, int n);

// One key point: a landmark's vertex, the vertex under the midpoint of two landmarks
// (shifted by `offset`), or the vertex where the planes through two landmarks cross.
struct KeyPointSpec {
    enum Kind { Landmark, Midpoint, Pair } kind = Landmark;
    int a = 0;
    int b = 0;
    glm::vec3 offset{0.0f};
    int radius = 3;  // radius of the marking tool
};
// Key points in key-point order: side 1, side 2, or side 0 (side 1's then side 2's, with the
// double-eyelid midpoint offsets of the two-sided table). The nose ignores the side.
std::vector<KeyPointSpec> keyPointSpecs(Overlay overlay, int side);

// A quad corner: a landmark's vertex or the vertex found below a landmark (height h).
struct QuadCorner {
    int landmark = 0;
    float below = -1.0f;  // < 0: the landmark's own vertex
};
struct QuadSpec {
    QuadCorner corners[4];
    int mx = 0;
    int my = 0;
};
// The quads whose regions make up the overlay, in region order (side 0: right, then left).
std::vector<QuadSpec> quadSpecs(Overlay overlay, int side);

// Vertex of one key point / quad corner on `mesh` (face frame axes getCsysY / getCsysX);
// -1 when not found. "Below" moves the anchor by -h along the model's y (on scans, whose y
// points to the chin, h millimetres towards the crown). The searches run front to back, so a
// searched vertex behind the skin (a cavity of a coarse scan) comes back as the skin vertex in
// front of it (landmarkvertexsearch.h); landmarks' own vertices are used as they are.
int resolveKeyPoint(const MeshOperationCls& mesh, const KeyPointSpec& spec);
int resolveQuadCorner(const MeshOperationCls& mesh, const QuadCorner& corner);

// The texture regions of the overlay (ImgProcessCls::getQuadRoisInTexture per quad, in
// order). False (and `regions` left with what the earlier quads gave) when a corner was
// not found.
bool overlayRegions(const MeshOperationCls& mesh, Overlay overlay, int side, std::vector<cv::Rect2f>& regions);

}  // namespace makeup
