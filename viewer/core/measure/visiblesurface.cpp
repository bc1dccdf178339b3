#include "visiblesurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A vertex on the screen: position in sample units (sample (i, j) is centred on (i, j))
// and normalised depth (affine over the screen for perspective and orthographic
// projections alike, as a depth buffer's is).
struct ScreenPoint {
    glm::dvec2 at{0.0};
    double depth = 0.0;
    bool valid = false;   // between the near and the far plane
    bool inView = false;  // inside the inner viewport
};

double edge(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// The edge function of p against the edge p0 -> p1, the same number with opposite sign for
// the edge taken the other way (the two faces of an edge then agree exactly on it).
double edgeOf(const glm::dvec2& p0, const glm::dvec2& p1, const glm::dvec2& p) {
    const bool forward = p0.x < p1.x || (p0.x == p1.x && p0.y < p1.y);
    return forward ? edge(p0, p1, p) : -edge(p1, p0, p);
}

// Calls fn(i, j, w) for every sample centre (i, j) inside the triangle with
// x0 <= i <= x1 and y0 <= j <= y1; w holds its barycentric weights. A sample on an edge
// belongs to one of the edge's two faces only (the one to which the edge runs with
// increasing y, or with decreasing x when level), so neighbours do not share samples.
template <class Fn>
void forSamplesIn(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, long x0, long x1, long y0, long y1,
                  Fn&& fn) {
    const double signedArea = edge(a.at, b.at, c.at);
    if (std::abs(signedArea) < 1e-12) return;
    // Counter-clockwise order: inside lies left of every edge.
    const glm::dvec2 q[3] = {a.at, signedArea > 0.0 ? b.at : c.at, signedArea > 0.0 ? c.at : b.at};
    const int vertexOf[3] = {0, signedArea > 0.0 ? 1 : 2, signedArea > 0.0 ? 2 : 1};
    bool owns[3];  // whether samples exactly on edge k (q[k] -> q[k + 1]) are this face's
    for (int k = 0; k < 3; ++k) {
        const glm::dvec2 d = q[(k + 1) % 3] - q[k];
        owns[k] = d.y > 0.0 || (d.y == 0.0 && d.x < 0.0);
    }
    const double area = std::abs(signedArea);
    x0 = std::max(x0, long(std::ceil(std::min({a.at.x, b.at.x, c.at.x}))));
    x1 = std::min(x1, long(std::floor(std::max({a.at.x, b.at.x, c.at.x}))));
    y0 = std::max(y0, long(std::ceil(std::min({a.at.y, b.at.y, c.at.y}))));
    y1 = std::min(y1, long(std::floor(std::max({a.at.y, b.at.y, c.at.y}))));
    for (long j = y0; j <= y1; ++j)
        for (long i = x0; i <= x1; ++i) {
            const glm::dvec2 p{double(i), double(j)};
            double e[3];
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                e[k] = edgeOf(q[k], q[(k + 1) % 3], p);
                inside = e[k] > 0.0 || (e[k] == 0.0 && owns[k]);
            }
            if (!inside) continue;
            // Edge k lies opposite corner k + 2.
            double w[3];
            for (int k = 0; k < 3; ++k) w[vertexOf[(k + 2) % 3]] = e[k] / area;
            fn(i, j, glm::dvec3(w[0], w[1], w[2]));
        }
}

}  // namespace

float ScreenMask::sample(double x, double y) const {
    if (empty()) return 0.0f;
    const double fx = x - 0.5, fy = y - 0.5;
    const double flx = std::floor(fx), fly = std::floor(fy);
    const double tx = fx - flx, ty = fy - fly;
    auto at = [this](long c, long r) {
        c = ((c % width) + width) % width;
        r = ((r % height) + height) % height;
        return double(values[std::size_t(r) * std::size_t(width) + std::size_t(c)]);
    };
    const long c0 = long(flx), r0 = long(fly);
    const double v = (1.0 - ty) * ((1.0 - tx) * at(c0, r0) + tx * at(c0 + 1, r0)) +
                     ty * ((1.0 - tx) * at(c0, r0 + 1) + tx * at(c0 + 1, r0 + 1));
    return float(v);
}

