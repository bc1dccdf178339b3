// The volume between two scans over regions whose rims are not simple loops: a sheet curved
// like a cheek and the same grid with a raised cap on it, cut by the same region. The exact
// volume is the integral of the cap's piecewise-linear height over the sheet (area in x, y
// times the mean corner height, face by face). The rim is curved, so a closed surface with
// a gap along it measures something else.
// Writes build/test-artifacts/volume-rims.txt, one line per case and role:
// "<case>.<current>[.moved] err_pct=<signed>" (nan when nothing was measured).
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "support/testsupport.h"
#include "core/volume/calculatehalfballvolumecls.h"
#include "volumefixtures.h"

namespace freearearims {

using namespace volumefixtures;
using glm::dvec2;
using glm::dvec3;

constexpr int kGrid = 40;  // cells per side, 1 mm each

// Square cells split along the diagonal from (i, j) to (i + 1, j + 1); faces wind
// counter-clockwise seen from +z (the view direction of toModel's identity matrices).
int vertexId(int i, int j) { return 1 + j * (kGrid + 1) + i; }
int lowerFace(int i, int j) { return 1 + 2 * (j * kGrid + i); }
int upperFace(int i, int j) { return lowerFace(i, j) + 1; }

struct Bump {
    dvec2 centre;
    double radius;  // mm
    double height;  // mm
};

// The sheet's own height (mm) at (x, y): a bowl, lowest at the grid's middle.
double sheetHeight(double x, double y) { return (x - 20.0) * (x - 20.0) / 80.0 + (y - 20.0) * (y - 20.0) / 120.0; }

// z = sheetHeight plus the bumps h (1 - r^2 / rho^2)^2 (none: the plain sheet); all moved by
// `offset`.
ModelLists makeSheet(const std::vector<Bump>& bumps, const dvec3& offset = dvec3(0.0)) {
    ModelLists m;
    m.verts.resize(1);
    m.faces.push_back(FaceItem{0, 0, 0, 0});
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            double z = sheetHeight(i, j);
            for (const Bump& b : bumps) {
                const double r2 = glm::dot(dvec2(i, j) - b.centre, dvec2(i, j) - b.centre) / (b.radius * b.radius);
                if (r2 < 1.0) z += b.height * (1.0 - r2) * (1.0 - r2);
            }
            VertItem v;
            v.vert = glm::vec3(dvec3(i, j, z) + offset);
            m.verts.push_back(v);
        }
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const int a = vertexId(i, j), b = vertexId(i + 1, j), c = vertexId(i + 1, j + 1), d = vertexId(i, j + 1);
            m.faces.push_back(FaceItem{a, b, c, int(m.faces.size())});
            m.faces.push_back(FaceItem{a, c, d, int(m.faces.size())});
        }
    return m;
}

dvec3 at(const ModelLists& m, int v) { return dvec3(m.verts[size_t(v)].vert); }
dvec3 centroidOf(const ModelLists& m, int f) {
    const FaceItem& F = m.faces[size_t(f)];
    return (at(m, F.a) + at(m, F.b) + at(m, F.c)) / 3.0;
}

// Volume between two sheets of the same grid (upper minus lower): per face, the area in x, y
// times the mean height difference of its corners.
double volumeBetween(const ModelLists& upper, const ModelLists& lower) {
    double v = 0.0;
    for (size_t f = 1; f < upper.faces.size(); ++f) {
        const FaceItem& F = upper.faces[f];
        const dvec3 a = at(upper, F.a), b = at(upper, F.b), c = at(upper, F.c);
        const double area = 0.5 * std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        const double dz = (a.z + b.z + c.z - at(lower, F.a).z - at(lower, F.b).z - at(lower, F.c).z) / 3.0;
        v += area * dz;
    }
    return v;
}

// A region: the faces of a sheet it holds, decided by the sheet's own face positions.
using Region = std::function<std::vector<glm::vec3>(const ModelLists&)>;

// The faces whose centroid lies where `inside` says (x, y in mm).
Region byCentroid(std::function<bool(dvec2)> inside) {
    return [inside](const ModelLists& m) {
        std::vector<glm::vec3> picks;
        for (size_t f = 1; f < m.faces.size(); ++f) {
            const dvec3 c = centroidOf(m, int(f));
            if (inside(dvec2(c.x, c.y))) picks.emplace_back(float(f), 0.0f, 0.0f);
        }
        return picks;
    };
}

