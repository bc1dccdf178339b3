#pragma once
// The two eye-region crops of the double-eyelid view: pieces of the scan's texture around
// each eye, of one size, which the key-point picture shows enlarged.
//
//   crop 0  around the eye of landmarks 36..41: the texture rectangle of the landmark quad
//           36, 39, 20, 41 (eye corners, a brow point, a lower-lid point) in the first
//           texture slot covering it, margins 50 pixels
//   crop 1  around the eye of landmarks 42..47: the quad 42, 45, 23, 47 in the second
//           texture slot covering it
// Both rectangles are then given one size (ImgProcessCls::alignRectPairSize: the smaller
// takes the larger width and height, both cut at the texture's right and bottom edges).
// A crop whose quad no slot covers (or names no vertex) stays empty, with a zero rectangle.
//
// The crops are deep copies: they stay valid whatever happens to the texture afterwards.
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <array>

class MeshOperationCls;

struct EyeAreaImages {
    std::array<cv::Mat, 2> images;    // B, G, R[, A] as the texture; empty when no slot covers the quad
    std::array<cv::Rect2f, 2> rects;  // texture pixels, origin top-left; zero when empty

    // Builds both crops from the mesh's landmarks (fmi), texture coordinates and `texture`
    // (the mesh's texture as a matrix, W x H as mesh.texture). The rectangles' x, y, width
    // and height are rounded to whole pixels (to nearest) and kept inside the texture; two
    // crops keep one size (the smaller width and height when rounding took one past an edge).
    static EyeAreaImages build(const MeshOperationCls& mesh, const cv::Mat& texture);

    // Deep copies of `rects` (texture pixels) cut out of `picture`, each rounded and kept
    // inside it, all of the smallest width and height among them; an empty rectangle, or
    // one outside the picture, gives an empty crop.
    static std::array<cv::Mat, 2> crops(const cv::Mat& picture, const std::array<cv::Rect2f, 2>& rects);
};
