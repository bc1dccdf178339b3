#pragma once
// Retouch of a surface region in the texture. The region is the boundary loop (vertex
// indices) of the faces a mask selected; it shows up once per texture slot its first vertex
// uses (core/skin/injecttexture.h: regionSlotPolygons, buildRegionRois, buildRegionFeatherWeights).
// Each slot polygon is brightened, smoothed or covered with skin from a source vertex, and
// blended into a copy of the texture with its feathered weights (1 at the deepest point,
// fading to 0 at the edge).
//
// Texture: 8-bit B, G, R, A matrix, row 0 at the top; slot pair (u, v) is pixel (u W, v H).
// The texture passed in is never written: the results are new matrices.
#include <vector>

#include <opencv2/core.hpp>

struct VertItem;

enum RegionRetouchStyle { RetouchBrighten = 1, RetouchSmooth = 2, RetouchCopySource = 3 };

// The slots (0..3) of the slot polygons of an outline, in polygon order: those in which the
// first outline vertex has u >= 1e-5 and v >= 1e-5. Indices naming no vertex: none.
std::vector<int> regionSlots(const std::vector<int>& outline, const std::vector<VertItem>& verts);

// With two masks: 1 when the second has more rows than the first, else 0. With three: 1 when
// the second has more rows than both others, else 2 when the third has, else 0. Any other
// count: 0.
int pickTallestRegion(const std::vector<cv::Mat>& masks);

// Every channel of an 8-bit image through T[i] = round(255 (i / 255)^(1 - 0.2 strength)), in place.
void brightenByGammaLut(cv::Mat& image, double strength);

// Replaces `image` by the texture's pixels under the patch of the rectangle's size centred at
// the source pair (columns u, rows v): {int(cx - w/2), int(cy - h/2), w, h}. A patch not
// wholly inside the texture logs "roi out of range!" and leaves the image as it is (false).
bool copySourcePatch(cv::Mat& image, cv::Point2f sourceUV, const cv::Rect& rect, const cv::Mat& texture);

// The retouched texture (8-bit BGRA, the texture's size): style 1 brightenByGammaLut with
// `strength`, 2 skinBuffingFilter (3, 1), 3 copySourcePatch from the source vertex's pair in
// the region's own slot; each region blended as trunc(new w + old (1 - w)) on B, G, R with
// alpha 255. No polygon (or a texture that is not 8-bit BGRA): an unchanged copy.
cv::Mat retouchTextureRegion(const std::vector<int>& outline, int sourceVertex, const std::vector<VertItem>& verts,
                             const cv::Mat& textureBgra, int style, double strength);

// The tallest slot polygon of an outline, for the texture feature match.
struct FeatureMatchRegion {
    bool found = false;  // false: no slot polygon with a non-empty rectangle
    int index = 0;       // region index (counts the slots in use)
    cv::Mat image;       // 8-bit BGRA, a view of the texture over `rect`
    cv::Mat mask;        // 8-bit one channel, rect's size, 255 inside the polygon
    cv::Rect rect;       // texture pixels
};
FeatureMatchRegion extractFeatureMatchRegion(const std::vector<int>& outline, const std::vector<VertItem>& verts,
                                             const cv::Mat& textureBgra);
