// The mask images of the free-area tools and the real-time pose cache, without GL: the half
// of a split-view mask, the agreement mask of two registered scans against hand-made depth
// read-backs, and the pose round trip through the settings.
#include <QImage>
#include <QMap>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "core/system/languagessetting.h"
#include "support/testsupport.h"
#include "core/volume/freeareamasks.h"
#include "core/comparison/realtimeposecache.h"

namespace {

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::black);
    return img;
}

}  // namespace

TEST(KeepDrawnHalf, LeftHalfWithFullRedWinsElseRightHalf) {
    struct Case {
        const char* name;
        QPoint left;        // painted pixel in the left half (x < 0: none)
        int leftRed;
        QPoint right;       // painted pixel in the right half
        bool expectLeft;
    };
    const Case cases[] = {
        {"both halves painted", {10, 5}, 255, {70, 5}, true},
        {"only the right half", {-1, 0}, 0, {70, 5}, false},
        {"left half only faintly red", {10, 5}, 200, {70, 5}, false},
    };
    for (const Case& c : cases) {
        QImage mask = blank(100, 40);
        if (c.left.x() >= 0) mask.setPixel(c.left, qRgb(c.leftRed, 0, 0));
        mask.setPixel(c.right, qRgb(255, 0, 0));
        const QImage half = keepDrawnHalf(mask);
        ASSERT_EQ(half.size(), QSize(50, 40)) << c.name;
        if (c.expectLeft) {
            EXPECT_EQ(qRed(half.pixel(c.left)), c.leftRed) << c.name;
        } else {
            EXPECT_EQ(qRed(half.pixel(c.right.x() - 50, c.right.y())), 255) << c.name;
        }
    }
    EXPECT_TRUE(keepDrawnHalf(QImage()).isNull());
}

// Two models seen in a 120 x 100 view: both drawn in the block x 30..89, y 20..79; the
// window-depth gap grows with the column, so the 40 % quantile keeps the left 40 % of the
// block (columns 30..53), before the dilation (5 pixels out) and erosion (8 in).
class AgreementMask : public ::testing::Test {
protected:
    static constexpr int W = 120, H = 100;
    void SetUp() override {
        depthA.assign(W * H, 1.0f);
        depthB.assign(W * H, 1.0f);
        heightA.assign(W * H, 0.0f);
        heightB.assign(W * H, 0.0f);
        for (int y = 20; y < 80; ++y)
            for (int x = 30; x < 90; ++x) {
                depthA[y * W + x] = 0.5f;
                depthB[y * W + x] = 0.5f + 1e-4f * float(x - 30);
                heightA[y * W + x] = 10.0f;
                heightB[y * W + x] = 10.0f + 0.01f * float(x - 30);
            }
    }
    int red(const AgreementMaskResult& r, int x, int y) const { return r.mask.at<cv::Vec3b>(y, x)[2]; }
    std::vector<float> depthA, depthB, heightA, heightB;
    const std::array<glm::vec2, 4> noQuad{};
};

TEST_F(AgreementMask, QuantileRegionBackgroundAndQuadrilateral) {
    const AgreementMaskResult r = buildAgreementMask(W, H, depthA, depthB, heightA, heightB, noQuad, false);
    ASSERT_EQ(r.mask.rows, H);
    ASSERT_EQ(r.mask.cols, W);
    EXPECT_EQ(r.collected, 60u * 60u);
    EXPECT_NEAR(r.threshold, 1e-4f * 24.0f, 1e-6f);
    // Inside after dilate 11 and erode 17: columns 33..50, rows 23..76.
    for (int y : {23, 50, 76})
        for (int x : {33, 40, 50}) EXPECT_EQ(red(r, x, y), 255) << x << "," << y;
    for (int y : {10, 21, 78, 95})
        for (int x : {40}) EXPECT_EQ(red(r, x, y), 0) << "row " << y;
    for (int x : {5, 31, 52, 70, 100}) EXPECT_EQ(red(r, x, 50), 0) << "column " << x;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const cv::Vec3b p = r.mask.at<cv::Vec3b>(y, x);
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0);
        }
    // The landmark quadrilateral is cleared, whatever lies under it.
    const std::array<glm::vec2, 4> quad{glm::vec2(36, 40), glm::vec2(46, 40), glm::vec2(46, 60), glm::vec2(36, 60)};
    const AgreementMaskResult q = buildAgreementMask(W, H, depthA, depthB, heightA, heightB, quad, true);
    EXPECT_EQ(red(q, 41, 50), 0);
    EXPECT_EQ(red(q, 41, 30), 255);
}

