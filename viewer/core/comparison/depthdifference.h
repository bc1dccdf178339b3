#pragma once
// The depth difference of two registered scans drawn in the same view, pixel by pixel, and
// what the difference views make of it (no GL).
//
// Inputs are read-backs of the pick pass, one per scan, w × h values each, rows as the
// framebuffer read-back delivers them (row 0 = framebuffer row 0):
//   depth   window depth in [0, 1]; exactly 1.0 on the cleared background
//   height  the pick pass's second channel (height along the scan's own depth axis); not
//           read by the map: each scan's own axes differ wherever their raw frames do, so a
//           gate on it would drop pixels where both scans are seen
//
// Difference of a pixel: 0 when either depth is 1.0 (backgroundTolerance) (one scan is
// missing there) or when the two window depths differ by more than `maxDepthGap`; else
// (depthA - depthB) / S, with S the scale of the camera. Window depths lie in [0, 1], so
// the default gap of 50 never drops a pixel where both scans are seen. A difference of -1
// or +1 reaches the ends of the 256-entry colour bar.
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

// S: 3e-4 for an orthographic camera, 3e-6 for a perspective one (window depth per bar half).
float depthDifferenceScale(bool orthographic);

struct PickReadback {
    std::vector<float> depth;   // w × h window depths
    std::vector<float> height;  // w × h heights, model units (empty: no height gate)
};

struct DepthDifferenceParams {
    float scale = 3e-4f;        // S (depthDifferenceScale)
    float maxDepthGap = 50.0f;  // window depth units; a larger gap gives 0
    // A depth within this of 1.0 counts as background: 0 (exact) for the difference view,
    // 1e-5 for the colour contrast.
    float backgroundTolerance = 0.0f;
};

// (a.depth - b.depth) / S per pixel, w × h values, rows as the inputs. Shorter inputs give
// an all-zero map (logged).
std::vector<float> depthDifferenceMap(int w, int h, const PickReadback& a, const PickReadback& b,
                                      const DepthDifferenceParams& params = {});

// The colour-bar entry of a difference d: int((d + 1) / 2 × 256) clamped to 0..255.
int colourBarIndex(float d);

// Threshold of the automatic mask on |difference|: 0.1 for face body types, 0.2 otherwise.
float autoMaskThreshold(bool faceType);

// The automatic difference mask: w × h, CV_8UC3 (blue, green, red), red 255 where
// |map| > threshold, then eroded once (3 × 3) and dilated once (7 × 7), both centred with
// the morphology default border. Row r of the image is row r of the map.
cv::Mat autoDifferenceMask(int w, int h, const std::vector<float>& map, float threshold);

// The distance label of the colour-contrast view. `split` is that view's depth read-back,
// 2w × h values: columns 0..w-1 the left (earlier) scan, w..2w-1 the right (later) one, rows
// as written (row y of the buffer is read for y). (x, y) must be 0 <= x < w, 0 <= y < h.
// Both depths are unprojected with `cameraModel` (camera × the current model's matrix) over
// the viewport (0, 0, w, h); the distance (model units) is positive when the left depth is
// larger. nullopt outside the view, where either scan is missing, for a zero distance and
// for a distance of 1000 or more.
std::optional<float> splitDepthGap(const std::vector<float>& split, int w, int h, int x, int y,
                                   const glm::mat4& cameraModel);

// The scale of the difference colour bar: how far apart (model units, mm) two surfaces lie
// along the line of sight at `point` (model coordinates) when their window depths differ by
// `scale` (S: a difference of 1, an end of the bar), with `cameraModel` (camera × the
// model's matrix) over a viewport of w × h. 0 when the point is outside the depth range.
float colourBarEndDistance(const glm::vec3& point, const glm::mat4& cameraModel, float scale, int w, int h);

// The label text of a distance: two decimals and "mm" ("1.25mm", "-0.40mm").
std::string gapLabelText(float distance);
