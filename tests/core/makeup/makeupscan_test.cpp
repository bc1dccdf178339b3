// Make-up anchors on the real head scan imported through the program's route (head_scan.obj
// with its landmark file; scan axes: x forward, y towards the chin, z to the subject's left;
// millimetres), and the skin search that keeps them out of the eye sockets, on two plates.
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/mesh/meshtestutil.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"
#include "core/landmarks/frontsurfacevertex.h"
#include "core/simulation/makeuptables.h"

namespace {

// Copies the scan with its material and texture into `dir`, with the landmark file the
// import reads beside it ("head_scan.txt": the x y z of landmarks_scan.csv, one a line).
QString stageScan(const QTemporaryDir& dir) {
    const QString head = testsupport::sharedDataDir() + "/head";
    for (const char* f : {"head_scan.obj", "head_scan.mtl", "head.jpg"})
        QFile::copy(head + "/" + f, dir.path() + "/" + f);
    std::ifstream in((head + "/landmarks_scan.csv").toStdString());
    std::string line;
    std::getline(in, line);  // the column names
    QByteArray text;
    while (std::getline(in, line)) {
        int index, vertex, face;
        float b0, b1, b2, x, y, z;
        if (std::sscanf(line.c_str(), "%d,%d,%d,%f,%f,%f,%f,%f,%f", &index, &vertex, &face, &b0, &b1, &b2, &x, &y,
                        &z) == 9)
            text += QByteArray::number(x, 'g', 9) + " " + QByteArray::number(y, 'g', 9) + " " +
                    QByteArray::number(z, 'g', 9) + "\n";
    }
    QFile out(dir.path() + "/head_scan.txt");
    if (out.open(QIODevice::WriteOnly)) out.write(text);
    return dir.path() + "/head_scan.obj";
}

// Two square plates facing +x, each of two triangles: the back one (vertices 1-4) at x 0,
// the front one (5-8) at x 10, both over y, z in -10..10; vertex 9 stands alone at
// (0, 30, 30), clear of both.
std::unique_ptr<MeshOperationCls> plates() {
    std::vector<glm::vec3> p = {{0, 0, 0}};
    for (float x : {0.0f, 10.0f})
        for (const glm::vec2 c : {glm::vec2(-10, -10), glm::vec2(10, -10), glm::vec2(10, 10), glm::vec2(-10, 10)})
            p.emplace_back(x, c.x, c.y);
    p.emplace_back(0, 30, 30);
    return meshtest::makeMesh(p, {{0, 0, 0}, {1, 2, 3}, {1, 3, 4}, {5, 6, 7}, {5, 7, 8}});
}

}  // namespace

TEST(MakeupSkin, AVertexBehindAPlateMovesToThePlateAndOneInFrontStays) {
    auto m = plates();
    const glm::vec3 forward(1, 0, 0);
    // Vertex 3 (0, 10, 10) of the back plate: the line along +x meets the front plate at its
    // corner (10, 10, 10), vertex 7.
    EXPECT_EQ(frontSurfaceVertex(*m, 3, forward), 7);
    // Vertices of the front plate and the lone one have nothing in front of them.
    EXPECT_EQ(frontSurfaceVertex(*m, 7, forward), 7);
    EXPECT_EQ(frontSurfaceVertex(*m, 5, forward), 5);
    EXPECT_EQ(frontSurfaceVertex(*m, 9, forward), 9);
    // Seen the other way, the back plate covers the front one.
    EXPECT_EQ(frontSurfaceVertex(*m, 7, -forward), 3);
    // A crossing within the slack does not count: 10 units in front with a slack of 12.
    EXPECT_EQ(frontSurfaceVertex(*m, 3, forward, 12.0f), 3);
    // Out-of-range input comes back unchanged.
    EXPECT_EQ(frontSurfaceVertex(*m, -1, forward), -1);
    EXPECT_EQ(frontSurfaceVertex(*m, 99, forward), 99);
}

// The lower corners of the brow regions are "12 below landmark 38" (right) and "10 below
// landmark 44" (left): on the scan, whose y points to the chin, h millimetres towards the
// crown from the upper eyelid, on the skin between the eyelid and the brow.
TEST(MakeupOnTheScan, BrowCornersLieOnTheSkinAboveTheUpperEyelids) {
    ORVEX_REQUIRE_SHARED_DATA();
    meshtest::HooksGuard hooks(1);
    QTemporaryDir dir;
    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(stageScan(dir)));
    ASSERT_GE(m.fmi.size(), 70u);
    struct Case {
        int lid, brow;  // upper-eyelid landmark, brow landmark above it
        float h;
    };
    for (const Case c : {Case{38, 19, 12.0f}, Case{44, 24, 10.0f}}) {
        SCOPED_TRACE(c.lid);
        const int v = makeup::resolveQuadCorner(m, makeup::QuadCorner{c.lid, c.h});
        ASSERT_GT(v, 0);
        const glm::vec3 p = m.verts[size_t(v)].vert;
        const glm::vec3 lid = m.verts[size_t(m.fmi[size_t(c.lid)])].vert;
        const glm::vec3 brow = m.verts[size_t(m.fmi[size_t(c.brow)])].vert;
        // h towards the crown (-y), within the mesh's vertex spacing, at the eyelid's side
        // position.
        EXPECT_NEAR(lid.y - p.y, c.h, 3.0f);
        EXPECT_NEAR(p.z, lid.z, 3.5f);
        // On the skin: the brow ridge stands forward of the closed eyelid, so the corner is
        // not behind the eyelid (a vertex inside the eye socket lies 25 mm behind it).
        EXPECT_GT(p.x, lid.x - 2.0f) << "the corner lies behind the skin";
        EXPECT_LT(p.x, brow.x + 5.0f);
        // In the texture too it lies between the eyelid and the brow.
        const glm::vec2 t = m.verts[size_t(v)].uvs[0], tl = m.verts[size_t(m.fmi[size_t(c.lid)])].uvs[0],
                        tb = m.verts[size_t(m.fmi[size_t(c.brow)])].uvs[0];
        EXPECT_GT(t.y, std::min(tl.y, tb.y));
        EXPECT_LT(t.y, std::max(tl.y, tb.y));
        EXPECT_NEAR(t.x, tl.x, 0.02f);
    }

    // The two brow regions of both sides are then about the same size (the face is nearly
    // symmetric).
    std::vector<cv::Rect2f> regions;
    ASSERT_TRUE(makeup::overlayRegions(m, makeup::Overlay::Eyebrow, 0, regions));
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_NEAR(regions[1].width / regions[0].width, 1.0f, 0.35f);
    EXPECT_NEAR(regions[1].height / regions[0].height, 1.0f, 0.35f);
}
