// Text on pictures: layout of lines, clipping at the picture's edges, coverage blending.
// The truths are the drawing's own invariances (a block drawn partly outside equals the
// same block drawn inside and shifted; two lines equal two one-line drawings a line
// height apart) and a CPU blend of the coverage measured on black.
#include <QFontMetrics>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <string>

#include "core/image/puttext.h"
#include "support/testsupport.h"

namespace {

// Draws short texts into small pictures and checks the pixels that result, mostly by comparing two
// drawings with each other rather than with stored pictures. drawOn makes a drawing and same
// compares two of them bit for bit. measurePutText supplies the line height and box that tell the
// tests where the ink may lie. White text on black doubles as a reading of the glyph coverage,
// which the blending test then uses to work out its expected colours.
const char* const kFont = "PingFang SC Medium";

// The canvas is passed by value, but a cv::Mat copy shares its pixels, so the text lands in the
// caller's buffer too. Callers that need the blank picture again pass a clone.
cv::Mat drawOn(cv::Mat canvas, const std::string& text, cv::Point at, cv::Scalar colour, int size = 30) {
    EXPECT_TRUE(putTextZH(canvas, text.c_str(), at, colour, size, kFont, false, false));
    return canvas;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are tested first because OpenCV throws when it compares pictures of different
    // shapes. reshape(1) spreads the channels into columns, since countNonZero takes one channel
    // only.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

}  // namespace

TEST(PutText, MissingFamilyFallsBackToNotoSansCjk) {
    // Both answers depend on the machine's fonts: the two families asked for must be absent and
    // Noto Sans CJK SC installed.
    EXPECT_EQ(putTextFontFamily("PingFang SC Medium"), "Noto Sans CJK SC");
    EXPECT_EQ(putTextFontFamily("Microsoft YaHei"), "Noto Sans CJK SC");
}

TEST(PutText, EmptyLinesAreSkippedAndLinesAreOneLineHeightApart) {
    // Three pieces between the line feeds, but the empty middle one neither counts nor takes up
    // height, so the block has 2 lines.
    const PutTextBlock block = measurePutText("a\n\nb", 30, kFont, false, false);
    ASSERT_EQ(block.lines, 2);
    ASSERT_GT(block.lineHeight, 0);
    const cv::Mat black = cv::Mat::zeros(120, 80, CV_8UC1);
    const cv::Mat both = drawOn(black.clone(), "a\n\nb", {5, 4}, cv::Scalar(255));
    cv::Mat separate = drawOn(black.clone(), "a", {5, 4}, cv::Scalar(255));
    // "b" goes onto the picture that already holds "a", one line height down. Had the empty line
    // taken up room, the block's "b" would sit lower than this one.
    separate = drawOn(separate, "b", {5, 4 + block.lineHeight}, cv::Scalar(255));
    // Guards the comparison below, which two black pictures would also pass.
    EXPECT_GT(cv::countNonZero(both), 20);
    EXPECT_TRUE(same(both, separate));
}

TEST(PutText, NothingIsDrawnOutsideThePicture) {
    struct Case {
        const char* what;
        cv::Point at;
    };
    // The picture is 64 wide and 48 high, so x = 64 and y = 48 are the first column and row
    // outside it. The other cases lie far beyond an edge.
    const Case cases[] = {{"org.x = cols", {64, 5}}, {"org.y = rows", {5, 48}}, {"org.x > cols", {500, 5}},
                          {"block left of the picture", {-1000, 5}}, {"block above the picture", {5, -1000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat grey(48, 64, CV_8UC3, cv::Scalar(7, 8, 9));
        const cv::Mat before = grey.clone();
        // Text that falls wholly outside still counts as success; false is kept for refused input.
        EXPECT_TRUE(putTextZH(grey, "客户", c.at, cv::Scalar(255, 255, 255), 30, kFont, false, false));
        EXPECT_TRUE(same(grey.reshape(1), before.reshape(1)));
    }
}

TEST(PutText, BlockPartlyOutsideDrawsItsVisiblePart) {
    // Inside: the block at (60, 40) of a large canvas; outside: at (-15, -9) of a small one.
    // The small picture must equal the large one's window at (75, 49).
    const cv::Mat inside = drawOn(cv::Mat::zeros(200, 300, CV_8UC3), "客户\n名字", {60, 40}, cv::Scalar(40, 200, 255));
    struct Case {
        const char* what;
        cv::Point at;
        cv::Size size;
    };
    const Case cases[] = {{"left and above", {-15, -9}, {50, 40}},
                          {"right and below", {30, 20}, {45, 35}},
                          {"left only", {-20, 3}, {120, 90}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat part = drawOn(cv::Mat::zeros(c.size, CV_8UC3), "客户\n名字", c.at, cv::Scalar(40, 200, 255));
        // Shifts the small picture into the large one's coordinates. For "left only", the block at
        // (-20, 3) gives a window at (80, 37) of 120 x 90, which ends at (200, 127) and so stays
        // within the 300 x 200 canvas.
        const cv::Rect window(60 - c.at.x, 40 - c.at.y, c.size.width, c.size.height);
        EXPECT_GT(cv::countNonZero(part.reshape(1)), 10);
        EXPECT_TRUE(same(part, inside(window)));
    }
}

TEST(PutText, OneChannelPictureUsesTheFirstCoverageByte) {
    const cv::Mat colour = drawOn(cv::Mat::zeros(60, 120, CV_8UC3), "客户 Ab", {3, 3}, cv::Scalar(255, 255, 255));
    const cv::Mat grey = drawOn(cv::Mat::zeros(60, 120, CV_8UC1), "客户 Ab", {3, 3}, cv::Scalar(255));
    cv::Mat first;
    // With white on black each channel holds its own coverage, so channel 0 alone must equal the
    // one-channel drawing.
    cv::extractChannel(colour, first, 0);
    EXPECT_GT(cv::countNonZero(grey), 50);
    EXPECT_TRUE(same(grey, first));
}

TEST(PutText, ChineseTextCoversItsBoxWithPartialEdges) {
    const PutTextBlock block = measurePutText("客户", 40, kFont, false, false);
    ASSERT_EQ(block.lines, 1);
    const cv::Point at(10, 12);
    // The size 40 must match the one given to measurePutText, or the box would belong to other
    // text.
    const cv::Mat coverage = drawOn(cv::Mat::zeros(100, 140, CV_8UC1), "客户", at, cv::Scalar(255), 40);
    const cv::Rect box(at.x, at.y, block.width, block.lineHeight);
    cv::Mat outside = coverage.clone();
    // outside(box) is a view into the clone, so this blacks out the measured box and leaves only
    // ink that spilled over. The box must fit in the picture, or OpenCV throws.
    outside(box).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0) << "coverage outside the measured box";
    int full = 0, partial = 0;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            const int v = coverage.at<uchar>(y, x);
            full += v == 255;
            partial += v > 0 && v < 255;
        }
    EXPECT_GT(full, 40) << "glyph strokes";
    EXPECT_GT(partial, 20) << "anti-aliased edges";
}

TEST(PutText, BlendMixesPictureAndColourByCoverage) {
    const cv::Point at(4, 4);
    const cv::Mat coverage = drawOn(cv::Mat::zeros(50, 90, CV_8UC1), "客户", at, cv::Scalar(255));
    const cv::Mat blended = drawOn(cv::Mat(50, 90, CV_8UC3, cv::Scalar(100, 20, 250)), "客户", at, cv::Scalar(200, 240, 0));
    const double colour[3] = {200, 240, 0}, background[3] = {100, 20, 250};
    int mismatches = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 90; ++x) {
            const double a = coverage.at<uchar>(y, x) / 255.0;
            for (int n = 0; n < 3; ++n) {
                // The cast truncates. Coverage 128 gives a = 0.502, so the first channel is 0.498
                // * 100 + 0.502 * 200 = 150.2, expected as 150, and the third is 0.498 * 250 =
                // 124.5, expected as 124.
                const int expected = static_cast<int>((1.0 - a) * background[n] + a * colour[n]);
                // The coverage read back through a white blend may be one below the glyph's
                // byte (truncation), hence the tolerance of one.
                mismatches += std::abs(blended.at<cv::Vec3b>(y, x)[n] - expected) > 1;
            }
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(PutText, RefusedInputsReturnFalseAndLeaveThePicture) {
    testsupport::LogCapture log;
    cv::Mat empty;
    EXPECT_FALSE(putTextZH(empty, "a", {0, 0}, cv::Scalar(255), 20, kFont, false, false));
    // Four different channel values, so that a stray write or a swap of channels would show in the
    // comparison.
    cv::Mat four(20, 20, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    const cv::Mat before = four.clone();
    EXPECT_FALSE(putTextZH(four, "a", {0, 0}, cv::Scalar(255, 255, 255, 255), 20, kFont, false, false));
    EXPECT_TRUE(same(four.reshape(1), before.reshape(1)));
    cv::Mat grey = cv::Mat::zeros(20, 20, CV_8UC1);
    EXPECT_FALSE(putTextZH(grey, nullptr, {0, 0}, cv::Scalar(255), 20, kFont, false, false));
    // One log covers the three refused calls, so this proves that at least one of them was
    // reported, not each.
    EXPECT_TRUE(log.contains("putTextZH"));
}

TEST(PutText, TextsWithoutLinesOrVeryLongAreHandled) {
    cv::Mat grey = cv::Mat::zeros(40, 40, CV_8UC1);
    EXPECT_TRUE(putTextZH(grey, "\n\n\n", {0, 0}, cv::Scalar(255), 20, kFont, false, false));
    EXPECT_TRUE(putTextZH(grey, "", {0, 0}, cv::Scalar(255), 20, kFont, false, false));
    EXPECT_EQ(cv::countNonZero(grey), 0);
    // The line is far wider than the 40 pixel picture; only its beginning can show, and the call
    // must still succeed.
    const std::string longText(10000, 'W');
    EXPECT_TRUE(putTextZH(grey, longText.c_str(), {0, 0}, cv::Scalar(255), 20, kFont, false, false));
    EXPECT_GT(cv::countNonZero(grey), 100);
}
