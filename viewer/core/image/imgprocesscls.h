#pragma once
// Static image and geometry helpers without state: rotation matrices and rotation
// vectors, and the 2D curve functions of the profile analyses.
//
// Conventions:
//   - 2D points are (x, y); a "line" is a point list whose first two entries P0, P1
//     define it (further entries are ignored);
//   - the side measure of a point (x, y) relative to the line P0 P1 is
//       r = (y - y0) / (y1 - y0) - (x - x0) / (x1 - x0),
//     0 on the line, opposite signs on the two sides;
//   - matrices are glm (column-major) and act on column vectors; rotations are
//     right-handed.
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include <QImage>

#include <opencv2/core.hpp>

class MeshOperationCls;
struct MeshSkinData;

class ImgProcessCls {
public:
    using Pt2 = std::array<float, 2>;

    // ------------------------------------------------------------ rotations

    // Rotation by `angle` (radians) about `axis` (Rodrigues' formula, double precision);
    // the caller's axis is normalised in place. result * v turns v by +angle.
    static glm::dmat3 computeRotationMatrix(double angle, glm::vec3& axis);
    // The same nine values stored row by row: the transpose, result * v turns v by -angle.
    static glm::mat3 computeRotationMatrixGlm(double angle, glm::vec3& axis);
    // Rotation matrix of the rotation vector (v.z, v.y, v.x) (OpenCV Rodrigues), stored
    // transposed (its rows become the glm columns).
    static glm::mat3 rodriguesToMatrix(const glm::vec3& v);
    // Rotation vector (OpenCV Rodrigues) of the transpose of m's upper-left 3x3 block;
    // components under 1e-5 in magnitude become exactly 0.
    // rodriguesToMatrix(rodriguesToVector(M)) of a rotation by t about (a0, a1, a2) is the
    // rotation by t about (a2, a1, a0).
    static glm::vec3 rodriguesToVector(const glm::mat4& m);

    // ------------------------------------------------------------ images

    // A matrix over the image's own pixel rows (nothing copied; valid while an image
    // holding those pixels lives): Indexed8 -> 8-bit 1 channel (index bytes as grey),
    // RGB32 / ARGB32 / ARGB32_Premultiplied -> 8-bit 4 channels (B, G, R, A).
    // RGB888 -> 8-bit 3 channels in B, G, R order, as a matrix of its own: the image's
    // bytes (which every copy of the image shares) are never reordered.
    // Any other format (and a null image) -> an empty matrix.
    // A temporary image (such as the result of convertToFormat) is refused at compile time:
    // its pixels would go at the end of the statement. Use bgraCopy for those.
    static cv::Mat QImage2cvMat(const QImage& image);
    static cv::Mat QImage2cvMat(QImage&& image) = delete;
    // An 8-bit 4-channel (B, G, R, A) matrix owning its pixels, of an image of any format
    // (grey, palette and 16-bit images converted to their colours); empty for a null image.
    static cv::Mat bgraCopy(const QImage& image);
    // A deep copy as an image: 8-bit 1 channel -> Indexed8 with an opaque grey table,
    // 3 channels (B, G, R) -> RGB888, 4 channels (B, G, R, A) -> ARGB32. Any other type:
    // an information line "ERROR: Mat could not be converted to QImage." and a null image.
    static QImage cvMat2QImage(const cv::Mat& mat);

    // ------------------------------------------------------------ texture patches
    // (imgprocesscls_texture.cpp)

