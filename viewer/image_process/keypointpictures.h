#pragma once
// Marker positions of the key-point pictures: where each of the 70 face landmarks and the
// eight detail points is drawn on the schematic feature pictures of a male or a female
// client. Pixels, origin at the picture's top-left corner; every position lies within the
// 240 x 240 px pictures.
#include <QPoint>
#include <QString>

#include <array>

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

}  // namespace keypointpictures
