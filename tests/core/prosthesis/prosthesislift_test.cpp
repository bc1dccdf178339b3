// The prosthesis lift against a line-triangle test of this file and against the sphere.
#include "core/mesh/chestprosthesismesh.h"
#include "core/mesh/meshoperationcls.h"
#include "core/chest/chestprosthesisgestures.h"
#include "core/chest/chestprosthesislift.h"

#include "support/meshfixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <optional>

namespace {

constexpr double kRadius = 52.5;

QString halfBallPath() { return testsupport::sourceDir() + "/resources/mesh/halfBall300cc.obj"; }

// Crossing of the line o + t d with triangle abc, in double precision: the line meets the
// triangle's plane at t = n.(a - o) / n.d and the point lies inside when it is on the inner
// side of all three edges. Lines closer to parallel than the program's threshold (|n.d| below
// 1e-4 for these edge lengths) do not cross.
std::optional<double> lineCrossing(const glm::dvec3& o, const glm::dvec3& d, const glm::dvec3& a,
                                   const glm::dvec3& b, const glm::dvec3& c) {
    const glm::dvec3 n = glm::cross(b - a, c - a);
    const double nd = glm::dot(n, d);
    if (std::fabs(nd) < 1e-4) return std::nullopt;
    const double t = glm::dot(n, a - o) / nd;
    const glm::dvec3 p = o + t * d;
    const double s0 = glm::dot(glm::cross(b - a, p - a), n);
    const double s1 = glm::dot(glm::cross(c - b, p - b), n);
    const double s2 = glm::dot(glm::cross(a - c, p - c), n);
    if (s0 < 0 || s1 < 0 || s2 < 0) return std::nullopt;
    return t;
}

// First two distinct crossings in face order: |t2 - t1|, 0 with fewer.
double referenceChord(const glm::dvec3& o, const glm::dvec3& d, const std::vector<glm::vec3>& corners,
                      const std::vector<glm::ivec3>& faces) {
    std::vector<double> hits;
    for (const glm::ivec3& f : faces) {
        const auto t = lineCrossing(o, d, corners[f.x], corners[f.y], corners[f.z]);
        // A crossing through an edge shared by two faces is one crossing.
        if (t && (hits.empty() || std::fabs(*t - hits[0]) > 1e-3)) hits.push_back(*t);
        if (hits.size() == 2) return std::fabs(hits[1] - hits[0]);
    }
    return 0.0;
}

// A chest stand-in: a flat sheet of vertices in the plane x = depth, across y (up) and z
// (lateral), with the depth axis of the body frame along model x. Landmark 2 sits at the
// sheet's centre, so a loaded prosthesis is turned to stand along the depth axis.
struct Sheet {
    std::unique_ptr<MeshOperationCls> mesh;
    int centre = 0;
    int n = 0;  // vertices per side
};
Sheet makeSheet(float depth, float step, int half) {
    Sheet s;
    std::vector<glm::vec3> pos;
    std::vector<glm::ivec3> faces;
    s.n = 2 * half + 1;
    // Offsets keep the lines off the edges and corners of the tessellation.
    for (int j = 0; j < s.n; ++j)
        for (int i = 0; i < s.n; ++i) pos.emplace_back(depth, (j - half) * step + 0.37f, (i - half) * step + 0.53f);
    for (int j = 0; j + 1 < s.n; ++j)
        for (int i = 0; i + 1 < s.n; ++i) {
            const int a = j * s.n + i, b = a + 1, c = a + s.n, d = c + 1;
            faces.emplace_back(a, b, d);
            faces.emplace_back(a, d, c);
        }
    // Landmark 2 on a vertex of its own near the centre, so that no line runs through the
    // prosthesis's planes of symmetry, where its faces meet.
    pos.emplace_back(depth, 0.0f, 0.0f);
    s.mesh = meshfix::makeMesh(pos, faces);
    s.centre = int(pos.size());
    s.mesh->fmi.assign(kFmiCount, 0);
    s.mesh->fmi[2] = s.centre;
    // Body frame: lateral along -z, up along y, depth along x (right-handed).
    s.mesh->model_csys = glm::mat3(glm::vec3(0, 0, -1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
    s.mesh->modelMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.05f, -0.1f, 0.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
    return s;
}

// The records the clip pass would report when the footprint covers `keep` faces.
std::vector<glm::ivec4> records(const MeshOperationCls& m, const std::function<bool(const glm::vec3&)>& keep) {
    std::vector<glm::ivec4> out;
    for (std::size_t f = 1; f < m.faces.size(); ++f) {
        const FaceItem& face = m.faces[f];
        const glm::vec3 c = (m.verts[face.a].vert + m.verts[face.b].vert + m.verts[face.c].vert) / 3.0f;
        if (keep(c)) out.emplace_back(face.a, face.b, face.c, static_cast<int>(f));
    }
    return out;
}

TEST(ProsthesisLine, WholeLineCountsBothSignsRayKeepsItsRefusal) {
    const glm::vec3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    struct Case {
        glm::vec3 origin, direction;
        bool line;     // crossing of the whole line
        bool ray;      // crossing at t >= 0
        float t;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 3.0f}, {0, 0, -1}, true, true, 3.0f},     // in front, towards it
        {{0.5f, 0.5f, 3.0f}, {0, 0, 1}, true, false, -3.0f},    // in front, away from it
        {{0.5f, 0.5f, -2.0f}, {0, 0, 2}, true, true, 1.0f},     // behind, long direction
        {{0.5f, 0.5f, -2.0f}, {0, 0, -2}, true, false, -1.0f},  // behind, away
        {{1.5f, 1.5f, 1.0f}, {0, 0, 1}, false, false, 0.0f},    // beside the triangle
        {{0.5f, 0.5f, 1.0f}, {1, 0, 0}, false, false, 0.0f},    // parallel to its plane
    };
    for (const Case& k : cases) {
        float t = 0, u = 0, v = 0;
        EXPECT_EQ(ChestProsthesisMesh::intersectLine(k.origin, k.direction, a, b, c, t, u, v), k.line);
        if (k.line) {
            EXPECT_NEAR(t, k.t, 1e-6f);
            EXPECT_NEAR(u, 0.25f, 1e-6f);
            EXPECT_NEAR(v, 0.25f, 1e-6f);
        }
        EXPECT_EQ(ChestProsthesisMesh::intersectRay(k.origin, k.direction, a, b, c, t, u, v), k.ray);
    }
}

TEST(ProsthesisLift, ChordOfEveryLineMatchesTheLineTestAndTheSphere) {
    Sheet s = makeSheet(10.0f, 3.9f, 16);
    ChestProsthesisMesh p;
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *s.mesh));
    const glm::vec3 axisPoint = s.mesh->verts[s.centre].vert;
    const std::vector<glm::vec3> corners = prosthesisInModelSpace(p.vertices, s.mesh->modelMatrix, p.modelMatrix);
    const auto rec = records(*s.mesh, [](const glm::vec3&) { return true; });
    const glm::vec3 depth = s.mesh->getCsysZ();
    const ProsthesisLift lift = planProsthesisLift(rec.data(), rec.size(), s.mesh->verts.data(), s.mesh->verts.size(),
                                                   depth, corners, p.faces);
    ASSERT_EQ(lift.vertexIds.size(), static_cast<std::size_t>(s.n * s.n));  // the anchor is in no face
    EXPECT_EQ(lift.skippedRecords, 0u);
    int inside = 0, insideMoved = 0;
    for (std::size_t i = 0; i < lift.vertexIds.size(); ++i) {
        const glm::vec3 o = s.mesh->verts[lift.vertexIds[i]].vert;
        const double chord = referenceChord(glm::dvec3(o), glm::dvec3(depth), corners, p.faces);
        const int got = lift.thickness[i];
        EXPECT_TRUE(got == static_cast<int>(chord - 1e-3) || got == static_cast<int>(chord + 1e-3))
            << "vertex " << lift.vertexIds[i] << " chord " << chord << " lift " << got;
        const double r = glm::length(glm::dvec2(o.y - axisPoint.y, o.z - axisPoint.z));
        if (r < 51.0) {
            ++inside;
            const int sphere = static_cast<int>(std::sqrt(kRadius * kRadius - r * r));
            EXPECT_LE(std::abs(got - sphere), 1) << "r " << r;
            insideMoved += got > 0;
        } else if (r > kRadius) {
            EXPECT_EQ(got, 0) << "r " << r;
        }
    }
    EXPECT_GT(inside, 400);
    EXPECT_EQ(insideMoved, inside);

    // The lift moves exactly the planned vertices along x, by their thickness.
    std::vector<VertItem> before = s.mesh->verts;
    applyProsthesisLift(s.mesh->verts.data(), s.mesh->verts.size(), lift);
    for (std::size_t i = 0; i < lift.vertexIds.size(); ++i) {
        const VertItem& was = before[lift.vertexIds[i]];
        const VertItem& now = s.mesh->verts[lift.vertexIds[i]];
        EXPECT_EQ(now.vert.x, was.vert.x + static_cast<float>(lift.thickness[i]));
        EXPECT_EQ(now.vert.y, was.vert.y);
        EXPECT_EQ(now.vert.z, was.vert.z);
    }
    EXPECT_EQ(s.mesh->verts[0].vert, before[0].vert);
}

