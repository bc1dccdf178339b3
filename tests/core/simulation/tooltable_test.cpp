// The 35 face-part builders on the example head and on the real scan: tool count, radius,
// value, unit direction, view and stored values from a table written out here; landmark seeds
// are the landmark vertices, searched seeds the nearest vertex to the search line found by a
// brute-force search in this file (or, when that vertex lies behind the skin, the skin in
// front of it).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>

#include "core/io/examplemodel.h"
#include "skinfront.h"
#include "support/meshfixtures.h"
#include "core/simulation/deformtool.h"
#include "core/simulation/simulationtooltable.h"

using glm::dvec3;
using glm::vec3;

namespace {

// One builder: view, stored values, and its tools "seed radius value direction" separated
// by ';'. Seeds: Lk landmark; Bk:h below (h: number, F forehead third, E minus the 39-40
// distance, P minus half the 33-51 distance); Pa:b pair; Da:b:d pair then depth;
// Ma:b landmark midpoint; Va:b:+ / Va:b:- vertex midpoint facing +X / -X.
// Directions: N mean normal, else a sum of terms like -0.5X, Y, +Z.
struct Expected {
    const char* name;
    int view;
    bool stored;
    const char* tools;
};
const Expected kBuilders[] = {
    {"chinDeformateReady", 2, false, "B8:3 60 1 N"},
    {"eliminateDoubleChinDeformateReady", 2, false, "B7:0 60 0.5 -Y; B8:0 90 0.3 -Y; B9:0 60 0.5 -Y"},
    {"foreheadDeformateReady", 2, false, "B68:F 100 0.5 N"},
    {"faceTempleDeformateReady", 1, true, "V17:0:- 80 0.5 N; V26:16:+ 80 0.5 N"},
    {"lacrimalGrooveDeformateReady", 2, true, "B39:E 30 0.3 N; B42:E 30 0.3 N"},
    {"appleMuscleDeformateReady", 1, true, "P30:36 70 0.5 -Y; P30:45 70 0.5 -Y"},
    {"plumpingAppleMuscleDeformateReady", 2, true, "P30:36 70 0.5 +Z; P30:45 70 0.5 +Z"},
    {"leanFaceDeformateReady", 1, true, "D1:4:4 70 0.6 N; D3:5:4 80 0.9 N; D15:12:-8 70 0.6 N; D13:11:-8 80 0.9 N"},
    {"leanFullFaceDeformateReady", 1, true,
     "P8:36 120 0.1 +X; P8:45 120 0.1 -X; L4 120 0.6 +X; L12 120 0.6 -X; L6 120 0.1 +X; L10 120 0.1 -X"},
    {"externalCanthusDeformateReady", 1, true, "L36 20 0.4 -X; L45 20 0.4 +X"},
    {"innerCanthusDeformateReady", 1, true, "L39 20 0.4 +X; L42 20 0.4 -X"},
    {"liftCanthiDeformateReady", 1, true, "L36 40 0.4 +Y; L45 40 0.4 +Y"},
    {"enlargeEyesDeformateReady", 1, true,
     "L36 40 0.1 -X; L37 40 0.3 -0.5X-Y; L38 40 0.3 0.5X-Y; L39 40 0.1 +X; L40 40 0.3 0.5X+Y; L41 40 0.3 -0.5X+Y;"
     "L42 40 0.1 -X; L43 40 0.3 -0.5X-Y; L44 40 0.3 0.5X-Y; L45 40 0.1 +X; L46 40 0.3 0.5X+Y; L47 40 0.3 -0.5X+Y"},
    {"modifiedEyeHeight", 1, true, "M37:38 60 0.8 -Y; M40:41 60 0.8 +Y; M43:44 60 0.8 -Y; M46:47 60 0.8 +Y"},
    {"modifiedEyeDistance", 1, true,
     "L36 40 0.4 -X; L37 30 0.25 -X; L38 30 0.25 -X; L39 40 0.3 -X; L40 30 0.25 -X; L41 30 0.25 -X;"
     "L42 40 0.3 +X; L43 30 0.25 +X; L44 30 0.25 +X; L45 40 0.4 +X; L46 30 0.25 +X; L47 30 0.25 +X"},
    {"slantingEyes", 1, true,
     "L36 40 0.2 -Y; L37 30 0.05 -Y; L38 30 0.05 +Y; L39 40 0.2 +Y; L40 30 0.05 +Y; L41 30 0.05 -Y;"
     "L42 40 0.2 +Y; L43 30 0.05 +Y; L44 30 0.05 -Y; L45 40 0.2 -Y; L46 30 0.05 -Y; L47 30 0.05 +Y"},
    {"modifiedMidEyesball", 2, false, "L27 40 1 N"},
    {"modifiedNoseApex", 2, false, "M29:30 40 0.4 +Z; M30:69 40 0.3 +Z; L69 40 0.1 N; L33 40 0.1 +Y"},
    {"modifiedNoseBridge", 2, false, "L27 30 0.1 +Z; L28 40 0.2 +Z; L29 40 0.2 +Z; L30 40 0.2 +Z; L33 20 0.05 +Z"},
    {"modifiedNosewing", 1, true, "L31 60 0.6 +X; L35 60 0.6 -X"},
    {"modifiedNoseSize", 1, true,
     "D28:31:-4 40 0.25 -X; L31 60 0.6 -X; D28:35:4 40 0.25 +X; L35 60 0.6 +X; L28 60 0.3 N; L30 60 0.3 N"},
    {"modifiedNoseBase", 2, true, "L31 40 0.5 +Z; L35 40 0.5 +Z; D30:31:6 40 0.5 +Z; D30:35:-6 40 0.5 +Z"},
    {"modifiedNosePosition", 1, true,
     "L27 45 0.4 -Y; P29:31 55 0.34 -Y; L31 40 0.2 -Y; P29:35 55 0.34 -Y; L35 40 0.2 -Y; L30 40 0.3 -Y; L33 40 0.17 -Y"},
    {"pullLips", 1, false, "B60:-5 45 0.6 +Y; L57 40 0.6 +Y; B64:-5 45 0.6 +Y"},
    {"sunkenFlews", 2, false, "B59:-12 50 0.4 -Z; B57:-5 60 0.6 -Z; B55:-12 50 0.4 -Z"},
    {"fixedPhiltrum", 1, false, "B33:P 40 0.6 +Z"},
    {"liftCornersofMouth", 1, true,
     "L48 60 0.3 -0.1X-1.1Y; L59 60 0.1 -0.3X-0.2Y; L57 60 0.1 +Y; L55 60 0.1 0.3X-0.2Y; L54 60 0.3 0.1X-1.1Y"},
    {"adjustFlewsThickness", 1, false, "B59:-5 40 0.3 +Y; B57:-5 40 0.1 +Y; B55:-5 40 0.3 +Y"},
    {"modifiedLabialLine", 1, false,
     "B50:-3 50 0.6 0.5Y+Z; B51:-3 50 0.6 0.5Y+Z; B52:-3 50 0.6 0.5Y+Z; B59:-3 50 0.6 -0.5Y+0.5Z;"
     "B57:-3 50 0.6 -0.5Y+0.5Z; B55:-3 50 0.6 -0.5Y+0.5Z; M60:61 50 0.6 0.5Y+Z; L62 50 0.6 0.5Y+Z; M63:64 50 0.6 0.5Y+Z"},
    {"modifiedMouthHeight", 1, true,
     "L50 50 0.3 -Y+0.5Z; L52 50 0.3 -Y+0.5Z; L58 50 0.3 Y+0.5Z; L56 50 0.3 Y+0.5Z; L61 30 0.05 -Z; L63 30 0.05 -Z;"
     "M33:51 30 0.2 Y-Z"},
    {"modifiedMouthPosition", 1, true,
     "L48 60 0.25 -Y; L50 40 0.2 -Y; L52 40 0.2 -Y; L54 60 0.25 -Y; L56 40 0.2 -Y; L58 40 0.2 -Y"},
    {"modifiedMouthWidth", 1, true,
     "L48 60 0.4 -X; L50 40 0.3 -X; L52 40 0.3 +X; L54 60 0.4 +X; L56 40 0.3 +X; L58 40 0.3 -X; L51 30 0.1 +Y;"
     "L57 30 0.1 +Y"},
    {"modifiedTeethProtrusion", 2, false,
     "B49:10 20 0.2 -Z; B51:10 20 0.2 -Z; B53:10 20 0.2 -Z; B60:10 30 0.4 -Z; B61:10 30 0.4 -Z; B63:10 30 0.4 -Z;"
     "B64:10 30 0.4 -Z"},
    {"modifiedUnderbite", 2, false,
     "B59:-10 20 0.2 -Z; B57:-10 20 0.2 -Z; B55:-10 20 0.2 -Z; B60:-5 30 0.4 -Z; B67:-5 30 0.4 -Z; B65:-5 30 0.4 -Z;"
     "B64:-5 30 0.4 -Z"},
    {"enhanceLipsDeformateReady", 1, true,
     "L50 50 0.3 -0.8X-Y+Z; L52 50 0.3 0.8X-Y+Z; L58 50 0.3 0.8X+Y+Z; L56 50 0.3 -0.8X+Y+Z; L61 30 0.05 -Z;"
     "L63 30 0.05 -Z; M33:51 30 0.2 Y-Z"},
};

// Face-frame coefficients of a direction text; false for N.
bool parseDirection(const QString& text, dvec3& out) {
    if (text == "N") return false;
    out = dvec3(0.0);
    QRegularExpression term("([+-]?)([0-9.]*)([XYZ])");
    auto it = term.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        double c = m.captured(2).isEmpty() ? 1.0 : m.captured(2).toDouble();
        if (m.captured(1) == "-") c = -c;
        out[m.captured(3)[0].toLatin1() - 'X'] += c;
    }
    return true;
}

