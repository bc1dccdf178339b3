/*
 * Prepares face texture data for two uses. For injections it keeps a snapshot and a whitened copy,
 * turns an outline of mesh vertices into soft-edged weights, and mixes the two pictures by the
 * weight map. That path runs from slot polygons through rectangles and masks to feathering and
 * accumulation, with lists that stay aligned by index, so an unusable region is left as an empty
 * entry. For eyelid borders it maps picked points through their mesh faces into one pixel polyline
 * per slot and files the set under one of two sides.
 */
#include "injecttexture.h"

#include <algorithm>
#include <cmath>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"

namespace {

constexpr float kEmptyUV = 1e-5f;
// The margin puts a ring of zero pixels around the polygon wherever the texture edge does not cut
// it off, and the distance transform measures from those zeros.
constexpr int kRoiMargin = 5;
// With sigma 75 the weights barely fall across the 27 pixels (about 0.985 at 13 pixels from the
// centre), so the blur acts almost like a plain average.
constexpr int kFeatherKernel = 27;
constexpr double kFeatherSigma = 75.0;
// Lightness 255 is pure white in HLS whatever the hue, so the cap keeps some colour in highlights.
// The curve never lowers a value, but the cap does: an input of 250 comes out as 230.
constexpr float kLightnessCap = 230.0f;

// The curve of one lightness L in 0..1 (result 0..255 before rounding and the cap).
float lightnessCurve(float L, double strength) {
    // The divisor is the numerator at L = 1, so 0 stays 0 and 1 reaches 255 while the middle is
    // lifted: strength 5 and L = 0.5 give ln 2.25 / ln 3.5 * 255, about 165. Strength 0 would
    // divide zero by zero, hence the 0.001 threshold in the callers.
    const float x = float(strength);
    return std::log(1.0f + L * x / 2.0f) / std::log(1.0f + x / 2.0f) * 255.0f;
}

}  // namespace

// ---------------------------------------------------------------- whitening

int whitenedLightness(int lightness, double strength) {
    // The cap is not applied on this path, so 250 stays 250.
    if (strength <= 0.001) return std::clamp(lightness, 0, 255);
    float v = lightnessCurve(float(std::clamp(lightness, 0, 255)) / 255.0f, strength);
    v = std::min(v, kLightnessCap);
    return cv::saturate_cast<uchar>(v);
}

// Even without a curve the image goes to 8-bit HLS and back, so rounding can shift colours
// slightly at strength 0.
void whitenSkinByHlsCurve(cv::Mat& bgr, double strength) {
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        LOG(ERROR) << "whitenSkinByHlsCurve: not an 8-bit three-channel image (type " << bgr.type() << ")";
        return;
    }
    cv::Mat hls;
    cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS);
    std::vector<cv::Mat> channels;
    cv::split(hls, channels);
    if (strength > 0.001) {
        cv::Mat L;
        // OpenCV orders the planes H, L, S, so index 1 is the lightness.
        channels[1].convertTo(L, CV_32F, 1.0 / 255.0);
        const float x = float(strength);
        // Same formula as lightnessCurve with the divisor computed once per image; change both
        // together or whitenedLightness will no longer agree with the picture.
        const float norm = std::log(1.0f + x / 2.0f);
        // forEach may run on several threads; the lambda writes just its own pixel and reads
        // constants, so it needs no lock.
        L.forEach<float>([&](float& v, const int*) {
            v = std::min(std::log(1.0f + v * x / 2.0f) / norm * 255.0f, kLightnessCap);
        });
        L.convertTo(channels[1], CV_8U);  // rounded, saturated
    }
    cv::merge(channels, hls);
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
}

