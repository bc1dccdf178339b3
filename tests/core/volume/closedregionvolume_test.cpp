// The closed volume of a region measured with the filling done on the faces around its
// loops only, against the filling of the whole region and against analytic caps.
#include <cmath>
#include <set>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "core/geometry/regiontopology.h"
#include "support/testsupport.h"
#include "core/volume/calculatehalfballvolumecls.h"
#include "core/volume/closedregionvolume.h"
#include "volumefixtures.h"

namespace {

using namespace volumefixtures;
using glm::dvec3;

struct Region {
    std::vector<dvec3> verts;
    std::vector<RegionFace> faces;
};

// The faces of a model (placeholder 0 dropped) that `keep` accepts by centroid.
template <class Keep>
Region regionOf(const ModelLists& m, Keep keep) {
    Region r;
    for (size_t i = 1; i < m.verts.size(); ++i) r.verts.emplace_back(m.verts[i].vert);
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const RegionFace face = {m.faces[f].a - 1, m.faces[f].b - 1, m.faces[f].c - 1};
        const dvec3 c = (r.verts[size_t(face[0])] + r.verts[size_t(face[1])] + r.verts[size_t(face[2])]) / 3.0;
        if (keep(c)) r.faces.push_back(face);
    }
    return r;
}

double relativeDifference(double a, double b) { return std::abs(a - b) / std::max(std::abs(b), 1e-300); }

TEST(ClosedRegionVolume, BoundaryEdgesAsTheHashedSearchFindsThem) {
    const ModelLists cap = makeSphereCap(50.0, 20.0, 12);
    const dvec3 hole = 50.0 * glm::normalize(dvec3(0.3, 0.1, 1.0));
    const Region r = regionOf(cap, [&](const dvec3& c) { return glm::distance(c, hole) > 6.0; });
    const std::vector<std::pair<int, int>> fast = boundaryEdgesInFaceOrder(int(r.verts.size()), r.faces);
    EXPECT_EQ(fast, collectBoundaryEdges(r.faces));
    EXPECT_GT(fast.size(), 72u);  // rim (72 edges) and hole
    EXPECT_TRUE(boundaryEdgesInFaceOrder(0, {}).empty());
}

// Every region: the one-pass volume equals the whole-region filling (the value the
// measurement gave before) to 1e-9, and, where there is one, the analytic volume.
TEST(ClosedRegionVolume, EqualsTheWholeRegionFillingAndTheAnalyticCap) {
    const double r = 100.0, h = 30.0;
    const ModelLists cap = makeSphereCap(r, h, 60);  // 21,600 faces
    const ModelLists deep = makeSphereCap(r, 45.0, 60);
    const dvec3 holeCentre = r * glm::normalize(dvec3(0.4, 0.2, 1.0));
    const dvec3 away(600.0, -640.0, 480.0);
    struct Case {
        const char* name;
        Region region;
        double analytic;  // NaN: none
        double tolerance; // relative, against the analytic volume
    };
    const double none = std::nan("");
    std::vector<Case> cases;
    cases.push_back({"cap, planar rim", regionOf(cap, [](const dvec3&) { return true; }), capVolume(r, h), 0.005});
    cases.push_back({"cap with a hole", regionOf(cap, [&](const dvec3& c) { return glm::distance(c, holeCentre) > 12.0; }),
                     capVolume(r, h), 0.005});
    cases.push_back({"cap 1000 mm away", regionOf(translated(cap, away), [](const dvec3&) { return true; }),
                     capVolume(r, h), 0.005});
    // A rim that waves 4 mm up and down around the sphere: no plane holds it.
    cases.push_back({"wavy rim", regionOf(deep, [&](const dvec3& c) {
                         return c.z > r - h + 4.0 * std::sin(5.0 * std::atan2(c.y, c.x));
                     }),
                     none, 0.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoleFillingReport fast, whole;
        const HoleFillingParams params = CalculateHalfBallVolumeCls::capFillingParams();
        const double v = closedRegionVolume(c.region.verts, c.region.faces, params, &fast);
        const double reference = closedRegionVolumeWholeMesh(c.region.verts, c.region.faces, params, &whole);
        EXPECT_LT(relativeDifference(v, reference), 1e-9) << v << " vs " << reference;
        EXPECT_EQ(fast.loops, whole.loops);
        EXPECT_EQ(fast.insertedVertices, whole.insertedVertices);
        EXPECT_EQ(fast.attachedFaces, whole.attachedFaces);
        EXPECT_GT(fast.attachedFaces, 0);
        if (!std::isnan(c.analytic)) EXPECT_NEAR(v, c.analytic, c.tolerance * c.analytic);
    }
}

// Regions of the real scan: around the nose tip and a cheek, with a hole in one.
TEST(ClosedRegionVolume, HeadScanRegionsEqualTheWholeRegionFilling) {
    ORVEX_REQUIRE_SHARED_DATA();
    const std::string dir = testsupport::sharedDataDir().toStdString() + "/head/";
    const PlainMesh head = readObj(dir + "head_mm.obj");
    const std::vector<dvec3> marks = readLandmarks(dir + "landmarks.csv");
    ASSERT_EQ(marks.size(), 70u);
    struct Case {
        const char* name;
        dvec3 centre;
        double radius;
        double holeRadius;  // 0: none
    };
    const Case cases[] = {
        {"nose", marks[69], 45.0, 0.0},
        {"nose with the tip cut out", marks[69], 45.0, 8.0},
        {"left cheek", (marks[2] + marks[31]) / 2.0, 40.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region region;
        region.verts = head.verts;
        for (const auto& f : head.faces) {
            const dvec3 m = (head.verts[size_t(f[0])] + head.verts[size_t(f[1])] + head.verts[size_t(f[2])]) / 3.0;
            const double d = glm::distance(m, c.centre);
            if (d < c.radius && d >= c.holeRadius) region.faces.push_back({f[0], f[1], f[2]});
        }
        ASSERT_GT(region.faces.size(), 200u) << region.faces.size();
        const HoleFillingParams params = CalculateHalfBallVolumeCls::capFillingParams();
        const double v = closedRegionVolume(region.verts, region.faces, params);
        const double reference = closedRegionVolumeWholeMesh(region.verts, region.faces, params);
        EXPECT_LT(relativeDifference(v, reference), 1e-9) << v << " vs " << reference;
        EXPECT_GT(std::abs(v), 1.0);
    }
}

}  // namespace
