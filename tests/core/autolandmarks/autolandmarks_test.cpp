// The automatic landmark steps on detected points: the index lists, the completion to 70
// points, the eye widening and points 68/69, snapping to the face mask (against a
// brute-force Manhattan search on random masks) and the orbitale formula.
#include "core/landmarks/facelandmarkdetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// The first mask pixel in row-major order with the least Manhattan distance to q.
cv::Point bruteNearest(const cv::Mat& mask, cv::Point q) {
    // Stays (-1, -1) when the mask has no nonzero pixel, so callers must pass a mask with at least
    // one set.
    cv::Point best(-1, -1);
    int bestD = 1 << 30;
    for (int r = 0; r < mask.rows; ++r)
        for (int c = 0; c < mask.cols; ++c) {
            if (!mask.at<uchar>(r, c)) continue;
            const int d = std::abs(c - q.x) + std::abs(r - q.y);
            // The strict comparison keeps the earlier pixel on a tie; with <= the last one in
            // row-major order would win and the expected tie-break would change.
            if (d < bestD) {
                bestD = d;
                best = cv::Point(c, r);
            }
        }
    return best;
}

// Seventy distinct points, ten to a row, so a point that a step leaves alone can be recognised:
// point 68 is (34.5, 44.25).
std::vector<cv::Point2f> spreadPoints() {
    std::vector<cv::Point2f> p(70);
    for (int i = 0; i < 70; ++i) p[size_t(i)] = cv::Point2f(10.5f + 3.0f * float(i % 10), 20.25f + 4.0f * float(i / 10));
    return p;
}

}  // namespace

TEST(AutoLandmarkLists, FiftyOneForScansSeventyForOtherFormats) {
    struct Case {
        bool otherFormat;
        size_t count;
        int first, last;
    };
    for (const Case& c : {Case{false, 51, 17, 67}, Case{true, 70, 0, 69}}) {
        const std::vector<int> l = autoLandmarkIndices(c.otherFormat);
        ASSERT_EQ(l.size(), c.count);
        EXPECT_EQ(l.front(), c.first);
        EXPECT_EQ(l.back(), c.last);
        // Together with the first and last values, the step of one fixes the whole list.
        for (size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i], l[i - 1] + 1);
    }
}

TEST(AutoLandmarkSnapping, CompletesTheSixtyEightPoints) {
    std::vector<cv::Point2f> p68(68, cv::Point2f(0, 0));
    p68[21] = {40, 50};
    p68[22] = {60, 50};
    p68[30] = {50, 80};
    p68[33] = {50, 90};
    const std::vector<cv::Point2f> p = completeTo70(p68);
    ASSERT_EQ(p.size(), 70u);
    EXPECT_EQ(p[68], cv::Point2f(50, 10));  // 2 * (50, 50) - (50, 90)
    // Halfway between point 30 at (50, 80) and point 33 at (50, 90).
    EXPECT_EQ(p[69], cv::Point2f(50, 85));
}

TEST(AutoLandmarkSnapping, WidensTheEyesAndSetsSixtyEightAndSixtyNine) {
    for (bool otherFormat : {false, true}) {
        std::vector<cv::Point2f> p = spreadPoints();
        p[36] = {100, 50};
        p[39] = {140, 58};  // d = (-5, -1)
        // This eye slopes the other way, yet it moves by the same d, an eighth of p36 - p39: (160,
        // 58) + (-5, -1) = (155, 57). An offset taken from its own corners would give (155, 59).
        p[42] = {160, 58};
        p[45] = {200, 50};
        p[21] = {130, 40};
        p[22] = {170, 44};
        p[30] = {150, 90};
        p[33] = {150, 100};
        // Copied first because the call changes p in place; for scans point 68 must come back as
        // it was.
        const cv::Point2f old68 = p[68];
        ASSERT_TRUE(snapDetectedPoints(p, cv::Mat(), otherFormat));  // no mask: no snapping
        EXPECT_EQ(p[36], cv::Point2f(95, 49));
        EXPECT_EQ(p[39], cv::Point2f(145, 59));
        EXPECT_EQ(p[42], cv::Point2f(155, 57));
        EXPECT_EQ(p[45], cv::Point2f(205, 51));
        EXPECT_EQ(p[69], cv::Point2f(150, 95));
        EXPECT_EQ(p[68], otherFormat ? cv::Point2f(150, -16) : old68);  // 2 * (150, 42) - (150, 100)
    }
    // One point short of 70, which the call must refuse.
    std::vector<cv::Point2f> short_(69);
    EXPECT_FALSE(snapDetectedPoints(short_, cv::Mat(), true));
}