// The axis of the half ball runs through the dome's apex, a corner of several faces: that is
// one crossing, and the thickness there is the full radius (truncated), not 0.
TEST(ProsthesisLift, LineThroughSharedCornersCountsEachCrossingOnce) {
    ChestProsthesisMesh p;
    Sheet s = makeSheet(0.0f, 3.9f, 2);
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *s.mesh));
    // In the prosthesis's own coordinates the axis is y; the apex is a vertex of the file.
    const ProsthesisLineTester tester(p.vertices, p.faces, glm::vec3(0, 1, 0));
    int apexFaces = 0;
    for (const glm::ivec3& f : p.faces)
        for (int k = 0; k < 3; ++k) apexFaces += p.vertices[f[k]] == glm::vec3(0, -52.5f, 0);
    ASSERT_GT(apexFaces, 2) << "the apex is shared by several faces";
    EXPECT_EQ(static_cast<int>(tester.chord(glm::vec3(0, 20, 0))), 52);
    EXPECT_EQ(static_cast<int>(tester.chord(glm::vec3(0, -80, 0))), 52);
    // Beside the ball: nothing.
    EXPECT_EQ(tester.chord(glm::vec3(60, 0, 0)), 0.0f);
}

TEST(ProsthesisLift, OnlyFootprintVerticesAreCollected) {
    Sheet s = makeSheet(0.0f, 3.9f, 16);
    ChestProsthesisMesh p;
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *s.mesh));
    const auto corners = prosthesisInModelSpace(p.vertices, s.mesh->modelMatrix, p.modelMatrix);
    const float cut = s.mesh->verts[s.centre].vert.y;
    const auto rec = records(*s.mesh, [cut](const glm::vec3& c) { return c.y > cut; });
    std::vector<VertItem> before = s.mesh->verts;
    const ProsthesisLift lift = planProsthesisLift(rec.data(), rec.size(), s.mesh->verts.data(), s.mesh->verts.size(),
                                                   s.mesh->getCsysZ(), corners, p.faces);
    EXPECT_TRUE(std::is_sorted(lift.vertexIds.begin(), lift.vertexIds.end()));
    EXPECT_GT(lift.moved(), 100u);
    applyProsthesisLift(s.mesh->verts.data(), s.mesh->verts.size(), lift);
    for (std::size_t v = 0; v < before.size(); ++v) {
        if (before[v].vert.y < cut - 0.01f) {
            EXPECT_EQ(s.mesh->verts[v].vert, before[v].vert) << v;
        }
    }
    // Records naming a vertex the model lacks are skipped, not read.
    const glm::ivec4 bad[] = {{1, 2, 1 << 20, 7}, {-1, 2, 3, 8}};
    const ProsthesisLift none = planProsthesisLift(bad, 2, s.mesh->verts.data(), s.mesh->verts.size(),
                                                   s.mesh->getCsysZ(), corners, p.faces);
    EXPECT_EQ(none.skippedRecords, 2u);
    EXPECT_TRUE(none.vertexIds.empty());
}

