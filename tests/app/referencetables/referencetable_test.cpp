// The reference-value tables: sizes, bands and transparency at predicted pixels, white text
// in the cells, the same text drawn alike where a value equals the mean, no captions for
// another language, and the display's table in the UI language with its colours.
#include <QImage>

#include <gtest/gtest.h>

#include "core/system/execontrol.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/landmarks/keypointsimageprovider.h"
#include "core/skin/referencetable.h"
#include "app/main/programwiring.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "support/renderscenetest.h"
#include "support/testsupport.h"

using referencetable::Kind;

namespace {

// The threshold of 240 leaves out blended glyph edges and both test colours, whose largest channel
// is 200, so a filled band never counts as text.
bool white(QRgb p) { return qAlpha(p) == 255 && qRed(p) >= 240 && qGreen(p) >= 240 && qBlue(p) >= 240; }

// White pixels in the rectangle.
int whiteIn(const QImage& image, const QRect& r) {
    int n = 0;
    // QRect's right() and bottom() are the last pixels inside it, hence <=: the cell at (45, 60)
    // covers x 0 to 89 and y 40 to 79.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (white(image.pixel(x, y))) ++n;
    return n;
}

// The cell centred on (x, y): 90 x 40.
QRect cell(int x, int y) { return QRect(x - 45, y - 20, 90, 40); }

// Two opaque colours that differ in every channel, so one pixel tells a title band from an item
// band.
const QColor kTitle(10, 120, 200), kItem(30, 160, 90);

}  // namespace

TEST(ReferenceTable, SizesBandsAndTransparentRows) {
    struct Case {
        Kind kind;
        std::vector<double> values;
        int height;
    };
    // Each height is 120 + 40 per row: title, headers and one closing strip take 40 each, so 3, 5
    // and 7 rows give 240, 320 and 400.
    const Case cases[] = {
        {Kind::ThreeCourts, {60, 62, 64}, 240},
        {Kind::FiveEyes, {30, 31, 32, 33, 34}, 320},
        {Kind::Angles, {125, 88, 90, 60, 50, 51, 61}, 400},
    };
    for (const Case& c : cases) {
        const QImage t = referencetable::draw(c.kind, c.values, "en-US", {kTitle, kItem});
        ASSERT_EQ(t.size(), QSize(270, c.height)) << int(c.kind);
        EXPECT_EQ(t.format(), QImage::Format_ARGB32);
        // x = 268 lies at the right edge of the 270 wide table, away from the centred text, so the
        // samples here read the bare band.
        EXPECT_EQ(t.pixel(268, 60), kTitle.rgba());
        EXPECT_EQ(qAlpha(t.pixel(268, 20)), 0);
        // An unpainted pixel keeps its colour under zero alpha, which the alpha check alone would
        // not notice.
        EXPECT_EQ(t.pixel(268, 20), qRgba(74, 76, 90, 0));
        // Bands alternate from y = 80: 80 / 40 = 2 is even and filled, 120 / 40 = 3 is odd and
        // clear. The closing strip below the last row is included.
        for (int y = 80; y < c.height; y += 40) {
            const bool shaded = (y / 40) % 2 == 0;
            if (shaded) EXPECT_EQ(t.pixel(268, y + 20), kItem.rgba()) << y;
            else EXPECT_EQ(qAlpha(t.pixel(268, y + 20)), 0) << y;
        }
        // The title, the three headers, every row's label, value and reference are white text.
        EXPECT_GT(whiteIn(t, QRect(5, 0, 120, 40)), 10);
        for (int x : {45, 135, 225}) EXPECT_GT(whiteIn(t, cell(x, 60)), 5) << x;
        // Row i is centred at 100 + 40 * i, so row 2 is at y = 180; the columns are label, value
        // and reference.
        for (int i = 0; i < referencetable::rowCount(c.kind); ++i)
            for (int x : {45, 135, 225}) EXPECT_GT(whiteIn(t, cell(x, 100 + 40 * i)), 5) << int(c.kind) << " row " << i;
    }
}

TEST(ReferenceTable, TheReferenceOfCourtsAndEyesIsTheMeanOnEveryRow) {
    // Courts 60, 62, 64 (mean 62.00): the middle row's value is drawn exactly as every
    // reference; eyes 30..34 (mean 32.00): the same for the third row.
    struct Case {
        Kind kind;
        std::vector<double> values;
        int meanRow;
    };
    for (const Case& c : {Case{Kind::ThreeCourts, {60, 62, 64}, 1}, Case{Kind::FiveEyes, {30, 31, 32, 33, 34}, 2}}) {
        const QImage t = referencetable::draw(c.kind, c.values, "en-US", {kTitle, kItem});
        const QImage meanValue = t.copy(cell(135, 100 + 40 * c.meanRow));
        for (int i = 0; i < referencetable::rowCount(c.kind); ++i) {
            const QImage reference = t.copy(cell(225, 100 + 40 * i));
            const QImage value = t.copy(cell(135, 100 + 40 * i));
            // The copied cells include their background, so a reference can only equal the mean's
            // cell on a row with the same shading: rows 0, 2 and 4 for the eyes, row 1 for the
            // courts.
            if (i % 2 == c.meanRow % 2) EXPECT_EQ(reference, meanValue) << int(c.kind) << " row " << i;
            if (i != c.meanRow) EXPECT_NE(value, meanValue) << int(c.kind) << " row " << i;
        }
    }
}