dvec3 pos(const MeshOperationCls& m, int v) { return dvec3(m.verts[size_t(v)].vert); }
dvec3 lm(const MeshOperationCls& m, int k) { return pos(m, m.fmi[size_t(k)]); }

// Brute force: the distance of every vertex facing `facing` to the line where the plane
// through a (normal nA) meets the plane through b (normal nB); the smallest distance.
double bestLineDistance(const MeshOperationCls& m, dvec3 a, dvec3 nA, dvec3 b, dvec3 nB, dvec3 facing, int& best) {
    nA = glm::normalize(nA);
    nB = glm::normalize(nB);
    double bestD = std::numeric_limits<double>::max();
    best = -1;
    for (size_t v = 1; v < m.verts.size(); ++v) {
        if (glm::dot(dvec3(m.verts[v].norm), facing) < 0.0) continue;
        const double da = glm::dot(pos(m, int(v)) - a, nA), db = glm::dot(pos(m, int(v)) - b, nB);
        const double d = std::sqrt(da * da + db * db);
        if (d < bestD) bestD = d, best = int(v);
    }
    return bestD;
}
double lineDistance(const MeshOperationCls& m, int v, dvec3 a, dvec3 nA, dvec3 b, dvec3 nB) {
    nA = glm::normalize(nA);
    nB = glm::normalize(nB);
    const double da = glm::dot(pos(m, v) - a, nA), db = glm::dot(pos(m, v) - b, nB);
    return std::sqrt(da * da + db * db);
}

