#pragma once
// Texture helpers of the procedure simulation: the injection make-up record (a snapshot of
// the texture, its whitened copy and a weight map that grows with every injection), the
// whitening curve and the feathered region weights it uses, and the eyelid-border
// arithmetic of the double-eyelid erase (border sides, texture points, the stroke mask).
//
// Images are OpenCV 8-bit matrices in memory order B, G, R (three channels) or B, G, R, A
// (four channels), row 0 at the top. Texture pixels: slot pair (u, v) of a vertex is pixel
// (u * W, v * H) of a W x H texture, no axis flipped; a slot is empty when both u and v are
// below 1e-5. Model coordinates: z is the lateral axis (across the face).
#include <array>
#include <vector>

#include <QImage>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

class MeshOperationCls;
struct VertItem;

// ---------------------------------------------------------------- whitening

// Lightness curve in HLS space: L = lightness / 255, L' = ln(1 + L x / 2) / ln(1 + x / 2) * 255,
// capped at 230, rounded and saturated; hue and saturation kept. x = strength; a strength
// at or below 0.001 leaves the lightness as it is (no curve).
//   in place: an 8-bit three-channel image (anything else: logged, unchanged)
//   copy:     an 8-bit three- or four-channel source (alpha dropped) -> three-channel
//             destination; another source type gives an empty destination (logged)
void whitenSkinByHlsCurve(cv::Mat& bgr, double strength);
void whitenSkinByHlsCurve(const cv::Mat& source, cv::Mat& destination, double strength);
// The lightness curve alone, for one 8-bit lightness value.
int whitenedLightness(int lightness, double strength);

// ---------------------------------------------------------------- region weights

// One polygon of (u, v) pairs per texture slot 0..3 in which the outline's first vertex is
// textured (u >= 1e-5 and v >= 1e-5), in slot order; each holds the slot's pair of every
// outline vertex in outline order. Indices naming no vertex give no polygon (logged).
std::vector<std::vector<cv::Point2f>> regionSlotPolygons(const std::vector<int>& outline,
                                                         const std::vector<VertItem>& verts);

// Per slot polygon, on a columns x rows texture: the bounding rectangle of its pixel
// points (int(columns u), int(rows v)) widened by 5 pixels on every side and cut to the
// texture ({0, 0, 0, 0} when nothing is left), and the mask of that rectangle's size with
// the polygon filled with 255 (8-connected).
struct RegionRois {
    std::vector<cv::Rect> rects;
    std::vector<cv::Mat> masks;  // 8-bit one channel
};
RegionRois buildRegionRois(const std::vector<std::vector<cv::Point2f>>& polygons, int columns, int rows);

// Per mask: Euclidean distance to the nearest 0 pixel (3 x 3), Gaussian blur 27 x 27 with
// sigma 75, divided by (maximum + 1e-5): 32-bit float, 0 to 1. An empty mask gives an
// empty matrix.
std::vector<cv::Mat> buildRegionFeatherWeights(const std::vector<cv::Mat>& masks);

// map = min(1, map + strength * weight) over every region's rectangle (empty ones skipped).
// False, map unchanged, when the numbers of weights and rectangles differ.
bool accumulateRegionWeights(const std::vector<cv::Mat>& weights, const std::vector<cv::Rect>& rects,
                             float strength, cv::Mat& weightMap);

// The weights of an outline loop (mesh vertex indices) added into a texture-size 32-bit
// float weight map (its size is the texture size): slot polygons, rectangles and masks,
// feathering, accumulation with `strength`. An outline without a textured first vertex adds
// nothing (true). False when the weight map is not a non-empty 32-bit float matrix.
bool buildFeatheredRegionWeights(const std::vector<int>& outline, cv::Mat& weightMap, float strength,
                                 const std::vector<VertItem>& verts);
bool buildFeatheredRegionWeights(const std::vector<int>& outline, cv::Mat& weightMap, float strength,
                                 const MeshOperationCls& model);

// ---------------------------------------------------------------- injection make-up record

