// Nested trims counted in the signs of the face records: hand-worked sequences of trim
// steps over a small face list, checked record by record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/mesh/faceclipcounts.h"

namespace {

// Face list of `n` faces: face i = (10 + i, 20 + i, 30 + i, i); face 0 the placeholder.
std::vector<FaceItem> faceList(int n) {
    std::vector<FaceItem> faces;
    faces.push_back(FaceItem{0, 0, 0, 0});
    for (int i = 1; i < n; ++i) faces.push_back(FaceItem{10 + i, 20 + i, 30 + i, i});
    return faces;
}

// Selected-face records as a clip pass captures them (signs as in the list).
std::vector<glm::ivec4> records(const std::vector<FaceItem>& faces, const std::vector<int>& ids) {
    std::vector<glm::ivec4> out;
    for (int id : ids) {
        for (const FaceItem& f : faces)
            if (std::abs(f.index) == id) out.push_back(glm::ivec4(f.a, f.b, f.c, f.index));
    }
    return out;
}

FaceClipStepResult step(std::vector<FaceItem>& faces, const std::vector<int>& ids, bool removing) {
    const std::vector<glm::ivec4> r = records(faces, ids);
    return applyFaceClipStep(faces.data(), faces.size(), r.data(), r.size(), removing);
}

std::string show(const FaceItem& f) {
    return "(" + std::to_string(f.a) + ", " + std::to_string(f.b) + ", " + std::to_string(f.c) + ", " +
           std::to_string(f.index) + ")";
}

}  // namespace

TEST(FaceClipCounts, EveryCountAndItsSigns) {
    // k -> signs of (a, b, c, index) for the face (11, 21, 31, 1).
    struct Case {
        int k;
        FaceItem expected;
    };
    const Case cases[] = {
        {0, {11, 21, 31, 1}},    {1, {11, 21, -31, -1}}, {2, {11, -21, 31, -1}},  {3, {11, -21, -31, -1}},
        {4, {-11, 21, 31, -1}},  {5, {-11, 21, -31, -1}}, {6, {-11, -21, 31, -1}}, {7, {-11, -21, -31, -1}},
        {8, {11, 21, 31, -1}},   {-1, {11, 21, 31, -1}},
    };
    for (const Case& c : cases) {
        const FaceItem got = withFaceClipCount(FaceItem{-11, 21, -31, 1}, c.k);
        EXPECT_EQ(show(got), show(c.expected)) << "k = " << c.k;
        if (c.k >= 0 && c.k <= 7) {
            EXPECT_EQ(faceClipCount(got), c.k);
        }
    }
}

TEST(FaceClipCounts, TwoOverlappingTrimsAndTheirUndos) {
    std::vector<FaceItem> faces = faceList(8);
    const std::vector<FaceItem> original = faces;
    // Trim 1 covers faces 2, 3, 4; trim 2 covers 4, 5.
    EXPECT_EQ(step(faces, {2, 3, 4}, true).changed, 3u);
    EXPECT_EQ(step(faces, {4, 5}, true).changed, 2u);
    EXPECT_EQ(show(faces[4]), show(FaceItem{14, -24, 34, -4})) << "count 2: second index negative";
    EXPECT_EQ(show(faces[5]), show(FaceItem{15, 25, -35, -5}));
    EXPECT_EQ(show(faces[2]), show(FaceItem{12, 22, -32, -2}));
    // Undo trim 2: face 4 back to count 1 (still trimmed), face 5 shows again.
    step(faces, {4, 5}, false);
    EXPECT_EQ(show(faces[4]), show(FaceItem{14, 24, -34, -4})) << "count 1: third index negative";
    EXPECT_EQ(show(faces[5]), show(original[5]));
    // Redo trim 2, undo it, undo trim 1: everything as before, all values positive.
    step(faces, {4, 5}, true);
    step(faces, {4, 5}, false);
    step(faces, {2, 3, 4}, false);
    ASSERT_EQ(faces.size(), original.size());
    for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(show(faces[i]), show(original[i])) << "face " << i;
}

TEST(FaceClipCounts, TheEighthTrimWrapsTheCountButTheFaceStaysHidden) {
    std::vector<FaceItem> faces = faceList(3);
    for (int n = 1; n <= 7; ++n) {
        step(faces, {1}, true);
        EXPECT_EQ(faceClipCount(faces[1]), n);
        EXPECT_LT(faces[1].index, 0);
    }
    step(faces, {1}, true);
    EXPECT_EQ(show(faces[1]), show(FaceItem{11, 21, 31, -1}));
    EXPECT_EQ(show(faces[2]), show(FaceItem{12, 22, 32, 2})) << "other faces untouched";
}

TEST(FaceClipCounts, PlaceholderRepeatsAndUnknownFacesChangeNothing) {
    std::vector<FaceItem> faces = faceList(4);
    const std::vector<FaceItem> original = faces;
    // Face 0 twice, face 2 twice, and a record naming face 99 (not in the list).
    std::vector<glm::ivec4> r = records(faces, {0, 2, 2});
    r.push_back(glm::ivec4(1, 2, 3, -99));
    const FaceClipStepResult result = applyFaceClipStep(faces.data(), faces.size(), r.data(), r.size(), true);
    EXPECT_EQ(result.changed, 1u);
    EXPECT_EQ(result.missing, 1u);
    EXPECT_EQ(result.ignored, 2u);
    EXPECT_EQ(show(faces[0]), show(original[0]));
    EXPECT_EQ(faceClipCount(faces[2]), 1);
    EXPECT_EQ(show(faces[3]), show(original[3]));
}

TEST(FaceClipCounts, FacesAreFoundByTheirIndexWhereverTheyStandAndTheOrderStays) {
    // A list whose face indices do not match positions (a list after another tool's sort).
    std::vector<FaceItem> faces = {{0, 0, 0, 0}, {13, 23, 33, 3}, {11, 21, 31, 1}, {12, 22, 32, 2}};
    const std::vector<glm::ivec4> r = {glm::ivec4(11, 21, 31, 1), glm::ivec4(13, 23, 33, 3)};
    applyFaceClipStep(faces.data(), faces.size(), r.data(), r.size(), true);
    EXPECT_EQ(show(faces[1]), show(FaceItem{13, 23, -33, -3}));
    EXPECT_EQ(show(faces[2]), show(FaceItem{11, 21, -31, -1}));
    EXPECT_EQ(show(faces[3]), show(FaceItem{12, 22, 32, 2}));
}
