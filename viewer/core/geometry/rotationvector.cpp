/*
 * Converts between glm matrices and OpenCV rotation vectors with cv::Rodrigues; glm columns and
 * OpenCV rows are exchanged both ways, and the way back also takes the vector's components in
 * reverse order.
 */
#include "rotationvector.h"

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

glm::vec3 rotationVectorOfMatrix(const glm::mat4& m) {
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

glm::mat3 rotationMatrixOfVector(const glm::vec3& v) {
    // A double vector makes Rodrigues return a double matrix, which the R.at<double> reads below
    // rely on.
    cv::Mat vec = (cv::Mat_<double>(3, 1) << v.z, v.y, v.x);
    cv::Mat R;
    cv::Rodrigues(vec, R);
    glm::mat3 out;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) out[k][j] = static_cast<float>(R.at<double>(k, j));  // row k -> column k
    return out;
}