// The injection texture record. Built from the texture of the moment (any image format:
// non-32-bit textures are converted to ARGB32 first). No lock of its own: its owner
// (AnaloguePlastic) guards it, because the GUI thread creates, frees and sets the intensity
// while the face command's render step reads the weights and blends.
struct TextureImgOriInject {
    static constexpr double kWhitenStrength = 5.0;
    // The strength added per injection until the panel sets one.
    static constexpr float kDefaultIntensity = 0.5f;

    cv::Mat baseTexture;       // 8-bit BGR, the texture at creation
    cv::Mat processedTexture;  // 8-bit BGR, baseTexture whitened with kWhitenStrength
    cv::Mat weightMap;         // 32-bit float, 1 channel, texture size: 0 base .. 1 whitened
    float intensity = kDefaultIntensity;
    std::vector<int> injectRegionVertices;  // vertex ids of the current injection region

    // Fills base, whitened copy and a zero weight map from `texture`; the region list is
    // emptied and the intensity reset. False (logged, fields cleared) for a null texture.
    bool create(const QImage& texture);
    // Per pixel and channel: trunc(processed * w + base * (1 - w)) in float, w the weight;
    // 8-bit BGR of the base size (empty without a base).
    cv::Mat blend() const;
    // blend() as an ARGB32 image with alpha 255 (null without a base).
    QImage blendedImage() const;
};

// ---------------------------------------------------------------- eyelid borders

// A border polyline in texture pixels, and the borders of both sides: [side 0..1][slot].
using BorderPolyline = std::vector<cv::Point>;
using EyelidBorders = std::vector<std::vector<BorderPolyline>>;

// Texture slots of a border: 3 for the M-face body types, 2 for every other code.
int eyelidBorderSlots(bool mFaceType);
// 2 sides of `slotCount` empty polylines.
EyelidBorders emptyEyelidBorders(int slotCount);
// 1 when landmark 27's lateral coordinate z27 is greater than the z of both the first and
// the last point, else 0.
int eyelidBorderSide(float z27, float zFirst, float zLast);
// A polyline whose first point lies lower in the texture (greater y) than its last point
// is reversed, so that it runs top to bottom.
void orderTopToBottom(BorderPolyline& line);
// (int(u * W), int(v * H)), truncated.
cv::Point texturePixel(const glm::vec2& uv, int W, int H);

// One point of a drawn stroke or saved line as the pick answered it: the face value (a face
// index when greater than 0; the point is off the model otherwise) and the 3D point (model
// coordinates) that is mapped through that face into the texture.
struct BorderPick {
    float face = -1.0f;
    glm::vec3 point{0.0f};
};
// The slot polylines of a line: every point on the model, in order, mapped through its
// face's corners (ImgProcessCls::convertUVPtsByTriangle) into the first `slotCount` slots and
// turned into texture pixels of a W x H texture. `firstLast` receives the z of the first
// and the last kept point; false (nothing kept) when no point is on the model.
bool borderPolylines(const MeshOperationCls& mesh, const std::vector<BorderPick>& picks, int slotCount, int W, int H,
                     std::vector<BorderPolyline>& polylines, std::array<float, 2>& firstLastZ);
// A drawn stroke: borders := 2 sides of empty polylines, then the stroke's side gets its
// polylines, each ordered top to bottom. A stroke without a point on the model has no side:
// false and `borders` unchanged.
bool strokeEyelidBorders(const MeshOperationCls& mesh, const std::vector<BorderPick>& picks, int slotCount, float z27,
                         int W, int H, EyelidBorders& borders);
// One saved line (stored points and their faces): its side (from the stored first and last
// points) gets its polylines, each ordered top to bottom, replacing what was there. A line
// without points has no side: false, nothing changed.
bool applySavedBorderLine(const MeshOperationCls& mesh, const std::vector<BorderPick>& picks, int slotCount, float z27,
                          int W, int H, EyelidBorders& borders);

// ---------------------------------------------------------------- stroke mask

// The mask segment of one brush step: a black 8-bit three-channel image of 960 rows and
// 1540 columns with an outline circle (thickness 1) of radius width / 2 (integer division)
// around both points and a line of thickness `width` between them, 8-connected, in
// (B, G, R) = (0, 0, 255).
cv::Mat strokeSegmentMask(const cv::Point& from, const cv::Point& to, int width);
constexpr int kStrokeMaskColumns = 1540;
constexpr int kStrokeMaskRows = 960;
