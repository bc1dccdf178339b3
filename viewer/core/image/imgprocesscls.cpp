/*
 * Stateless helpers: rotations from an angle and an axis, measurements of 2D curves against a
 * line, row scans of masks, and conversion between QImage and cv::Mat. The curve algorithms are
 * written once as templates in the unnamed namespace and reach coordinates only through px, py and
 * setXY, so the std::array and cv::Point2f forms share them. The public methods wrap these
 * templates with size checks, logging and the fallback value that belongs to each point form. Bad
 * input to the curve functions comes back as such a fallback, so callers have to know those
 * values.
 */
#include "imgprocesscls.h"

#include "core/geometry/rotationvector.h"

#include <QImage>

#include <cmath>
#include <cstring>
#include <limits>

#include <easylogging++.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {
// The axis is normalised in float in the caller's variable, then widened to double. A zero axis
// has no direction and turns the result into NaN. Example: 90 degrees about (0, 0, 1) gives c = 0,
// s = 1, t = 1, hence m[0][1] = 1, and (1, 0, 0) turns to (0, 1, 0).
glm::dmat3 rodriguesRows(double angle, glm::vec3& axis) {
    axis = glm::normalize(axis);
    const double x = axis.x, y = axis.y, z = axis.z;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    // Rows of R; glm stores columns, so fill r[col][row].
    const double R[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    glm::dmat3 m;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[col][row] = R[row][col];
    return m;
}

// Coordinates of the two point forms the curve functions take.
float px(const ImgProcessCls::Pt2& p) { return p[0]; }
float py(const ImgProcessCls::Pt2& p) { return p[1]; }
float px(const cv::Point2f& p) { return p.x; }
float py(const cv::Point2f& p) { return p.y; }
void setXY(ImgProcessCls::Pt2& p, float x, float y) { p = {x, y}; }
void setXY(cv::Point2f& p, float x, float y) { p = {x, y}; }

// Compares how far p has advanced along the line's y span and its x span. For a = (0, 0), b = (10,
// 10), the point (2, 6) gives 0.6 - 0.2 = 0.4 and (6, 2) gives -0.4. Swapping a and b flips the
// sign; a horizontal or vertical line divides by zero and gives an infinite value or NaN.
template <class P>
float sideMeasure(const P& a, const P& b, const P& p) {
    return (py(p) - py(a)) / (py(b) - py(a)) - (px(p) - px(a)) / (px(b) - px(a));
}

// The curve point with the least (mode 0) or greatest (mode 1) side measure; false when
// none beats the start value.
template <class P>
bool farthestFromLine(const std::vector<P>& line, const std::vector<P>& curve, int mode, P& kept) {
    float best = mode == 0 ? 10000.0f : -10000.0f;
    bool found = false;
    for (const P& p : curve) {
        const float r = sideMeasure(line[0], line[1], p);
        // Strict comparisons keep the earliest of equal points, and a NaN measure fails both, so
        // such a point is passed over.
        if ((mode == 0 && r < best) || (mode == 1 && r > best)) {
            best = r;
            kept = p;
            found = true;
        }
    }
    return found;
}

// Foot of the perpendicular from p onto the line P0 P1 and the side flag; false for a
// horizontal line.
template <class P>
bool footOnLine(const std::vector<P>& line, const P& p, bool& side, float& fx, float& fy) {
    const float x0 = px(line[0]), y0 = py(line[0]), x1 = px(line[1]), y1 = py(line[1]);
    const float e = (y1 - y0) / (x1 - x0);
    // Must come before h, which divides by e. A vertical line has an infinite slope, passes this
    // test and ends in a NaN foot.
    if (e == 0.0f) return false;
    side = sideMeasure(line[0], line[1], p) < 0.0f;
    const float h = -1.0f / e;
    // Intersection of y = e (x - x0) + y0 with the perpendicular y = h (x - p.x) + p.y. For the
    // line (0, 0), (10, 10) and p = (2, 6): e = 1, h = -1, fx = (-2 - 6) / -2 = 4 and fy = (4 - 2)
    // * -1 + 6 = 4.
    fx = (px(p) * h - py(p) - x0 * e + y0) / (h - e);
    fy = (fx - px(p)) * h + py(p);
    return true;
}

// The foot of the perpendicular (footOnLine) with its side flag; false with `fallback` for a
// horizontal line (logged) and false with (0, 0) for a line of fewer than two points.
template <class P>
std::pair<bool, P> footWithFallback(const std::vector<P>& line, const P& p, const P& fallback) {
    // footOnLine indexes the first two entries unchecked, so the size is tested first. The
    // returned bool is the side flag, not a success flag: false also stands for a valid foot whose
    // side measure is not negative.
    if (line.size() < 2) {
        LOG(ERROR) << "getPtMinDistLine2Pt: the line needs two points, has " << line.size();
        return {false, P{}};
    }
    bool side = false;
    float fx = 0.0f, fy = 0.0f;
    if (!footOnLine(line, p, side, fx, fy)) {
        LOG(ERROR) << "getPtMinDistLine2Pt Err!";
        return {false, fallback};
    }
    P foot = fallback;
    setXY(foot, fx, fy);
    return {side, foot};
}

// The first pair (p from the first curve, q from the second) whose line leaves no curve
// point on the excluded side: value = t.y - line's y at t.x, excluded when < 0 (below)
// or > 0 (above). A value that is not a number rejects nothing, nor do p and q themselves.
template <class P>
bool tangentPair(const std::vector<P>& first, const std::vector<P>& second, bool below, P& outP, P& outQ) {
    auto excluded = [below](float value) { return below ? value < 0.0f : value > 0.0f; };
    for (const P& p : first) {
        for (const P& q : second) {
            auto rejects = [&](const std::vector<P>& curve) {
                for (const P& t : curve) {
                    // The two points of the line lie on it; rounding must not reject them.
                    if (t == p || t == q) continue;
                    // Height of t above or below the line through p and q at t's x. With p = (0,
                    // 0), q = (10, 0), t = (5, 3) the value is 3, which rejects the pair when
                    // below is false. If p equals q the term is infinity times zero, so NaN, and
                    // nothing is rejected.
                    const float value = py(t) - ((px(t) - px(q)) / (px(p) - px(q)) * (py(p) - py(q)) + py(q));
                    if (excluded(value)) return true;
                }
                return false;
            };
            if (!rejects(first) && !rejects(second)) {
                outP = p;
                outQ = q;
                return true;
            }
        }
    }
    return false;
}
}  // namespace

