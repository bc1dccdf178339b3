// The real head imported from head_scan.obj (scanning axes: x forward, y towards the chin,
// z to the subject's left): its body frame, the contour planes that frame gives around the
// nose tip (cut on the CPU here), and its pose across a landmark edit.
#include "meshiotestutil.h"

#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace meshio;

constexpr float kPi = 3.14159265f;

// Copies head_scan.obj with its material and texture into `dir`; with `withLandmarks` the
// landmark file beside it holds the points of landmarks_scan.csv (one "x y z" a line).
QString stageScanHead(const QTemporaryDir& dir, bool withLandmarks) {
    for (const char* f : {"head_scan.obj", "head_scan.mtl", "head.jpg"})
        QFile::copy(headDir() + "/" + f, dir.path() + "/" + f);
    if (withLandmarks) {
        std::ifstream in((headDir() + "/landmarks_scan.csv").toStdString());
        std::string line;
        std::getline(in, line);  // header
        QByteArray text;
        while (std::getline(in, line)) {
            int index, vertex, face;
            float b0, b1, b2, x, y, z;
            if (std::sscanf(line.c_str(), "%d,%d,%d,%f,%f,%f,%f,%f,%f", &index, &vertex, &face, &b0, &b1, &b2, &x, &y,
                            &z) == 9)
                text += QByteArray::number(x, 'g', 9) + " " + QByteArray::number(y, 'g', 9) + " " +
                        QByteArray::number(z, 'g', 9) + "\n";
        }
        writeFile(dir.path() + "/head_scan.txt", text);
    }
    return dir.path() + "/head_scan.obj";
}

// Points where the plane dot(n, p) = level cuts the mesh's triangles (two per cut triangle).
std::vector<glm::vec3> planeCut(const MeshOperationCls& m, const glm::vec3& n, float level) {
    std::vector<glm::vec3> points;
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const glm::vec3 p[3] = {m.verts[std::abs(m.faces[f].a)].vert, m.verts[std::abs(m.faces[f].b)].vert,
                                m.verts[std::abs(m.faces[f].c)].vert};
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = glm::dot(n, p[k]) - level;
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            if ((d[k] < 0.0f) != (d[j] < 0.0f)) points.push_back(p[k] + (p[j] - p[k]) * (d[k] / (d[k] - d[j])));
        }
    }
    return points;
}

// Whether the cut points within `radius` of `centre` (measured in the plane spanned by `u`
// and `v`) lie all around it: every one of `sectors` equal angular sectors holds one.
// Returns the mean distance of those points in `meanRadius`.
bool surrounds(const std::vector<glm::vec3>& points, const glm::vec3& centre, const glm::vec3& u, const glm::vec3& v,
               float radius, int sectors, float* meanRadius) {
    std::vector<int> hits(static_cast<size_t>(sectors), 0);
    double sum = 0.0;
    int count = 0;
    for (const glm::vec3& p : points) {
        const glm::vec2 q(glm::dot(p - centre, u), glm::dot(p - centre, v));
        const float r = glm::length(q);
        if (r > radius) continue;
        const float angle = std::atan2(q.y, q.x) + kPi;
        ++hits[static_cast<size_t>(std::min(sectors - 1, int(angle / (2.0f * kPi) * float(sectors))))];
        sum += r;
        ++count;
    }
    if (meanRadius) *meanRadius = count ? float(sum / count) : 0.0f;
    for (int h : hits)
        if (h == 0) return false;
    return true;
}

TEST(ImportedHeadFrame, DepthAxisLooksForwardAndItsPlanesRingTheNose) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard hooks(1);
    QTemporaryDir dir;
    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(stageScanHead(dir, true)));
    ASSERT_GE(m.fmiCoords.size(), 70u);

    // Independent of the frame: the face looks along +x of the file, so the nose tip
    // (landmark 30) lies in front of both eye corners and the chin; the subject's left
    // (landmark 45 against 36) is +z.
    const glm::vec3 tip = m.fmiCoords[30];
    EXPECT_GT(tip.x - m.fmiCoords[36].x, 15.0f);
    EXPECT_GT(m.fmiCoords[45].z - m.fmiCoords[36].z, 50.0f);

    // The depth axis points from the face outwards, the lateral axis from the right eye to
    // the left one, the vertical axis to the chin; the frame is orthonormal.
    const glm::vec3 depth = m.getCsysZ(), lateral = m.getCsysX(), vertical = m.getCsysY();
    EXPECT_GT(glm::dot(depth, glm::normalize(tip - 0.5f * (m.fmiCoords[36] + m.fmiCoords[45]))), 0.5f);
    EXPECT_GT(glm::dot(lateral, glm::normalize(m.fmiCoords[45] - m.fmiCoords[36])), 0.95f);
    EXPECT_GT(glm::dot(vertical, glm::normalize(m.fmiCoords[8] - m.fmiCoords[27])), 0.9f);
    EXPECT_NEAR(glm::dot(depth, lateral), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(depth, vertical), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(depth), 1.0f, 1e-5f);

    // The contour planes through the tip and behind it (the levels the contour view draws):
    // each cut is a ring around the tip seen along the depth axis, and the rings widen as
    // they go back.
    float previous = 0.0f;
    for (const float back : {4.0f, 8.0f, 15.0f, 25.0f}) {
        SCOPED_TRACE(back);
        const std::vector<glm::vec3> cut = planeCut(m, depth, glm::dot(depth, tip) - back);
        ASSERT_FALSE(cut.empty());
        float mean = 0.0f;
        EXPECT_TRUE(surrounds(cut, tip, lateral, vertical, 90.0f, 12, &mean))
            << "the cut " << back << " mm behind the tip does not go round it";
        EXPECT_GT(mean, previous);
        previous = mean;
    }
}

TEST(ImportedHeadFrame, ALandmarkEditWithoutPlacedLandmarksKeepsThePose) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard hooks(1);
    QTemporaryDir dir;
    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(stageScanHead(dir, false)));
    ASSERT_EQ(m.thirdParty, 1);
    ASSERT_EQ(m.keyPtsLocated, 0);
    std::vector<glm::vec3> before;
    for (const VertItem& v : m.verts) before.push_back(v.vert);
    const glm::mat4 model = m.modelMatrix, base = m.baseMatrix;
    const glm::mat3 frame = m.model_csys;

    // Closing the landmark view twice (a rebuild would re-centre the mesh each time).
    m.updateAfterLandmarkEdit();
    m.updateAfterLandmarkEdit();
    float moved = 0.0f;
    for (size_t i = 0; i < before.size(); ++i) moved = std::max(moved, glm::distance(before[i], m.verts[i].vert));
    EXPECT_EQ(moved, 0.0f);
    EXPECT_EQ(m.modelMatrix, model);
    EXPECT_EQ(m.baseMatrix, base);
    EXPECT_EQ(m.model_csys, frame);
    EXPECT_EQ(m.dirty, 1);
}

}  // namespace
