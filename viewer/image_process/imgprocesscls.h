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
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include <QImage>
namespace cv {
class Mat;
}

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
    // RGB32 / ARGB32 / ARGB32_Premultiplied -> 8-bit 4 channels (B, G, R, A),
    // RGB888 -> 8-bit 3 channels after swapping the shared bytes to B, G, R in place;
    // any other format (and a null image) -> an empty matrix.
    static cv::Mat QImage2cvMat(QImage image);
    // A deep copy as an image: 8-bit 1 channel -> Indexed8 with an opaque grey table,
    // 3 channels (B, G, R) -> RGB888, 4 channels (B, G, R, A) -> ARGB32. Any other type:
    // an information line "ERROR: Mat could not be converted to QImage." and a null image.
    static QImage cvMat2QImage(const cv::Mat& mat);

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
    // rejects nothing. Cost: |first| * |second| * (|first| + |second|).
    // No such pair: logs "getTangentLineOfTwoCurves ERR 2!" and returns the two first
    // points. An empty curve: logs "pts1.size()==0 || pts2.size()!" and returns two
    // points that are not numbers (there is no point to return).
    static std::vector<Pt2> getTangentLineOfTwoCurves(const std::vector<Pt2>& first,
                                                      const std::vector<Pt2>& second, bool side);
};