    // Pulls a negative origin into the matrix and keeps the rectangle centred: x < 0 becomes
    // 0 and, when the rectangle then ends inside the columns, the width shrinks by twice the
    // overshoot (y, height and rows likewise). Right and bottom overruns are left as they
    // are: callers clip the result before using it as a region of interest.
    static void clampRectToMatSym(const cv::Mat& mat, cv::Rect& rect);
    // True when the rectangle lies inside the matrix (x, y, width, height >= 0, x + width
    // <= columns, y + height <= rows); otherwise logs "roi out of range!" and gives false.
    static bool alertRectOutofRange(const cv::Mat& mat, const cv::Rect& rect);
    // Cuts the rectangle to the matrix: a negative x or y becomes 0 (the far edge stays
    // where it was only if it fits), then width and height are cut at the right and bottom
    // edges. (-5, 10, 50, 50) on 40 x 40 gives (0, 10, 40, 30).
    static void clampRectToMat(const cv::Mat& mat, cv::Rect& rect);
    // Sets to 0 the pixels (row l, column k) with trunc(x) <= k < x + width and
    // trunc(y) <= l < y + height of every rectangle (texture pixels), clipped to the mask.
    static void eraseRectsInMask(const std::vector<cv::Rect2f>& rects, cv::Mat& mask);
    // A row-major grid of rows x width values holding two images side by side (left half,
    // right half): result[i * (width / 2) + j] = right - left of row i, column j of each half,
    // 0 where either value is the background value 1.0 (within 0.00001). The result holds
    // half as many values as the grid. False, with the result untouched, when the grid does
    // not hold width x rows values.
    static bool decimateGridValues(const std::vector<float>& values, std::vector<float>& result, int width,
                                   int rows);
    // Texture points of one UV slot located on the mesh surface. `points` are (u, v, 0) in
    // texture coordinates (0..1); `result` is replaced by one model-space position per point.
    // Each point goes to the vertex whose slot (u, v) is nearest (vertices whose first face
    // does not use the slot count as (0, 0)), then to the first face around that vertex whose
    // own slot contains it (both edge weights in [0, 1]); the point on that face at those
    // weights, or the vertex itself when no face contains it. A mesh without vertices gives
    // an empty result.
    static void convertUVPtsToMesh(const std::vector<glm::vec3>& points, std::vector<glm::vec3>& result, int slot,
                                   const MeshOperationCls& mesh);
    // Poisson cloning (normal clone, full mask) of the colour channels of a 4-channel
    // source into a 4-channel destination at `centre` (destination pixels); the result has
    // the destination's size and its alpha channel. A source that does not fit inside the
    // destination around the centre is cut to fit (centred); an empty or too small input
    // gives a copy of the destination (logged).
    static cv::Mat seamlessCloneRGBA(cv::Mat source, cv::Mat destination, cv::Point centre);
    // The point p mapped through the triangle (a, b, c) of `mesh` into texture coordinates
    // of slots 0 .. n-1 (n is kept in 1..4): p = A + s (B - A) + t (C - A) in the
    // least-squares sense (SVD pseudo-inverse), then uv = Auv + s (Buv - Auv) + t (Cuv - Auv)
    // per slot. Indices naming no vertex give an empty list (logged).
    static std::vector<glm::vec2> convertUVPtsByTriangle(const MeshOperationCls& mesh, int a, int b, int c,
                                                         const glm::vec3& p, int n);
    // The same on the current model (meshHooks().currentModel); no model: an empty list.
    static std::vector<glm::vec2> convertUVPtsByTriangle(int a, int b, int c, const glm::vec3& p, int n);

    // ------------------------------------------------------------ masks (imgprocesscls_neighbour.cpp)

    // A set pixel next to the background near (x, y) of an 8-bit one-channel mask: for
    // j = 1 .. 9 the window [x - j, x + j) x [y - j, y + j) is scanned column by column (rows
    // top to bottom within a column) for the first 0 pixel; a window whose first column or
    // row would be negative ends the search. Of that pixel's neighbours above, left, below
    // and right (in that order), the last non-zero one is the result. (x, y) when no 0 pixel
    // or no non-zero neighbour is found. No pixel outside the mask is read (the window is
    // cut at the right and bottom edges).
    static void findMaskNeighborPixel(const cv::Mat& mask, int x, int y, cv::Point& result);

    // ------------------------------------------------------------ skin and texture regions
    // (imgprocesscls_skin.cpp). Texture pixels: (W * u, H * v) of a texture slot (u, v), row 0 at
    // the top; a slot whose u and v are both below 0.00001 is empty. The slot count of a
    // face scan is 3 for the M-face body type, else 2.

