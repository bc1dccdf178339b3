/*
 * Retouches the parts of a texture that belong to an outline on the mesh, and cuts out one such
 * part for feature matching. Both entry points turn the outline into slot polygons and those into
 * rectangles with masks. retouchTextureRegion then works on a private copy, region by region: it
 * makes the new pixels for the chosen style, writes them into the copy and blends them with the
 * saved old pixels by the feather weights. Polygons, rectangles, masks, weights and slots are
 * matched by index, so their order must agree.
 */
#include "textureregionretouch.h"

#include <cmath>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "injecttexture.h"
#include "skinretouch.h"

namespace {
constexpr float kEmptyUV = 1e-5f;

// Four channels, alpha 255.
cv::Mat toOpaqueBgra(const cv::Mat& m) {
    // Accepts both forms `work` can have: three channels after a filter, four after
    // copySourcePatch. The result owns its pixels in either case.
    cv::Mat out;
    if (m.channels() == 3) {
        cv::cvtColor(m, out, cv::COLOR_BGR2BGRA);
    } else {
        out = m.clone();
        cv::Mat alpha(out.size(), CV_8UC1, cv::Scalar(255));
        cv::insertChannel(alpha, out, 3);
    }
    return out;
}
}  // namespace

std::vector<int> regionSlots(const std::vector<int>& outline, const std::vector<VertItem>& verts) {
    std::vector<int> usedSlots;
    if (outline.empty()) return usedSlots;
    // One bad index anywhere in the outline gives no slots at all, and the check runs before
    // outline[0] is used to read the mesh.
    for (int v : outline)
        if (v < 0 || size_t(v) >= verts.size()) return usedSlots;
    const VertItem& first = verts[size_t(outline[0])];
    for (int s = 0; s < 4; ++s)
        if (first.uvs[s].x >= kEmptyUV && first.uvs[s].y >= kEmptyUV) usedSlots.push_back(s);
    return usedSlots;
}

int pickTallestRegion(const std::vector<cv::Mat>& masks) {
    // The comparisons are strict, so two masks of 40 rows give 0.
    if (masks.size() == 2) return masks[1].rows > masks[0].rows ? 1 : 0;
    if (masks.size() == 3) {
        const int a = masks[0].rows, b = masks[1].rows, c = masks[2].rows;
        if (b > a && b > c) return 1;
        if (c > a && c > b) return 2;
    }
    return 0;
}

void brightenByGammaLut(cv::Mat& image, double strength) {
    cv::Mat table(1, 256, CV_8U);
    // Strength 0 is the identity and a positive strength up to 5 brightens. Strength 1 gives the
    // exponent 0.8, which takes 128 to 147.
    const double exponent = 1.0 - 0.2 * strength;
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = cv::saturate_cast<uchar>(255.0 * std::pow(double(i) / 255.0, exponent));
    cv::LUT(image, table, image);
}

bool copySourcePatch(cv::Mat& image, cv::Point2f sourceUV, const cv::Rect& rect, const cv::Mat& texture) {
    const float cx = float(texture.cols) * sourceUV.x, cy = float(texture.rows) * sourceUV.y;
    // The half size is an integer division: centre 500 and width 51 give the left column 500 - 25
    // = 475.
    const cv::Rect patch(int(cx - float(rect.width / 2)), int(cy - float(rect.height / 2)), rect.width, rect.height);
    if (!ImgProcessCls::alertRectOutofRange(texture, patch)) return false;
    // The patch may overlap the region that is about to be rewritten, so it gets pixels of its
    // own. This also changes the image from three channels to four.
    image = texture(patch).clone();
    return true;
}

cv::Mat retouchTextureRegion(const std::vector<int>& outline, int sourceVertex, const std::vector<VertItem>& verts,
                             const cv::Mat& textureBgra, int style, double strength) {
    cv::Mat tex = textureBgra.clone();  // private copy: the caller's pixels stay as they are
    if (tex.type() != CV_8UC4) {
        LOG(ERROR) << "retouchTextureRegion: the texture is not an 8-bit four-channel image";
        return tex;
    }
    const std::vector<std::vector<cv::Point2f>> polygons = regionSlotPolygons(outline, verts);
    // Built from the same outline as the polygons, so that usedSlots[j] names the slot of region
    // j.
    const std::vector<int> usedSlots = regionSlots(outline, verts);
    if (polygons.empty()) return tex;
    if (style == RetouchCopySource && (sourceVertex < 0 || size_t(sourceVertex) >= verts.size())) {
        LOG(ERROR) << "retouchTextureRegion: source vertex " << sourceVertex << " is not in the mesh; nothing copied";
        return tex;
    }
    const RegionRois rois = buildRegionRois(polygons, tex.cols, tex.rows);
    const std::vector<cv::Mat> weights = buildRegionFeatherWeights(rois.masks);
    // One region after another: a copy source may lie in another region's rectangle.
    for (size_t j = 0; j < rois.rects.size(); ++j) {
        const cv::Rect& r = rois.rects[j];
        if (r.empty() || j >= weights.size() || weights[j].empty()) continue;
        cv::Mat region = tex(r);
        // Region is a view into tex and is overwritten below; the blend still needs the old
        // pixels.
        const cv::Mat before = region.clone();
        cv::Mat work;
        cv::cvtColor(region, work, cv::COLOR_BGRA2BGR);
        if (style == RetouchBrighten) {
            brightenByGammaLut(work, strength);
        } else if (style == RetouchSmooth) {
            skinBuffingFilter(work, 3, 1);
        } else if (style == RetouchCopySource) {
            const glm::vec2 uv = verts[size_t(sourceVertex)].uvs[usedSlots[j]];
            // A patch off the texture leaves the region as it is (no blend either).
            if (!copySourcePatch(work, cv::Point2f(uv.x, uv.y), r, tex)) continue;
        }
        // The new pixels have the region's size and type, so copyTo writes through the view into
        // tex.
        toOpaqueBgra(work).copyTo(region);
        const cv::Mat& w = weights[j];
        for (int y = 0; y < region.rows; ++y) {
            cv::Vec4b* px = region.ptr<cv::Vec4b>(y);
            const cv::Vec4b* old = before.ptr<cv::Vec4b>(y);
            const float* wy = w.ptr<float>(y);
            for (int x = 0; x < region.cols; ++x) {
                // px holds the new value until the blend replaces it. New 201, old 100 and weight
                // 0.25 give 50.25 + 75 = 125.25, stored as 125.
                for (int c = 0; c < 3; ++c)
                    px[x][c] = uchar(std::trunc(float(px[x][c]) * wy[x] + float(old[x][c]) * (1.0f - wy[x])));
                px[x][3] = 255;
            }
        }
    }
    return tex;
}

FeatureMatchRegion extractFeatureMatchRegion(const std::vector<int>& outline, const std::vector<VertItem>& verts,
                                             const cv::Mat& textureBgra) {
    FeatureMatchRegion out;
    const RegionRois rois = buildRegionRois(regionSlotPolygons(outline, verts), textureBgra.cols, textureBgra.rows);
    if (rois.masks.empty()) return out;
    out.index = pickTallestRegion(rois.masks);
    const size_t i = size_t(out.index);
    // Found stays false when the tallest region has an empty rectangle; the other regions are not
    // tried, though index is already set.
    if (rois.rects[i].empty()) return out;
    out.rect = rois.rects[i];
    out.mask = rois.masks[i];
    // Shares its pixels with the input texture, so a write to this image would change the texture.
    out.image = textureBgra(out.rect);
    out.found = true;
    return out;
}
