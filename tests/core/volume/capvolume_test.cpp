// Closed-surface volume of a selected cap against the analytic cap volume.
#include <cmath>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "core/volume/calculatehalfballvolumecls.h"
#include "volumefixtures.h"

namespace {

using namespace volumefixtures;
using glm::dvec3;

double capRegionVolume(const ModelLists& lists, const std::vector<glm::vec3>& picks) {
    auto model = toModel(lists);
    CalculateHalfBallVolumeCls c(*model, picks);
    return c.calculateVolume();
}

// r = 100 mm, h = 30 mm, 82 rings: 40,344 faces. Holes are punched around a point of the
// sphere halfway down the cap; translation is 1,000 mm.
TEST(CapVolume, SphereCapMatchesAnalyticVolume) {
    const double r = 100.0, h = 30.0;
    const double expected = capVolume(r, h);
    const ModelLists cap = makeSphereCap(r, h, 82);
    ASSERT_GT(cap.faces.size(), 40000u);
    const dvec3 holeCentre = r * glm::normalize(dvec3(0.4, 0.2, 1.0));
    const dvec3 away(600.0, -640.0, 480.0);

    struct Case {
        const char* name;
        double holeRadius;  // 0: no hole
        bool moved;
    };
    const Case cases[] = {
        {"whole cap", 0.0, false},
        {"cap with a hole", 12.0, false},
        {"whole cap, 1000 mm away", 0.0, true},
        {"cap with a hole, 1000 mm away", 12.0, true},
    };
    double reference[2] = {0.0, 0.0};
    for (const Case& c : cases) {
        const ModelLists lists = c.moved ? translated(cap, away) : cap;
        const dvec3 centre = c.moved ? holeCentre + away : holeCentre;
        const auto picks = c.holeRadius > 0.0 ? facesOutside(lists, centre, c.holeRadius) : allFaces(lists);
        const double v = capRegionVolume(lists, picks);
        EXPECT_NEAR(v, expected, 0.005 * expected) << c.name;
        const int k = c.holeRadius > 0.0 ? 1 : 0;
        if (!c.moved) reference[k] = v;
        else EXPECT_NEAR(v, reference[k], 1e-5 * expected) << c.name << ": translation changed the volume";
    }
}

TEST(CapVolume, FlatRegionHasNoVolume) {
    // A cap of height 0.001 mm on a huge sphere is a disc.
    const ModelLists disc = makeSphereCap(1e6, 1e-3, 20);
    EXPECT_NEAR(capRegionVolume(disc, allFaces(disc)), 0.0, 1.0);
}

TEST(CapVolume, KeepsThePieceFacingTheViewer) {
    // The cap (facing +z, the view direction of an identity model) and, beside it, the
    // same cap turned upside down: only the first is measured.
    const double r = 40.0, h = 12.0;
    ModelLists both = makeSphereCap(r, h, 20);
    const ModelLists other = makeSphereCap(r, h, 20);
    const int offset = int(both.verts.size()) - 1;
    for (size_t i = 1; i < other.verts.size(); ++i) {
        VertItem v = other.verts[i];
        v.vert = glm::vec3(v.vert.x + 200.0f, -v.vert.y, -v.vert.z);  // turned 180 deg about x
        both.verts.push_back(v);
    }
    for (size_t f = 1; f < other.faces.size(); ++f) {
        FaceItem F = other.faces[f];
        F.a += offset;
        F.b += offset;
        F.c += offset;
        F.index = int(both.faces.size());
        both.faces.push_back(F);
    }
    const double v = capRegionVolume(both, allFaces(both));
    EXPECT_NEAR(v, capVolume(r, h), 0.005 * capVolume(r, h));
}

TEST(CapVolume, BadRecordsAreSkipped) {
    const ModelLists cap = makeSphereCap(40.0, 12.0, 20);
    EXPECT_EQ(capRegionVolume(cap, {}), 0.0);
    std::vector<glm::vec3> picks = allFaces(cap);
    const double clean = capRegionVolume(cap, picks);
    picks.insert(picks.begin(), {glm::vec3(-3.0f, 0, 0), glm::vec3(0.0f, 0, 0), glm::vec3(NAN, 0, 0),
                                 glm::vec3(1e9f, 0, 0), picks[5]});
    testsupport::LogCapture log;
    EXPECT_DOUBLE_EQ(capRegionVolume(cap, picks), clean);
    EXPECT_TRUE(log.contains("name no face of the model"));
}

}  // namespace
