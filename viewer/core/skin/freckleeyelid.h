#pragma once
// Two small, precisely shaped texture retouches.
//
// Freckle removal: a square around one vertex in every texture slot; a one-pass GrabCut
// decides which pixels inside the square's circle differ from the skin around them; that spot,
// grown by three pixels, is filled from its upper-left neighbourhood.
//
// Double-eyelid erasure: the painted eye region in every texture slot, trimmed with the eyelid
// border line of that eye (the part on one side of the line and between its ends is kept),
// covered with a seamless clone of the skin 20 texture pixels beside it.
//
// Texture: 8-bit B, G, R (three channels) or B, G, R, A matrix, row 0 at the top; slot pair
// (u, v) is pixel (u W, v H). Results are new matrices; the texture passed in is not written.
#include <array>
#include <vector>

#include <opencv2/core.hpp>

struct VertItem;

// ---------------------------------------------------------------- freckles

// GrabCut (one iteration, initialised from the mask) of the pixels of `rect` of `texture`
// (8-bit BGR, in place) with the circle mask's pixels as probable foreground and the rest as
// background; the foreground, dilated three times (3 x 3), takes row by row, left to right,
// the colour of the pixel one row up and one column left. Pixels of the texture's first row
// or column stay. Skipped (false, unchanged) when the circle leaves fewer than five pixels of
// foreground or background, or the rectangle is not inside the texture.
bool fillFreckleByGrabCut(cv::Mat& texture, const cv::Rect& rect, const cv::Mat& circleMask);

// Freckle removal over the vertex's squares (ImgProcessCls::getVertexRoisInTexture, half side
// `halfSide`): each square rounded, cut to the texture; its circle has centre (halfSide,
// halfSide) of the square and radius halfSide / 2. Returns the new texture as 8-bit BGRA.
cv::Mat removeFreckleInSquares(const cv::Mat& textureBgra, const std::vector<cv::Rect2f>& squares, int halfSide);

// ---------------------------------------------------------------- double eyelids

// Landmarks of one texture slot: u of the chin (8) and of the forehead (68), and (u, v) of
// the nose bridge (27).
struct EyelidSlotMarks {
    float chinU = 0.0f;
    float foreheadU = 0.0f;
    float noseU = 0.0f;
    float noseV = 0.0f;
};

// One polygon per slot 0..3 with at least one outline vertex whose u and v exceed 1e-5 in it
// (the other vertices skipped); `usedSlots` receives the slot of each polygon.
std::vector<std::vector<cv::Point2f>> eyelidSlotPolygons(const std::vector<int>& outline,
                                                         const std::vector<VertItem>& verts, std::vector<int>& usedSlots);

// Trims each region mask (region j: rects[j], borders[j], marks[j]) on a W x H texture:
// beyond the border's ends, beside the border line (the side away from the face's middle),
// opens it (5 x 5), and replaces rectangle and mask by the bounding box of what is left (an
// empty rectangle and mask when nothing is). Regions without a border keep their mask.
void shapeEyelidMasks(std::vector<cv::Mat>& masks, std::vector<cv::Rect>& rects,
                      const std::vector<std::vector<cv::Point>>& borders, const std::vector<EyelidSlotMarks>& marks,
                      int W, int H);

// Seamless clone (normal) over every region with a non-empty mask of the texture 20 pixels
// beside it (+x when chinU <= foreheadU, else -x), kept inside the whole texture with two
// regions, else inside the nose bridge's quadrant; a source cut by those bounds is not cloned.
// Only the masked pixels of the region are written.
// `texture`: 8-bit BGR, in place. Returns the number of regions cloned.
int cloneEyelidRegions(const std::vector<cv::Mat>& masks, const std::vector<cv::Rect>& rects, cv::Mat& texture,
                       const std::vector<EyelidSlotMarks>& marks);

// The whole erasure: slot polygons, rectangles and masks (core/skin/injecttexture.h), shaping when
// the first, second and last borders are non-empty, cloning. `slotMarks`: the landmarks of
// usedSlots 0..3. Returns the new texture as 8-bit BGRA.
cv::Mat eraseDoubleEyelidTexture(const std::vector<int>& outline, const std::vector<std::vector<cv::Point>>& borders,
                                 const std::vector<VertItem>& verts, const std::array<EyelidSlotMarks, 4>& slotMarks,
                                 const cv::Mat& textureBgra);
