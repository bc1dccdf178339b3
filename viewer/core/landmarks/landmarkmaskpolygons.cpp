/*
 * Builds screen masks of face regions from landmark window positions. fillLandmarkMask checks its
 * input, then paints the polygons from landmarkMaskPolygons onto a black image in list order, so a
 * later polygon covers an earlier one. landmarkMaskPolygons indexes the landmarks unchecked and
 * relies on its caller for at least 69 of them.
 */
#include "landmarkmaskpolygons.h"

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

int landmarkMaskViewCode(LandmarkMask kind) { return kind == LandmarkMask::SideProfile ? 2 : 1; }

std::vector<MaskPolygon> landmarkMaskPolygons(LandmarkMask kind, const std::vector<glm::vec2>& L, int W, int H) {
    (void)H;
    auto P = [&L](int k) { return cv::Point(int(L[size_t(k)].x), int(L[size_t(k)].y)); };
    auto x = [&L](int k) { return int(L[size_t(k)].x); };
    auto y = [&L](int k) { return int(L[size_t(k)].y); };
    const cv::Scalar red(0, 0, 255);
    std::vector<MaskPolygon> out;
    switch (kind) {
    case LandmarkMask::Eyes: {
        MaskPolygon right{{}, red}, left{{}, red};
        for (int k = 36; k <= 41; ++k) right.points.push_back(P(k));
        for (int k = 42; k <= 47; ++k) left.points.push_back(P(k));
        out = {right, left};
        break;
    }
    case LandmarkMask::FaceDiff: {
        // The blend is made in float and truncated once: L[0].x = 100 and L[17].x = 140 give xL =
        // 110, a quarter of the way from the jaw to the brow.
        const int xL = int(0.75f * L[0].x + 0.25f * L[17].x);
        const int xR = int(0.75f * L[16].x + 0.25f * L[26].x);
        const int yB = int(0.8f * L[18].y + 0.2f * L[68].y);
        out.push_back({{{xL, yB}, {xL, y(30)}, {xR, y(30)}, {xR, yB}, {x(25), y(68)}, {x(18), y(68)}},
                       cv::Scalar(255, 255, 255, 255)});
        // Has to follow the hexagon in the list; filled before it, the black would be painted over
        // in white.
        out.push_back({{{x(18), y(18)}, {x(18), y(40)}, {x(25), y(40)}, {x(25), y(25)}}, cv::Scalar(0, 0, 0)});
        break;
    }
    case LandmarkMask::SideProfile: {
        MaskPolygon p{{}, red};
        for (int k = 0; k <= 8; ++k) p.points.push_back(P(k));
        // The two points at column W carry the region to the right edge of the view, and the fill
        // closes the outline from L68 back to L0.
        p.points.emplace_back(W, y(8));
        p.points.emplace_back(W, 0);
        p.points.push_back(P(68));
        out.push_back(p);
        break;
    }
    case LandmarkMask::Nose: {
        const int ym = int((L[22].y + L[21].y) * 0.5f);
        out.push_back({{{x(21), ym}, {x(22), ym}, {x(35), y(33)}, {x(31), y(33)}}, red});
        break;
    }
    }
    return out;
}

cv::Mat fillLandmarkMask(LandmarkMask kind, const std::vector<glm::vec2>& L, int W, int H) {
    // The highest landmark read is 68, so 69 entries are enough and point 69 may be absent.
    if (L.size() < 69 || W <= 0 || H <= 0) {
        LOG(ERROR) << "landmark mask: " << L.size() << " landmark positions, view " << W << " x " << H << "; no mask";
        return cv::Mat();
    }
    cv::Mat mask(H, W, CV_8UC3, cv::Scalar(0, 0, 0));
    for (const MaskPolygon& p : landmarkMaskPolygons(kind, L, W, H))
        cv::fillConvexPoly(mask, p.points, p.colour, cv::LINE_8, 0);
    return mask;
}