    // 255 where the B, G, R pixel's YCrCb value has 133 <= Cr <= 173 and 77 <= Cb <= 127
    // (Y ignored), 0 elsewhere; one channel, the image's size.
    static cv::Mat detectSkinColorYCrCb(const cv::Mat& bgr);
    // The rectangle around two pairs of texture coordinates (p0, p1) and (p2, p3) on a
    // W x H texture: x = min u * W - mx, y = min v * H - my (raised to 0), width = the larger
    // horizontal span of the two pairs * W + 2 mx, height likewise with v, H and my, cut at
    // the right and bottom edges.
    static cv::Rect2f getQuadRoi(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3,
                                 float W, float H, int mx, int my);
    // Appends one rectangle per texture slot 0..3 that is not empty for all four vertices
    // (landmark numbers looked up through fmi when isLandmark). my = 0 takes mx; the M-face
    // body type divides both by 3. Ids naming no vertex give no rectangle (logged).
    static void getQuadRoisInTexture(const MeshOperationCls& mesh, std::vector<cv::Rect2f>& rects,
                                     std::vector<int> ids, bool isLandmark, int mx, int my = 0);
    // Cuts enlarged polygons (each point moved by s times its offset from the centroid) out
    // of a mask: the spans between the first two x values of each row, filled to 0.
    static void erasePolygons(std::vector<std::vector<cv::Point>> polygons, cv::Mat& mask, double s);
    // Sets the whole inside of each polygon, enlarged as in erasePolygons about the mean of
    // its points, to 0 (a scan-line fill: every row the outline crosses, whatever the
    // heights of its points). Polygons with fewer than three points are skipped.
    static void eraseFilledPolygons(std::vector<std::vector<cv::Point>> polygons, cv::Mat& mask, double s);
    // The skin region of the model's texture (skinData->skinRegionMat, 255 inside): the face
    // ellipse of each slot restricted to skinData->skinColorMat, minus lips, nose, brows and
    // eyes. Also stores faceEllipses and noseBridgePts. Needs skinColorMat of the texture's
    // size and landmarks with texture coordinates; false (logged) otherwise.
    static bool skinRegionMask(MeshOperationCls& model);
    // The same into `skin` (its skinColorMat read, its region, ellipses and nose bridge
    // written) for a texture of `textureSize` pixels; the model's skin data is not touched.
    static bool skinRegionMask(const MeshOperationCls& model, cv::Size textureSize, MeshSkinData& skin);
    static void getFaceEllipseMask(const MeshOperationCls& model, cv::Mat source, cv::Mat& destination,
                                   std::vector<cv::Point2f>& noseBridge, std::vector<cv::RotatedRect>& ellipses, int n);
    // The two roots [(sqrt(b^2 - 4ac) - b) / (2a + 1e-7), (-b - sqrt(b^2 - 4ac)) / (2a + 1e-7)].
    static std::array<double, 2> solveQuadratic(double a, double b, double c);
    static void eraseEyebrows(const MeshOperationCls& model, cv::Mat& mask, int n);
    // For each five-point curve: x fitted as a quadratic in y, a band of width 2g around it
    // (g = the bulge of the middle point) cleared row by row.
    static void eraseCurveBands(std::vector<std::vector<cv::Point>> curves, cv::Mat& mask);
    // Least-squares coefficients c0..c_degree of x = sum c_k y^k.
    static std::vector<double> polyfit(std::vector<cv::Point> points, int degree);

