// The arithmetic of the depth-difference views without GL: the difference map (background,
// scale, the gate on window depths), the colour-bar index, the automatic mask's thresholds and its
// erode/dilate, and the colour-contrast distance label, all against hand values.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <vector>

#include "core/comparison/depthdifference.h"

TEST(DepthDifference, ScaleFollowsTheCamera) {
    EXPECT_FLOAT_EQ(depthDifferenceScale(true), 3e-4f);
    EXPECT_FLOAT_EQ(depthDifferenceScale(false), 3e-6f);
}

TEST(DepthDifference, PixelRules) {
    struct Case {
        const char* name;
        float depthA, depthB, heightA, heightB, scale, expected;
    };
    const Case cases[] = {
        {"background in A", 1.0f, 0.5f, 0, 0, 3e-4f, 0.0f},
        {"background in B", 0.5f, 1.0f, 0, 0, 3e-4f, 0.0f},
        {"both background", 1.0f, 1.0f, 0, 0, 3e-4f, 0.0f},
        {"equal", 0.4f, 0.4f, 10, 10, 3e-4f, 0.0f},
        {"A behind, orthographic", 0.50015f, 0.5f, 10, 10, 3e-4f, 0.5f},
        {"A in front, perspective", 0.01f, 0.010003f, 10, 10, 3e-6f, -1.0f},
        // The heights along each scan's own axes differ wherever the scans' raw frames do:
        // they never drop a pixel both scans cover.
        {"heights 60 mm apart", 0.50015f, 0.5f, 70, 10, 3e-4f, 0.5f},
        {"heights 40 mm apart", 0.50015f, 0.5f, 50, 10, 3e-4f, 0.5f},
    };
    for (const Case& c : cases) {
        const PickReadback a{{c.depthA}, {c.heightA}};
        const PickReadback b{{c.depthB}, {c.heightB}};
        DepthDifferenceParams p;
        p.scale = c.scale;
        const std::vector<float> map = depthDifferenceMap(1, 1, a, b, p);
        ASSERT_EQ(map.size(), 1u) << c.name;
        EXPECT_NEAR(map[0], c.expected, 2e-3f) << c.name;
    }
}

TEST(DepthDifference, TheGateIsOnWindowDepths) {
    const PickReadback a{{0.9f, 0.2f}, {}}, b{{0.1f, 0.15f}, {}};
    DepthDifferenceParams p;
    p.scale = 1.0f;
    const std::vector<float> open = depthDifferenceMap(2, 1, a, b, p);
    EXPECT_NEAR(open[0], 0.8f, 1e-6f) << "window depths never differ by the default 50";
    EXPECT_NEAR(open[1], 0.05f, 1e-6f);
    p.maxDepthGap = 0.5f;
    const std::vector<float> gated = depthDifferenceMap(2, 1, a, b, p);
    EXPECT_EQ(gated[0], 0.0f);
    EXPECT_NEAR(gated[1], 0.05f, 1e-6f);
}

TEST(DepthDifference, ContrastToleranceAndShortInputs) {
    DepthDifferenceParams p;
    p.backgroundTolerance = 1e-5f;
    const PickReadback nearFar{{0.999995f, 0.5f}, {}};
    const PickReadback other{{0.5f, 0.50015f}, {}};
    const std::vector<float> map = depthDifferenceMap(2, 1, other, nearFar, p);
    EXPECT_EQ(map[0], 0.0f);  // within 1e-5 of the background
    EXPECT_NEAR(map[1], 0.5f, 2e-3f);
    // A read-back shorter than the view gives zeros, never a read past its end.
    const std::vector<float> shortMap = depthDifferenceMap(4, 4, other, nearFar, p);
    EXPECT_EQ(shortMap, std::vector<float>(16, 0.0f));
}

