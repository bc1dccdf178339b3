#pragma once
// Marker positions of the key-point pictures: where each of the 70 face landmarks and the
// eight detail points is drawn on the schematic feature pictures of a male or a female
// client. Pixels, origin at the picture's top-left corner; every position lies within the
// 240 x 240 px pictures.
#include <QPoint>
#include <QString>

#include <array>
#include <vector>

namespace keypointpictures {

constexpr int kLandmarkCount = 70;
constexpr int kDetailCount = 8;

// Landmark k's marker on the picture that shows it (face: 0-16 and 68; right eye: 17-21,
// 36-41; left eye: 22-26, 42-47; nose: 27-35, 69; mouth: 48-67).
const std::array<QPoint, kLandmarkCount>& landmarkPositions(bool male);
// The eight detail points on the face picture.
const std::array<QPoint, kDetailCount>& detailPositions(bool male);
// The client counts as male only for the gender text "男".
bool isMaleGender(const QString& gender);

// The five feature pictures (index 0 face, 1 right eye, 2 left eye, 3 nose, 4 mouth): the
// file in the gender folder and the landmarks drawn on it, in drawing order.
struct FeaturePicture {
    const char* file;                // e.g. "/nonekeypoint_face.png"
    std::vector<int> landmarks;      // landmark numbers 0..69
};
constexpr int kFeaturePictureCount = 5;
// Null for an index outside 0..4.
const FeaturePicture* featurePicture(int index);
// ":/images/wuguan/male" or ".../female" followed by the picture's file; empty outside 0..4.
QString featurePicturePath(int index, bool male);

// The plane-mode picture (no gender folder) and its eight points by state number 0..7.
constexpr int kPlaneModeCount = 8;
QString planeModePicturePath();
const std::array<QPoint, kPlaneModeCount>& planeModePositions();

// The chest pictures and the positions of chest marks 0..4.
constexpr int kChestMarkCount = 5;
QString chestPicturePath(int number);  // 1 or 2
const std::array<QPoint, kChestMarkCount>& chestMarkPositions();

}  // namespace keypointpictures
