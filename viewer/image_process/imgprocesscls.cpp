/*
 * Converts rotations between axis, vector and matrix form, picks points from 2D curves and mask
 * rows, and passes pictures between QImage and OpenCV. The functions keep no state. rodriguesRows
 * serves both axis-angle builders, and sideMeasure gives the two line functions their side. Lines
 * that are too short and empty curves are logged and answered with a fallback value instead of an
 * exception.
 */
#include "image_process/imgprocesscls.h"

#include <QImage>

#include <cmath>
#include <cstring>
#include <limits>

#include <easylogging++.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {
// Ninety degrees about z gives c = 0, s = 1, t = 1 and the rows (0,-1,0), (1,0,0), (0,0,1), so
// (1,0,0) turns to (0,1,0). A zero axis cannot be normalised and makes the matrix not-a-number.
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

// For the line (0,0)-(2,4), point (1,0) gives 0/4 - 1/2 = -0.5 and (0,2) gives 0.5. Swapping a and
// b flips the sign, so the order of the line's points decides which side is negative. Horizontal
// and vertical lines divide by zero.
float sideMeasure(const ImgProcessCls::Pt2& a, const ImgProcessCls::Pt2& b, const ImgProcessCls::Pt2& p) {
    return (p[1] - a[1]) / (b[1] - a[1]) - (p[0] - a[0]) / (b[0] - a[0]);
}
}  // namespace

glm::dmat3 ImgProcessCls::computeRotationMatrix(double angle, glm::vec3& axis) {
    return rodriguesRows(angle, axis);
}

glm::mat3 ImgProcessCls::computeRotationMatrixGlm(double angle, glm::vec3& axis) {
    // The transpose reverses the turn: ninety degrees about z takes (1,0,0) to (0,-1,0) here.
    return glm::mat3(glm::transpose(rodriguesRows(angle, axis)));
}

glm::mat3 ImgProcessCls::rodriguesToMatrix(const glm::vec3& v) {
    // The components go in reversed: v = (pi/2, 0, 0) becomes a turn about z, and after the
    // transposed copy the result takes (1,0,0) to (0,-1,0).
    cv::Mat vec = (cv::Mat_<double>(3, 1) << v.z, v.y, v.x);
    cv::Mat R;
    cv::Rodrigues(vec, R);
    glm::mat3 out;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) out[k][j] = static_cast<float>(R.at<double>(k, j));  // row k -> column k
    return out;
}

glm::vec3 ImgProcessCls::rodriguesToVector(const glm::mat4& m) {
    // OpenCV returns the vector in the input's depth, so CV_32F here must match the at<float>
    // reads below.
    cv::Mat A(3, 3, CV_32F);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) A.at<float>(k, j) = m[k][j];  // column k -> row k
    cv::Mat v;
    cv::Rodrigues(A, v);
    glm::vec3 out;
    for (int k = 0; k < 3; ++k) {
        const float c = v.at<float>(k);
        out[k] = std::fabs(c) < 1e-5f ? 0.0f : c;
    }
    return out;
}

ImgProcessCls::Pt2 ImgProcessCls::getFarthestPtFromLine(const std::vector<Pt2>& line,
                                                        const std::vector<Pt2>& curve, int mode) {
    if (line.size() < 2) {
        LOG(ERROR) << "getFarthestPtFromLine: the line needs two points, has " << line.size();
        return {0.0f, 0.0f};
    }
    if (mode != 0 && mode != 1) return line[0];
    Pt2 kept{0.0f, 0.0f};
    float best = mode == 0 ? 10000.0f : -10000.0f;
    for (const Pt2& p : curve) {
        const float r = sideMeasure(line[0], line[1], p);
        // With the line (0,0)-(2,4) and the curve (1,0), (0,2), mode 0 keeps (1,0) and mode 1
        // keeps (0,2). A measure that is not a number fails both comparisons and is passed over.
        if ((mode == 0 && r < best) || (mode == 1 && r > best)) {
            best = r;
            kept = p;
        }
    }
    return kept;
}

std::pair<bool, ImgProcessCls::Pt2> ImgProcessCls::getPtMinDistLine2Pt(const std::vector<Pt2>& line,
                                                                       const Pt2& p) {
    if (line.size() < 2) {
        LOG(ERROR) << "getPtMinDistLine2Pt: the line needs two points, has " << line.size();
        return {false, {0.0f, 0.0f}};
    }
    const float x0 = line[0][0], y0 = line[0][1], x1 = line[1][0], y1 = line[1][1];
    const float e = (y1 - y0) / (x1 - x0);
    // A horizontal line must leave here, because the perpendicular's slope -1/e would be infinite.
    if (e == 0.0f) {
        LOG(ERROR) << "getPtMinDistLine2Pt Err!";
        return {false, line[0]};
    }
    const bool side = sideMeasure(line[0], line[1], p) < 0.0f;
    const float h = -1.0f / e;
    // Intersects the line with the perpendicular through p. For (0,0)-(2,4) and p = (5,0): e = 2,
    // h = -0.5, fx = -2.5 / -2.5 = 1 and fy = (1 - 5) * -0.5 = 2, so the foot is (1,2).
    const float fx = (p[0] * h - p[1] - x0 * e + y0) / (h - e);
    const float fy = (fx - p[0]) * h + p[1];
    return {side, {fx, fy}};
}

