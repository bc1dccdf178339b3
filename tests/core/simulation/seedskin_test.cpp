// The searched seeds of the face-part tools on the real head imported through the program's
// route (head_scan.obj with its landmark file; scan axes: x forward, y towards the chin, z to
// the subject's left; millimetres). A search whose line runs front to back takes the vertex
// nearest to that line; on this coarse scan with deep eye sockets that can be a vertex inside
// a cavity, behind the skin the line enters first. Here every searched seed is measured
// against the surface in front of it, found by a brute-force ray cast (skinfront.h), and
// compared with the plain nearest-to-the-line search.
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshtestutil.h"
#include "core/mesh/meshoperationcls.h"
#include "skinfront.h"
#include "support/headscan.h"
#include "core/simulation/simulationtooltable.h"

using glm::dvec3;
using glm::vec3;

namespace {

vec3 vertexOf(const MeshOperationCls& m, int v) { return m.verts[size_t(v)].vert; }
vec3 landmarkOf(const MeshOperationCls& m, int k) { return vertexOf(m, m.fmi[size_t(k)]); }

// The plain search behind a seed: its two planes and facing type as the tool table sets them
// up, handed to the nearest-to-the-line search alone. PairDepth starts from the plain Pair
// vertex.
struct PlainSearch {
    PlaneRecord first, second;
    int type = 1;
    int vertex = -1;
};
PlainSearch plainSearch(const SimulationSeed& s, const MeshOperationCls& m) {
    const vec3 X = m.getCsysX(), Y = m.getCsysY(), Z = m.getCsysZ();
    PlainSearch r;
    r.first.normal = Y;
    r.second.normal = X;
    auto at = [&r](const vec3& anchor) { r.first.origin = r.second.origin = anchor; };
    switch (s.kind) {
    case SimulationSeed::Landmark: break;
    case SimulationSeed::Below: {
        float h = s.amount;
        if (s.height == SimulationSeed::ForeheadThird)
            h = glm::dot(landmarkOf(m, 68) - landmarkOf(m, 27), Y) / 3.0f;
        else if (s.height == SimulationSeed::EyeOpening)
            h = -glm::length(landmarkOf(m, 39) - landmarkOf(m, 40));
        else if (s.height == SimulationSeed::HalfPhiltrum)
            h = -0.5f * glm::length(landmarkOf(m, 33) - landmarkOf(m, 51));
        else if (h == 0.0f)
            h = float(0.7 * double(landmarkOf(m, 5).y - landmarkOf(m, 6).y));
        const vec3 p = landmarkOf(m, s.a);
        at(vec3(p.x, p.y - h, p.z));
        break;
    }
    case SimulationSeed::Pair:
    case SimulationSeed::PairDepth:
        r.first.origin = landmarkOf(m, s.a);
        r.second.origin = landmarkOf(m, s.b);
        if (s.kind == SimulationSeed::PairDepth) {
            const vec3 p = vertexOf(m, findVertexNearPlanesCrossLine(m, r.first, r.second, 1));
            at(vec3(p.x, p.y, p.z - float(int(s.amount))));
        }
        break;
    case SimulationSeed::LandmarkMid: at((m.fmiCoords[size_t(s.a)] + m.fmiCoords[size_t(s.b)]) / 2.0f); break;
    case SimulationSeed::VertexMid:
        at((landmarkOf(m, s.a) + landmarkOf(m, s.b)) / 2.0f);
        r.second.normal = Z;
        r.type = s.side > 0 ? 0 : 2;
        break;
    }
    if (s.kind != SimulationSeed::Landmark) r.vertex = findVertexNearPlanesCrossLine(m, r.first, r.second, r.type);
    return r;
}

std::string seedText(const SimulationSeed& s) {
    const char* kinds[] = {"landmark", "below", "pair", "pair+depth", "landmark mid", "vertex mid"};
    std::string t = std::string(kinds[s.kind]) + " " + std::to_string(s.a);
    if (s.kind != SimulationSeed::Landmark && s.kind != SimulationSeed::Below) t += "/" + std::to_string(s.b);
    if (s.kind == SimulationSeed::Below || s.kind == SimulationSeed::PairDepth) {
        char amount[32];
        std::snprintf(amount, sizeof amount, " %g%s", double(s.amount),
                      s.height == SimulationSeed::Given ? "" : s.height == SimulationSeed::ForeheadThird ? " (forehead)"
                                                             : s.height == SimulationSeed::EyeOpening      ? " (eye)"
                                                                                                           : " (philtrum)");
        t += amount;
    }
    if (s.kind == SimulationSeed::VertexMid) t += s.side > 0 ? " +X" : " -X";
    return t;
}

}  // namespace

