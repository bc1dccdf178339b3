#pragma once
// What the pass tests share: an asymmetric textured box, the five-viewport layout and
// CPU projections into its viewports, pixel scans of a viewport's rectangle, and the colour
// bar read from the resource image.
#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "tests/render/meshrender/renderfixture.h"

namespace passes {

// The box [lo, hi] with its faces wound clockwise seen from outside, so that the outside
// is the visible (back-facing) side; textured with a left-to-right red-to-blue ramp.
inline std::unique_ptr<MeshOperationCls> makeBox(const glm::vec3& lo, const glm::vec3& hi) {
    auto m = std::make_unique<MeshOperationCls>();
    auto vertex = [](const glm::vec3& p, const glm::vec3& n, const glm::vec2& uv) {
        VertItem v;
        v.vert = p;
        v.norm = n;
        for (glm::vec2& slot : v.uvs) slot = glm::vec2(kNoTextureUV);
        v.uvs[0] = uv;
        return v;
    };
    m->verts.push_back(vertex(glm::vec3(0.0f), glm::vec3(0, 0, 1), glm::vec2(0.0f)));  // placeholder
    m->faces.push_back(FaceItem{0, 0, 0, 0});
    m->uvSelectors.push_back(makeUVSelector(0));
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            glm::vec3 n(0.0f);
            n[axis] = side ? 1.0f : -1.0f;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            glm::vec3 c[4];
            for (int k = 0; k < 4; ++k) {
                glm::vec3 p;
                p[axis] = side ? hi[axis] : lo[axis];
                p[u] = (k == 1 || k == 2) ? hi[u] : lo[u];
                p[v] = (k >= 2) ? hi[v] : lo[v];
                c[k] = p;
            }
            const int a = static_cast<int>(m->verts.size());
            for (int k = 0; k < 4; ++k) {
                const float s = (c[k].x - lo.x) / (hi.x - lo.x);
                m->verts.push_back(vertex(c[k], n, glm::vec2(s, 0.5f)));
            }
            // (a, b, c): clockwise seen from outside when (b - a) × (c - a) points inwards.
            int tri[2][3] = {{a, a + 1, a + 2}, {a, a + 2, a + 3}};
            const glm::vec3 cross = glm::cross(c[1] - c[0], c[2] - c[0]);
            for (auto& t : tri) {
                if (glm::dot(cross, n) > 0.0f) std::swap(t[1], t[2]);
                m->faces.push_back(FaceItem{t[0], t[1], t[2], static_cast<int>(m->faces.size())});
                m->uvSelectors.push_back(makeUVSelector(0));
            }
        }
    QImage texture(64, 4, QImage::Format_RGB32);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 4; ++y) texture.setPixelColor(x, y, QColor(250 - 3 * x, 80, 60 + 3 * x));
    m->texture = texture;
    return m;
}

// Corners of the box.
inline std::array<glm::vec3, 8> boxCorners(const glm::vec3& lo, const glm::vec3& hi) {
    std::array<glm::vec3, 8> c;
    for (int k = 0; k < 8; ++k) c[size_t(k)] = glm::vec3(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
    return c;
}

// Viewport i of the five-viewport layout for a W × H sub-view: x, y, w, h (pixels, y from
// framebuffer row 0), written out here from the layout's table.
inline glm::vec4 layoutViewport(int i, float W, float H) {
    switch (i) {
    case 0: return {0, 0, W, H};
    case 1: return {W, 0, W / 2, H / 2};
    case 2: return {W, H / 2, W / 2, H / 2};
    case 3: return {1.5f * W, 0, W / 2, H / 2};
    default: return {1.5f * W, H / 2, W / 2, H / 2};
    }
}

struct PixelBounds {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;  // pixel edges
    int count = 0;
    bool empty() const { return count == 0; }
};

// Bounds of the points projected with camera × rotation × model into viewport vp.
template <typename Points>
PixelBounds projectedBounds(const Points& points, const glm::mat4& rotation, const glm::mat4& model, const glm::vec4& vp) {
    PixelBounds b;
    const glm::mat4 toClip = getCamera()->getMatrix() * rotation * model;
    for (const glm::vec3& p : points) {
        const glm::vec4 c = toClip * glm::vec4(p, 1.0f);
        const float x = vp.x + (c.x / c.w * 0.5f + 0.5f) * vp.z;
        const float y = vp.y + (c.y / c.w * 0.5f + 0.5f) * vp.w;
        b.x0 = std::min(b.x0, x);
        b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
        ++b.count;
    }
    return b;
}

inline bool lit(QRgb p) { return qRed(p) + qGreen(p) + qBlue(p) > 60; }

// Bounds of the lit pixels inside viewport rectangle vp (pixel edges: a pixel x spans x..x+1).
inline PixelBounds litBounds(const QImage& image, const glm::vec4& vp) {
    PixelBounds b;
    for (int y = int(vp.y); y < int(vp.y + vp.w); ++y)
        for (int x = int(vp.x); x < int(vp.x + vp.z); ++x) {
            if (!lit(image.pixel(x, y))) continue;
            b.x0 = std::min(b.x0, float(x));
            b.x1 = std::max(b.x1, float(x + 1));
            b.y0 = std::min(b.y0, float(y));
            b.y1 = std::max(b.y1, float(y + 1));
            ++b.count;
        }
    return b;
}

inline ::testing::AssertionResult boundsNear(const PixelBounds& actual, const PixelBounds& expected, float tolerance) {
    if (actual.empty()) return ::testing::AssertionFailure() << "nothing drawn";
    const float d[4] = {actual.x0 - expected.x0, actual.x1 - expected.x1, actual.y0 - expected.y0, actual.y1 - expected.y1};
    for (float v : d)
        if (std::abs(v) > tolerance)
            return ::testing::AssertionFailure()
                   << "drawn x " << actual.x0 << ".." << actual.x1 << " y " << actual.y0 << ".." << actual.y1
                   << ", projected x " << expected.x0 << ".." << expected.x1 << " y " << expected.y0 << ".." << expected.y1;
    return ::testing::AssertionSuccess();
}

// The colour bar as the resource image holds it: rows 0..255 of column 0.
inline const std::array<QColor, 256>& colourBar() {
    static const std::array<QColor, 256> bar = [] {
        std::array<QColor, 256> b;
        const QImage image(QStringLiteral(":/images/colorbarDatas.png"));
        for (int r = 0; r < 256 && r < image.height(); ++r) b[size_t(r)] = image.pixelColor(0, r);
        return b;
    }();
    return bar;
}

// The bar entry of a difference value: int((d + 1) / 2 × 256) clamped to 0..255.
inline int barIndex(float d) { return std::clamp(int((d + 1.0f) / 2.0f * 256.0f), 0, 255); }

inline QColor mixed(const QColor& a, const QColor& b, double t) {
    auto ch = [t](int x, int y) { return int(std::lround(x * (1 - t) + y * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

}  // namespace passes
