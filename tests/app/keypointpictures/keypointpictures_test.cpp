// The key-point pictures: the generated artwork with markers at every table position for
// both genders, the pictures the display publishes (feature pictures with the selected
// landmark, chest marks, the plane-mode points, logos, the texture crop), the provider that
// answers every id with the current picture, and one refresh signal per published picture.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/system/softwaretypecls.h"
#include "core/records/jsonhubs.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "core/image/keypointmarkers.h"
#include "core/image/keypointpictures.h"
#include "app/landmarks/keypointsimageprovider.h"
#include "app/main/programwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "support/renderscenetest.h"
#include "support/testsupport.h"

namespace {

const QColor kBlue(0, 124, 195), kPink(239, 155, 160);

// fromRgba() keeps the pixel's alpha, so comparing the result with kBlue or kPink demands an
// opaque pixel as well as the exact colour. A marker edge blended into the picture would not
// match.
QColor at(const QImage& image, const QPoint& p) { return QColor::fromRgba(image.pixel(p)); }

// The probes bound the circle by squared distance from its centre: (3, 0) gives 9 and (2, 2) gives
// 8, both painted, while (4, 0) gives 16 and (3, 3) gives 18, both left white. The second member
// of a marker chooses pink, and a null picture comes back null instead of being drawn on.
TEST(KeyPointMarkers, AreFilledCirclesOfRadiusThreeInTheirExactColours) {
    QImage white(20, 20, QImage::Format_ARGB32);
    white.fill(Qt::white);
    const QImage drawn = drawKeyPointMarkers(white, {{QPoint(10, 10), false}});
    EXPECT_EQ(drawn.format(), QImage::Format_ARGB32);
    for (const QPoint d : {QPoint(0, 0), QPoint(3, 0), QPoint(-3, 0), QPoint(0, 3), QPoint(0, -3), QPoint(2, 2)})
        EXPECT_EQ(at(drawn, QPoint(10, 10) + d), kBlue) << d.x() << "," << d.y();
    for (const QPoint d : {QPoint(4, 0), QPoint(-4, 0), QPoint(0, 4), QPoint(0, -4), QPoint(3, 3)})
        EXPECT_EQ(at(drawn, QPoint(10, 10) + d), QColor(Qt::white)) << d.x() << "," << d.y();
    EXPECT_EQ(at(drawKeyPointMarkers(white, {{QPoint(5, 5), true}}), QPoint(5, 5)), kPink);
    EXPECT_TRUE(drawKeyPointMarkers(QImage(), {{QPoint(1, 1), false}}).isNull());
}

TEST(KeyPointPictures, EveryPictureOfBothGendersTakesItsMarkersAtTheTablePositions) {
    for (bool male : {true, false}) {
        const auto& positions = keypointpictures::landmarkPositions(male);
        for (int i = 0; i < keypointpictures::kFeaturePictureCount; ++i) {
            // A path that cannot be read gives a null QImage and no error, hence the ASSERT before
            // the picture is drawn on.
            const QImage picture(keypointpictures::featurePicturePath(i, male));
            ASSERT_FALSE(picture.isNull()) << keypointpictures::featurePicturePath(i, male).toStdString();
            EXPECT_EQ(picture.size(), QSize(240, 240));
            const auto& landmarks = keypointpictures::featurePicture(i)->landmarks;
            std::vector<KeyPointMarker> markers;
            // Only the first landmark of each picture is flagged as selected, so one drawing
            // checks both colours. Markers are painted in list order, so a later one can lie over
            // an earlier one.
            for (size_t j = 0; j < landmarks.size(); ++j)
                markers.push_back({positions[static_cast<size_t>(landmarks[j])], j == 0});
            const QImage drawn = drawKeyPointMarkers(picture, markers);
            // The first marker is pink unless a later one covers its centre.
            for (size_t j = 1; j < landmarks.size(); ++j)
                EXPECT_EQ(at(drawn, markers[j].at), kBlue) << (male ? "male " : "female ") << i << " landmark " << landmarks[j];
            EXPECT_EQ(at(drawn, markers[0].at), kPink) << i;
        }
    }
    for (const char* path : {":/images/wuguan/nonekeypoint_face.png", ":/images/chest/chest-1.jpg",
                             ":/images/chest/chest-2.jpg", ":/images/agencyLogo.png"})
        EXPECT_FALSE(QImage(path).isNull()) << path;
    // An index without a picture answers a null pointer. The loop above dereferences every result
    // unchecked and so relies on kFeaturePictureCount staying within the valid indexes.
    EXPECT_EQ(keypointpictures::featurePicture(5), nullptr);
    EXPECT_EQ(keypointpictures::featurePicture(-1), nullptr);
}

TEST(KeyPointsImageProvider, AnswersTheCurrentPictureForAnyIdAndATransparentPixelBeforeOne) {
    KeyPointsImageProvider provider;
    QSize size;
    // The provider reports the picture's dimensions through the size pointer; the empty QSize()
    // asks for no particular size.
    const QImage none = provider.requestImage("0.123", &size, QSize());
    EXPECT_EQ(none.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(none.pixel(0, 0)), 0);
    QImage red(30, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    provider.setImage(red);
    for (const char* id : {"", "0.5", "anything", "wuguan/7"}) {
        const QImage got = provider.requestImage(id, &size, QSize());
        EXPECT_EQ(got, red) << id;
        EXPECT_EQ(size, QSize(30, 20));
    }
}

// Each test gets a fresh fixture, but the display, the mark renderer and the hub are reached
// through global accessors and outlive it. Tests therefore compare refreshes_ with a value taken
// just before the call, and set the landmark states they depend on.
class KeyPointDisplay : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installProgramServices();
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        // setStates() uses getMarkRender() without a null check, so no test may start before the
        // renderer exists. A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(testsupport::pumpEventsUntil([] { return getMarkRender() != nullptr; }, 60000));
        ASSERT_TRUE(dir_.isValid());
        ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), dir_.path());
        model_ = std::make_unique<MeshOperationCls>();
        // Five entries give the model its five chest marks, numbered 0 to 4; the ChestMarks test
        // relies on this length for its out-of-range cases.
        model_->cFmi.assign(5, 0);
        // The hub receives a plain pointer while model_ keeps ownership, so the current model has
        // to be cleared in TearDown, before the fixture is destroyed.
        jsonHubs::getInstance()->JSM.store(model_.get());
        // No scan.kiq is written; only its path matters. The texture test saves scan.jpg beside
        // it, under the same base name.
        jsonHubs::getInstance()->pointRecordAtModelFile(dir_.path() + "/scan.kiq");
        refreshes_ = 0;
        connection_ = QObject::connect(display(), &CFaceKeyPointsDisplay::callQmlRefeshImg, [this] { ++refreshes_; });
    }
    void TearDown() override {
        // The lambda captures this fixture, and the display goes on living after it. Left
        // connected, a later refresh would write to a destroyed counter.
        QObject::disconnect(connection_);
        clearCurrentModel();
    }
    static CFaceKeyPointsDisplay* display() { return getFaceKeyPointsDisplay(); }
    // Fetches the picture through the image provider, as a QML view would, rather than from the
    // display directly. The id changes with each call, but the provider's answer does not depend
    // on it.
    static QImage shown() {
        QSize size;
        static int id = 0;
        return display()->imageProvider()->requestImage(QString::number(++id), &size, QSize());
    }
    // One state per mark, indexed by its number: 3 draws the mark pink, while the 1 and 2 used in
    // these tests draw it blue.
    static void setStates(std::vector<int32_t> states) {
        getMarkRender()->setMarkColors(std::move(states));
    }

    QTemporaryDir dir_;
    std::unique_ptr<MeshOperationCls> model_;
    int refreshes_ = 0;
    QMetaObject::Connection connection_;
};

}  // namespace