TEST(ReferenceTable, UnsetColoursAreOpaqueBlackAndTextStaysWhite) {
    // Default-constructed QColors are invalid, yet their rgba() is opaque black, which is what the
    // bands are expected to show.
    const QImage t = referencetable::draw(Kind::ThreeCourts, {60, 62, 64}, "zh-CN", {});
    EXPECT_EQ(t.pixel(268, 60), qRgba(0, 0, 0, 255));
    EXPECT_EQ(t.pixel(268, 100), qRgba(0, 0, 0, 255));
    EXPECT_GT(whiteIn(t, cell(135, 100)), 5);
}

TEST(ReferenceTable, AnotherLanguageShowsBandsAndNumbersWithoutCaptions) {
    for (Kind kind : {Kind::ThreeCourts, Kind::FiveEyes, Kind::Angles}) {
        // One list of seven values serves all three kinds, as the checks look for the presence of
        // text and not for particular figures.
        const QImage t = referencetable::draw(kind, {60, 62, 64, 61, 63, 60, 62}, "fr-FR", {kTitle, kItem});
        EXPECT_EQ(whiteIn(t, QRect(0, 0, 90, t.height())), 0) << int(kind);  // labels and first header
        EXPECT_EQ(whiteIn(t, QRect(0, 0, 270, 80)), 0) << int(kind);          // title and headers
        EXPECT_EQ(t.pixel(268, 60), kTitle.rgba());
        for (int i = 0; i < referencetable::rowCount(kind); ++i)
            for (int x : {135, 225}) EXPECT_GT(whiteIn(t, cell(x, 100 + 40 * i)), 5) << int(kind) << " row " << i;
    }
}

TEST(ReferenceTable, AnglesAlwaysShowSevenRowsWithTheirFixedReferences) {
    const QImage a = referencetable::draw(Kind::Angles, {1, 2, 3, 4, 5, 6, 7}, "en-US", {kTitle, kItem});
    const QImage b = referencetable::draw(Kind::Angles, {100, 200, 300, 400, 500, 600, 700}, "en-US", {kTitle, kItem});
    // Both copies come from the same row and so have the same shading; a difference can only come
    // from the text.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(a.copy(cell(225, 100 + 40 * i)), b.copy(cell(225, 100 + 40 * i))) << i;
        EXPECT_NE(a.copy(cell(135, 100 + 40 * i)), b.copy(cell(135, 100 + 40 * i))) << i;
    }
}

namespace {

class DisplayReferenceTable : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installProgramServices();
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        // The test body dereferences the mark render, so the fixture waits until it exists.
        ASSERT_TRUE(testsupport::pumpEventsUntil([] { return getMarkRender() != nullptr; }, 60000));
        // Without a context object the lambda runs directly in the emitting call, so the count is
        // current as soon as that call returns.
        connection_ = QObject::connect(getFaceKeyPointsDisplay(), &CFaceKeyPointsDisplay::callQmlRefeshImg,
                                       [this] { ++refreshes_; });
    }
    void TearDown() override {
        // The lambda holds this fixture's address and the display outlives the fixture, so the
        // connection must end here.
        QObject::disconnect(connection_);
        testsupport::clearSettings();
    }
    int refreshes_ = 0;
    QMetaObject::Connection connection_;
};

}  // namespace

TEST_F(DisplayReferenceTable, DrawsTheOverlaysValuesInTheUILanguageAndRepublishesForOtherIndices) {
    CFaceKeyPointsDisplay* display = getFaceKeyPointsDisplay();
    ExeControl::writeDeviceSettingValue("Language Mode", "en-US");
    {
        markRender* marks = getMarkRender();
        // Frames are already running, so the values are written under the render's own mutex; the
        // block releases it before the display is called.
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        marks->courtValues = {60, 62, 64};
        marks->fiveEyeValues = {30, 31, 32, 33, 34};
        marks->angleValues = {125, 88, 90, 60, 50, 51, 61};
    }
    display->setRightSideDataAnalysisTitleColor(kTitle);
    // The item colour goes in as text, "#1ea05a" for (30, 160, 90), while the title colour goes in
    // as a QColor.
    display->setRightSideDataAnalysisItemColor(kItem.name());
    struct Case {
        int idx, height;
        Kind kind;
        std::vector<double> values;
    };
    const Case cases[] = {{0, 240, Kind::ThreeCourts, {60, 62, 64}},
                          {1, 320, Kind::FiveEyes, {30, 31, 32, 33, 34}},
                          {6, 400, Kind::Angles, {125, 88, 90, 60, 50, 51, 61}}};
    for (const Case& c : cases) {
        // Reset for each case, so 1 means exactly one signal, sent before setReferenceImage
        // returns, as no events are pumped in between.
        refreshes_ = 0;
        display->setReferenceImage(c.idx);
        EXPECT_EQ(refreshes_, 1);
        const QImage shown = display->currentImage();
        EXPECT_EQ(shown.size(), QSize(270, c.height));
        // The expected image comes from the same draw function, so this checks which values,
        // language and colours the display hands over; the pixels themselves are checked in the
        // tests above.
        EXPECT_EQ(shown, referencetable::draw(c.kind, c.values, "en-US", {kTitle, kItem})) << c.idx;
        QSize size;
        // The provider takes the index as its id and must serve the image the display currently
        // holds.
        EXPECT_EQ(display->imageProvider()->requestImage(QString::number(c.idx), &size, QSize()), shown);
    }
    const QImage before = display->currentImage();
    refreshes_ = 0;
    // Index 2 has no table here: the signal still goes out once, and the angles table from the
    // last case stays.
    display->setReferenceImage(2);
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(display->currentImage(), before);
}
