/*
 * Cuts two eye regions of equal size out of a texture. build finds a rectangle for each eye from
 * its landmark quad, has the pair aligned in size and passes both to crops, which rounds them,
 * clips them to the picture and copies the pixels. An eye without a rectangle leaves its own crop
 * empty and does not affect the other.
 */
#include "eyeareaimages.h"

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"

namespace {
constexpr int kMargin = 50;  // texture pixels around the quad
}  // namespace

std::array<cv::Mat, 2> EyeAreaImages::crops(const cv::Mat& picture, const std::array<cv::Rect2f, 2>& rects) {
    const cv::Rect whole(0, 0, picture.cols, picture.rows);
    std::array<cv::Rect, 2> r;
    int width = picture.cols, height = picture.rows;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!(rects[i].area() > 0.0f)) continue;
        r[i] = cv::Rect(int(std::lround(rects[i].x)), int(std::lround(rects[i].y)), int(std::lround(rects[i].width)),
                        int(std::lround(rects[i].height))) & whole;
        if (r[i].empty()) continue;
        // Shrinking to the smaller size with the origin kept stays inside both clipped rectangles:
        // widths of 120 and 118 both become 118.
        width = std::min(width, r[i].width);
        height = std::min(height, r[i].height);
    }
    std::array<cv::Mat, 2> out;
    for (std::size_t i = 0; i < 2; ++i)
        if (!r[i].empty()) out[i] = picture(cv::Rect(r[i].x, r[i].y, width, height)).clone();
    return out;
}

EyeAreaImages EyeAreaImages::build(const MeshOperationCls& mesh, const cv::Mat& texture) {
    EyeAreaImages out;
    std::vector<cv::Rect2f> first, second;
    ImgProcessCls::getQuadRoisInTexture(mesh, first, {36, 39, 20, 41}, true, kMargin, kMargin);
    ImgProcessCls::getQuadRoisInTexture(mesh, second, {42, 45, 23, 47}, true, kMargin, kMargin);
    std::vector<cv::Rect2f> pair;
    if (!first.empty()) pair.push_back(first[0]);
    else LOG(WARNING) << "eye crops: no texture slot covers the eye of landmarks 36..41; crop 0 empty";
    if (second.size() >= 2) pair.push_back(second[1]);
    else LOG(WARNING) << "eye crops: no second texture slot covers the eye of landmarks 42..47; crop 1 empty";
    ImgProcessCls::alignRectPairSize(pair, mesh);  // only a pair is aligned
    if (!first.empty()) out.rects[0] = pair[0];
    // back() is the second eye's rectangle whether or not the first eye was found, whereas pair[1]
    // exists only when both were.
    if (second.size() >= 2) out.rects[1] = pair.back();
    out.images = crops(texture, out.rects);
    return out;
}
