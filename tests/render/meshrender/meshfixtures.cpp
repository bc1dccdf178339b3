/*
 * Builds two flat test meshes and works out by arithmetic which vertex or face a test should find
 * in them. Both builders append the placeholders first, so real ids start at 1, then add cells row
 * by row. quadOuterCorner and gridFaceAt invert that numbering, so a change in the append order
 * must be carried over to them.
 */
#include "meshfixtures.h"

#include <cmath>

namespace fixtures {

const std::array<QColor, 4> kQuadColours = {QColor(200, 30, 40), QColor(30, 180, 60), QColor(40, 60, 210),
                                            QColor(220, 200, 50)};

namespace {
VertItem vertexAt(const glm::vec3& p, const glm::vec3& n, const glm::vec2& uv) {
    VertItem v;
    v.vert = p;
    v.norm = n;
    // Slot 0 is overwritten next; the other slots keep the no-texture mark.
    for (glm::vec2& slot : v.uvs) slot = glm::vec2(kNoTextureUV);
    v.uvs[0] = uv;
    return v;
}

// Faces (a, d, c) and (a, c, b) of the cell a (x0, y0), b (x1, y0), c (x1, y1), d (x0, y1):
// clockwise seen from +z.
void addCell(MeshOperationCls& m, int a, int b, int c, int d) {
    // Read before the pushes, so both faces store their own index: 1 and 2 for the first cell.
    const int f = static_cast<int>(m.faces.size());
    m.faces.push_back(FaceItem{a, d, c, f});
    m.faces.push_back(FaceItem{a, c, b, f + 1});
    m.uvSelectors.push_back(makeUVSelector(0));
    m.uvSelectors.push_back(makeUVSelector(0));
}

// Must run on an empty mesh, because its face refers to vertex 0.
void addPlaceholders(MeshOperationCls& m) {
    m.verts.push_back(vertexAt(glm::vec3(0.0f), glm::vec3(0, 0, 1), glm::vec2(0.0f)));
    m.faces.push_back(FaceItem{0, 0, 0, 0});
    m.uvSelectors.push_back(makeUVSelector(0));
}
}  // namespace

std::unique_ptr<MeshOperationCls> makeQuad(float half, const glm::vec3& normal) {
    auto m = std::make_unique<MeshOperationCls>();
    addPlaceholders(*m);
    const glm::vec3 n = glm::normalize(normal);
    for (int q = 0; q < 4; ++q) {
        const int i = q % 2, j = q / 2;
        // The cell side is `half`: with 0.8, quadrant 3 spans (0, 0) to (0.8, 0.8).
        const float x0 = -half + i * half, y0 = -half + j * half;
        const float u0 = 0.5f * i, v0 = 0.5f * j;
        const int a = static_cast<int>(m->verts.size());
        m->verts.push_back(vertexAt({x0, y0, 0}, n, {u0, v0}));
        m->verts.push_back(vertexAt({x0 + half, y0, 0}, n, {u0 + 0.5f, v0}));
        m->verts.push_back(vertexAt({x0 + half, y0 + half, 0}, n, {u0 + 0.5f, v0 + 0.5f}));
        m->verts.push_back(vertexAt({x0, y0 + half, 0}, n, {u0, v0 + 0.5f}));
        addCell(*m, a, a + 1, a + 2, a + 3);
    }
    QImage texture(64, 64, QImage::Format_RGB32);
    for (int row = 0; row < 64; ++row)
        for (int col = 0; col < 64; ++col) texture.setPixelColor(col, row, kQuadColours[(row / 32) * 2 + col / 32]);
    m->texture = texture;
    return m;
}

int quadOuterCorner(int q) {
    // Corners of quadrant q start at 1 + 4q in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1).
    static const int kOuter[4] = {0, 1, 3, 2};
    // Quadrant 2 starts at 9 and its outer corner is the fourth, giving 12.
    return 1 + 4 * q + kOuter[q];
}

std::unique_ptr<MeshOperationCls> makeGrid(int n) {
    auto m = std::make_unique<MeshOperationCls>();
    addPlaceholders(*m);
    // A row holds n + 1 vertices: for n = 8, id(0, 1) is 10.
    auto id = [n](int i, int j) { return 1 + j * (n + 1) + i; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            m->verts.push_back(vertexAt({-0.5f + float(i) / n, -0.5f + float(j) / n, 0.0f}, {0, 0, 1},
                                        {float(i) / n, float(j) / n}));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) addCell(*m, id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1));
    return m;
}

int gridFaceAt(int n, const glm::vec2& p) {
    const double x = (p.x + 0.5) * n, y = (p.y + 0.5) * n;
    // The right and top borders count as outside: p.x = 0.5 gives x = n.
    if (x < 0 || y < 0 || x >= n || y >= n) return -1;
    const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    // Points on the diagonal go to the lower-right face. For n = 8, (0.1, 0.05) gives cell (4, 4)
    // with fractions 0.8 and 0.4, so face 74.
    const bool upperLeft = (y - j) > (x - i);
    return 1 + 2 * (j * n + i) + (upperLeft ? 0 : 1);
}

}  // namespace fixtures
