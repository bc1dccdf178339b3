/*
 * Holds fixed tables of marker positions and resource paths for the schematic pictures, chosen by
 * gender or by index. A caller takes a feature picture by index, walks its landmark numbers and
 * uses each one as an index into the landmark positions for the same gender. Returned table
 * references and pointers refer to static data, so they stay valid while the program runs and need
 * no freeing.
 */
#include "keypointpictures.h"

#include <QString>

namespace keypointpictures {

namespace {
// The place in the list is the landmark number, so the order must not change: landmark 17 is (67,
// 123). A dropped entry would still compile, shift the later ones and leave (0, 0) at the end.
const std::array<QPoint, kLandmarkCount> kMaleLandmarks = {{
    {51, 126}, {51, 148}, {55, 164}, {58, 181}, {61, 195}, {71, 207},
    {81, 218}, {94, 229}, {110, 234}, {131, 227}, {142, 220}, {153, 208},
    {159, 197}, {165, 182}, {167, 169}, {169, 146}, {170, 126}, {67, 123},
    {81, 101}, {98, 90}, {131, 94}, {176, 111}, {59, 121}, {83, 96},
    {117, 91}, {142, 99}, {159, 122}, {105, 78}, {105, 105}, {106, 131},
    {105, 159}, {75, 181}, {90, 184}, {103, 187}, {115, 185}, {130, 180},
    {80, 143}, {111, 126}, {134, 127}, {168, 150}, {110, 148}, {137, 147},
    {63, 147}, {91, 130}, {115, 128}, {143, 144}, {115, 150}, {93, 152},
    {42, 110}, {64, 103}, {87, 92}, {106, 99}, {125, 93}, {153, 101},
    {177, 110}, {149, 130}, {131, 132}, {112, 135}, {87, 134}, {68, 122},
    {58, 111}, {85, 106}, {103, 110}, {120, 109}, {153, 111}, {121, 112},
    {109, 113}, {88, 111}, {112, 62}, {103, 172}
}};
// Numbered like the male table, so one landmark list serves both genders; landmark 17 is (60, 106)
// here.
const std::array<QPoint, kLandmarkCount> kFemaleLandmarks = {{
    {48, 100}, {50, 115}, {54, 132}, {56, 142}, {60, 152}, {67, 163},
    {78, 171}, {90, 180}, {110, 184}, {128, 180}, {141, 175}, {155, 164},
    {162, 154}, {167, 141}, {170, 131}, {172, 113}, {175, 97}, {60, 106},
    {81, 82}, {113, 83}, {138, 90}, {176, 111}, {36, 136}, {72, 115},
    {99, 106}, {132, 108}, {154, 130}, {111, 66}, {111, 84}, {111, 99},
    {111, 123}, {86, 142}, {99, 147}, {109, 145}, {118, 147}, {129, 142},
    {78, 142}, {109, 131}, {137, 133}, {157, 153}, {133, 156}, {111, 156},
    {57, 174}, {77, 154}, {107, 152}, {130, 167}, {104, 177}, {80, 177},
    {51, 122}, {65, 108}, {96, 95}, {111, 97}, {128, 93}, {154, 109},
    {178, 119}, {150, 134}, {129, 141}, {109, 140}, {90, 140}, {67, 134},
    {66, 120}, {93, 112}, {110, 115}, {124, 113}, {164, 121}, {124, 118},
    {110, 124}, {88, 118}, {110, 21}, {110, 137}
}};
const std::array<QPoint, kDetailCount> kMaleDetails = {{
    {41, 117}, {68, 130}, {97, 131}, {80, 141}, {127, 131}, {155, 130},
    {142, 140}, {178, 115}
}};
const std::array<QPoint, kDetailCount> kFemaleDetails = {{
    {43, 84}, {68, 86}, {95, 90}, {78, 98}, {128, 89}, {155, 86},
    {142, 98}, {179, 85}
}};
}  // namespace

const std::array<QPoint, kLandmarkCount>& landmarkPositions(bool male) { return male ? kMaleLandmarks : kFemaleLandmarks; }

const std::array<QPoint, kDetailCount>& detailPositions(bool male) { return male ? kMaleDetails : kFemaleDetails; }

// The comparison is exact, so an empty or differently written gender selects the female tables and
// pictures.
bool isMaleGender(const QString& gender) { return gender == QString::fromUtf8("男"); }

namespace {
// Both ends are included: span(17, 21) gives five numbers. A first above last gives an empty list.
std::vector<int> span(int first, int last) {
    std::vector<int> out;
    for (int k = first; k <= last; ++k) out.push_back(k);
    return out;
}
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

const FeaturePicture* featurePicture(int index) {
    // Built once, on the first call. The numbers of the second list follow those of the first, so
    // the face has 0 to 16 and then 68, 18 landmarks in all.
    static const std::array<FeaturePicture, kFeaturePictureCount> pictures = {{
        {"/nonekeypoint_face.png", join(span(0, 16), {68})},
        {"/nonekeypoint_rightEye.png", join(span(17, 21), span(36, 41))},
        {"/nonekeypoint_leftEye.png", join(span(22, 26), span(42, 47))},
        {"/nonekeypoint_nose.png", join(span(27, 35), {69})},
        {"/nonekeypoint_mouth.png", span(48, 67)},
    }};
    // Must come before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= kFeaturePictureCount) return nullptr;
    return &pictures[static_cast<std::size_t>(index)];
}

QString featurePicturePath(int index, bool male) {
    const FeaturePicture* picture = featurePicture(index);
    if (!picture) return QString();
    // The file name starts with its own slash, so none is added: index 3 for a male gives
    // ":/images/wuguan/male/nonekeypoint_nose.png".
    return QStringLiteral(":/images/wuguan/") + (male ? QStringLiteral("male") : QStringLiteral("female")) +
           QString::fromLatin1(picture->file);
}

QString planeModePicturePath() { return QStringLiteral(":/images/wuguan/nonekeypoint_face.png"); }

const std::array<QPoint, kPlaneModeCount>& planeModePositions() {
    static const std::array<QPoint, kPlaneModeCount> positions = {
        {{50, 109}, {54, 129}, {55, 147}, {76, 190}, {110, 177}, {96, 110}, {69, 109}, {111, 149}}};
    return positions;
}

// The number goes into the name unchecked, so the caller must pass one that has a picture; 2 gives
// "chest-2.jpg".
QString chestPicturePath(int number) { return QStringLiteral(":/images/chest/chest-%1.jpg").arg(number); }

const std::array<QPoint, kChestMarkCount>& chestMarkPositions() {
    static const std::array<QPoint, kChestMarkCount> positions = {{{112, 55}, {73, 120}, {147, 120}, {77, 152}, {142, 153}}};
    return positions;
}

}  // namespace keypointpictures