// Every searched seed of the tool table: the plain search's vertex, how far the skin lies in
// front of it along the face's depth axis, and the seed the table gives. A seed of a
// front-to-back search lies on the skin (less than 3 mm behind the front-most crossing); one
// whose plain vertex was already on the skin is that very vertex, and so is every seed of a
// search along another line.
TEST(SimulationSeedsOnTheScan, SearchedSeedsLieOnTheSkin) {
    ORVEX_REQUIRE_SHARED_DATA();
    meshtest::HooksGuard hooks(1);
    QTemporaryDir dir;
    const QString scan = headscan::stageForImport(dir.path());
    ASSERT_FALSE(scan.isEmpty());
    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(scan));
    ASSERT_GE(m.fmi.size(), 70u);
    const dvec3 depth = glm::normalize(dvec3(m.getCsysZ()));
    // The face looks along the scan's x.
    ASSERT_GT(depth.x, 0.9);

    std::vector<std::string> seen;
    int searched = 0, behind = 0;
    std::printf("%-34s %-26s %6s %8s %6s %8s\n", "builder", "seed", "plain", "behind", "seed", "behind");
    for (const SimulationBuilderSpec& b : simulationBuilders()) {
        for (const SimulationToolSpec& tool : b.tools) {
            const SimulationSeed& s = tool.seed;
            if (s.kind == SimulationSeed::Landmark) continue;  // no search
            const std::string text = seedText(s);
            if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
            seen.push_back(text);
            const std::string where = b.name + ": " + text;
            ++searched;
            const PlainSearch plain = plainSearch(s, m);
            const int seed = findSimulationSeed(s, m);
            ASSERT_GT(plain.vertex, 0) << where;
            ASSERT_GT(seed, 0) << where;
            const skinfront::Front before = skinfront::frontCrossing(m, dvec3(vertexOf(m, plain.vertex)), depth);
            const skinfront::Front after = skinfront::frontCrossing(m, dvec3(vertexOf(m, seed)), depth);
            std::printf("%-34s %-26s %6d %8.2f %6d %8.2f%s\n", b.name.c_str(), text.c_str(), plain.vertex, before.t,
                        seed, after.t, before.t > skinfront::kSlack ? "  behind the skin" : "");
            if (before.t > skinfront::kSlack) ++behind;

            const dvec3 line = glm::cross(dvec3(plain.first.normal), dvec3(plain.second.normal));
            const bool frontToBack = std::fabs(glm::dot(glm::normalize(line), depth)) > 0.99;
            if (!frontToBack || before.t <= skinfront::kSlack) {
                EXPECT_EQ(seed, plain.vertex) << where << ": the plain search's vertex is kept";
                continue;
            }
            // Moved forward to the skin the line through the plain vertex enters first: a
            // corner of the triangle crossed there, with no skin more than 3 mm in front.
            EXPECT_LE(after.t, skinfront::kSlack) << where << ": the seed lies behind the skin";
            EXPECT_LE(glm::distance(dvec3(vertexOf(m, seed)), before.hit), before.edge + 1e-3)
                    << where << ": the seed is not on the skin in front of the plain vertex";
        }
    }
    std::printf("%d searched seeds, %d of them more than %.0f mm behind the skin in the plain search\n", searched,
                behind, skinfront::kSlack);
}