glm::dmat3 ImgProcessCls::computeRotationMatrix(double angle, glm::vec3& axis) {
    return rodriguesRows(angle, axis);
}

glm::mat3 ImgProcessCls::computeRotationMatrixGlm(double angle, glm::vec3& axis) {
    // Transposed while still double and narrowed last. For a rotation the transpose is the
    // inverse, so this matrix and computeRotationMatrix are not interchangeable.
    return glm::mat3(glm::transpose(rodriguesRows(angle, axis)));
}

glm::mat3 ImgProcessCls::rodriguesToMatrix(const glm::vec3& v) { return rotationMatrixOfVector(v); }

glm::vec3 ImgProcessCls::rodriguesToVector(const glm::mat4& m) { return rotationVectorOfMatrix(m); }

ImgProcessCls::Pt2 ImgProcessCls::getFarthestPtFromLine(const std::vector<Pt2>& line,
                                                        const std::vector<Pt2>& curve, int mode) {
    if (line.size() < 2) {
        LOG(ERROR) << "getFarthestPtFromLine: the line needs two points, has " << line.size();
        return {0.0f, 0.0f};
    }
    if (mode != 0 && mode != 1) return line[0];
    // farthestFromLine writes kept only when a point beats the start value, so this initial (0, 0)
    // is the result for an empty curve.
    Pt2 kept{0.0f, 0.0f};
    farthestFromLine(line, curve, mode, kept);
    return kept;
}

