#pragma once
// Region masks of a face as seen on the screen, from the window positions of its landmarks.
//
// Frames: window positions (x column to the right, y framebuffer row from row 0, which the
// view shows at its top edge), used truncated toward zero as (column, row): the mask is an
// upright picture of the view. Landmarks in the 68-point scheme plus 68 (forehead).
//
// Masks (W × H, 8-bit three channels, black where no polygon lies), polygons filled in order
// with cv::fillConvexPoly (line type 8, shift 0):
//   Eyes         L36..L41, then L42..L47, colour (0, 0, 255)
//   FaceDiff     hexagon (xL, yB), (xL, y30), (xR, y30), (xR, yB), (x25, y68), (x18, y68) in
//                (255, 255, 255), then the quad (x18, y18), (x18, y40), (x25, y40), (x25, y25)
//                in black (the brow-to-eyelid band cut out); xL = 0.75 x0 + 0.25 x17,
//                xR = 0.75 x16 + 0.25 x26, yB = 0.8 y18 + 0.2 y68 (from the untruncated
//                positions, then truncated)
//   SideProfile  L0..L8, (W, y8), (W, 0), L68 in (0, 0, 255)
//   Nose         (x21, ym), (x22, ym), (x35, y33), (x31, y33), ym = (y22 + y21) / 2, (0, 0, 255)
// Polygon vertices outside the image are clipped by the fill.
#include <vector>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

enum class LandmarkMask { Eyes, FaceDiff, SideProfile, Nose };

struct MaskPolygon {
    std::vector<cv::Point> points;
    cv::Scalar colour;
};

// The view code each mask is built in: 2 for SideProfile, 1 for the others.
int landmarkMaskViewCode(LandmarkMask kind);
// The polygons of a mask (landmarks: at least 69 window positions).
std::vector<MaskPolygon> landmarkMaskPolygons(LandmarkMask kind, const std::vector<glm::vec2>& landmarks, int width,
                                              int height);
// The filled mask; an empty matrix (logged) with fewer than 69 landmarks or no size.
cv::Mat fillLandmarkMask(LandmarkMask kind, const std::vector<glm::vec2>& landmarks, int width, int height);
