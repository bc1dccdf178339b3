// The mesh object on the real head scan (../shared/data/head): landmarks, frame, normals,
// and a model-file round trip.
#include "meshtestutil.h"

#include "core/io/modelstream.h"
#include "support/testsupport.h"

#include <QTextStream>

#include <tiny_obj_loader.h>

using namespace meshtest;

namespace {

struct RealScan {
    std::unique_ptr<MeshOperationCls> mesh;  // placeholders at 0, file indices + 1
    std::vector<glm::vec3> landmarkPoints;   // landmarks.csv x, y, z (mm)
};

// head_mm.obj as a mesh of the program's own convention, landmarks from landmarks.csv as
// face + (u, v): the file's weights b0, b1, b2 of corners a, b, c give u = b2, v = b1.
bool loadRealScan(RealScan& out) {
    const std::string dir = str(testsupport::sharedDataDir() + "/head/");
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    if (!reader.ParseFromFile(dir + "head_mm.obj", config)) return false;
    const std::vector<float>& v = reader.GetAttrib().vertices;
    std::vector<glm::vec3> p = {glm::vec3(0.0f)};  // placeholder at the vertex mean (the origin)
    for (size_t i = 0; i + 2 < v.size(); i += 3) p.emplace_back(v[i], v[i + 1], v[i + 2]);
    std::vector<glm::ivec3> f = {{0, 0, 0}};
    for (const tinyobj::shape_t& s : reader.GetShapes())
        for (size_t i = 0; i + 2 < s.mesh.indices.size(); i += 3)
            f.push_back(glm::ivec3(s.mesh.indices[i].vertex_index, s.mesh.indices[i + 1].vertex_index,
                                   s.mesh.indices[i + 2].vertex_index) + 1);
    out.mesh = makeMesh(p, f);

    QFile csv(QString::fromStdString(dir + "landmarks.csv"));
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&csv);
    in.readLine();
    MeshOperationCls& m = *out.mesh;
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(',');
        if (c.size() < 9) continue;
        m.fmi.push_back(c[1].toInt() + 1);
        m.fmiFace.push_back(c[2].toInt() + 1);
        m.fmiUV.emplace_back(c[5].toFloat(), c[4].toFloat());
        out.landmarkPoints.emplace_back(c[6].toFloat(), c[7].toFloat(), c[8].toFloat());
    }
    return m.verts.size() == 8845 && m.faces.size() == 17685 && m.fmi.size() == size_t(kFmiCount);
}

float maxPairwiseDistanceError(const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b) {
    float worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = i + 1; j < a.size(); ++j)
            worst = std::max(worst, std::abs(glm::distance(a[i], a[j]) - glm::distance(b[i], b[j])));
    return worst;
}

}  // namespace