    // Dark spots of `image` (8-bit, 3 or 4 channels, B G R [A]) inside `mask` (8-bit one
    // channel, the image's size): the green channel of the masked image, adaptive mean
    // threshold (block 21, constant 3), closed with a 5 x 5 square; every contour of the
    // result whose area lies strictly between minArea and maxArea (pixels) counts.
    // Mode 0 draws a circle of radius 4 (blue, one pixel) at each counted spot's centre where
    // the mask exceeds 125; mode 1 outlines the counted spots in blue; any other mode counts
    // and draws nothing. Returns the count.
    static int detectSpots(cv::Mat& image, const cv::Mat& mask, int minArea, int maxArea, int mode);
    // The picture of a spot view: detectSpots on every rectangle (rounded to whole pixels,
    // clamped to the image) of `image` and `mask`, then every outline of the whole mask
    // drawn in green (0, 255, 0, 0), one pixel. Returns the summed spot count.
    static int drawSpotsInRegions(cv::Mat& image, const cv::Mat& mask, const std::vector<cv::Rect2f>& rects,
                                  int minArea, int maxArea, int mode);
    // The face skin of slots 0 and 1 (jaw outline 1..15 closed over brow ends 26 and 17)
    // without the rectangles of the two brows with their eyes and of the strip between the
    // inner eye corners from the forehead to the chin (margin 10, 3 for the M-face type).
    // `result` becomes a mask of `image`'s size; it is also returned.
    static cv::Mat& getPatchesMask(cv::Mat& result, const cv::Mat& image, const MeshOperationCls& mesh);
    // The region where pimples are looked for, a mask of the texture's size: the skin
    // flood-filled from the forehead and one cheek seed per slot (through mesh.skinData->
    // skinColorMat, which must have the texture's size) with the holes it encloses, inside
    // the jaw outline of slots 0 and 1 and limited to the band between the eye corners and
    // the jaw ends; lips (1.5 x), nose (2 x) and eyes (fitted ellipse 2.5 x 1.8) cleared.
    // An all-zero mask (logged) without texture, landmarks or skin-colour mask.
    //   texture  the picture looked at: 8-bit B, G, R (3 channels) or B, G, R, A (4), of the
    //            texture's size (the views pass the kept original texture)
    static cv::Mat getPimplesMask(const MeshOperationCls& mesh, const cv::Mat& texture);
    // The same on a copy of the model's own texture.
    static cv::Mat getPimplesMask(const MeshOperationCls& mesh);
    // The landmarks outlining one cheek as the view turned by -45 degrees (side true) or +45
    // degrees (side false) shows it; the caller projects them (window pixels, rows from the
    // bottom of the view) for getFaceSkinMask.
    static const std::vector<int>& faceSkinOutlineMarks(bool side);
    // The cheek mask of a width x height view: the outline (window pixels, row 0 the bottom
    // row) filled, eroded by a 100 x 100 ellipse and dilated by a 40 x 40 ellipse.
    static void getFaceSkinMask(cv::Mat& result, const std::vector<cv::Point>& outline, int width, int height);
    // Appends one square of side 2h around the vertex per non-empty UV slot (x = max(W u - h,
    // 0), cut at the right and bottom edges); h = halfSize, which the M-face type first
    // halves in place (the caller then uses the halved value too). A vertex index outside
    // the mesh appends nothing (logged).
    static void getVertexRoisInTexture(const MeshOperationCls& mesh, std::vector<cv::Rect2f>& rects, int vertex,
                                       int& halfSize);
    // Gives a pair of rectangles one size: the narrower takes the larger width (cut at the
    // texture's right edge, the other then following), the lower the larger height likewise.
    // Any list that does not hold exactly two rectangles is left as it is.
    static void alignRectPairSize(std::vector<cv::Rect2f>& rects, const MeshOperationCls& mesh);

    // ------------------------------------------------------------ curves