SeenThroughMask seenThroughMask(const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces,
                                const glm::mat4& camera, const glm::mat4& model, const ScreenMask& mask,
                                const SeenThroughMaskParams& params) {
    SeenThroughMask out;
    out.shares.assign(faces.size(), 0.0f);
    if (mask.empty()) return out;

    // The texels a point inside the mask can lie in: those above the threshold and their
    // neighbours (a bilinear sample mixes the four texels about it).
    long tx0 = mask.width, tx1 = -1, ty0 = mask.height, ty1 = -1;
    for (long r = 0; r < mask.height; ++r)
        for (long c = 0; c < mask.width; ++c)
            if (mask.values[std::size_t(r) * std::size_t(mask.width) + std::size_t(c)] > mask.threshold) {
                tx0 = std::min(tx0, c);
                tx1 = std::max(tx1, c);
                ty0 = std::min(ty0, r);
                ty1 = std::max(ty1, r);
            }
    if (tx1 < 0) return out;
    tx0 = std::max(0L, tx0 - 1);
    ty0 = std::max(0L, ty0 - 1);
    tx1 = std::min(long(mask.width) - 1, tx1 + 1);
    ty1 = std::min(long(mask.height) - 1, ty1 + 1);
    const double texels = double(tx1 - tx0 + 1) * double(ty1 - ty0 + 1);
    int s = std::max(1, params.samplesPerPixel);
    while (s > 1 && texels * s * s > double(params.maxSamples)) --s;
    out.samplesPerPixel = s;
    // The sample grid over those texels.
    const long gx0 = tx0 * s, gx1 = (tx1 + 1) * s - 1, gy0 = ty0 * s, gy1 = (ty1 + 1) * s - 1;
    const long gw = gx1 - gx0 + 1, gh = gy1 - gy0 + 1;
    auto slot = [&](long i, long j) { return std::size_t(j - gy0) * std::size_t(gw) + std::size_t(i - gx0); };

    const glm::dmat4 toClip = glm::dmat4(camera) * glm::dmat4(model);
    std::vector<ScreenPoint> screen(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const glm::dvec4 c = toClip * glm::dvec4(glm::dvec3(positions[i]), 1.0);
        if (!(c.w > 0.0) || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) continue;
        ScreenPoint& p = screen[i];
        const glm::dvec2 ndc(c.x / c.w, c.y / c.w);
        p.at = glm::dvec2((ndc.x * 0.5 + 0.5) * mask.width * s - 0.5, (ndc.y * 0.5 + 0.5) * mask.height * s - 0.5);
        p.depth = c.z / c.w;
        // Before the near plane or beyond the far one: clipped from the view.
        p.valid = std::abs(p.depth) <= 1.0;
        p.inView = std::abs(ndc.x) < params.innerViewport && std::abs(ndc.y) < params.innerViewport;
    }
    auto corners = [&](const glm::ivec3& f, std::size_t v[3]) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t i = std::size_t(std::abs(f[k]));
            if (i >= screen.size() || !screen[i].valid) return false;
            v[k] = i;
        }
        return !(v[0] == v[1] && v[1] == v[2]);
    };

    // The nearest face at every sample, and how many samples each face covers there.
    std::vector<double> depth(std::size_t(gw) * std::size_t(gh), std::numeric_limits<double>::max());
    std::vector<int> owner(depth.size(), -1);
    std::vector<long> coveredInGrid(faces.size(), 0);
    double lowest = std::numeric_limits<double>::max(), highest = -std::numeric_limits<double>::max();
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        std::size_t v[3];
        if (!corners(faces[fi], v)) continue;
        const ScreenPoint &a = screen[v[0]], &b = screen[v[1]], &c = screen[v[2]];
        for (const ScreenPoint* p : {&a, &b, &c}) {
            lowest = std::min(lowest, p->depth);
            highest = std::max(highest, p->depth);
        }
        forSamplesIn(a, b, c, gx0, gx1, gy0, gy1, [&](long i, long j, const glm::dvec3& w) {
            ++coveredInGrid[fi];
            const double d = w.x * a.depth + w.y * b.depth + w.z * c.depth;
            const std::size_t k = slot(i, j);
            if (d < depth[k]) {
                depth[k] = d;
                owner[k] = int(fi);
            }
        });
    }
    std::vector<long> owned(faces.size(), 0);
    for (long j = gy0; j <= gy1; ++j)
        for (long i = gx0; i <= gx1; ++i) {
            const int f = owner[slot(i, j)];
            if (f >= 0 && mask.inside((i + 0.5) / s, (j + 0.5) / s)) ++owned[std::size_t(f)];
        }
    if (!(highest >= lowest)) return out;
    const double slack = double(params.relativeTolerance) * (highest - lowest) + 1e-9;

    // The faces whose rectangle on the screen meets each texel of the grid (made when a
    // face too thin to hold a sample needs it).
    const long tw = tx1 - tx0 + 1, th = ty1 - ty0 + 1;
    std::vector<std::vector<int>> bins;
    auto makeBins = [&] {
        bins.assign(std::size_t(tw) * std::size_t(th), {});
        for (std::size_t fi = 0; fi < faces.size(); ++fi) {
            std::size_t v[3];
            if (!corners(faces[fi], v)) continue;
            const ScreenPoint &a = screen[v[0]], &b = screen[v[1]], &c = screen[v[2]];
            // Sample units to texels: sample i lies in texel floor((i + 0.5) / s).
            auto texel = [s](double q) { return long(std::floor((q + 0.5) / s)); };
            const long c0 = std::max(tx0, texel(std::min({a.at.x, b.at.x, c.at.x})));
            const long c1 = std::min(tx1, texel(std::max({a.at.x, b.at.x, c.at.x})));
            const long r0 = std::max(ty0, texel(std::min({a.at.y, b.at.y, c.at.y})));
            const long r1 = std::min(ty1, texel(std::max({a.at.y, b.at.y, c.at.y})));
            for (long r = r0; r <= r1; ++r)
                for (long col = c0; col <= c1; ++col)
                    bins[std::size_t(r - ty0) * std::size_t(tw) + std::size_t(col - tx0)].push_back(int(fi));
        }
    };
    // Whether a point of face `self` (sample units, depth d) lies behind another face.
    auto hiddenAt = [&](const glm::dvec2& p, double d, int self) {
        if (bins.empty()) makeBins();
        const long col = long(std::floor((p.x + 0.5) / s)), row = long(std::floor((p.y + 0.5) / s));
        if (col < tx0 || row < ty0 || col > tx1 || row > ty1) return false;
        for (int g : bins[std::size_t(row - ty0) * std::size_t(tw) + std::size_t(col - tx0)]) {
            if (g == self) continue;
            std::size_t v[3];
            if (!corners(faces[std::size_t(g)], v)) continue;
            const ScreenPoint &ga = screen[v[0]], &gb = screen[v[1]], &gc = screen[v[2]];
            const double area = edge(ga.at, gb.at, gc.at);
            if (std::abs(area) < 1e-12) continue;
            const double w0 = edge(gb.at, gc.at, p) / area, w1 = edge(gc.at, ga.at, p) / area, w2 = 1.0 - w0 - w1;
            if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
            if (w0 * ga.depth + w1 * gb.depth + w2 * gc.depth < d - slack) return true;
        }
        return false;
    };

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
        const ScreenPoint &a = screen[v[0]], &b = screen[v[1]], &c = screen[v[2]];
        if (!a.inView || !b.inView || !c.inView) continue;
        float share = 0.0f;
        if (owned[fi] > 0) {
            // A face reaching beyond the grid: its samples counted over the whole of it.
            const bool within = std::min({a.at.x, b.at.x, c.at.x}) >= double(gx0) &&
                                std::max({a.at.x, b.at.x, c.at.x}) <= double(gx1) &&
                                std::min({a.at.y, b.at.y, c.at.y}) >= double(gy0) &&
                                std::max({a.at.y, b.at.y, c.at.y}) <= double(gy1);
            long covered = coveredInGrid[fi];
            if (!within) {
                covered = 0;
                forSamplesIn(a, b, c, std::numeric_limits<long>::min() / 2, std::numeric_limits<long>::max() / 2,
                             std::numeric_limits<long>::min() / 2, std::numeric_limits<long>::max() / 2,
                             [&covered](long, long, const glm::dvec3&) { ++covered; });
            }
            share = float(std::min(1.0, double(owned[fi]) / double(std::max(covered, owned[fi]))));
        } else if (coveredInGrid[fi] == 0) {
            // Too thin to hold a sample (seen edge-on): judged at its lattice points, each
            // hidden when another face covers it from before it.
            int seen = 0;
            for (const glm::dvec3& w : lattice) {
                const glm::dvec2 p = w.x * a.at + w.y * b.at + w.z * c.at;
                if (p.x < double(gx0) - 0.5 || p.y < double(gy0) - 0.5 || p.x > double(gx1) + 0.5 ||
                    p.y > double(gy1) + 0.5)
                    continue;
                if (!mask.inside((p.x + 0.5) / s, (p.y + 0.5) / s)) continue;
                const double d = w.x * a.depth + w.y * b.depth + w.z * c.depth;
                if (!hiddenAt(p, d, int(fi))) ++seen;
            }
            share = float(seen) / float(lattice.size());
        }
        out.shares[fi] = share;
        if (share > 0.0f) ++out.facesSeen;
    }
    return out;
}