TEST(DepthDifference, ColourBarIndex) {
    const std::pair<float, int> cases[] = {{-1.0f, 0},  {-2.0f, 0},   {0.0f, 128}, {0.5f, 192},
                                           {0.99f, 254}, {1.0f, 255}, {7.0f, 255}, {-0.5f, 64}};
    for (const auto& [d, index] : cases) EXPECT_EQ(colourBarIndex(d), index) << d;
    EXPECT_EQ(colourBarIndex(std::nanf("")), 0);
}

TEST(DepthDifference, MaskThresholdsByBodyType) {
    EXPECT_FLOAT_EQ(autoMaskThreshold(true), 0.1f);
    EXPECT_FLOAT_EQ(autoMaskThreshold(false), 0.2f);
    // 0.15 enters a face mask only.
    const int w = 9, h = 9;
    std::vector<float> map(w * h, 0.0f);
    for (int r = 3; r < 6; ++r)
        for (int c = 3; c < 6; ++c) map[r * w + c] = 0.15f;
    EXPECT_GT(cv::countNonZero(autoDifferenceMask(w, h, map, autoMaskThreshold(true)).reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(autoDifferenceMask(w, h, map, autoMaskThreshold(false)).reshape(1)), 0);
}

TEST(DepthDifference, MaskErodesThenDilates) {
    const int w = 20, h = 16;
    std::vector<float> map(w * h, 0.0f);
    // A 3 × 3 block centred at (row 5, column 6), negative values count by magnitude.
    for (int r = 4; r <= 6; ++r)
        for (int c = 5; c <= 7; ++c) map[r * w + c] = -0.5f;
    map[12 * w + 15] = 0.9f;  // a lone pixel
    const cv::Mat mask = autoDifferenceMask(w, h, map, 0.1f);
    ASSERT_EQ(mask.type(), CV_8UC3);
    ASSERT_EQ(mask.rows, h);
    ASSERT_EQ(mask.cols, w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const cv::Vec3b p = mask.at<cv::Vec3b>(r, c);
            const bool inside = std::abs(r - 5) <= 3 && std::abs(c - 6) <= 3;
            EXPECT_EQ(p[2], inside ? 255 : 0) << r << "," << c;
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0);
        }
}

TEST(DepthDifference, ContrastGapLabel) {
    // Orthographic camera over [-1, 1]², near 1, far 11: window depth 0.1 is 1 model unit.
    const glm::mat4 cameraModel = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 11.0f);
    const int w = 4, h = 2;
    std::vector<float> split(2 * w * h, 1.0f);
    // Row 1 (as written) holds the pair at column 2; row 0 another one.
    split[1 * 2 * w + 2] = 0.6f;      // left, earlier
    split[1 * 2 * w + w + 2] = 0.5f;  // right, later
    split[0 * 2 * w + 2] = 0.3f;
    split[0 * 2 * w + w + 2] = 0.35f;
    struct Case {
        int x, y;
        bool shown;
        float distance;
    };
    const Case cases[] = {
        {2, 1, true, 1.0f}, {2, 0, true, -0.5f}, {1, 1, false, 0},  {-1, -1, false, 0}, {-1, 1, false, 0},
        {4, 1, false, 0},   {2, 2, false, 0},    {2, -1, false, 0}, {9, 0, false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<float> gap = splitDepthGap(split, w, h, c.x, c.y, cameraModel);
        ASSERT_EQ(gap.has_value(), c.shown) << c.x << "," << c.y;
        if (c.shown) EXPECT_NEAR(*gap, c.distance, 1e-4f) << c.x << "," << c.y;
    }
    split[1 * 2 * w + w + 2] = 0.6f;  // zero distance clears the label
    EXPECT_FALSE(splitDepthGap(split, w, h, 2, 1, cameraModel).has_value());
    EXPECT_FALSE(splitDepthGap({}, w, h, 2, 1, cameraModel).has_value());
    EXPECT_EQ(gapLabelText(1.0f), "1.00mm");
    EXPECT_EQ(gapLabelText(-0.404f), "-0.40mm");
}
