// ImgProcessCls: rectangle clamping, Poisson cloning of 4-channel patches and the mapping of
// a surface point into texture coordinates through one triangle.
#include "image_process/imgprocesscls.h"

#include <algorithm>
#include <exception>

#include <easylogging++.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "meshes/meshoperationcls.h"

// A rectangle that starts left of or above the picture is moved to the border and loses twice the
// overhang, so its centre stays put. With 100 columns, x = -3 and width 20 become x = 0 and width
// 14, and the centre stays at 7. The rectangle is changed in place.
void ImgProcessCls::clampRectToMatSym(const cv::Mat& mat, cv::Rect& rect) {
    int ox = 0, oy = 0;
    if (rect.x < 0) {
        ox = -rect.x;
        rect.x = 0;
    }
    if (rect.y < 0) {
        oy = -rect.y;
        rect.y = 0;
    }
    if (rect.x + rect.width <= mat.cols) rect.width -= 2 * ox;
    if (rect.y + rect.height <= mat.rows) rect.height -= 2 * oy;
}

// Blends the colours of `source` into a copy of `destination` and keeps the destination's alpha.
// Every failure is logged and returns an unchanged copy of the destination, so a caller has to
// read the log to tell a refusal from a blend.
cv::Mat ImgProcessCls::seamlessCloneRGBA(cv::Mat source, cv::Mat destination, cv::Point centre) {
    if (destination.empty() || destination.type() != CV_8UC4) {
        LOG(ERROR) << "seamlessCloneRGBA: the destination is not a 4-channel picture";
        return destination.clone();
    }
    if (source.empty() || source.type() != CV_8UC4) {
        LOG(ERROR) << "seamlessCloneRGBA: the source is not a 4-channel picture";
        return destination.clone();
    }
    // The cloning needs the source, centred at `centre`, strictly inside the destination
    // (one pixel of border on each side): cut it to the room there is.
    const int roomX = std::min(centre.x - 1, destination.cols - 1 - centre.x);
    const int roomY = std::min(centre.y - 1, destination.rows - 1 - centre.y);
    // In a destination 100 wide with the centre at x = 50, the room is min(49, 49) = 49 on each
    // side, so at most 98 columns of the source are kept. A centre near the border makes the width
    // zero or negative, which the next test catches.
    const int w = std::min(source.cols, 2 * roomX), h = std::min(source.rows, 2 * roomY);
    if (w < 3 || h < 3) {
        LOG(ERROR) << "seamlessCloneRGBA: no room for the source (" << source.cols << " x " << source.rows
                   << " at " << centre.x << ", " << centre.y << " in " << destination.cols << " x "
                   << destination.rows << ")";
        return destination.clone();
    }
    // Equal margins are cut on both sides, so the middle of the source still lands on `centre`.
    if (w != source.cols || h != source.rows)
        source = source(cv::Rect((source.cols - w) / 2, (source.rows - h) / 2, w, h));

    std::vector<cv::Mat> dstChannels;
    cv::split(destination, dstChannels);
    cv::Mat src3, dst3, out3;
    // cv::seamlessClone works on three channels. The conversion drops the fourth one and leaves
    // the order of the other three alone.
    cv::cvtColor(source, src3, cv::COLOR_BGRA2BGR);
    cv::cvtColor(destination, dst3, cv::COLOR_BGRA2BGR);
    const cv::Mat mask(src3.size(), CV_8UC1, cv::Scalar(255));
    try {
        cv::seamlessClone(src3, dst3, mask, centre, out3, cv::NORMAL_CLONE);
    } catch (const std::exception& e) {
        LOG(ERROR) << "seamlessCloneRGBA: " << e.what();
        return destination.clone();
    }
    std::vector<cv::Mat> outChannels;
    cv::split(out3, outChannels);
    // The saved alpha goes in as the fourth channel, so the merge gives the 4-channel layout of
    // the input again.
    outChannels.push_back(dstChannels[3]);
    cv::Mat result;
    cv::merge(outChannels, result);
    return result;
}

// Expresses p through the triangle's corners once, then applies the same weights to each of the
// first n UV sets. The result has one entry per set, in set order, and is empty when a corner
// index is out of range.
std::vector<glm::vec2> ImgProcessCls::convertUVPtsByTriangle(const MeshOperationCls& mesh, int a, int b, int c,
                                                             const glm::vec3& p, int n) {
    std::vector<glm::vec2> out;
    const int count = static_cast<int>(mesh.verts.size());
    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) {
        LOG(ERROR) << "convertUVPtsByTriangle: the triangle " << a << ", " << b << ", " << c
                   << " names no vertex";
        return out;
    }
    // Keeps k within 0 to 3 below; an n of zero or less still yields one set.
    n = std::clamp(n, 1, 4);
    const glm::vec3 A = mesh.verts[static_cast<size_t>(a)].vert;
    const glm::vec3 B = mesh.verts[static_cast<size_t>(b)].vert;
    const glm::vec3 C = mesh.verts[static_cast<size_t>(c)].vert;
    // (p, 1) = r * M with the rows (B - A, 0), (C - A, 0), (A, 1): r = (s, t, w).
    cv::Mat M = (cv::Mat_<double>(3, 4) << B.x - A.x, B.y - A.y, B.z - A.z, 0.0,  //
                 C.x - A.x, C.y - A.y, C.z - A.z, 0.0,                           //
                 A.x, A.y, A.z, 1.0);
    const cv::Mat P = (cv::Mat_<double>(1, 4) << p.x, p.y, p.z, 1.0);
    cv::Mat pinv;
    // M is 3 x 4 and has no ordinary inverse. The SVD pseudo-inverse gives the least-squares r, so
    // a p slightly off the triangle's plane still gets an answer.
    cv::invert(M, pinv, cv::DECOMP_SVD);
    const cv::Mat r = P * pinv;
    for (int k = 0; k < n; ++k) {
        const glm::vec2 Au = mesh.verts[static_cast<size_t>(a)].uvs[k];
        const glm::vec2 Bu = mesh.verts[static_cast<size_t>(b)].uvs[k];
        const glm::vec2 Cu = mesh.verts[static_cast<size_t>(c)].uvs[k];
        const cv::Mat T = (cv::Mat_<double>(3, 3) << Bu.x - Au.x, Bu.y - Au.y, 0.0,  //
                           Cu.x - Au.x, Cu.y - Au.y, 0.0,                           //
                           Au.x, Au.y, 1.0);
        const cv::Mat q = r * T;
        // The last column of T makes this equal to w, which is 1 for a p in the plane of a proper
        // triangle. With corner UVs (0,0), (1,0), (0,1) and p halfway from A to B, r = (0.5, 0, 1)
        // and the result is (0.5, 0).
        const double q2 = q.at<double>(0, 2);
        out.emplace_back(static_cast<float>(q.at<double>(0, 0) / q2), static_cast<float>(q.at<double>(0, 1) / q2));
    }
    return out;
}

// Runs the same mapping on the model the mesh hooks report as current; an unset hook and a null
// model both end in an empty result.
std::vector<glm::vec2> ImgProcessCls::convertUVPtsByTriangle(int a, int b, int c, const glm::vec3& p, int n) {
    const MeshHooks& hooks = meshHooks();
    const MeshOperationCls* model = hooks.currentModel ? hooks.currentModel() : nullptr;
    if (!model) {
        LOG(ERROR) << "convertUVPtsByTriangle: no current model";
        return {};
    }
    return convertUVPtsByTriangle(*model, a, b, c, p, n);
}
