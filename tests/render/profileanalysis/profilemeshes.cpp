/*
 * Builds test meshes in code and loads one scan from disc, handing each to the caller by
 * unique_ptr. The built meshes start from a placeholder vertex and face, so real indices begin at
 * 1, and grow by appending vertices before the faces that name them. The extruded face takes its
 * outline and landmark table from a separate profile, then adds walls, end caps, landmarks, frame,
 * texture and view. The scan instead gets its landmarks from a table and returns null if a load
 * step fails.
 */
#include "profilemeshes.h"

#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTextStream>

#include "support/testsupport.h"

namespace profiletest {

namespace {
VertItem vertexAt(const glm::vec3& p) {
    VertItem v;
    v.vert = p;
    v.norm = glm::vec3(1, 0, 0);
    for (glm::vec2& slot : v.uvs) slot = glm::vec2(kNoTextureUV);
    return v;
}
// Keeps faces and uvSelectors parallel and stores each face's own position as its fourth value;
// the first real face gets 1.
void addFace(MeshOperationCls& m, int a, int b, int c) {
    m.faces.push_back(FaceItem{a, b, c, static_cast<int>(m.faces.size())});
    m.uvSelectors.push_back(makeUVSelector(0));
}
std::unique_ptr<MeshOperationCls> withPlaceholders() {
    auto m = std::make_unique<MeshOperationCls>();
    m->verts.push_back(vertexAt(glm::vec3(0.0f)));
    m->faces.push_back(FaceItem{0, 0, 0, 0});
    m->uvSelectors.push_back(makeUVSelector(0));
    return m;
}
}  // namespace

std::unique_ptr<MeshOperationCls> makeCube(float h) {
    auto m = withPlaceholders();
    // Bits 0, 1 and 2 of i choose the signs of x, y and z: corner 5 is (h, -h, h).
    for (int i = 0; i < 8; ++i)
        m->verts.push_back(vertexAt({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h}));
    // Corners go counter-clockwise seen from outside; 1 + skips the placeholder vertex.
    auto q = [&](int a, int b, int c, int d) {
        addFace(*m, 1 + a, 1 + b, 1 + c);
        addFace(*m, 1 + a, 1 + c, 1 + d);
    };
    q(0, 2, 3, 1);
    q(4, 5, 7, 6);
    q(0, 1, 5, 4);
    q(2, 6, 7, 3);
    q(0, 4, 6, 2);
    q(1, 3, 7, 5);
    return m;
}

ExtrudedFace faceProfile() {
    ExtrudedFace f;
    // Front, top to bottom. Landmark heights: 30 at y 0, 33 at 12, 51 at 20, 62 at 26,
    // 57 at 34, 8 at 70 (points on the edges, added as vertices).
    f.polygon = {{0, -80},   {0, -25},       {21.428571f, 0}, {24, 3},  {14, 10}, {11.333333f, 12},
                 {6, 16},    {9, 20},        {12, 24},        {10.4f, 26}, {8, 29}, {20, 34},
                 {4, 44},    {14, 58},       {2, 70},         {0, 72},  {-10, 90}, {-100, 90},
                 {-100, -80}};
    // The second numbers are positions in the polygon above, so inserting or removing a point
    // there shifts them.
    f.landmarkVertices = {{27, 1}, {30, 2}, {33, 5}, {51, 7}, {62, 9}, {57, 11}, {8, 14}};
    return f;
}

std::unique_ptr<MeshOperationCls> makeExtrudedFace(const ExtrudedFace& face) {
    auto m = withPlaceholders();
    const int n = int(face.polygon.size());
    const int rings = 11;
    // The modulo joins the last polygon point to the first, closing the back wall. With 19 points,
    // ring 5 point 1 is vertex 1 + 95 + 1 = 97.
    auto id = [n](int ring, int k) { return 1 + ring * n + (k % n); };
    for (int r = 0; r < rings; ++r)
        for (const glm::vec2& p : face.polygon) m->verts.push_back(vertexAt({p.x, p.y, -10.0f + 2.0f * r}));
    for (int r = 0; r + 1 < rings; ++r)
        for (int k = 0; k < n; ++k) {
            const int a = id(r, k), b = id(r, k + 1), c = id(r + 1, k + 1), d = id(r + 1, k);
            addFace(*m, a, b, c);
            addFace(*m, a, c, d);
        }
    // End caps (their own vertices, normals along z): strips between the front profile and
    // the back wall x = -100, whose vertices come first in the polygon up to the wall.
    for (float z : {-10.0f, 10.0f}) {
        std::vector<glm::vec2> front;
        for (const glm::vec2& p : face.polygon) {
            if (p.x <= -100.0f) break;
            front.push_back(p);
        }
        // Each strip spans the heights of two neighbouring front points, so front heights must
        // keep rising or strips would overlap.
        for (size_t i = 0; i + 1 < front.size(); ++i) {
            // Taken before the four corners are pushed, so base to base + 3 are this strip's own
            // vertices.
            const int base = int(m->verts.size());
            for (const glm::vec2& p : {front[i], front[i + 1], glm::vec2(-100.0f, front[i + 1].y), glm::vec2(-100.0f, front[i].y)}) {
                VertItem v = vertexAt({p.x, p.y, z});
                v.norm = glm::vec3(0, 0, z > 0 ? 1.0f : -1.0f);
                m->verts.push_back(v);
            }
            // Counter-clockwise seen from outside, as the walls and the scans.
            if (z > 0) {
                addFace(*m, base, base + 1, base + 2);
                addFace(*m, base, base + 2, base + 3);
            } else {
                addFace(*m, base, base + 2, base + 1);
                addFace(*m, base, base + 3, base + 2);
            }
        }
    }
    // Landmarks: vertices on ring 5 (z = 0), surface positions at landmarkZ.
    int l27 = 1;
    for (const auto& [k, v] : face.landmarkVertices)
        if (k == 27) l27 = v;
    // Every landmark first gets landmark 27's place, or polygon point 1 if the profile names no
    // 27; the loop below then overwrites the named ones.
    m->fmi.assign(kFmiCount, id(5, l27));
    m->fmiCoords.assign(kFmiCount, glm::vec3(face.polygon[size_t(l27)], face.landmarkZ));
    for (const auto& [k, v] : face.landmarkVertices) {
        m->fmi[size_t(k)] = id(5, v);
        m->fmiCoords[size_t(k)] = glm::vec3(face.polygon[size_t(v)], face.landmarkZ);
    }
    m->model_csys = glm::mat3(glm::vec3(0, 0, 1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
    QImage white(8, 8, QImage::Format_RGB888);
    white.fill(Qt::white);
    m->texture = white;
    // Front view like a scan 250 units high: x -> towards the camera, y down the screen.
    const float s = 0.006f * 250.0f / 170.0f;
    m->baseMatrix = glm::mat4(glm::vec4(0, 0, s, 0), glm::vec4(0, s, 0, 0), glm::vec4(s, 0, 0, 0),
                              glm::vec4(0, -0.05f, 0, 1));
    m->setViewMode(1);
    return m;
}

std::unique_ptr<MeshOperationCls> realHeadScan() {
    const QString dir = testsupport::sharedDataDir() + "/head/";
    auto head = std::make_unique<MeshOperationCls>();
    if (!head->loadMeshFromDisc(dir + "head_scan.obj")) return nullptr;
    QFile f(dir + "landmarks_scan.csv");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return nullptr;
    QTextStream in(&f);
    in.readLine();
    head->fmi.assign(kFmiCount, 0);
    int count = 0;
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(',');
        if (c.size() < 9) continue;
        const int index = c[0].toInt(), vertex = c[1].toInt();
        // The table counts vertices from 0, while the mesh has its placeholder there, hence + 1.
        // Only rows with an index in range are counted.
        if (index >= 0 && index < kFmiCount) head->fmi[size_t(index)] = vertex + 1, ++count;
    }
    if (count != kFmiCount) return nullptr;
    // Landmark data from loading must not outlive the new vertices, so it is emptied before the
    // update.
    head->fmiFace.clear();
    head->fmiUV.clear();
    head->fmiCoords.clear();
    head->updateMeshData(true);
    head->setViewMode(1);
    return head;
}

}  // namespace profiletest