std::vector<ImgProcessCls::Pt2> ImgProcessCls::getTangentLineOfTwoCurves(const std::vector<Pt2>& first,
                                                                         const std::vector<Pt2>& second,
                                                                         bool side) {
    if (first.empty() || second.empty()) {
        LOG(ERROR) << "pts1.size()==0 || pts2.size()!";
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {{nan, nan}, {nan, nan}};
    }
    // Zero is excluded on neither side, so points lying on the candidate line do not reject it.
    auto excluded = [side](float value) { return side ? value < 0.0f : value > 0.0f; };
    for (const Pt2& p : first) {
        for (const Pt2& q : second) {
            auto rejects = [&](const std::vector<Pt2>& curve) {
                for (const Pt2& t : curve) {
                    // The two points of the line lie on it; rounding must not reject them.
                    if (t == p || t == q) continue;
                    const float value = t[1] - ((t[0] - q[0]) / (p[0] - q[0]) * (p[1] - q[1]) + q[1]);
                    if (excluded(value)) return true;
                }
                return false;
            };
            // With side false, {(0,0),(1,1)} and {(4,0),(5,1)} give (1,1)-(5,1): the pairs tried
            // before it each leave a point with a greater y than the line.
            if (!rejects(first) && !rejects(second)) return {p, q};
        }
    }
    LOG(ERROR) << "getTangentLineOfTwoCurves ERR 2!";
    return {first.front(), second.front()};
}

std::vector<cv::Point> ImgProcessCls::getPtsOfMaskRows(const cv::Mat& mask, int a, int b) {
    std::vector<cv::Point> out;
    if (mask.empty() || mask.type() != CV_8UC1) {
        if (!mask.empty()) LOG(ERROR) << "getPtsOfMaskRows: the mask is not 8-bit with one channel";
        return out;
    }
    // The rows form a half-open range, in either argument order, clamped to the mask: a = 12, b =
    // -3 on 10 rows scans 0 to 9, and a == b gives nothing.
    const int first = std::max(std::min(a, b), 0);
    const int end = std::min(std::max(a, b), mask.rows);
    for (int y = first; y < end; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x)
            if (row[x]) {
                // Only the leftmost set pixel of a row is kept. Rows without one add no point, so
                // an index in the result is not a row number.
                out.emplace_back(x, y);
                break;
            }
    }
    return out;
}

cv::Mat ImgProcessCls::QImage2cvMat(QImage image) {
    const int rows = image.height(), cols = image.width();
    // QImage pads its lines to 4 bytes, so a 5-pixel Indexed8 line has step 8, and the matrix must
    // be told.
    const size_t step = static_cast<size_t>(image.bytesPerLine());
    // constBits never detaches: the matrix lies over the pixels every copy of the image shares.
    uchar* data = const_cast<uchar*>(image.constBits());
    switch (image.format()) {
    case QImage::Format_Indexed8:
        return cv::Mat(rows, cols, CV_8UC1, data, step);
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return cv::Mat(rows, cols, CV_8UC4, data, step);
    case QImage::Format_RGB888: {
        // The image's bytes stay R, G, B: the swap goes into a matrix of its own.
        const cv::Mat shared(rows, cols, CV_8UC3, data, step);
        cv::Mat bgr;
        cv::cvtColor(shared, bgr, cv::COLOR_RGB2BGR);
        // Unlike the other formats, this matrix owns its pixels and may outlive the image.
        return bgr;
    }
    default:
        return cv::Mat();
    }
}

QImage ImgProcessCls::cvMat2QImage(const cv::Mat& mat) {
    if (mat.type() == CV_8UC1) {
        QImage image(mat.cols, mat.rows, QImage::Format_Indexed8);
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
        image.setColorTable(table);
        for (int r = 0; r < mat.rows; ++r)
            std::memcpy(image.scanLine(r), mat.ptr(r), static_cast<size_t>(mat.cols));
        return image;
    }
    if (mat.type() == CV_8UC3) {
        const QImage view(mat.data, mat.cols, mat.rows, static_cast<int>(mat.step), QImage::Format_RGB888);
        // The view only borrows the matrix's pixels; rgbSwapped returns an image with its own, in
        // R, G, B order.
        return view.rgbSwapped();
    }
    if (mat.type() == CV_8UC4) {
        const QImage view(mat.data, mat.cols, mat.rows, static_cast<int>(mat.step), QImage::Format_ARGB32);
        // The copy is needed because the view would dangle once the matrix is released.
        return view.copy();
    }
    LOG(INFO) << "ERROR: Mat could not be converted to QImage.";
    return QImage();
}