    // The curve point farthest to one side of the line: mode 0 the least side measure
    // (running minimum from 10000, replaced only by a strictly smaller value), mode 1 the
    // greatest (running maximum from -10000, strictly greater). No point kept (empty
    // curve, nothing beyond the start value): (0, 0). Any other mode: the line's P0.
    // The line must hold two points.
    static Pt2 getFarthestPtFromLine(const std::vector<Pt2>& line, const std::vector<Pt2>& curve,
                                     int mode);
    // Side flag (side measure < 0) and foot of the perpendicular from `p` onto the line.
    // A horizontal line (slope exactly 0) logs "getPtMinDistLine2Pt Err!" and gives
    // (false, P0). A vertical line gives a foot that is not a number.
    static std::pair<bool, Pt2> getPtMinDistLine2Pt(const std::vector<Pt2>& line, const Pt2& p);
    // A common tangent [p, q], p from the first curve, q from the second: the first pair,
    // p outermost, such that no point t of either curve has
    //   value = t.y - ((t.x - q.x) / (p.x - q.x) * (p.y - q.y) + q.y)
    // greater than 0 (side false) or less than 0 (side true); a value that is not a number
    // rejects nothing, and neither do p and q themselves (on the line by definition, though
    // rounding may give them a value just off 0). Cost: |first| * |second| * (|first| + |second|).
    // No such pair: logs "getTangentLineOfTwoCurves ERR 2!" and returns the two first
    // points. An empty curve: logs "pts1.size()==0 || pts2.size()!" and returns two
    // points that are not numbers (there is no point to return).
    static std::vector<Pt2> getTangentLineOfTwoCurves(const std::vector<Pt2>& first,
                                                      const std::vector<Pt2>& second, bool side);
    // The first set pixel of each mask row: for every row y from min(a, b) to max(a, b) - 1,
    // the first column x (from the left) whose value is non-zero gives (x, y); rows without
    // one give nothing. `mask`: 8-bit, one channel. Rows outside the image are not read.
    static std::vector<cv::Point> getPtsOfMaskRows(const cv::Mat& mask, int a, int b);

    // The same three curve functions on cv::Point2f lists. getFarthestPtFromLine rounds the
    // kept point to whole pixels. getPtMinDistLine2Pt gives (false, (0, 0)) for a horizontal
    // line. getTangentLineOfTwoCurves wants every point on or above the line in image rows
    // (side false above); an empty curve logs "pts1.size()==0 || pts2.size()!" and no
    // surviving pair logs "getTangentLineOfTwoCurves ERR 1!", both giving [(1, 1), (1, 1)].
    // (Templates over cv::Point2f only, so that a call with brace-enclosed lists keeps
    // choosing the std::array<float, 2> forms above.)
    template <class P, class = std::enable_if_t<std::is_same<P, cv::Point2f>::value>>
    static cv::Point2f getFarthestPtFromLine(const std::vector<P>& line, const std::vector<P>& curve, int mode) {
        return farthestPtFromLine2f(line, curve, mode);
    }
    template <class P, class = std::enable_if_t<std::is_same<P, cv::Point2f>::value>>
    static std::pair<bool, cv::Point2f> getPtMinDistLine2Pt(const std::vector<P>& line, const P& p) {
        return ptMinDistLine2Pt2f(line, p);
    }
    template <class P, class = std::enable_if_t<std::is_same<P, cv::Point2f>::value>>
    static std::vector<cv::Point2f> getTangentLineOfTwoCurves(const std::vector<P>& first,
                                                              const std::vector<P>& second) {
        return tangentLineOfTwoCurves2f(first, second);
    }
    // Fills the gaps of a pixel polyline: between consecutive points more than 4 pixels
    // apart, the pixels of the straight step along the longer axis (integer arithmetic,
    // both ends excluded, ordered from the first towards the second); none at exactly 45
    // degrees.
    static void densifyPolyline(std::vector<cv::Point>& points);

private:
    static cv::Point2f farthestPtFromLine2f(const std::vector<cv::Point2f>& line,
                                            const std::vector<cv::Point2f>& curve, int mode);
    static std::pair<bool, cv::Point2f> ptMinDistLine2Pt2f(const std::vector<cv::Point2f>& line,
                                                           const cv::Point2f& p);
    static std::vector<cv::Point2f> tangentLineOfTwoCurves2f(const std::vector<cv::Point2f>& first,
                                                             const std::vector<cv::Point2f>& second);
};
