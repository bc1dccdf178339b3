#pragma once
// The E-line and the chin front point from a side-view image of a face: the face is the
// only thing drawn on black, turned so that it looks to the left (view code 0), and the
// first non-zero pixel of a row, counted from the left, lies on the front edge of the
// profile. No GL: the caller renders, reads back and unprojects.
//
// Frames: image row r is window row r (y of a glm projection with viewport (0, 0, W, H)),
// column c is window column c. Landmark positions are window positions (x column, y row)
// of the 70 landmarks (68-point scheme: 8 chin, 30 nose tip, 33 subnasale, 51 upper lip,
// 57 lower lip, 62 upper inner lip); rows and columns taken from them are truncated toward
// zero.
#include <array>
#include <optional>
#include <vector>

#include <QString>
#include <glm/glm.hpp>

namespace cv {
class Mat;
}

struct SideProfileELine {
    bool ok = false;
    QString failure;                      // why nothing can be written (ok == false)
    // T0 (nose), T1 (chin), profile points 2..5 (subnasal, upper lip, lower lip,
    // mentolabial) and their feet 6..9 on the E-line; window coordinates, points 2..9
    // rounded to whole pixels.
    std::array<glm::vec2, 10> points{};
    std::array<bool, 4> sides{};          // per profile point: side flag of its foot search
};

// The E-line of the side image. Fails (nothing to write) when a landmark row lies outside
// the image, a curve is empty, the nose and chin curves have no common tangent, a profile
// band is empty or the E-line is horizontal.
//   grey       8-bit one-channel image, H rows × W columns
//   landmarks  window positions of the landmark vertices (at least 70)
SideProfileELine sideProfileELine(const cv::Mat& grey, const std::vector<glm::vec2>& landmarks);

// The chin front point: the frontmost (least column) first pixel of the rows from a third of
// the way from the lower lip (57) to the chin (8) down to the chin row; with at most two
// rows found, the pixels of landmarks 8 and 57 join the candidates. (column, row); nothing
// when a needed row or pixel lies outside the image.
std::optional<glm::ivec2> sideProfileChinFront(const cv::Mat& grey, const std::vector<glm::vec2>& landmarks);

// P + 0.5 (P - Q) and Q - 0.5 (P - Q) for the first two points P, Q of the list.
void extendSegmentEnds(std::vector<glm::vec3>& points);