TEST_F(KeyPointDisplay, FeaturePicturesWithoutAClientAreTheFemaleOnesWithBlueMarkers) {
    const auto& female = keypointpictures::landmarkPositions(false);
    for (int i = 0; i < keypointpictures::kFeaturePictureCount; ++i) {
        const int before = refreshes_;
        display()->setWuguanImg(i);
        EXPECT_EQ(refreshes_, before + 1);
        const QImage picture = shown();
        EXPECT_EQ(picture, display()->currentImage());
        for (int k : keypointpictures::featurePicture(i)->landmarks)
            EXPECT_EQ(at(picture, female[static_cast<size_t>(k)]), kBlue) << i << " landmark " << k;
    }
    const QImage last = display()->currentImage();
    const int before = refreshes_;
    // Indexes without a picture leave everything alone: no signal is sent and the last valid
    // picture stays current.
    display()->setWuguanImg(5);
    display()->faceMarkSelect(-1);
    EXPECT_EQ(refreshes_, before);
    EXPECT_EQ(display()->currentImage(), last);

    display()->setWuguanImgLD();
    for (const QPoint& p : keypointpictures::detailPositions(false)) EXPECT_EQ(at(shown(), p), kBlue);
}

TEST_F(KeyPointDisplay, TheSelectedLandmarkIsPinkAndAShortStateListDrawsBlue) {
    std::vector<int32_t> states(70, 2);
    states[38] = 3;
    setStates(states);
    display()->faceMarkSelect(1);
    const auto& female = keypointpictures::landmarkPositions(false);
    for (int k : {17, 18, 19, 20, 21, 36, 37, 39, 40, 41}) EXPECT_EQ(at(shown(), female[size_t(k)]), kBlue) << k;
    EXPECT_EQ(at(shown(), female[38]), kPink);

    // The list now covers landmarks 0 to 31 only. Landmark 17 reads its 3 and turns pink, while 38
    // lies past the end and falls back to blue although every entry says selected.
    setStates(std::vector<int32_t>(32, 3));  // the soft-tissue points' states
    testsupport::LogCapture log;
    display()->faceMarkSelect(1);
    EXPECT_EQ(at(shown(), female[38]), kBlue);
    EXPECT_EQ(at(shown(), female[17]), kPink) << "landmark 17 is within the short list";
    EXPECT_TRUE(log.contains("faceMarkSelect: the landmark state list holds 32 entries"));
}