TEST_F(AgreementMask, FarApartInModelUnitsIsExcludedThoughWindowDepthsAgree) {
    // The right half of the block: window depths equal, heights 60 model units apart.
    for (int y = 20; y < 80; ++y)
        for (int x = 60; x < 90; ++x) {
            depthB[y * W + x] = depthA[y * W + x];
            heightB[y * W + x] = heightA[y * W + x] + 60.0f;
        }
    const AgreementMaskResult r = buildAgreementMask(W, H, depthA, depthB, heightA, heightB, noQuad, false);
    EXPECT_EQ(r.collected, 60u * 30u);
    for (int x = 60; x < 90; ++x) EXPECT_EQ(red(r, x, 50), 0) << "column " << x;
}

TEST_F(AgreementMask, NoOverlapGivesAnAllZeroMaskAndALogLine) {
    testsupport::LogCapture log;
    std::fill(depthB.begin(), depthB.end(), 1.0f);
    const AgreementMaskResult r = buildAgreementMask(W, H, depthA, depthB, heightA, heightB, noQuad, true);
    EXPECT_EQ(r.collected, 0u);
    EXPECT_EQ(cv::countNonZero(r.mask.reshape(1)), 0);
    EXPECT_TRUE(log.contains("overlap nowhere"));
    const AgreementMaskResult s = buildAgreementMask(W, H, {}, {}, {}, {}, noQuad, true);
    EXPECT_EQ(cv::countNonZero(s.mask.reshape(1)), 0);
}

TEST(RealTimePose, StoreRestoreRoundTripThroughTheSettings) {
    testsupport::clearSettings();
    LanguagesSetting settings;
    const PoseSettings store = poseSettingsOf(settings);
    const glm::mat4 base = glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(0.006f)), glm::vec3(0, -16, 0));
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(23.0f), glm::vec3(0.2f, 1.0f, 0.1f));
    const glm::mat4 model = turn * base;
    storeRealTimePose(store, model, base, glm::vec3(0.1f, -0.2f, 6.5f));
    // Column-major keys: "RTMat30" is column 3 (translation), row 0.
    EXPECT_NEAR(settings.getSettingAppDouble("RTMat30"), turn[3][0], 1e-6);
    EXPECT_NEAR(settings.getSettingAppDouble("RTMat01"), turn[0][1], 1e-6);
    const std::optional<RealTimePose> pose = readRealTimePose(poseSettingsOf(settings));
    ASSERT_TRUE(pose.has_value());
    const glm::mat4 restored = pose->relative * base;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(restored[c][r], model[c][r], 1e-5f);
    EXPECT_NEAR(pose->eye.z, 6.5f, 1e-6f);
    // Another scan's front view gets the same turn.
    const glm::mat4 otherBase = glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
    const glm::mat4 other = pose->relative * otherBase;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(other[c][r], (turn * otherBase)[c][r], 1e-6f);
    testsupport::clearSettings();
}

TEST(RealTimePose, EmptyWhenFirstColumnAndEyeAreZero) {
    QMap<QString, double> values;
    const PoseSettings store{[&values](const QString& k) { return values.value(k, 0.0); },
                             [&values](const QString& k, double v) { values[k] = v; }};
    testsupport::LogCapture log;
    EXPECT_FALSE(readRealTimePose(store).has_value()) << "never stored";
    EXPECT_TRUE(log.contains("RTMat is all zeros!"));
    values["RTMat11"] = 1.0;
    values["RTMat33"] = 1.0;
    EXPECT_FALSE(readRealTimePose(store).has_value()) << "only the first column and the eye count";
    values["POS2"] = 7.0;
    EXPECT_TRUE(readRealTimePose(store).has_value());
}
