#include "tools/visiblesurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A vertex on the screen: pixel position and normalised depth (linear over the screen for
// perspective and orthographic projections alike, as a depth buffer is).
struct ScreenPoint {
    glm::dvec2 pixel{0.0};
    double depth = 0.0;
    bool valid = false;  // in front of the eye
};

struct DepthBuffer {
    int width = 0, height = 0;
    std::vector<double> depth;
    std::vector<int> owner;  // the face nearest at each pixel, -1 for none
    double& at(int x, int y) { return depth[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    int& ownerAt(int x, int y) { return owner[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

double edge(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

void drawFace(DepthBuffer& buffer, int face, const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) {
    const double area = edge(a.pixel, b.pixel, c.pixel);
    if (std::abs(area) < 1e-12) return;
    const int x0 = std::max(0, int(std::floor(std::min({a.pixel.x, b.pixel.x, c.pixel.x}))));
    const int x1 = std::min(buffer.width - 1, int(std::ceil(std::max({a.pixel.x, b.pixel.x, c.pixel.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.pixel.y, b.pixel.y, c.pixel.y}))));
    const int y1 = std::min(buffer.height - 1, int(std::ceil(std::max({a.pixel.y, b.pixel.y, c.pixel.y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const glm::dvec2 p(x + 0.5, y + 0.5);
            const double w0 = edge(b.pixel, c.pixel, p) / area;
            const double w1 = edge(c.pixel, a.pixel, p) / area;
            const double w2 = 1.0 - w0 - w1;
            if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
            const double d = w0 * a.depth + w1 * b.depth + w2 * c.depth;
            double& slot = buffer.at(x, y);
            if (d < slot) {
                slot = d;
                buffer.ownerAt(x, y) = face;
            }
        }
}

// Depth change of the face per pixel on the screen (0 for a face seen edge-on).
double depthSlope(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) {
    const glm::dvec2 u = b.pixel - a.pixel, v = c.pixel - a.pixel;
    const double det = u.x * v.y - u.y * v.x;
    if (std::abs(det) < 1e-12) return 0.0;
    const double du = b.depth - a.depth, dv = c.depth - a.depth;
    const double gx = (du * v.y - dv * u.y) / det;
    const double gy = (dv * u.x - du * v.x) / det;
    return std::sqrt(gx * gx + gy * gy);
}

}  // namespace

std::vector<float> visibleFaceShares(const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces,
                                     const glm::mat4& camera, const glm::mat4& model,
                                     const VisibleSurfaceParams& params) {
    std::vector<float> shares(faces.size(), 0.0f);
    const int width = std::max(1, params.width), height = std::max(1, params.height);

    const glm::dmat4 toClip = glm::dmat4(camera) * glm::dmat4(model);
    std::vector<ScreenPoint> screen(positions.size());
    double lowest = std::numeric_limits<double>::max(), highest = -std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const glm::dvec4 c = toClip * glm::dvec4(glm::dvec3(positions[i]), 1.0);
        if (!(c.w > 0.0) || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) continue;
        ScreenPoint& s = screen[i];
        s.pixel = glm::dvec2((c.x / c.w * 0.5 + 0.5) * width, (c.y / c.w * 0.5 + 0.5) * height);
        s.depth = c.z / c.w;
        s.valid = true;
    }

    auto corners = [&](const glm::ivec3& f, std::size_t out[3]) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t v = std::size_t(std::abs(f[k]));
            if (v >= screen.size() || !screen[v].valid) return false;
            out[k] = v;
        }
        return !(out[0] == out[1] && out[1] == out[2]);
    };

    DepthBuffer buffer;
    buffer.width = width;
    buffer.height = height;
    buffer.depth.assign(std::size_t(width) * std::size_t(height), std::numeric_limits<double>::max());
    buffer.owner.assign(buffer.depth.size(), -1);
    std::vector<signed char> winding(faces.size(), 0);  // sign of the face's area on the screen
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        std::size_t v[3];
        if (!corners(faces[fi], v)) continue;
        for (std::size_t k : v) {
            lowest = std::min(lowest, screen[k].depth);
            highest = std::max(highest, screen[k].depth);
        }
        const double area = edge(screen[v[0]].pixel, screen[v[1]].pixel, screen[v[2]].pixel);
        winding[fi] = area > 0.0 ? 1 : (area < 0.0 ? -1 : 0);
        drawFace(buffer, int(fi), screen[v[0]], screen[v[1]], screen[v[2]]);
    }
    if (!(highest >= lowest)) return shares;
    // The winding of the surface seen: that of most pixels' nearest faces. A face wound the
    // other way shows its back: on a surface wound one way it lies behind the side seen (the
    // underside of a fold near an outline) and counts as hidden.
    long long facing = 0;
    for (int owner : buffer.owner)
        if (owner >= 0) facing += winding[std::size_t(owner)];
    const signed char front = facing >= 0 ? 1 : -1;
    // A flat surface has no extent in depth: rounding alone must not hide it.
    const double slack = double(params.relativeTolerance) * (highest - lowest) + 1e-9;

    // The order-3 barycentric lattice: corners, two points on every edge, the centroid.
    std::vector<glm::dvec3> lattice;
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; i + j <= 3; ++j) {
            const glm::dvec3 b(i / 3.0, j / 3.0, (3 - i - j) / 3.0);
            lattice.push_back(0.9 * b + glm::dvec3(0.1 / 3.0));
        }

    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        std::size_t v[3];
        if (!corners(faces[fi], v)) continue;
        if (params.backFacesHidden && winding[fi] != front) continue;
        const ScreenPoint &a = screen[v[0]], &b = screen[v[1]], &c = screen[v[2]];
        const double tolerance = slack + double(params.slopePixels) * depthSlope(a, b, c);
        int seen = 0;
        for (const glm::dvec3& w : lattice) {
            const glm::dvec2 p = w.x * a.pixel + w.y * b.pixel + w.z * c.pixel;
            const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const double d = w.x * a.depth + w.y * b.depth + w.z * c.depth;
            if (d <= buffer.at(x, y) + tolerance) ++seen;
        }
        shares[fi] = float(seen) / float(lattice.size());
    }
    return shares;
}
