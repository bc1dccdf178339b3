// Automatic volume sets on synthetic surfaces whose distances are known: a flat 1 mm grid
// against copies with Gaussian bumps, rigid copies, strips of a chosen face count.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"
#include "core/volume/autovolume.h"

namespace {

struct Surface {
    std::vector<VertItem> vertices;
    std::vector<FaceItem> faces;
    std::vector<std::vector<int>> vertexFaces;
    AutoVolumeSurface view() const { return {vertices, faces, vertexFaces}; }
    void addFace(int a, int b, int c) {
        FaceItem f;
        f.a = a;
        f.b = b;
        f.c = c;
        f.index = int(faces.size());
        for (int v : {a, b, c}) vertexFaces[size_t(v)].push_back(f.index);
        faces.push_back(f);
    }
    std::vector<glm::vec3> positions() const {
        std::vector<glm::vec3> p;
        for (const VertItem& v : vertices) p.push_back(v.vert);
        return p;
    }
};

struct Bump {
    glm::vec2 centre;
    float height;
    float sigma;
};

// A (2k + 1)² grid with 1 mm spacing centred on the origin in the x-y plane, normals +z,
// raised by the bumps (z = sum of h·exp(-r²/2σ²)).
Surface grid(int k, const std::vector<Bump>& bumps = {}) {
    Surface s;
    const int n = 2 * k + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            VertItem v;
            v.vert = glm::vec3(float(i - k), float(j - k), 0.0f);
            for (const Bump& b : bumps) {
                const glm::vec2 d = glm::vec2(v.vert) - b.centre;
                v.vert.z += b.height * std::exp(-glm::dot(d, d) / (2.0f * b.sigma * b.sigma));
            }
            v.norm = glm::vec3(0.0f, 0.0f, 1.0f);
            s.vertices.push_back(v);
        }
    s.vertexFaces.resize(s.vertices.size());
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
            s.addFace(a, b, d);
            s.addFace(a, d, c);
        }
    return s;
}

// A strip of `faceCount` triangles (zigzag, z = 0, normals +z).
Surface strip(int faceCount, float z = 0.0f) {
    Surface s;
    for (int j = 0; j < faceCount + 2; ++j) {
        VertItem v;
        v.vert = glm::vec3(float(j / 2), float(j % 2), z);
        v.norm = glm::vec3(0.0f, 0.0f, 1.0f);
        s.vertices.push_back(v);
    }
    s.vertexFaces.resize(s.vertices.size());
    for (int j = 0; j < faceCount; ++j) s.addFace(j, j + 1, j + 2);
    return s;
}

std::set<int> allIds(const Surface& s) {
    std::set<int> ids;
    for (int i = 0; i < int(s.vertices.size()); ++i) ids.insert(i);
    return ids;
}

// Unsigned distance of p to the nearest triangle of the whole surface.
float bruteForceDistance(const glm::vec3& p, const std::vector<glm::vec3>& points, const std::vector<FaceItem>& faces) {
    float best = std::numeric_limits<float>::max();
    for (const FaceItem& f : faces)
        best = std::min(best, distPoint2Triangle(p, {points[size_t(f.a)], points[size_t(f.b)], points[size_t(f.c)]}));
    return best;
}

glm::mat4 rigidMotion() {
    glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -2.0f, 1.5f));
    return glm::rotate(t, glm::radians(7.0f), glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
}

}  // namespace