// Bounds through face centroids hold the centroids on them (the corners are floats).
constexpr double kOnBound = 1e-6;

// The distance from `centre` of the centroid of the lower face of cell (i, j): a radius on
// which a face centroid lies exactly, so that moving a sheet by a micrometre takes that
// face out of a region bounded there.
double centroidRadius(dvec2 centre, int i, int j) {
    return glm::length(dvec2(i + 2.0 / 3.0, j + 1.0 / 3.0) - centre);
}

// Faces of the listed cells (whole cells), minus the single faces listed, and only those
// whose centroid lies at x <= xMax (a bound through face centroids, see above).
Region byFaces(std::function<bool(int, int)> cell, std::vector<int> removed, double xMax) {
    return [cell, removed, xMax](const ModelLists& m) {
        std::vector<glm::vec3> picks;
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                if (!cell(i, j)) continue;
                for (int f : {lowerFace(i, j), upperFace(i, j)})
                    if (std::find(removed.begin(), removed.end(), f) == removed.end() &&
                        centroidOf(m, f).x <= xMax + kOnBound)
                        picks.emplace_back(float(f), 0.0f, 0.0f);
            }
        return picks;
    };
}

struct RimCase {
    const char* name;
    std::vector<Bump> bumps;
    Region region;
};

std::vector<RimCase> rimCases() {
    const dvec2 mid(20.0, 20.0);
    std::vector<RimCase> cases;
    // A disc whose edge runs through face centroids (pinches where the diagonal faces meet).
    const double discR = centroidRadius(mid, 32, 20);
    cases.push_back({"disc", {{mid, 8.0, 5.0}}, byCentroid([=](dvec2 p) { return glm::length(p - mid) <= discR + kOnBound; })});
    // A ring: outer and inner rim.
    const double inner = centroidRadius(mid, 25, 20), outer = centroidRadius(mid, 36, 20);
    cases.push_back({"ring",
                     {{dvec2(30.5, 20.0), 3.5, 4.0}},
                     byCentroid([=](dvec2 p) {
                         const double r = glm::length(p - mid);
                         return r > inner + kOnBound && r <= outer + kOnBound;
                     })});
    // Two squares meeting at the vertex (20, 20) only: a rim touching itself at one vertex.
    // (The squares' right-hand bounds run through face centroids, as the disc's and the
    // ring's rims do: moving a sheet by a micrometre to the right takes a column out.)
    cases.push_back({"figure-eight",
                     {{dvec2(14.0, 14.0), 4.5, 5.0}, {dvec2(26.0, 26.0), 4.5, 3.0}},
                     byFaces([](int i, int j) { return (i >= 8 && i < 20 && j >= 8 && j < 20) || (i >= 20 && i < 32 && j >= 20 && j < 32); },
                             {}, 31.0 + 2.0 / 3.0)});
    // A square ring cut open at x = 20 along its top side, the two ends touching at the
    // vertices (20, 33) and (20, 34): a rim touching itself along the edge between them.
    std::vector<int> cut;
    for (int j = 32; j <= 34; ++j) {
        cut.push_back(lowerFace(19, j));
        cut.push_back(upperFace(20, j));
    }
    cases.push_back({"edge-touch",
                     {{dvec2(20.0, 9.5), 4.0, 5.0}},
                     byFaces(
                         [](int i, int j) {
                             const bool square = i >= 5 && i < 35 && j >= 5 && j < 35;
                             const bool hole = i >= 14 && i < 26 && j >= 14 && j < 26;
                             const bool gap = (i == 19 || i == 20) && j >= 26 && j < 32;
                             return square && !hole && !gap;
                         },
                         cut, 34.0 + 2.0 / 3.0)});
    return cases;
}

// Signed volume between the region on the current and on the second sheet, ml; nullopt
// when nothing was measured. With `objPath` the closed surface is written there too.
std::optional<float> measure(const ModelLists& current, const ModelLists& second, const Region& region,
                             const std::string& objPath = {}) {
    auto a = toModel(current);
    auto b = toModel(second);
    CalculateHalfBallVolumeCls c(*a, region(current), *b, region(second));
    return c.buildFreeAreaClosedSurface(glm::mat4(1.0f), objPath);
}