// Checks seed `seed` of a tool against the brute-force search of its text form. The frame is
// the identity in every mesh used here (X = x, Y = y, Z = z).
void checkSeed(const MeshOperationCls& m, const QString& form, int seed, const std::string& where) {
    const dvec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    const QChar kind = form[0];
    const QStringList f = form.mid(1).split(':');
    ASSERT_GT(seed, 0) << where;
    if (kind == 'L') {
        EXPECT_EQ(seed, m.fmi[size_t(f[0].toInt())]) << where;
        return;
    }
    dvec3 a, b, nA = Y, nB = X, facing = Z;
    if (kind == 'B') {
        const int k = f[0].toInt();
        double h;
        if (f[1] == "F") h = glm::dot(lm(m, 68) - lm(m, 27), Y) / 3.0;
        else if (f[1] == "E") h = -glm::length(lm(m, 39) - lm(m, 40));
        else if (f[1] == "P") h = -0.5 * glm::length(lm(m, 33) - lm(m, 51));
        else h = f[1].toDouble();
        if (h == 0.0) h = 0.7 * (lm(m, 5).y - lm(m, 6).y);
        a = b = lm(m, k) - dvec3(0, h, 0);
    } else if (kind == 'P' || kind == 'D') {
        a = lm(m, f[0].toInt());
        b = lm(m, f[1].toInt());
        if (kind == 'D') {
            int pairSeed;
            bestLineDistance(m, a, nA, b, nB, facing, pairSeed);
            a = b = pos(m, pairSeed) - dvec3(0, 0, f[2].toDouble());
        }
    } else if (kind == 'M') {
        a = b = (dvec3(m.fmiCoords[size_t(f[0].toInt())]) + dvec3(m.fmiCoords[size_t(f[1].toInt())])) / 2.0;
    } else if (kind == 'V') {
        a = b = (lm(m, f[0].toInt()) + lm(m, f[1].toInt())) / 2.0;
        nB = Z;
        facing = f[2] == "+" ? X : -X;
    }
    int best;
    const double bestD = bestLineDistance(m, a, nA, b, nB, facing, best);
    // A front-to-back search whose nearest vertex lies behind the skin (inside an eye socket or
    // the mouth) gives the skin vertex in front of it instead: a corner of the triangle that the
    // line through the nearest vertex crosses front-most, with no skin in front of it.
    const skinfront::Front front = skinfront::frontCrossing(m, pos(m, best), Z);
    if (kind != 'V' && front.t > skinfront::kSlack) {
        EXPECT_LE(glm::distance(pos(m, seed), front.hit), front.edge + 1e-3) << where << " seed " << seed;
        EXPECT_LE(skinfront::frontCrossing(m, pos(m, seed), Z).t, skinfront::kSlack) << where << " seed " << seed;
        return;
    }
    // Ties and single-precision rounding may pick another vertex at the same distance.
    EXPECT_NEAR(lineDistance(m, seed, a, nA, b, nB), bestD, 1e-3) << where << " seed " << seed << " brute " << best;
    EXPECT_GE(glm::dot(dvec3(m.verts[size_t(seed)].norm), facing), 0.0) << where;
}