cv::Point2f ImgProcessCls::farthestPtFromLine2f(const std::vector<cv::Point2f>& line,
                                                const std::vector<cv::Point2f>& curve, int mode) {
    if (line.size() < 2) {
        LOG(ERROR) << "getFarthestPtFromLine: the line needs two points, has " << line.size();
        return {0.0f, 0.0f};
    }
    if (mode != 0 && mode != 1) return line[0];
    cv::Point2f kept(0.0f, 0.0f);
    if (!farthestFromLine(line, curve, mode, kept)) return kept;
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3, so the result need not be a point of
    // the curve.
    return cv::Point2f(std::round(kept.x), std::round(kept.y));
}

std::pair<bool, ImgProcessCls::Pt2> ImgProcessCls::getPtMinDistLine2Pt(const std::vector<Pt2>& line,
                                                                       const Pt2& p) {
    // The fallback argument is evaluated before footWithFallback can check the size, so line[0]
    // needs its own guard here.
    return footWithFallback(line, p, line.size() < 2 ? Pt2{0.0f, 0.0f} : line[0]);
}

std::pair<bool, cv::Point2f> ImgProcessCls::ptMinDistLine2Pt2f(const std::vector<cv::Point2f>& line,
                                                               const cv::Point2f& p) {
    return footWithFallback(line, p, cv::Point2f(0.0f, 0.0f));
}

std::vector<ImgProcessCls::Pt2> ImgProcessCls::getTangentLineOfTwoCurves(const std::vector<Pt2>& first,
                                                                         const std::vector<Pt2>& second,
                                                                         bool side) {
    if (first.empty() || second.empty()) {
        LOG(ERROR) << "pts1.size()==0 || pts2.size()!";
        // NaN equals nothing, itself included, so callers have to detect this result with
        // std::isnan.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {{nan, nan}, {nan, nan}};
    }
    Pt2 p{}, q{};
    if (tangentPair(first, second, side, p, q)) return {p, q};
    LOG(ERROR) << "getTangentLineOfTwoCurves ERR 2!";
    return {first.front(), second.front()};
}

std::vector<cv::Point2f> ImgProcessCls::tangentLineOfTwoCurves2f(const std::vector<cv::Point2f>& first,
                                                                 const std::vector<cv::Point2f>& second) {
    const std::vector<cv::Point2f> fallback = {{1.0f, 1.0f}, {1.0f, 1.0f}};
    if (first.empty() || second.empty()) {
        LOG(ERROR) << "pts1.size()==0 || pts2.size()!";
        return fallback;
    }
    cv::Point2f p, q;
    if (tangentPair(first, second, false, p, q)) return {p, q};
    LOG(ERROR) << "getTangentLineOfTwoCurves ERR 1!";
    return fallback;
}

void ImgProcessCls::densifyPolyline(std::vector<cv::Point>& points) {
    if (points.size() < 2) return;
    std::vector<cv::Point> out;
    out.reserve(points.size());
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const cv::Point p = points[i], q = points[i + 1];
        // Pushed before the distance test, so every original point survives even when its gap is
        // left alone; the last one is added after the loop.
        out.push_back(p);
        const int ddx = q.x - p.x, ddy = q.y - p.y;
        if (std::sqrt(static_cast<float>(ddx * ddx + ddy * ddy)) <= 4.0f) continue;
        const int dx = std::abs(ddx), dy = std::abs(ddy);
        // A zero difference yields step -1, but the loops below walk only the strictly longer
        // axis, whose difference is not zero, so their != tests are sure to end.
        const int stepX = ddx > 0 ? 1 : -1, stepY = ddy > 0 ? 1 : -1;
        // Multiplying before dividing keeps the fraction until the integer division truncates it.
        // From (0, 0) to (6, 3) this inserts (1, 0), (2, 1), (3, 1), (4, 2) and (5, 2).
        if (dy < dx) {
            for (int x = p.x + stepX; x != q.x; x += stepX)
                out.emplace_back(x, dy == 0 ? p.y : (x - p.x) * ddy / ddx + p.y);
        } else if (dx < dy) {
            for (int y = p.y + stepY; y != q.y; y += stepY)
                out.emplace_back(dx == 0 ? p.x : ddx * (y - p.y) / ddy + p.x, y);
        }
    }
    out.push_back(points.back());
    points.swap(out);
}