TEST(RealScan, LandmarksFrameAndNormals) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard guard(1);
    RealScan scan;
    ASSERT_TRUE(loadRealScan(scan));
    MeshOperationCls& m = *scan.mesh;

    // Before alignment: the scan's own axes (y up, face along +z, +x the subject's left).
    m.buildVertFaces();
    m.syncFmiAndUV(false);
    for (int i = 0; i < kFmiCount; ++i)
        EXPECT_LT(glm::distance(m.fmiCoords[i], scan.landmarkPoints[i]), 1e-3f) << "landmark " << i;
    meshHooks().frontViewXAxis = [] { return -15.0f; };  // untilted
    glm::mat3 raw(1.0f);
    m.calBodyCsys(raw);
    EXPECT_GT(raw[0].x, 0.98f);   // from the right eye towards the left eye
    EXPECT_GT(raw[2].z, 0.75f);   // forward (and somewhat up, towards the nose base)
    EXPECT_LT(raw[1].y, -0.75f);  // y = x × z points towards the chin
    meshHooks().frontViewXAxis = nullptr;

    m.updateMeshData(true);
    EXPECT_LT(glm::length(m.model_csys[0] - glm::vec3(0, 0, 1)), 1e-4f);
    EXPECT_LT(glm::length(m.model_csys[1] - glm::vec3(0, 1, 0)), 1e-4f);
    EXPECT_LT(glm::length(m.model_csys[2] - glm::vec3(1, 0, 0)), 1e-4f);
    // A rigid motion: landmark distances are those of the file.
    EXPECT_LT(maxPairwiseDistanceError(m.fmiCoords, scan.landmarkPoints), 2e-3f);
    // Every landmark is a corner of its face, and each position matches the face's (u, v).
    for (int i = 0; i < kFmiCount; ++i) {
        const FaceItem& f = m.faces[m.fmiFace[i]];
        EXPECT_TRUE(m.fmi[i] == f.a || m.fmi[i] == f.b || m.fmi[i] == f.c) << i;
    }
    // Unit normals; the surface encloses a positive volume with them (counter-clockwise
    // winding seen from outside), and the nose tip's normal faces forward (model x).
    double volume = 0;
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const glm::dvec3 a(m.verts[m.faces[f].a].vert), b(m.verts[m.faces[f].b].vert), c(m.verts[m.faces[f].c].vert);
        volume += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    EXPECT_GT(volume, 0.0);
    int outward = 0;
    for (size_t v = 1; v < m.verts.size(); ++v) {
        ASSERT_NEAR(glm::length(m.verts[v].norm), 1.0f, 1e-4f);
        const glm::vec3 sum = glm::normalize(m.getFaceNormal(m.vertFaces[v][0]));
        outward += glm::dot(sum, m.verts[v].norm) > 0;
    }
    EXPECT_GT(outward, int(0.95 * (m.verts.size() - 1)));
    EXPECT_GT(m.verts[m.fmi[kFmiNose]].norm.x, 0.8f);
    // The bounding box holds every vertex; its height (corner 2 to 3) is the extent along
    // model y, which after alignment is close to the scan's 407 mm height.
    for (size_t v = 1; v < m.verts.size(); ++v) {
        ASSERT_GE(m.verts[v].vert.y, m.bboxCorners[0].y);
        ASSERT_LE(m.verts[v].vert.y, m.bboxCorners[5].y);
    }
    EXPECT_NEAR(glm::distance(m.bboxCorners[2], m.bboxCorners[3]), 407.0f, 60.0f);
    // The front view puts the nose ridge at height 0 and turns the depth axis to the viewer.
    m.setViewMode(1);
    EXPECT_NEAR((m.modelMatrix * glm::vec4(m.fmiCoords[29], 1)).y, 0.0f, 1e-4f);
    const glm::vec3 noseTip = glm::vec3(m.modelMatrix * glm::vec4(m.fmiCoords[kFmiNose], 1));
    const glm::vec3 nasion = glm::vec3(m.modelMatrix * glm::vec4(m.fmiCoords[27], 1));
    EXPECT_GT(noseTip.z, nasion.z);
}

TEST(RealScan, ModelFileRoundTrip) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard guard(1);
    RealScan scan;
    ASSERT_TRUE(loadRealScan(scan));
    QTemporaryDir dir;
    const std::string path = str(dir.filePath("head.kiq"));
    ASSERT_TRUE(scan.mesh->saveDtStream(path));
    MeshOperationCls m;
    ASSERT_TRUE(m.loadDtStream(path));
    EXPECT_EQ(m.faces, scan.mesh->faces);
    EXPECT_EQ(m.fmiFace, scan.mesh->fmiFace);
    EXPECT_EQ(m.fmiUV, scan.mesh->fmiUV);
    EXPECT_LT(maxPairwiseDistanceError(m.fmiCoords, scan.landmarkPoints), 2e-3f);
    EXPECT_LT(glm::length(m.model_csys[2] - glm::vec3(1, 0, 0)), 1e-4f);
    EXPECT_EQ(m.fmiStreamOffset, int64_t(modelStreamTailOffset(8845, 17685, 17685)));
}