// Edges of a written closed surface: how many undirected edges have a face count other than
// two, or are not met once in each direction; and the file's own enclosed volume (mm^3).
struct ObjCheck {
    int badEdges = 0;
    size_t faces = 0;
    double volume = 0.0;
};
ObjCheck checkObj(const std::string& path) {
    const PlainMesh m = readObj(path);
    ObjCheck out;
    out.faces = m.faces.size();
    std::map<std::pair<int, int>, int> directed;
    for (const auto& f : m.faces) {
        for (int k = 0; k < 3; ++k) ++directed[{f[size_t(k)], f[size_t((k + 1) % 3)]}];
        out.volume += glm::dot(m.verts[size_t(f[0])], glm::cross(m.verts[size_t(f[1])], m.verts[size_t(f[2])])) / 6.0;
    }
    for (const auto& [e, count] : directed) {
        const auto back = directed.find({e.second, e.first});
        if (count != 1 || back == directed.end() || back->second != 1) ++out.badEdges;
    }
    return out;
}


TEST(FreeAreaRims, EveryRimShapeMeasuresTheExactVolumeWithEitherScanCurrentAndAfterAMicrometre) {
    const dvec3 moved(1e-3, 0.0, 0.0);
    QFile file(testsupport::artifactsDir() + "/volume-rims.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream out(&file);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const RimCase& c : rimCases()) {
        const ModelLists flat = makeSheet({});
        const ModelLists cap = makeSheet(c.bumps);
        const double exact = volumeBetween(cap, flat) / 1000.0;  // ml
        ASSERT_GT(exact, 0.05) << c.name;
        // The cap lies outside the plain sheet along the faces' normals: positive with the cap current.
        struct Role {
            std::string name;
            const ModelLists* current;
            ModelLists second;
            double expected;
        };
        const Role roles[] = {
            {"cap-current", &cap, flat, exact},
            {"plain-current", &flat, cap, -exact},
            {"cap-current.moved", &cap, makeSheet({}, moved), exact},
            {"plain-current.moved", &flat, makeSheet(c.bumps, moved), -exact},
        };
        for (const Role& r : roles) {
            const std::optional<float> v = measure(*r.current, r.second, c.region);
            const double err = v ? 100.0 * (double(*v) - r.expected) / std::abs(r.expected)
                                 : std::numeric_limits<double>::quiet_NaN();
            out << c.name << "." << r.name.c_str() << " err_pct=" << QString::number(err, 'f', 4) << "\n";
            ASSERT_TRUE(v.has_value()) << c.name << " " << r.name;
            EXPECT_NEAR(double(*v), r.expected, 0.005 * exact) << c.name << " " << r.name;
            // The implant file for 3D printing: a welded closed surface, every edge of two
            // faces, holding the volume measured.
            const std::string obj = QDir(dir.path()).filePath("implant.obj").toStdString();
            const std::optional<float> written = measure(*r.current, r.second, c.region, obj);
            ASSERT_TRUE(written.has_value()) << c.name << " " << r.name;
            const ObjCheck file = checkObj(obj);
            EXPECT_GT(file.faces, 0u) << c.name << " " << r.name;
            EXPECT_EQ(file.badEdges, 0) << c.name << " " << r.name;
            EXPECT_NEAR(std::abs(file.volume) / 1000.0, std::abs(double(*written)), 1e-6 * exact) << c.name << " " << r.name;
        }
    }
}

// A region whose rims on the two scans cannot be joined (a ring on one scan, the same disc
// without its hole on the other): nothing is measured, and the reason is given.
TEST(FreeAreaRims, RimsThatDoNotCorrespondAreRefusedNotMeasured) {
    const dvec2 mid(20.0, 20.0);
    const ModelLists flat = makeSheet({});
    const ModelLists cap = makeSheet({{dvec2(30.0, 20.0), 3.0, 4.0}});
    const Region disc = byCentroid([=](dvec2 p) { return glm::length(p - mid) <= 15.0; });
    const Region ring = byCentroid([=](dvec2 p) { return glm::length(p - mid) <= 15.0 && glm::length(p - mid) > 11.0; });
    auto a = toModel(cap);
    auto b = toModel(flat);
    CalculateHalfBallVolumeCls c(*a, disc(cap), *b, ring(flat));
    testsupport::LogCapture log;
    EXPECT_FALSE(c.buildFreeAreaClosedSurface(glm::mat4(1.0f), {}).has_value());
    EXPECT_TRUE(c.rimRefused);
    EXPECT_NE(c.problem.find("do not correspond"), std::string::npos) << c.problem;
    EXPECT_TRUE(log.contains("not measured"));
}

}  // namespace freearearims