// Selecting mark k draws the marks up to k and none after it: with 3, marks 0 to 2 are blue, 3 is
// pink and 4 is absent.
TEST_F(KeyPointDisplay, ChestMarks) {
    const auto& marks = keypointpictures::chestMarkPositions();
    display()->chestMarkSelect(0);
    EXPECT_EQ(at(shown(), marks[0]), kPink);
    for (int k = 1; k < 5; ++k) EXPECT_NE(at(shown(), marks[size_t(k)]), kBlue) << k;
    display()->chestMarkSelect(3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(at(shown(), marks[size_t(k)]), kBlue) << k;
    EXPECT_EQ(at(shown(), marks[3]), kPink);
    EXPECT_NE(at(shown(), marks[4]), kBlue);

    const int before = refreshes_;
    // 4294967295 is -1 as an unsigned 32-bit number and means no selected mark: the plain picture
    // is published, with a refresh but no log check.
    display()->setChestImg(4294967295u);
    EXPECT_EQ(refreshes_, before + 1);
    const QImage plain(keypointpictures::chestPicturePath(2));
    // QImage equality also compares the pixel format, so the file's picture is converted to the
    // ARGB32 of the published one first.
    EXPECT_EQ(shown(), plain.convertToFormat(QImage::Format_ARGB32));
    display()->setChestImg(2);
    EXPECT_EQ(at(shown(), marks[2]), kPink);

    // Past the model's list of five: logged, no pink mark.
    testsupport::LogCapture log;
    // The two calls treat a number past the end differently: chestMarkSelect(7) still draws all
    // five marks in blue, whereas setChestImg(5) shows the picture without marks.
    display()->chestMarkSelect(7);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(at(shown(), marks[size_t(k)]), kBlue) << k;
    display()->setChestImg(5);
    EXPECT_EQ(shown(), plain.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(log.contains("chestMarkSelect: chest mark 7 is not one of the 5 chest marks"));
    EXPECT_TRUE(log.contains("setChestImg: chest mark 5 is not one of the 5 chest marks"));
}

TEST_F(KeyPointDisplay, PlaneModePointsAndTheSelectedOne) {
    std::vector<int32_t> states(8, 1);
    states[4] = 3;
    setStates(states);
    const int before = refreshes_;
    display()->selectKeyPointOnPlaneMode(5);  // no turn for another index
    // One call publishes two pictures, hence two signals; the colours below are those of the last
    // one.
    EXPECT_EQ(refreshes_, before + 2);
    const auto& points = keypointpictures::planeModePositions();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(at(shown(), points[size_t(k)]), k == 4 ? kPink : kBlue) << k;
}

TEST_F(KeyPointDisplay, TheTextureCropAndTheLogos) {
    QImage texture(64, 32, QImage::Format_RGB32);
    texture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(texture.save(dir_.path() + "/scan.jpg"));
    // Index 2 shows the whole texture, whereas index 0 needs an eye rectangle found from the
    // landmarks. Only the size is compared, since JPEG does not keep colours exactly.
    display()->setTxModelImage(2);
    EXPECT_EQ(shown().size(), QSize(64, 32));
    // No eye rectangles on a model without landmarks: no picture.
    testsupport::LogCapture log;
    const int before = refreshes_;
    display()->setTxModelImage(0);
    EXPECT_EQ(refreshes_, before);
    EXPECT_TRUE(log.contains("setTxModelImage: 0 eye rectangles in the texture, none for index 0"));

    // Logos: a data-folder file wins over the program's own.
    const QString dataDir = getDataStorageDirectory();
    QImage own(17, 9, QImage::Format_ARGB32);
    own.fill(QColor(1, 2, 3, 100));
    ASSERT_TRUE(own.save(dataDir + "/logowatermark.png"));
    ASSERT_TRUE(own.save(dataDir + "/AgencyLogo.png"));
    display()->setWaterMarkLogo();
    EXPECT_EQ(shown().size(), QSize(17, 9));
    EXPECT_EQ(qAlpha(shown().pixel(0, 0)), 100) << "the watermark keeps its alpha";
    display()->setAgencyLogo();
    EXPECT_EQ(shown().size(), QSize(17, 9));
    EXPECT_FALSE(shown().hasAlphaChannel()) << "the agency logo is read without alpha";
    // With the data-folder files gone, the same calls must fall back to the built-in logos, which
    // shows that the files are looked up again on each call.
    QFile::remove(dataDir + "/logowatermark.png");
    QFile::remove(dataDir + "/AgencyLogo.png");
    display()->setWaterMarkLogo();
    const QString own2 = getSoftWareType()->educationType() ? ":/images/waterMarkEduLogo.png" : ":/images/waterMarkLogo.png";
    EXPECT_EQ(shown(), QImage(own2));
    display()->setAgencyLogo();
    EXPECT_EQ(shown(), QImage(":/images/agencyLogo.png"));
}

// The setters only store their colour, "#ff8000" being read as ff = 255, 80 = 128, 00 = 0. In
// contrast, setImage() sends a refresh by itself, and setDisplayImage() makes the given picture
// the current one unchanged.
TEST_F(KeyPointDisplay, ColoursAndTheQrPrintPublishNothing) {
    display()->setWuguanImg(0);
    const int before = refreshes_;
    display()->setRightSideDataAnalysisTitleColor(QColor(1, 2, 3));
    display()->setRightSideDataAnalysisItemColor("#ff8000");
    display()->printQRColde();
    EXPECT_EQ(refreshes_, before);
    EXPECT_EQ(display()->titleColour(), QColor(1, 2, 3));
    EXPECT_EQ(display()->itemColour(), QColor(255, 128, 0));
    display()->setImage();
    EXPECT_EQ(refreshes_, before + 1);
    QImage given(5, 5, QImage::Format_ARGB32);
    given.fill(Qt::blue);
    display()->setDisplayImage(given);
    EXPECT_EQ(shown(), given);
}
