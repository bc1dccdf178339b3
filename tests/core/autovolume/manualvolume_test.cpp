// Manual volume records: the kept view and mask of each added selection.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>

#include "core/volume/manualvolume.h"

namespace {

// A w × h mask with the rectangle [x0, x1) × [y0, y1) at `inside` in the third channel.
cv::Mat rectangleMask(int w, int h, int x0, int y0, int x1, int y1, uchar inside = 255) {
    cv::Mat m = cv::Mat::zeros(h, w, CV_8UC3);
    m(cv::Rect(x0, y0, x1 - x0, y1 - y0)).setTo(cv::Scalar(0, 0, inside));
    return m;
}

}  // namespace

TEST(ManualVolume, AddedMasksKeepTheirStateAndLimitTheMap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("freemask.bmp");
    ManualVolume volume;
    // Stroke 1: pixels x 2..5, y 1..3, with one pixel of value 254 (outside).
    cv::Mat first = rectangleMask(8, 6, 2, 1, 6, 4);
    first.at<cv::Vec3b>(2, 3)[2] = 254;
    ASSERT_TRUE(cv::imwrite(path.toStdString(), first));
    volume.setCurrentStatus(glm::mat4(1.0f), glm::vec3(0, 0, 7), path);
    volume.appendCurrentStatus();
    // Stroke 2 overwrites the file; the first record keeps its own mask.
    ASSERT_TRUE(cv::imwrite(path.toStdString(), rectangleMask(8, 6, 0, 0, 1, 1)));
    volume.appendCurrentStatus();
    ASSERT_EQ(volume.getRecordCount(), 2);
    EXPECT_EQ(cv::countNonZero(volume.getRecord(0).mask.reshape(1) == 255), 4 * 3 - 1);
    EXPECT_TRUE(volume.getRecord(0).maskPath.isEmpty());

    std::vector<float> map(8 * 6, 0.5f);
    volume.maskOutsideActiveRecord(map, 8, 6);  // nothing active yet
    EXPECT_EQ(std::count(map.begin(), map.end(), 0.5f), 48);

    ASSERT_TRUE(volume.activateRecord(0, glm::mat4(1.0f), glm::mat4(1.0f)).has_value());
    volume.maskOutsideActiveRecord(map, 8, 6);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool inside = c >= 2 && c < 6 && r >= 1 && r < 4 && !(r == 2 && c == 3);
            EXPECT_FLOAT_EQ(map[size_t(r * 8 + c)], inside ? 0.5f : ManualVolume::kNoValue) << r << "," << c;
        }
}

// Paint, activate a volume set (which writes its own mask into the shared file), then add:
// the record holds the stroke's mask.
TEST(ManualVolume, AddKeepsTheStrokesMaskWhenASetOverwroteTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("freemask.bmp");
    ManualVolume volume;
    ASSERT_TRUE(cv::imwrite(path.toStdString(), rectangleMask(8, 6, 1, 1, 3, 3)));
    volume.setCurrentStatus(glm::mat4(1.0f), glm::vec3(0, 0, 7), path);
    ASSERT_TRUE(cv::imwrite(path.toStdString(), rectangleMask(8, 6, 4, 2, 8, 6)));  // the set's mask
    volume.appendCurrentStatus();
    const cv::Mat kept = volume.getRecord(0).mask;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.at<cv::Vec3b>(1, 1)[2], 255) << "inside the stroke";
    EXPECT_EQ(kept.at<cv::Vec3b>(4, 5)[2], 0) << "inside the set only";
    EXPECT_EQ(cv::countNonZero(kept.reshape(1) == 255), 4);
}