void whitenSkinByHlsCurve(const cv::Mat& source, cv::Mat& destination, double strength) {
    if (source.empty() || source.depth() != CV_8U || (source.channels() != 3 && source.channels() != 4)) {
        LOG(ERROR) << "whitenSkinByHlsCurve: the source is not an 8-bit three- or four-channel image (type "
                   << source.type() << ")";
        destination = cv::Mat();
        return;
    }
    cv::Mat bgr;
    // Either branch gives bgr its own pixels. A plain assignment would share them with the source,
    // and the in-place overload would then overwrite the caller's image.
    if (source.channels() == 4)
        cv::cvtColor(source, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = source.clone();
    whitenSkinByHlsCurve(bgr, strength);
    destination = bgr;
}

// ---------------------------------------------------------------- region weights

std::vector<std::vector<cv::Point2f>> regionSlotPolygons(const std::vector<int>& outline,
                                                         const std::vector<VertItem>& verts) {
    std::vector<std::vector<cv::Point2f>> polygons;
    if (outline.empty()) return polygons;
    // Every index is checked before a polygon is built, so a bad outline yields none at all
    // instead of a partial set.
    for (int v : outline) {
        if (v < 0 || size_t(v) >= verts.size()) {
            LOG(ERROR) << "regionSlotPolygons: vertex " << v << " of the outline is not in the mesh";
            return polygons;
        }
    }
    const VertItem& first = verts[size_t(outline[0])];
    for (int s = 0; s < 4; ++s) {
        // The negated form also skips a slot whose coordinate is NaN. Skipped slots leave no gap:
        // with slots 0 and 2 textured, the polygons sit at positions 0 and 1, so a position is not
        // a slot number.
        if (!(first.uvs[s].x >= kEmptyUV && first.uvs[s].y >= kEmptyUV)) continue;
        std::vector<cv::Point2f> poly;
        poly.reserve(outline.size());
        for (int v : outline) poly.emplace_back(verts[size_t(v)].uvs[s].x, verts[size_t(v)].uvs[s].y);
        polygons.push_back(std::move(poly));
    }
    return polygons;
}

RegionRois buildRegionRois(const std::vector<std::vector<cv::Point2f>>& polygons, int columns, int rows) {
    RegionRois out;
    const cv::Rect texture(0, 0, std::max(columns, 0), std::max(rows, 0));
    for (const auto& poly : polygons) {
        std::vector<cv::Point> px;
        px.reserve(poly.size());
        for (const cv::Point2f& uv : poly) px.emplace_back(int(float(columns) * uv.x), int(float(rows) * uv.y));
        cv::Rect r = px.empty() ? cv::Rect() : cv::boundingRect(px);
        // Points spanning x = 100 to 140 have a bounding width of 41, which becomes x = 95 and
        // width 51 before the cut to the texture.
        r = cv::Rect(r.x - kRoiMargin, r.y - kRoiMargin, r.width + 2 * kRoiMargin, r.height + 2 * kRoiMargin) & texture;
        if (r.empty()) r = cv::Rect(0, 0, 0, 0);
        cv::Mat mask;
        if (!r.empty()) {
            mask = cv::Mat::zeros(r.height, r.width, CV_8UC1);
            std::vector<cv::Point> shifted;
            shifted.reserve(px.size());
            // The mask has its own origin at the rectangle's corner, so the points move by that
            // corner before filling.
            for (const cv::Point& p : px) shifted.emplace_back(p.x - r.x, p.y - r.y);
            const std::vector<std::vector<cv::Point>> contours{shifted};
            cv::fillPoly(mask, contours, cv::Scalar(255), cv::LINE_8);
        }
        // Pushed even when empty, so that rectangle i, mask i and later weight i describe the same
        // polygon.
        out.rects.push_back(r);
        out.masks.push_back(mask);
    }
    return out;
}

std::vector<cv::Mat> buildRegionFeatherWeights(const std::vector<cv::Mat>& masks) {
    std::vector<cv::Mat> weights;
    weights.reserve(masks.size());
    for (const cv::Mat& mask : masks) {
        if (mask.empty()) {
            weights.emplace_back();
            continue;
        }
        cv::Mat dist;
        // Values grow from the outline inwards, so the weight peaks deep inside the region and
        // fades towards its edge.
        cv::distanceTransform(mask, dist, cv::DIST_L2, cv::DIST_MASK_3, CV_32F);
        // Besides smoothing the ridges, the blur carries small values past the outline into the
        // margin.
        cv::GaussianBlur(dist, dist, cv::Size(kFeatherKernel, kFeatherKernel), kFeatherSigma, kFeatherSigma);
        double maxValue = 0.0;
        cv::minMaxLoc(dist, nullptr, &maxValue);
        // The small addend keeps the division defined when the mask has no filled pixel and the
        // maximum is 0.
        dist /= (maxValue + 1e-5);
        weights.push_back(dist);
    }
    return weights;
}

bool accumulateRegionWeights(const std::vector<cv::Mat>& weights, const std::vector<cv::Rect>& rects,
                             float strength, cv::Mat& weightMap) {
    if (weights.size() != rects.size()) return false;
    const cv::Rect whole(0, 0, weightMap.cols, weightMap.rows);
    for (size_t i = 0; i < weights.size(); ++i) {
        const cv::Rect& r = rects[i];
        const cv::Mat& w = weights[i];
        // The rectangle must lie wholly inside the map and match its weight matrix, because the
        // loops below use raw row pointers without bounds checks.
        if (r.empty() || w.empty() || (r & whole) != r || w.rows != r.height || w.cols != r.width) continue;
        for (int y = 0; y < r.height; ++y) {
            float* m = weightMap.ptr<float>(r.y + y) + r.x;
            const float* wr = w.ptr<float>(y);
            // Repeated injections add up to the limit: at strength 0.5 and weight 1 a pixel goes
            // 0, 0.5, 1 and then stays at 1.
            for (int x = 0; x < r.width; ++x) m[x] = std::min(1.0f, m[x] + strength * wr[x]);
        }
    }
    return true;
}

bool buildFeatheredRegionWeights(const std::vector<int>& outline, cv::Mat& weightMap, float strength,
                                 const std::vector<VertItem>& verts) {
    if (weightMap.empty() || weightMap.type() != CV_32FC1) {
        LOG(ERROR) << "buildFeatheredRegionWeights: the weight map is not a 32-bit float single-channel matrix";
        return false;
    }
    // An outline with a bad index gives an empty list that passes through all stages, so a true
    // result does not prove that the map changed.
    const auto polygons = regionSlotPolygons(outline, verts);
    const RegionRois rois = buildRegionRois(polygons, weightMap.cols, weightMap.rows);
    const std::vector<cv::Mat> feather = buildRegionFeatherWeights(rois.masks);
    return accumulateRegionWeights(feather, rois.rects, strength, weightMap);
}

bool buildFeatheredRegionWeights(const std::vector<int>& outline, cv::Mat& weightMap, float strength,
                                 const MeshOperationCls& model) {
    return buildFeatheredRegionWeights(outline, weightMap, strength, model.verts);
}

// ---------------------------------------------------------------- injection make-up record

bool TextureImgOriInject::create(const QImage& texture) {
    // Cleared before any check, so a failed call leaves no earlier snapshot behind and blend()
    // then returns an empty matrix.
    baseTexture.release();
    processedTexture.release();
    weightMap.release();
    injectRegionVertices.clear();
    intensity = kDefaultIntensity;
    if (texture.isNull()) {
        LOG(ERROR) << "injection texture record: the model has no texture";
        return false;
    }
    QImage image = texture;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    const cv::Mat view = ImgProcessCls::QImage2cvMat(image);
    if (view.empty() || view.type() != CV_8UC4) {
        LOG(ERROR) << "injection texture record: the texture could not be read";
        return false;
    }
    // The clone owns its pixels, so nothing kept here depends on the local QImage's memory.
    const cv::Mat T = view.clone();
    cv::cvtColor(T, baseTexture, cv::COLOR_BGRA2BGR);
    whitenSkinByHlsCurve(T, processedTexture, kWhitenStrength);
    // With zero weights a blend straight after creation reproduces the base texture exactly.
    weightMap = cv::Mat::zeros(baseTexture.rows, baseTexture.cols, CV_32FC1);
    return true;
}

cv::Mat TextureImgOriInject::blend() const {
    // The loops index all three matrices with the same row and column, so their sizes must agree.
    if (baseTexture.empty() || processedTexture.size() != baseTexture.size() || weightMap.size() != baseTexture.size() ||
        weightMap.type() != CV_32FC1)
        return cv::Mat();
    cv::Mat out(baseTexture.rows, baseTexture.cols, CV_8UC3);
    for (int r = 0; r < out.rows; ++r) {
        const cv::Vec3b* b = baseTexture.ptr<cv::Vec3b>(r);
        const cv::Vec3b* p = processedTexture.ptr<cv::Vec3b>(r);
        const float* w = weightMap.ptr<float>(r);
        cv::Vec3b* o = out.ptr<cv::Vec3b>(r);
        for (int c = 0; c < out.cols; ++c) {
            const float wt = w[c];
            for (int k = 0; k < 3; ++k) {
                // Base 100, processed 151 and weight 0.5 give 125.5, stored as 125 because the
                // cast truncates.
                const float v = float(p[c][k]) * wt + float(b[c][k]) * (1.0f - wt);
                o[c][k] = uchar(std::clamp(int(v), 0, 255));
            }
        }
    }
    return out;
}

QImage TextureImgOriInject::blendedImage() const {
    const cv::Mat bgr = blend();
    if (bgr.empty()) return QImage();
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return ImgProcessCls::cvMat2QImage(bgra);
}

// ---------------------------------------------------------------- eyelid borders

int eyelidBorderSlots(bool mFaceType) { return mFaceType ? 3 : 2; }

// The outer index is the side and the inner one the slot.
EyelidBorders emptyEyelidBorders(int slotCount) {
    return EyelidBorders(2, std::vector<BorderPolyline>(size_t(std::max(slotCount, 0))));
}

// Both comparisons are strict: z27 = 5 with ends 3 and 4 gives 1, while an end at 5 or beyond
// gives 0.
int eyelidBorderSide(float z27, float zFirst, float zLast) { return (z27 > zFirst && z27 > zLast) ? 1 : 0; }

void orderTopToBottom(BorderPolyline& line) {
    // The size test protects front() and back() on an empty line. Just the two ends are compared;
    // the points between are never sorted, and ends of equal y keep their drawn order.
    if (line.size() > 1 && line.front().y > line.back().y) std::reverse(line.begin(), line.end());
}

cv::Point texturePixel(const glm::vec2& uv, int W, int H) { return cv::Point(int(uv.x * float(W)), int(uv.y * float(H))); }

bool borderPolylines(const MeshOperationCls& mesh, const std::vector<BorderPick>& picks, int slotCount, int W, int H,
                     std::vector<BorderPolyline>& polylines, std::array<float, 2>& firstLastZ) {
    polylines.assign(size_t(std::max(slotCount, 0)), BorderPolyline());
    bool any = false;
    for (const BorderPick& p : picks) {
        // The face index arrives as a float and is truncated. Face 0 counts as off the model, and
        // the negated test drops NaN as well.
        if (!(p.face > 0.0f) || size_t(p.face) >= mesh.faces.size()) continue;
        const FaceItem& f = mesh.faces[size_t(p.face)];
        const std::vector<glm::vec2> uvs =
            ImgProcessCls::convertUVPtsByTriangle(mesh, std::abs(f.a), std::abs(f.b), std::abs(f.c), p.point, slotCount);
        // A point enters every slot's polyline or none, so the polylines keep equal lengths and
        // matching positions.
        if (int(uvs.size()) < slotCount) continue;
        for (int s = 0; s < slotCount; ++s) polylines[size_t(s)].push_back(texturePixel(uvs[size_t(s)], W, H));
        // Set once, while the line below overwrites on each kept point; a single kept point
        // therefore supplies both z values.
        if (!any) firstLastZ[0] = p.point.z;
        firstLastZ[1] = p.point.z;
        any = true;
    }
    return any;
}

bool strokeEyelidBorders(const MeshOperationCls& mesh, const std::vector<BorderPick>& picks, int slotCount, float z27,
                         int W, int H, EyelidBorders& borders) {
    std::vector<BorderPolyline> lines;
    std::array<float, 2> z{0.0f, 0.0f};
    if (!borderPolylines(mesh, picks, slotCount, W, H, lines, z)) return false;
    // Reached only once a point was kept. Both sides are reset, so a new stroke also discards the
    // border on the other side.
    borders = emptyEyelidBorders(slotCount);
    const int side = eyelidBorderSide(z27, z[0], z[1]);
    for (BorderPolyline& l : lines) orderTopToBottom(l);
    borders[size_t(side)] = std::move(lines);
    return true;
}

bool applySavedBorderLine(const MeshOperationCls& mesh, const std::vector<BorderPick>& picks, int slotCount, float z27,
                          int W, int H, EyelidBorders& borders) {
    if (picks.empty()) return false;
    // The side comes from the stored end points, even if those are off the model, unlike a drawn
    // stroke, which uses its kept points.
    const int side = eyelidBorderSide(z27, picks.front().point.z, picks.back().point.z);
    std::vector<BorderPolyline> lines;
    std::array<float, 2> z{0.0f, 0.0f};
    // The result is not consulted: a line with no point on the model still replaces its side, with
    // empty polylines.
    borderPolylines(mesh, picks, slotCount, W, H, lines, z);
    for (BorderPolyline& l : lines) orderTopToBottom(l);
    // Existing borders are kept, so applying one line per side in turn fills both.
    if (borders.size() < 2) borders = emptyEyelidBorders(slotCount);
    borders[size_t(side)] = std::move(lines);
    return true;
}

// ---------------------------------------------------------------- stroke mask

cv::Mat strokeSegmentMask(const cv::Point& from, const cv::Point& to, int width) {
    cv::Mat image = cv::Mat::zeros(kStrokeMaskRows, kStrokeMaskColumns, CV_8UC3);
    const cv::Scalar red(0, 0, 255);
    // OpenCV rejects a line thickness below 1, so the width is limited before drawing. A width of
    // 20 gives circles of radius 10 that follow the ends of the thick line.
    const int w = std::clamp(width, 1, 2000);
    cv::circle(image, from, w / 2, red, 1, cv::LINE_8);
    cv::circle(image, to, w / 2, red, 1, cv::LINE_8);
    cv::line(image, from, to, red, w, cv::LINE_8);
    return image;
}