void checkAllBuilders(const MeshOperationCls& m, const char* meshName) {
    ASSERT_EQ(simulationBuilders().size(), std::size(kBuilders));
    for (const Expected& e : kBuilders) {
        const std::string where = std::string(meshName) + " " + e.name;
        const SimulationBuilderSpec* spec = findSimulationBuilder(e.name);
        ASSERT_TRUE(spec) << where;
        EXPECT_EQ(spec->view, e.view) << where;
        SimulationBuildResult r = buildSimulationTools(*spec, m);
        ASSERT_TRUE(r.ok) << where << ": tool " << r.failedTool << " has no seed";
        const QStringList tools = QString(e.tools).split(';');
        ASSERT_EQ(r.tools.size(), size_t(tools.size())) << where;
        std::vector<float> wantValues;
        for (int i = 0; i < tools.size(); ++i) {
            const QStringList t = tools[i].trimmed().split(' ');
            ASSERT_EQ(t.size(), 4) << where;
            const std::string at = where + " tool " + std::to_string(i);
            const DeformTool& tool = *r.tools[size_t(i)];
            checkSeed(m, t[0], int(tool.seedVertex), at);
            EXPECT_EQ(tool.radius, t[1].toInt()) << at;
            EXPECT_FLOAT_EQ(tool.value, t[2].toFloat()) << at;
            EXPECT_EQ(tool.rings.size(), size_t(t[1].toInt())) << at << ": the region is picked";
            EXPECT_NEAR(glm::length(tool.direction), 1.0f, 1e-5) << at;
            dvec3 coeff;
            if (parseDirection(t[3], coeff)) {
                const dvec3 want = glm::normalize(coeff);  // identity frame
                EXPECT_TRUE(tool.directionSet) << at;
                EXPECT_NEAR(tool.direction.x, want.x, 1e-5) << at;
                EXPECT_NEAR(tool.direction.y, want.y, 1e-5) << at;
                EXPECT_NEAR(tool.direction.z, want.z, 1e-5) << at;
            } else {
                EXPECT_FALSE(tool.directionSet) << at << ": mean normal";
            }
            wantValues.push_back(t[2].toFloat());
        }
        if (e.stored)
            EXPECT_EQ(r.toolValues, wantValues) << where;
        else
            EXPECT_TRUE(r.toolValues.empty()) << where;
        for (DeformTool* t : r.tools) delete t;
    }
}

}  // namespace

TEST(SimulationToolTable, AllBuildersOnTheExampleHead) {
    const ExampleHead head = makeExampleHead({120, 160, 64, 32});
    checkAllBuilders(*head.mesh, "example head");
}

TEST(SimulationToolTable, AllBuildersOnTheRealScan) {
    auto m = meshfix::headMm();
    if (!m) GTEST_SKIP() << "real scan not found in ../shared/data; test skipped";
    checkAllBuilders(*m, "head_mm");
}

TEST(SimulationToolTable, AMissingSeedBuildsNoTool) {
    auto m = meshfix::headMm();
    if (!m) GTEST_SKIP() << "real scan not found in ../shared/data; test skipped";
    // Landmark 45 unset: the second tool of the outer-corner builder has no seed.
    m->fmi[45] = 0;
    const SimulationBuildResult r = buildSimulationTools(*findSimulationBuilder("externalCanthusDeformateReady"), *m);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failedTool, 1);
    EXPECT_TRUE(r.tools.empty());
    EXPECT_TRUE(r.toolValues.empty());
    // No vertex facing +Z at all: a searched seed fails too.
    m->fmi[45] = 100;
    for (VertItem& v : m->verts) v.norm = vec3(0, 0, -1);
    const SimulationBuildResult s = buildSimulationTools(*findSimulationBuilder("chinDeformateReady"), *m);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.failedTool, 0);
}