TEST(AutoLandmarkSnapping, NearestMaskPixelIsTheBruteForceManhattanOne) {
    std::mt19937 rng(68);
    for (int trial = 0; trial < 40; ++trial) {
        const int rows = 20 + int(rng() % 90), cols = 20 + int(rng() % 120);
        cv::Mat mask(rows, cols, CV_8UC1, cv::Scalar(0));
        const double density = trial < 20 ? 0.002 * (trial + 1) : 0.3;  // sparse masks have many ties
        std::bernoulli_distribution on(density);
        // Set pixels get values from 1 to 255, so any nonzero value has to count as mask, not just
        // 255.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (on(rng)) mask.at<uchar>(r, c) = uchar(1 + rng() % 255);
        // At the lowest densities a small mask can come out empty, and then there would be no
        // nearest pixel to compare.
        if (cv::countNonZero(mask) == 0) mask.at<uchar>(rows / 2, cols / 3) = 255;
        std::vector<cv::Point> queries;
        // Queries run from -20 to 19 past the last column or row, so points outside the image are
        // covered on all sides.
        for (int i = 0; i < 70; ++i) queries.emplace_back(int(rng() % (cols + 40)) - 20, int(rng() % (rows + 40)) - 20);
        const std::vector<cv::Point> got = nearestMaskPixels(mask, queries);
        ASSERT_EQ(got.size(), queries.size());
        for (size_t i = 0; i < queries.size(); ++i)
            EXPECT_EQ(got[i], bruteNearest(mask, queries[i])) << "trial " << trial << " query " << queries[i];
    }
}

TEST(AutoLandmarkSnapping, PointsInsideStayOthersMoveToTheNearestPixel) {
    cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(0));
    // The rectangle covers pixels 30 to 69, its far edge being exclusive, hence the corner (69,
    // 69).
    mask(cv::Rect(30, 30, 40, 40)).setTo(255);
    std::vector<cv::Point2f> p(70, cv::Point2f(50.7f, 40.2f));  // inside: truncated to (50, 40)
    p[0] = {10.9f, 50.5f};                                       // left of the square: (30, 50)
    p[1] = {90.0f, 95.0f};                                       // below right: the corner (69, 69)
    // Points 0 to 2 are neither eye corners nor 68/69, so only the snapping can move them.
    ASSERT_TRUE(snapDetectedPoints(p, mask, false));
    EXPECT_EQ(p[0], cv::Point2f(30, 50));
    EXPECT_EQ(p[1], cv::Point2f(69, 69));
    EXPECT_EQ(p[2], cv::Point2f(50, 40));
    // An empty mask leaves them.
    std::vector<cv::Point2f> q(70, cv::Point2f(5.5f, 6.5f));
    ASSERT_TRUE(snapDetectedPoints(q, cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)), false));
    // The fraction survives: with no pixel to snap to, the point is not even truncated.
    EXPECT_EQ(q[0], cv::Point2f(5.5f, 6.5f));
}

TEST(AutoLandmarkPicks, OrbitaleBelowTheEye) {
    struct Case {
        cv::Point2f en, ex, expected;
    };
    // Both coordinates are weighted 0.6 to 0.4, then y grows by half the corner distance. In the
    // second case x = 6 + 5.2 = 11.2 and y = 6 + 5.6 + 2.5 = 14.1.
    const Case cases[] = {
        {{100, 50}, {60, 50}, {84, 70}},   // width 40: 0.6*100+0.4*60, 50 + 20
        {{10, 10}, {13, 14}, {11.2f, 14.1f}},  // width 5
    };
    for (const Case& c : cases) {
        const cv::Point2f o = orbitaleFromEyeCorners(c.en, c.ex);
        EXPECT_NEAR(o.x, c.expected.x, 1e-4);
        EXPECT_NEAR(o.y, c.expected.y, 1e-4);
    }
}