TEST(ManualVolume, MaskAndMapOfDifferentSizesShareOnlyTheirCommonPart) {
    ManualVolume volume;
    QTemporaryDir dir;
    const QString path = dir.filePath("freemask.bmp");
    ASSERT_TRUE(cv::imwrite(path.toStdString(), rectangleMask(10, 10, 0, 0, 10, 10, 0)));
    volume.setCurrentStatus(glm::mat4(1.0f), glm::vec3(0.0f), path);
    volume.appendCurrentStatus();
    volume.activateRecord(0, glm::mat4(1.0f), glm::mat4(1.0f));
    // A smaller map (the viewport shrank): every value outside, nothing written past it.
    std::vector<float> small(4 * 3, 1.0f);
    volume.maskOutsideActiveRecord(small, 4, 3);
    for (float v : small) EXPECT_FLOAT_EQ(v, ManualVolume::kNoValue);
    // A wider map: only the mask's columns and rows change.
    std::vector<float> wide(12 * 11, 1.0f);
    volume.maskOutsideActiveRecord(wide, 12, 11);
    EXPECT_FLOAT_EQ(wide[9], ManualVolume::kNoValue);
    EXPECT_FLOAT_EQ(wide[10], 1.0f);
    EXPECT_FLOAT_EQ(wide[10 * 12], 1.0f);
    // An unreadable mask file gives an empty mask, which limits nothing.
    volume.setCurrentStatus(glm::mat4(1.0f), glm::vec3(0.0f), dir.filePath("missing.bmp"));
    volume.appendCurrentStatus();
    volume.activateRecord(1, glm::mat4(1.0f), glm::mat4(1.0f));
    std::vector<float> map(4, 1.0f);
    volume.maskOutsideActiveRecord(map, 2, 2);
    for (float v : map) EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(ManualVolume, ActivationRestoresTheRecordedRotationAndPlacesTheSecondModelByItsRegistration) {
    ManualVolume volume;
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 1, 0));
    const glm::mat4 currentBase = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    // The second model's registration onto the current one as it is at the activation.
    const glm::mat4 registration = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-4, 0, 0)), glm::radians(12.0f),
                                               glm::vec3(1, 0, 0));
    // The selection was made with the current model at turn · base.
    const glm::mat4 modelAtSelection = turn * currentBase;
    volume.setCurrentStatus(modelAtSelection * glm::inverse(currentBase), glm::vec3(0, 1, 9), QString());
    volume.appendCurrentStatus();
    EXPECT_FALSE(volume.activateRecord(1, currentBase, registration).has_value());
    EXPECT_EQ(volume.getActiveIndex(), -1);
    const auto view = volume.activateRecord(0, currentBase, registration);
    ASSERT_TRUE(view.has_value());
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(view->currentModel[c][r], modelAtSelection[c][r], 1e-5f);
            EXPECT_NEAR(view->secondModel[c][r], (modelAtSelection * registration)[c][r], 1e-5f);
        }
    EXPECT_EQ(view->eye, glm::vec3(0, 1, 9));
    EXPECT_EQ(volume.getActiveIndex(), 0);
}

TEST(ManualVolume, AnyRemovalEndsTheActivation) {
    struct Case {
        int remove;
        int countAfter;
        int activeAfter;
    };
    for (const Case& c : {Case{0, 2, -1}, Case{-1, 3, 2}, Case{3, 3, 2}, Case{2, 2, -1}}) {
        ManualVolume volume;
        for (int k = 0; k < 3; ++k) volume.appendCurrentStatus();
        volume.activateRecord(2, glm::mat4(1.0f), glm::mat4(1.0f));
        volume.removeRecord(c.remove);
        EXPECT_EQ(volume.getRecordCount(), c.countAfter) << c.remove;
        EXPECT_EQ(volume.getActiveIndex(), c.activeAfter) << c.remove;
    }
    ManualVolume volume;
    volume.appendCurrentStatus();
    volume.activateRecord(0, glm::mat4(1.0f), glm::mat4(1.0f));
    volume.clearRecords();
    EXPECT_EQ(volume.getRecordCount(), 0);
    EXPECT_EQ(volume.getActiveIndex(), -1);
}