TEST(AutoVolume, BumpDistancesMatchBruteForceAndFormOneOutwardSet) {
    const Surface flat = grid(40);
    const Surface bumped = grid(40, {{glm::vec2(0.0f), 2.0f, 8.0f}});
    const AutoVolume volume(flat.view(), allIds(flat), bumped.view(), glm::mat4(1.0f), true);

    EXPECT_FLOAT_EQ(volume.getThreshold(), 0.05f);  // equal vertex counts
    const std::vector<glm::vec3> target = bumped.positions();
    const auto& d = volume.getDistances();
    ASSERT_EQ(d.size(), flat.vertices.size());
    int checked = 0;
    for (size_t i = 0; i < flat.vertices.size(); ++i) {
        if (std::fabs(d[i]) <= volume.getThreshold()) continue;  // kept only inside sets
        EXPECT_GT(d[i], 0.0f) << i;
        EXPECT_NEAR(d[i], bruteForceDistance(flat.vertices[i].vert, target, bumped.faces), 1e-5f) << i;
        ++checked;
    }
    EXPECT_GT(checked, 1000);

    const int apex = 40 * 81 + 40;
    EXPECT_NEAR(d[size_t(apex)], 2.0f, 1e-3f);
    ASSERT_EQ(volume.getSetCount(), 1);
    EXPECT_GT(volume.getSetPeakDistance(0), 0.0f);
    EXPECT_FLOAT_EQ(volume.getSetPeakDistance(0), d[size_t(apex)]);
    EXPECT_EQ(volume.getSetPeak(0), flat.vertices[size_t(apex)].vert);
    EXPECT_NEAR(glm::length(volume.getSetNormal(0) - glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_TRUE(volume.getInwardFaces().empty());
    EXPECT_EQ(volume.findSetOfVertex(apex), 0);
    EXPECT_EQ(volume.findSetOfVertex(0), -1);  // a corner of the grid, far off the bump
    EXPECT_FALSE(volume.getSetOutlinePoints(0, false).empty());
    EXPECT_TRUE(volume.getSetOutlinePoints(0, true).empty());
    EXPECT_TRUE(volume.getSetOutlinePoints(1, false).empty());

    // The distances written into the vertex records' colour word.
    std::vector<VertItem> records = flat.vertices;
    volume.applyDistancesToVerts(records);
    EXPECT_FLOAT_EQ(records[size_t(apex)].color_weight, d[size_t(apex)]);
    EXPECT_FLOAT_EQ(records[0].color_weight, d[0]);
}

TEST(AutoVolume, RigidCopyRegisteredBackHasNoDifference) {
    const Surface flat = grid(20, {{glm::vec2(3.0f, -2.0f), 4.0f, 6.0f}});
    Surface moved = flat;
    const glm::mat4 t = rigidMotion();
    for (VertItem& v : moved.vertices) v.vert = glm::vec3(t * glm::vec4(v.vert, 1.0f));
    const AutoVolume volume(flat.view(), allIds(flat), moved.view(), glm::inverse(t), false);
    for (float d : volume.getDistances()) EXPECT_LT(std::fabs(d), 1e-3f);
    EXPECT_EQ(volume.getSetCount(), 0);
    EXPECT_EQ(volume.getLargestSetIndex(), -1);
    EXPECT_TRUE(volume.labelStrings(glm::mat4(1.0f), glm::mat4(1.0f), 100, 100).first.isEmpty());
}

// Current = the later scan with a bump and a dip against the earlier flat one, and the
// other way round: the region form gives the same signs, and the inward set comes first.
TEST(AutoVolume, SwappedPairKeepsSignsAndNumbersInwardSetsFirst) {
    const Surface flat = grid(40);
    const Surface changed = grid(40, {{glm::vec2(-20.0f, 0.0f), 2.0f, 5.0f}, {glm::vec2(20.0f, 0.0f), -2.0f, 5.0f}});
    const int bumpApex = 40 * 81 + 20, dipApex = 40 * 81 + 60;
    struct Case {
        const Surface* current;
        const Surface* second;
        bool currentIsEarlier;
    };
    for (const Case& c : {Case{&flat, &changed, true}, Case{&changed, &flat, false}}) {
        const AutoVolume volume(c.current->view(), allIds(*c.current), c.second->view(), glm::mat4(1.0f),
                                c.currentIsEarlier);
        EXPECT_NEAR(volume.getDistances()[size_t(bumpApex)], 2.0f, 2e-2f) << c.currentIsEarlier;
        EXPECT_NEAR(volume.getDistances()[size_t(dipApex)], -2.0f, 2e-2f) << c.currentIsEarlier;
        ASSERT_EQ(volume.getSetCount(), 2);
        EXPECT_LT(volume.getSetPeakDistance(0), 0.0f);  // inward
        EXPECT_GT(volume.getSetPeakDistance(1), 0.0f);  // outward
        EXPECT_EQ(volume.findSetOfVertex(dipApex), 0);
        EXPECT_EQ(volume.findSetOfVertex(bumpApex), 1);
    }
    // The all-vertices form does not orient by scan time: swapping flips the sign.
    const AutoVolume plain(changed.view(), flat.view(), glm::mat4(1.0f));
    EXPECT_FALSE(plain.isOrientedByScanTime());
    EXPECT_NEAR(plain.getDistances()[size_t(bumpApex)], -2.0f, 2e-2f);
}

TEST(AutoVolume, ComponentsOfAtMost250FacesAreDropped) {
    struct Case {
        int faces;
        int sets;
    };
    for (const Case& c : {Case{250, 0}, Case{251, 1}}) {
        const Surface current = strip(c.faces);
        const Surface second = strip(c.faces, 1.0f);
        const AutoVolume volume(current.view(), allIds(current), second.view(), glm::mat4(1.0f), true);
        EXPECT_EQ(int(volume.getOutwardFaces().size()), c.faces);
        EXPECT_EQ(volume.getSetCount(), c.sets) << c.faces;
        for (float d : volume.getDistances()) EXPECT_FLOAT_EQ(d, c.sets ? 1.0f : 0.0f) << c.faces;
    }
}

TEST(AutoVolume, NearestVertexWithoutFacesGivesTheNoFaceDistance) {
    const Surface current = grid(12);
    Surface second = grid(12);
    for (VertItem& v : second.vertices) v.vert.z += 1.0f;  // outward everywhere, as the loose vertex
    // A loose vertex of the second scan right on current vertex 7.
    VertItem loose = current.vertices[7];
    second.vertices.push_back(loose);
    second.vertexFaces.emplace_back();
    const AutoVolume volume(current.view(), allIds(current), second.view(), glm::mat4(1.0f), true);
    EXPECT_FLOAT_EQ(volume.getThreshold(), 0.25f);  // unequal vertex counts
    EXPECT_FLOAT_EQ(volume.getDistances()[7], 100000.0f);
    EXPECT_NEAR(volume.getDistances()[100], 1.0f, 1e-5f);
    ASSERT_EQ(volume.getSetCount(), 1);
    EXPECT_FLOAT_EQ(volume.getSetPeakDistance(0), 100000.0f);
}

TEST(AutoVolume, RegionLimitsTheDistancesAndEmptySecondScanGivesNoSet) {
    const Surface flat = grid(40);
    const Surface bumped = grid(40, {{glm::vec2(0.0f), 2.0f, 8.0f}});
    const int apex = 40 * 81 + 40;
    // The region: the rows y <= 0.
    std::set<int> lowerHalf;
    for (int v = 0; v <= apex + 40; ++v) lowerHalf.insert(v);
    const AutoVolume limited(flat.view(), lowerHalf, bumped.view(), glm::mat4(1.0f), true);
    const AutoVolume whole(flat.view(), allIds(flat), bumped.view(), glm::mat4(1.0f), true);
    EXPECT_NEAR(limited.getDistances()[size_t(apex)], 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(limited.getDistances()[size_t(apex - 5 * 81)], whole.getDistances()[size_t(apex - 5 * 81)]);
    EXPECT_GT(whole.getDistances()[size_t(apex + 5 * 81)], 1.0f);
    EXPECT_FLOAT_EQ(limited.getDistances()[size_t(apex + 5 * 81)], 0.0f);
    EXPECT_EQ(limited.getSetCount(), 1);

    const Surface none;
    const AutoVolume volume(flat.view(), allIds(flat), none.view(), glm::mat4(1.0f), true);
    EXPECT_EQ(volume.getSetCount(), 0);
    for (float d : volume.getDistances()) EXPECT_EQ(d, 0.0f);
}

// One triangle with distances (0, 1, 1), amplitude 1: levels h = -1, -0.8, ..., 0.8 cross it
// where distance = -h, i.e. at 0.8 .. 0.2 (and 0 at the corner) for h = -0.8 .. -0.2 (0).
TEST(AutoVolumeContours, LevelsAreStepsOfAFifthOfThePeak) {
    const std::vector<glm::vec3> positions = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const std::vector<float> heights = {0.0f, 1.0f, 1.0f};
    std::vector<glm::vec3> points, values;
    autoVolumeContourSegments({{0, 1, 2}}, positions, heights, 1.0f, points, values);
    ASSERT_EQ(points.size(), values.size());
    ASSERT_EQ(points.size() % 2, 0u);
    // h = -1: e = (-1, 0, 0), lone corner 0; the crossing on 0-1 lies at corner 1.
    ASSERT_GE(points.size(), 2u);
    EXPECT_NEAR(glm::length(points[0] - positions[1]), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(values[0].x, -1.0f);
    std::vector<float> levels;
    for (size_t k = 0; k < values.size(); k += 2) {
        EXPECT_EQ(values[k], values[k + 1]);
        levels.push_back(values[k].x);
        // The segment lies where the linear distance d = x / 10 (= y / 10 on the other edge)
        // equals -level.
        EXPECT_NEAR(points[k].x / 10.0f, -values[k].x, 1e-5f);
        EXPECT_NEAR(points[k + 1].y / 10.0f, -values[k].x, 1e-5f);
    }
    const std::vector<float> expected = {-1.0f, -0.8f, -0.6f, -0.4f, -0.2f, 0.0f};
    ASSERT_EQ(levels.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(levels[k], expected[k], 1e-5f);

    normaliseContourValues(values);  // sum < 0: the lower half of the bar
    EXPECT_NEAR(values.front().x, 0.0f, 1e-6f);
    EXPECT_NEAR(values.back().x, 0.5f, 1e-6f);
}

TEST(AutoVolumeContours, EqualValuesGiveTheMiddleOfTheirHalfNotNaN) {
    // Distances (1, 0.9, 0.9), amplitude 1: only h = -1 crosses, both ends valued -1.
    const std::vector<glm::vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<glm::vec3> points, values;
    autoVolumeContourSegments({{0, 1, 2}}, positions, {1.0f, 0.9f, 0.9f}, 1.0f, points, values);
    ASSERT_EQ(values.size(), 2u);
    for (const glm::vec3& p : points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    normaliseContourValues(values);
    for (const glm::vec3& v : values) EXPECT_FLOAT_EQ(v.x, 0.25f);
    std::vector<glm::vec3> inward = {{3, 0, 0}, {3, 0, 0}};
    normaliseContourValues(inward);
    for (const glm::vec3& v : inward) EXPECT_FLOAT_EQ(v.x, 0.75f);
    // A zero amplitude draws nothing.
    points.clear();
    values.clear();
    autoVolumeContourSegments({{0, 1, 2}}, positions, {0.0f, 0.0f, 0.0f}, 0.0f, points, values);
    EXPECT_TRUE(points.empty());
}

TEST(AutoVolumeContours, SetContoursFollowTheHeightPoints) {
    const Surface flat = grid(40);
    const Surface bumped = grid(40, {{glm::vec2(0.0f), 2.0f, 8.0f}});
    AutoVolume volume(flat.view(), allIds(flat), bumped.view(), glm::mat4(1.0f), true);
    ASSERT_EQ(volume.getSetCount(), 1);
    EXPECT_FALSE(volume.buildSetHeightPoints(0));  // no screen points yet
    const int count = volume.getSetVertexCount(0);
    volume.setSetScreenPoints(0, std::vector<glm::vec3>(size_t(count), glm::vec3(0.0f)));
    ASSERT_TRUE(volume.buildSetHeightPoints(0));
    volume.calSetIsohypse(0);
    const auto [points, values] = volume.getSetIsohypse(0);
    ASSERT_FALSE(points.empty());
    ASSERT_EQ(points.size(), values.size());
    // Outward set: the lower half of the colour bar; each point on a level ring of the bump.
    for (const glm::vec3& v : values) {
        EXPECT_GE(v.x, 0.0f);
        EXPECT_LE(v.x, 0.5f + 1e-6f);
    }
    EXPECT_TRUE(volume.getAllIsohypse().first.empty());
    volume.collectAllIsohypse();
    EXPECT_EQ(volume.getAllIsohypse().first.size(), points.size());
}

TEST(AutoVolume, SquareSetMaskIsAFilledSquare) {
    // Current: flat 41 x 41 grid; second: the square |x|, |y| <= 10 raised by 1 (plateau).
    const Surface flat = grid(20);
    Surface raised = grid(20);
    for (VertItem& v : raised.vertices)
        if (std::fabs(v.vert.x) <= 10.0f && std::fabs(v.vert.y) <= 10.0f) v.vert.z = 1.0f;
    const AutoVolume volume(flat.view(), allIds(flat), raised.view(), glm::mat4(1.0f), true);
    ASSERT_EQ(volume.getSetCount(), 1);
    // Window = model x, y scaled by 4 around (100, 100).
    const auto project = [&](int v) {
        const glm::vec3 p = volume.vertexPosition(v);
        return glm::vec3(100.0f + 4.0f * p.x, 100.0f + 4.0f * p.y, 0.5f);
    };
    const cv::Mat mask = volume.setMaskImage(0, project, 200, 180);
    ASSERT_EQ(mask.type(), CV_8UC3);
    ASSERT_EQ(mask.rows, 180);
    ASSERT_EQ(mask.cols, 200);
    // Truth: the faces around the plateau vertices (a square of side 22 mm without the two
    // corner triangles that touch no plateau vertex), drawn at the same scale. Pixels within
    // one pixel of the truth's edge are not judged.
    const auto inTriangle = [](glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c) {
        const auto cross = [](glm::vec2 u, glm::vec2 v) { return u.x * v.y - u.y * v.x; };
        const float d1 = cross(b - a, p - a), d2 = cross(c - b, p - b), d3 = cross(a - c, p - c);
        return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
    };
    const auto onPlateau = [&](int v) {
        const glm::vec3 p = flat.vertices[size_t(v)].vert;
        return std::fabs(p.x) <= 10.0f && std::fabs(p.y) <= 10.0f;
    };
    cv::Mat truth = cv::Mat::zeros(180, 200, CV_8UC1);
    for (const FaceItem& f : flat.faces) {
        if (!onPlateau(f.a) && !onPlateau(f.b) && !onPlateau(f.c)) continue;
        const glm::vec2 a(project(f.a)), b(project(f.b)), c(project(f.c));
        for (int y = 0; y < truth.rows; ++y)
            for (int x = 0; x < truth.cols; ++x)
                if (inTriangle(glm::vec2(x, y), a, b, c)) truth.at<uchar>(y, x) = 1;
    }
    int wrong = 0, judged = 0, insideCount = 0;
    for (int y = 1; y + 1 < mask.rows; ++y)
        for (int x = 1; x + 1 < mask.cols; ++x) {
            const cv::Vec3b px = mask.at<cv::Vec3b>(y, x);
            EXPECT_EQ(px[0], 0);
            EXPECT_EQ(px[1], 0);
            bool uniform = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    uniform = uniform && truth.at<uchar>(y + dy, x + dx) == truth.at<uchar>(y, x);
            if (!uniform) continue;
            ++judged;
            insideCount += truth.at<uchar>(y, x);
            if ((px[2] == 255) != bool(truth.at<uchar>(y, x))) ++wrong;
        }
    EXPECT_GT(insideCount, 80 * 80);
    EXPECT_GT(judged, 190 * 170);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(volume.setMaskImage(1, project, 200, 180).empty());
}

TEST(AutoVolume, DeletingTheMiddleOfThreeSetsRenumbersAndTurnsToTheNext) {
    const Surface flat = grid(40);
    const Surface bumped = grid(40, {{glm::vec2(-25.0f, 0.0f), 2.0f, 4.0f},
                                     {glm::vec2(0.0f, 0.0f), 1.5f, 4.0f},
                                     {glm::vec2(25.0f, 0.0f), 1.0f, 4.0f}});
    AutoVolume volume(flat.view(), allIds(flat), bumped.view(), glm::mat4(1.0f), true);
    ASSERT_EQ(volume.getSetCount(), 3);
    const glm::vec3 formerPeak2 = volume.getSetPeak(2);
    volume.setSetVolume(2, 4.5f);
    volume.deleteSet(1);
    ASSERT_EQ(volume.getSetCount(), 2);
    EXPECT_EQ(volume.getSetNumber(0), 0);
    EXPECT_EQ(volume.getSetNumber(1), 1);
    EXPECT_EQ(volume.getSetPeak(1), formerPeak2);
    EXPECT_FLOAT_EQ(volume.getSetVolume(1), 4.5f);
    EXPECT_FLOAT_EQ(volume.getSetVolume(7), 0.0f);

    // The view towards the set now at 1: the eye corners run along +x, the set faces +z;
    // the rotation turns the normal to the viewer's z and the eye line to x.
    const glm::mat4 alignment = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::mat4 secondModel = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 5.0f));
    const auto turn = volume.viewTurnToSet(1, glm::vec3(-30, 40, 0), glm::vec3(30, 40, 0), alignment, glm::mat4(1.0f),
                                           secondModel);
    ASSERT_TRUE(turn.has_value());
    const glm::mat3 r(turn->currentModel * glm::inverse(alignment));
    EXPECT_NEAR(glm::length(r * glm::vec3(1, 0, 0) - glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(r * glm::vec3(0, 0, 1) - glm::vec3(0, 0, 1)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(glm::vec3(turn->secondModel[3]) - glm::vec3(turn->currentModel[3]) - glm::vec3(0, 0, 5)),
                0.0f, 1e-4f);
    EXPECT_FALSE(volume.viewTurnToSet(2, {}, {}, alignment, glm::mat4(1.0f), secondModel).has_value());

    // removeSet alone keeps the numbers; out-of-range indices are ignored.
    volume.removeSet(5);
    volume.removeSet(0);
    EXPECT_EQ(volume.getSetNumber(0), 1);
    volume.renumberSets();
    EXPECT_EQ(volume.getSetNumber(0), 0);
}

// The set with the most vertices, not the first one.
TEST(AutoVolume, LargestSetIsTheOneWithMostVertices) {
    const Surface flat = grid(40);
    // The small bump reaches lower rows, so its set comes first.
    const Surface bumped = grid(40, {{glm::vec2(-22.0f, -20.0f), 1.0f, 3.0f}, {glm::vec2(15.0f, 5.0f), 2.0f, 6.0f}});
    const AutoVolume volume(flat.view(), allIds(flat), bumped.view(), glm::mat4(1.0f), true);
    ASSERT_EQ(volume.getSetCount(), 2);
    EXPECT_LT(volume.getSetVertexCount(0), volume.getSetVertexCount(1));
    EXPECT_EQ(volume.getLargestSetIndex(), 1);
}

TEST(AutoVolume, LabelsSitAtTheProjectedPeaks) {
    const Surface flat = grid(40);
    const Surface bumped = grid(40, {{glm::vec2(10.0f, -5.0f), 2.0f, 6.0f}});
    AutoVolume volume(flat.view(), allIds(flat), bumped.view(), glm::mat4(1.0f), true);
    ASSERT_EQ(volume.getSetCount(), 1);
    volume.setSetVolume(0, 1.25f);
    // Orthographic view of x, y in -50..50 onto a 400 x 300 viewport.
    const glm::mat4 projView = glm::ortho(-50.0f, 50.0f, -50.0f, 50.0f, -10.0f, 10.0f);
    const auto [labels, positions] = volume.labelStrings(projView, glm::mat4(1.0f), 400, 300);
    // peak (10, -5): x = (0.2 + 1) / 2 * 400 - 20 = 220, y = (-0.1 + 1) / 2 * 300 - 20 = 115.
    EXPECT_EQ(labels, QString("220;115;1.25;"));
    EXPECT_EQ(positions, QString("220;115;"));
}

namespace {

// The vertices and faces of an OBJ file ("v x y z", "f a[/..] b[/..] c[/..]"), with
// area-weighted vertex normals; empty when the file cannot be read.
Surface readObj(const QString& path) {
    Surface s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return s;
    QTextStream in(&file);
    std::vector<glm::ivec3> faces;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 4 && f[0] == "v") {
            VertItem v;
            v.vert = glm::vec3(f[1].toFloat(), f[2].toFloat(), f[3].toFloat());
            s.vertices.push_back(v);
        } else if (f.size() >= 4 && f[0] == "f") {
            faces.emplace_back(f[1].split('/')[0].toInt() - 1, f[2].split('/')[0].toInt() - 1,
                               f[3].split('/')[0].toInt() - 1);
        }
    }
    s.vertexFaces.resize(s.vertices.size());
    for (const glm::ivec3& f : faces) {
        s.addFace(f.x, f.y, f.z);
        const glm::vec3 n = glm::cross(s.vertices[size_t(f.y)].vert - s.vertices[size_t(f.x)].vert,
                                       s.vertices[size_t(f.z)].vert - s.vertices[size_t(f.x)].vert);
        for (int k = 0; k < 3; ++k) s.vertices[size_t(f[k])].norm += n;
    }
    for (VertItem& v : s.vertices) v.norm = unitOrZero(v.norm);
    return s;
}

}  // namespace

// The real head (head_scan.obj, about 8,800 vertices, 3 to 4 mm apart) against a copy with
// a 4 mm bump (sigma 15 mm; at sigma 10 mm the bump touches fewer than 251 faces of this
// mesh) pushed out along the normals over the cheek, moved rigidly by T and registered back
// by T^-1. The distance looks only at the faces around the nearest second-scan vertex: on a
// mesh this coarse a steep flank's nearest face may lie one ring further, so a few vertices
// there read up to a few tenths of a millimetre more than the true distance.
TEST(AutoVolumeHead, DistancesMatchBruteForceOnTheRegionAndTheBumpIsOneOutwardSet) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head/";
    const Surface head = readObj(dir + "head_scan.obj");
    ASSERT_GT(head.vertices.size(), 5000u) << "head_scan.obj could not be read";
    // The bump's centre: the vertex nearest to the middle of landmarks 2 and 31
    // (landmarks_scan.csv: index, ..., x, y, z in columns 6 to 8).
    QFile csv(dir + "landmarks_scan.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<int, glm::vec3> landmarks;
    QTextStream lines(&csv);
    lines.readLine();
    while (!lines.atEnd()) {
        const QStringList f = lines.readLine().split(',');
        if (f.size() >= 9) landmarks[f[0].toInt()] = glm::vec3(f[6].toFloat(), f[7].toFloat(), f[8].toFloat());
    }
    ASSERT_TRUE(landmarks.count(2) && landmarks.count(31));
    const glm::vec3 aim = 0.5f * (landmarks[2] + landmarks[31]);
    int centre = 0;
    for (int i = 0; i < int(head.vertices.size()); ++i)
        if (glm::distance(head.vertices[size_t(i)].vert, aim) < glm::distance(head.vertices[size_t(centre)].vert, aim))
            centre = i;
    const glm::vec3 c = head.vertices[size_t(centre)].vert;

    const glm::mat4 t = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, -3.0f, 1.5f)), glm::radians(4.0f),
                                    glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
    Surface after = head;
    std::vector<float> pushed(after.vertices.size(), 0.0f);
    for (size_t i = 0; i < after.vertices.size(); ++i) {
        VertItem& v = after.vertices[i];
        const float d = glm::distance(v.vert, c);
        if (d < 45.0f) {
            pushed[i] = 4.0f * std::exp(-d * d / 450.0f);
            v.vert += pushed[i] * v.norm;
        }
        v.vert = glm::vec3(t * glm::vec4(v.vert, 1.0f));
    }
    std::set<int> region;
    for (int i = 0; i < int(head.vertices.size()); ++i)
        if (glm::distance(head.vertices[size_t(i)].vert, c) < 70.0f) region.insert(i);

    const AutoVolume volume(head.view(), region, after.view(), glm::inverse(t), true);

    // Brute force over the registered second surface's faces near the bump, for every
    // fifth region vertex.
    std::vector<glm::vec3> registered;
    for (const VertItem& v : after.vertices) registered.push_back(glm::vec3(glm::inverse(t) * glm::vec4(v.vert, 1.0f)));
    std::vector<FaceItem> nearFaces;
    for (const FaceItem& f : head.faces)
        if (glm::distance(registered[size_t(f.a)], c) < 100.0f) nearFaces.push_back(f);
    const auto& d = volume.getDistances();
    int compared = 0, close = 0;
    for (int i : region) {
        if (d[size_t(i)] == 0.0f) continue;  // in a discarded component
        const float truth = bruteForceDistance(head.vertices[size_t(i)].vert, registered, nearFaces);
        EXPECT_GE(std::fabs(d[size_t(i)]), truth - 1e-4f) << i;  // a face's distance is never below the least
        EXPECT_NEAR(std::fabs(d[size_t(i)]), truth, 0.5f) << i;
        close += std::fabs(std::fabs(d[size_t(i)]) - truth) <= 0.05f ? 1 : 0;
        if (pushed[size_t(i)] > 0.5f) EXPECT_GT(d[size_t(i)], 0.0f) << i;
        ++compared;
    }
    EXPECT_GT(compared, 300);
    EXPECT_GE(close, int(0.9 * compared)) << close << " of " << compared << " within 0.05 mm";

    ASSERT_EQ(volume.getSetCount(), 1) << volume.getOutwardFaces().size() << " outward faces, " << volume.getInwardFaces().size() << " inward, region " << region.size();
    EXPECT_GT(volume.getSetPeakDistance(0), 3.5f);
    EXPECT_LT(glm::distance(volume.getSetPeak(0), c), 3.0f);
    EXPECT_TRUE(volume.getInwardFaces().empty() || volume.getSetPeakDistance(0) > 0.0f);
    std::vector<VertItem> records = head.vertices;
    volume.applyDistancesToVerts(records);
    EXPECT_FLOAT_EQ(records[size_t(centre)].color_weight, d[size_t(centre)]);
}

// The every-set mask (index -1) is the union of the sets' masks: three separate bumps give
// three filled regions around their peaks, nothing between them; without sets it is empty.
TEST(AutoVolume, EverySetMaskIsTheUnionOfTheSetsMasks) {
    const Surface flat = grid(40);
    const std::vector<float> centres = {-25.0f, 0.0f, 25.0f};
    const Surface bumped = grid(40, {{glm::vec2(centres[0], 0.0f), 2.0f, 4.0f},
                                     {glm::vec2(centres[1], 0.0f), 1.5f, 4.0f},
                                     {glm::vec2(centres[2], 0.0f), 1.0f, 4.0f}});
    const AutoVolume volume(flat.view(), allIds(flat), bumped.view(), glm::mat4(1.0f), true);
    ASSERT_EQ(volume.getSetCount(), 3);
    // Window = model x, y scaled by 2 around (100, 60).
    const auto project = [&](int v) {
        const glm::vec3 p = volume.vertexPosition(v);
        return glm::vec3(100.0f + 2.0f * p.x, 60.0f + 2.0f * p.y, 0.5f);
    };
    const auto red = [](const cv::Mat& m) {
        std::vector<cv::Mat> channels;
        cv::split(m, channels);
        return channels[2];
    };
    const cv::Mat all = volume.setMaskImage(AutoVolume::kEverySet, project, 200, 120);
    ASSERT_EQ(all.type(), CV_8UC3);
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        const cv::Mat one = red(volume.setMaskImage(i, project, 200, 120));
        ASSERT_GT(cv::countNonZero(one), 0) << "set " << i;
        sum += cv::countNonZero(one);
        cv::Mat outside;
        cv::bitwise_and(one, ~red(all), outside);
        EXPECT_EQ(cv::countNonZero(outside), 0) << "set " << i << " lies in the union";
    }
    EXPECT_EQ(cv::countNonZero(red(all)), sum) << "the three regions are apart: the union counts each once";
    for (float c : centres) EXPECT_EQ(red(all).at<uchar>(60, int(100.0f + 2.0f * c)), 255) << "peak at x " << c;
    EXPECT_EQ(red(all).at<uchar>(60, int(100.0f + 2.0f * 12.5f)), 0) << "between two bumps";

    const Surface plain = grid(10);
    const AutoVolume none(plain.view(), allIds(plain), plain.view(), glm::mat4(1.0f), true);
    EXPECT_EQ(none.getSetCount(), 0);
    EXPECT_TRUE(none.setMaskImage(AutoVolume::kEverySet, project, 200, 120).empty());
}