// The orthographic resize scales only the homogeneous component; the lift divides by it, so
// the applied disc and thickness grow by the factor the user saw.
TEST(ProsthesisLift, ResizedProsthesisLiftsTheResizedDisc) {
    Sheet s = makeSheet(0.0f, 3.9f, 20);
    ChestProsthesisMesh p;
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *s.mesh));
    glm::mat4 m = p.modelMatrix;
    for (int k = 0; k < 2; ++k) m = prosthesisResized(m, -1.0, true).model;
    const float factor = 1.1f * 1.1f;
    const auto corners = prosthesisInModelSpace(p.vertices, s.mesh->modelMatrix, m);
    const auto rec = records(*s.mesh, [](const glm::vec3&) { return true; });
    const ProsthesisLift lift = planProsthesisLift(rec.data(), rec.size(), s.mesh->verts.data(), s.mesh->verts.size(),
                                                   s.mesh->getCsysZ(), corners, p.faces);
    // The cap centre stays where the landmark is only when the world origin is there; the
    // drawn prosthesis scales about the world origin, so find the axis from the scaled centre.
    const glm::vec4 capWorld = m * glm::vec4(0, 0, 0, 1);
    const glm::vec3 axis = glm::vec3(glm::inverse(s.mesh->modelMatrix) * glm::vec4(glm::vec3(capWorld) / capWorld.w, 1));
    int grown = 0;
    for (std::size_t i = 0; i < lift.vertexIds.size(); ++i) {
        const glm::vec3 o = s.mesh->verts[lift.vertexIds[i]].vert;
        const double r = glm::length(glm::dvec2(o.y - axis.y, o.z - axis.z));
        const double radius = kRadius * factor;
        if (r < radius - 2.0) {
            const int sphere = static_cast<int>(std::sqrt(radius * radius - r * r));
            EXPECT_LE(std::abs(lift.thickness[i] - sphere), 1) << "r " << r;
            grown += r > kRadius + 1.0 && lift.thickness[i] > 0;
        } else if (r > radius + 0.5) {
            EXPECT_EQ(lift.thickness[i], 0) << "r " << r;
        }
    }
    EXPECT_GT(grown, 50);
}

TEST(ProsthesisLift, NoFootprintNoProsthesisMovesNothing) {
    Sheet s = makeSheet(0.0f, 3.9f, 4);
    const auto rec = records(*s.mesh, [](const glm::vec3&) { return true; });
    const ProsthesisLift lift =
        planProsthesisLift(rec.data(), rec.size(), s.mesh->verts.data(), s.mesh->verts.size(), glm::vec3(1, 0, 0), {}, {});
    EXPECT_EQ(lift.moved(), 0u);
    const ProsthesisLift empty =
        planProsthesisLift(nullptr, 0, s.mesh->verts.data(), s.mesh->verts.size(), glm::vec3(1, 0, 0), {}, {});
    EXPECT_TRUE(empty.vertexIds.empty());
}

}  // namespace