std::vector<cv::Point> ImgProcessCls::getPtsOfMaskRows(const cv::Mat& mask, int a, int b) {
    std::vector<cv::Point> out;
    if (mask.empty() || mask.type() != CV_8UC1) {
        if (!mask.empty()) LOG(ERROR) << "getPtsOfMaskRows: the mask is not 8-bit with one channel";
        return out;
    }
    // The bounds may come in either order and the upper one is excluded: a = 5, b = -2 scans rows
    // 0 to 4, and a = b scans none.
    const int first = std::max(std::min(a, b), 0);
    const int end = std::min(std::max(a, b), mask.rows);
    for (int y = first; y < end; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x)
            if (row[x]) {
                out.emplace_back(x, y);
                // One point per row at most, so the y values of the result strictly increase.
                break;
            }
    }
    return out;
}

cv::Mat ImgProcessCls::QImage2cvMat(const QImage& image) {
    const int rows = image.height(), cols = image.width();
    // QImage pads rows to four bytes, so the stride must be passed on: an RGB888 row of 5 pixels
    // has 15 bytes of colour but a step of 16.
    const size_t step = static_cast<size_t>(image.bytesPerLine());
    // constBits never detaches: the matrix lies over the pixels every copy of the image shares.
    uchar* data = const_cast<uchar*>(image.constBits());
    switch (image.format()) {
    case QImage::Format_Indexed8:
        return cv::Mat(rows, cols, CV_8UC1, data, step);
    // Each pixel is a 32-bit 0xAARRGGBB value, which lies in memory as B, G, R, A on little-endian
    // machines. Premultiplied colours are not divided by their alpha.
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return cv::Mat(rows, cols, CV_8UC4, data, step);
    case QImage::Format_RGB888: {
        // The image's bytes stay R, G, B: the swap goes into a matrix of its own.
        const cv::Mat shared(rows, cols, CV_8UC3, data, step);
        cv::Mat bgr;
        cv::cvtColor(shared, bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    default:
        return cv::Mat();
    }
}

cv::Mat ImgProcessCls::bgraCopy(const QImage& image) {
    if (image.isNull()) return cv::Mat();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);  // lives until the copy is made
    // The clone is what gives the caller its own pixels: argb dies on return, and for an image
    // already in ARGB32 the conversion shares the caller's buffer. argb has to be a named variable
    // because the overload for temporaries is deleted.
    return QImage2cvMat(argb).clone();
}

QImage ImgProcessCls::cvMat2QImage(const cv::Mat& mat) {
    if (mat.type() == CV_8UC1) {
        QImage image(mat.cols, mat.rows, QImage::Format_Indexed8);
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
        image.setColorTable(table);
        // Copied row by row because the strides differ: 5 columns take 8 bytes per row in the
        // QImage, but 5 in a continuous matrix and more in a region of a larger one.
        for (int r = 0; r < mat.rows; ++r)
            std::memcpy(image.scanLine(r), mat.ptr(r), static_cast<size_t>(mat.cols));
        return image;
    }
    if (mat.type() == CV_8UC3) {
        // The view only borrows the matrix's memory and mislabels B, G, R as R, G, B; rgbSwapped
        // corrects the order and returns an image with its own pixels.
        const QImage view(mat.data, mat.cols, mat.rows, static_cast<int>(mat.step), QImage::Format_RGB888);
        return view.rgbSwapped();
    }
    if (mat.type() == CV_8UC4) {
        const QImage view(mat.data, mat.cols, mat.rows, static_cast<int>(mat.step), QImage::Format_ARGB32);
        // Returning the view itself would leave an image pointing into the matrix's buffer,
        // dangling once that is released.
        return view.copy();
    }
    LOG(INFO) << "ERROR: Mat could not be converted to QImage.";
    return QImage();
}
