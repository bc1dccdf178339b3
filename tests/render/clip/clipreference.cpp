/*
 * Computes in double precision what a clip mode yields for a mesh, collected in Streams as kept
 * faces, selected faces, contour points and measures. The free function run() builds a Runner,
 * which loads one face at a time into f_ and passes it to the handler of the mode. Handlers mostly
 * reduce the corners to signed quantities and decide by sign. They report those quantities through
 * note(), so the result also tells how close its decisions came to a boundary and at which
 * vertices. Contour points are paired with walks that hold their possible positions and, for plane
 * cuts, a tolerance.
 */
#include "clipreference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cref {

using glm::dvec2;
using glm::dvec3;
using glm::dvec4;

// Returns the triangle's area, or with volume set the volume of the prism swept along n. Each
// corner moves by |dot(p, n) + 3000|, and the prism is summed as three tetrahedra. With n = (0, 0,
// 1), a triangle of area 2 at z = 0 moves up by 3000 and gives 6000. In volume mode n must not be
// zero, because it is divided by its length.
double calVolume(const dvec3& p1, const dvec3& p2, const dvec3& p3, const dvec3& n, bool volume) {
    if (!volume) return glm::length(glm::cross(p3 - p2, p3 - p1)) / 2.0;
    const double len = glm::length(n);
    auto moved = [&](const dvec3& p) { return p + n * std::abs(glm::dot(p, n) + 3000.0) / len; };
    auto tetra = [](const dvec3& a, const dvec3& b, const dvec3& c, const dvec3& d) {
        // The determinant's sign follows the corner order, so the absolute value makes the result
        // independent of winding.
        return std::abs(glm::determinant(glm::dmat3(b - a, c - a, d - a))) / 6.0;
    };
    const dvec3 q1 = moved(p1), q2 = moved(p2), q3 = moved(p3);
    return tetra(p1, p2, p3, q1) + tetra(p2, p3, q1, q2) + tetra(p3, q1, q2, q3);
}

// Logistic falloff from the centre: about 0.993 at distance 0, exactly 0.5 at half the radius and
// about 0.007 at the radius. The radius must not be zero.
double sphereWeight(double distance, double radius) {
    const double f = (radius - distance) / radius;
    return 1.0 / (1.0 + std::exp(-10.0 * (f - 0.5)));
}

namespace {

// F holds three vertex indexes and, in w, the number that tags the face in measures. P holds the
// corner positions before any transform.
struct Face {
    glm::ivec4 F;
    dvec3 P[3];
};

class Runner {
public:
    Runner(const Mesh& m, const Uniforms& u) : m_(m), u_(u) {}
    Streams out;

    void run(int mode) {
        for (const glm::ivec4& rec : m_.faces) {
            // A negative w removes the face from all streams, the kept one included.
            if (rec.w < 0) continue;
            f_.F = rec;
            // The handlers read the face from f_ and take no arguments, so it must be loaded
            // before the switch.
            for (int k = 0; k < 3; ++k) f_.P[k] = pos(rec[k]);
            switch (mode) {
            case 0: keep(); break;
            case 1: rect(); break;
            case 2: line(); break;
            case 3: isohypse(); break;
            case 4: sphere(); break;
            case 5: ellipse(); break;
            case 7:
            case 13: lineTriangle(); break;
            case 8: polygon(); break;
            case 9: freeMask(); break;
            case 10: tube(); break;
            case 11: cross(); break;
            case 14: ray(); break;
            case 16: projectSegment(); break;
            default: keep(); break;
            }
        }
    }

private:
    // The sign of an index is ignored here and in note(), so both refer to the same vertex. The
    // magnitude must be a valid index into m_.p.
    dvec3 pos(int id) const { return m_.p[static_cast<std::size_t>(std::abs(id))]; }
    dvec3 world(const dvec3& p) const { return dvec3(u_.model * dvec4(p, 1.0)); }
    dvec3 registered(const dvec3& p) const { return dvec3(u_.rt * dvec4(p, 1.0)); }
    // A decision quantity of vertex `id`: vertices whose quantity lies within the guard of
    // its boundary are listed (the caller moves them and runs again).
    void note(double v, int id) {
        out.margin = std::min(out.margin, std::abs(v));
        // The same vertex can be listed several times, once for each quantity that falls within
        // the guard.
        if (std::abs(v) < u_.boundaryGuard) out.nearVertices.push_back(std::abs(id));
    }
    // For quantities that depend on the whole face: any corner could shift them, so all three are
    // charged.
    void noteFace(double v) {
        for (int k = 0; k < 3; ++k) note(v, f_.F[k]);
    }

    void keep() { out.kept.push_back(f_.F); }
    void select() { out.selected.push_back(f_.F); }
    // Adds the point with a walk of one candidate, so that contour and contourWalks stay index for
    // index in step. Some handlers also use it for records that are not positions.
    void contour(const dvec3& p) {
        out.contour.push_back(p);
        out.contourWalks.push_back({{p}});
    }
    void measure(const dvec3& r) { out.measures.push_back(r); }
    double depth() const { return world(f_.P[0]).z; }
    void measureTriangle(const dvec3& a, const dvec3& b, const dvec3& c) {
        measure(dvec3(f_.F.w, calVolume(a, b, c, u_.model_csys[2], u_.isAreaFlag != 0), depth()));
    }

    // Edges (0,1), (1,2), (2,0) whose ends lie on different sides (d < 0 or not): the
    // crossing points in that order. True when there are two.
    // `magnitude`: the size of the terms the distances are summed from (float rounding).
    bool crossing(const dvec3& d, dvec3& c1, dvec3& c2, double magnitude = 200.0) {
        // Going round a triangle the side changes either never or twice, and a distance of exactly
        // 0 counts as not negative. The points are filled only on a change, so c1 and c2 mean
        // something only when the result is true.
        dvec3 pts[2];
        double tol[2] = {1e-4, 1e-4};
        int found = 0;
        for (int i = 0; i < 3; ++i) {
            note(d[i], f_.F[i]);
            const int j = (i + 1) % 3;
            if ((d[i] < 0.0) != (d[j] < 0.0)) {
                // The two distances lie on different sides, so the divisor cannot be zero.
                // Distances -1 and 3 give t = -1 / -4 = 0.25, a quarter of the way along the edge.
                const double t = d[i] / (d[i] - d[j]);
                if (found < 2) {
                    pts[found] = f_.P[i] + t * (f_.P[j] - f_.P[i]);
                    const double rounding = 1.2e-7 * magnitude;  // a float ulp or two of the distances
                    // A distance error moves the crossing further the flatter the edge lies to the
                    // plane. With magnitude 200 and an edge of length 10, a distance difference of
                    // 10 gives 4.8e-5, raised to the floor of 1e-4, while a difference of 1 gives
                    // 4.8e-4.
                    tol[found] = std::max(1e-4, 2.0 * rounding * glm::length(f_.P[j] - f_.P[i]) / std::abs(d[i] - d[j]));
                }
                ++found;
            }
        }
        c1 = pts[0];
        c2 = pts[1];
        lastTolerance_[0] = tol[0];
        lastTolerance_[1] = tol[1];
        return found >= 2;
    }
    // Written by crossing() and read by contourCut(), which must therefore run before the next
    // call to crossing().
    double lastTolerance_[2] = {1e-4, 1e-4};
    void contourCut(const dvec3& c1, const dvec3& c2) {
        out.contour.push_back(c1);
        out.contourWalks.push_back({{c1}, lastTolerance_[0]});
        out.contour.push_back(c2);
        out.contourWalks.push_back({{c2}, lastTolerance_[1]});
    }

    // A segment parallel to the view axis, or of zero length, gives a zero normal. All distances
    // then become 0, so crossing() finds no cut and polygon() cannot select.
    dvec3 viewPlaneNormal(const dvec3& a, const dvec3& b) const {
        const dvec3 n = glm::cross(b - a, u_.world_csys[2]);
        const double len = glm::length(n);
        return len > 0.0 ? n / len : dvec3(0.0);
    }

    // Cut of the face by the plane through a-b holding the view axis, within the span.
    bool segmentCut(const dvec3& a, const dvec3& b, dvec3& c1, dvec3& c2, double& cutLength) {
        const dvec3 n = viewPlaneNormal(a, b);
        dvec3 d;
        // The distances are measured in world space, but crossing() interpolates the untransformed
        // corners. c1 and c2 therefore come back in model coordinates and need world() before they
        // are compared with a and b.
        for (int k = 0; k < 3; ++k) d[k] = glm::dot(n, world(f_.P[k]) - a);
        cutLength = 0.0;
        if (!crossing(d, c1, c2)) return false;
        const dvec3 ab = b - a;
        const double s1 = glm::dot(world(c1) - a, ab) / glm::dot(ab, ab);
        const double s2 = glm::dot(world(c2) - a, ab) / glm::dot(ab, ab);
        // The middle of the cut decides for the whole cut: ends at 0.8 and 1.1 average 0.95 and
        // are accepted, ends at 0.9 and 1.3 average 1.1 and are rejected.
        const double s = 0.5 * (s1 + s2);
        noteFace(s * glm::length(ab));
        noteFace((s - 1.0) * glm::length(ab));
        if (s < 0.0 || s > 1.0) return false;
        // This is the full length across the face, not shortened to the part between a and b.
        cutLength = glm::length(world(c1) - world(c2));
        return true;
    }

    // Tests the registered corners against four planes, inside being the negative side of all
    // four. A face with no corner inside is kept, one fully inside yields just a measure, and a
    // mixed one yields just contour records.
    void rect() {
        dvec3 q[3];
        bool inside[3];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            q[k] = registered(f_.P[k]);
            inside[k] = true;
            double worst = -1e300;
            for (int i = 0; i < 4; ++i) {
                const double d = glm::dot(dvec3(u_.rectPlane[i]), q[k]) + u_.rectPlane[i].w;
                // The largest of the four distances is negative exactly when the corner is inside,
                // so it serves as the corner's distance to the decision boundary.
                worst = std::max(worst, d);
                inside[k] = inside[k] && d < 0.0;
            }
            note(worst, f_.F[k]);
            count += inside[k] ? 1 : 0;
        }
        if (count == 0) return keep();
        if (count == 3) return measure(dvec3(f_.F.w, 0.0, 0.0));
        int lone = 0;
        // Finds the corner that differs from the other two: the inside one when count is 1, the
        // outside one when count is 2.
        for (int k = 0; k < 3; ++k)
            if (inside[k] == (count == 1)) lone = k;
        // A header record comes before the crossing points and holds the face number, the lone
        // corner and the number of corners inside. The number of points after it varies, since
        // each plane that separates the ends of an edge adds one.
        contour(dvec3(f_.F.w, lone, count == 1 ? 1 : 2));
        for (int e = 1; e <= 2; ++e) {
            const int other = (lone + e) % 3;
            for (int i = 0; i < 4; ++i) {
                const double da = glm::dot(dvec3(u_.rectPlane[i]), q[lone]) + u_.rectPlane[i].w;
                const double db = glm::dot(dvec3(u_.rectPlane[i]), q[other]) + u_.rectPlane[i].w;
                note(da, f_.F[lone]);
                note(db, f_.F[other]);
                if ((da < 0.0) != (db < 0.0)) contour(f_.P[lone] + da / (da - db) * (f_.P[other] - f_.P[lone]));
            }
        }
    }

    // Cuts the face with each segment of the strip and keeps it in any case. The loop reads up to
    // entry 30, so the strip needs 31 entries.
    void line() {
        bool measured = false;
        for (int i = 0; i < 30; ++i) {
            const dvec3 a = world(pos(u_.line_strip[i]));
            const dvec3 b = world(pos(u_.line_strip[i + 1]));
            // A segment this short, such as a repeated index, marks the end of the strip.
            if (glm::length(b - a) < 0.01) break;
            dvec3 c1, c2;
            double cut = 0.0;
            if (!segmentCut(a, b, c1, c2, cut)) continue;
            contourCut(c1, c2);
            // Later segments still add contour points, but only the first cut is measured, so a
            // face has at most one measure here.
            if (!measured) {
                measured = true;
                measure(dvec3(f_.F.w, cut, world(f_.P[0]).z + world(f_.P[1]).z + world(f_.P[2]).z));
            }
        }
        keep();
    }

    // Searches upward for the first level that cuts the face, with growing gaps: 0, 2.1, 4.3, 6.6
    // and so on. A face with distances -0.5, -1 and -1.5 at level 0 is wholly positive at 2.1, so
    // it lies between two levels and gets no contour.
    void isohypse() {
        double level = 0.0;
        double step = 2.1;
        for (int n = 0; n < 2000; ++n) {
            dvec3 d;
            for (int k = 0; k < 3; ++k) d[k] = glm::dot(dvec4(f_.P[k], 1.0), u_.isohypse_norm) + level;
            for (int k = 0; k < 3; ++k) note(d[k], f_.F[k]);
            // Raising the level only increases the distances, so no later level can cut this face.
            if (d[0] > 0.0 && d[1] > 0.0 && d[2] > 0.0) break;
            dvec3 c1, c2;
            double magnitude = std::abs(u_.isohypse_norm.w) + level;
            for (int k = 0; k < 3; ++k) magnitude = std::max(magnitude, glm::length(f_.P[k]) + std::abs(u_.isohypse_norm.w) + level);
            if (crossing(d, c1, c2, magnitude)) {
                contourCut(c1, c2);
                // Two equal measures, one for each of the two contour points just added.
                measure(dvec3(level, 0.0, 0.0));
                measure(dvec3(level, 0.0, 0.0));
                break;
            }
            level += step;
            step += 0.1;
        }
        keep();
    }

    // Selects the face when at least one corner is strictly within the radius sphere.y of the
    // vertex whose index is in sphere.x.
    void sphere() {
        const dvec3 c = pos(static_cast<int>(u_.sphere.x));
        bool in = false;
        for (int k = 0; k < 3; ++k) {
            const double d = glm::distance(f_.P[k], c) - u_.sphere.y;
            note(d, f_.F[k]);
            in = in || d < 0.0;
        }
        if (in)
            select();
        else
            keep();
    }

    // Selects the face only when all three corners are inside. The factors y and z shrink the
    // offsets before the comparison with w: with y = 0.5, z = 1 and w = 10 the ellipse reaches 20
    // along world_csys[1] and 10 along world_csys[0].
    void ellipse() {
        const dvec3 c = world(pos(static_cast<int>(u_.ellipse.x)));
        const dvec3 axis = u_.world_csys[2];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            dvec3 r = world(f_.P[k]) - c;
            // Removes the offset along the view axis, so depth does not affect the test. This
            // relies on the axis having unit length.
            r -= glm::dot(r, axis) * axis;
            const dvec2 e(glm::dot(r, u_.world_csys[1]) * u_.ellipse.y, glm::dot(r, u_.world_csys[0]) * u_.ellipse.z);
            note(glm::length(e) - u_.ellipse.w, f_.F[k]);
            count += glm::length(e) < u_.ellipse.w ? 1 : 0;
        }
        if (count == 3) {
            select();
            measureTriangle(f_.P[0], f_.P[1], f_.P[2]);
        } else {
            keep();
        }
    }

    // Reports the two crossing points as measures in model coordinates, adds no contour, and keeps
    // the face in any case.
    void lineTriangle() {
        const dvec3 a(u_.line_pts_x[0], u_.line_pts_y[0], u_.line_pts_z[0]);
        const dvec3 b(u_.line_pts_x[1], u_.line_pts_y[1], u_.line_pts_z[1]);
        dvec3 c1, c2;
        double cut = 0.0;
        if (glm::length(b - a) > 0.0 && segmentCut(a, b, c1, c2, cut)) {
            measure(c1);
            measure(c2);
        }
        keep();
    }

    void polygon() {
        std::vector<dvec3> pts{world(pos(u_.polygons_strip[0]))};
        for (int i = 1; i < 16; ++i) {
            const dvec3 p = world(pos(u_.polygons_strip[i]));
            // The first point that nearly repeats its predecessor ends the outline.
            if (glm::length(p - pts.back()) < 0.1) break;
            pts.push_back(p);
        }
        const std::size_t n = pts.size();
        if (n < 2) return keep();
        bool allPositive = true, allNegative = true;
        for (std::size_t i = 0; i < n; ++i) {
            const dvec3 a = pts[i], b = pts[(i + 1) % n];
            if (glm::length(b - a) < 0.1) continue;  // the wrap edge of a closed strip
            const dvec3 nrm = viewPlaneNormal(a, b);
            for (int k = 0; k < 3; ++k) {
                const double d = glm::dot(nrm, world(f_.P[k]) - a);
                note(d, f_.F[k]);
                // Being strictly on the same side of every edge means inside a convex outline, and
                // accepting either sign makes its winding irrelevant. An outline of two points
                // runs there and back with opposite normals, so it selects nothing.
                allPositive = allPositive && d > 0.0;
                allNegative = allNegative && d < 0.0;
            }
        }
        if (allPositive || allNegative) {
            select();
            measureTriangle(f_.P[0], f_.P[1], f_.P[2]);
        } else {
            keep();
        }
    }

    // ---- mode 9
    dvec2 ndc(const dvec3& p) const {
        const dvec4 c = u_.camera * u_.model * dvec4(p, 1.0);
        return dvec2(c) / c.w;
    }
    double maskAt(const dvec3& p) const {
        const dvec2 s = ndc(p) * 0.5 + 0.5;
        return u_.mask(s.x, s.y);
    }
    // The positions a walk from `inside` to `outside` may stop at.
    EdgeWalk maskEdge(const dvec3& inside, const dvec3& outside) const {
        EdgeWalk walk;
        // Steps through the edge in fiftieths, collecting positions where the mask may already
        // count as outside and stopping where it surely does. With an ambiguity of 0.05, values
        // 0.4, 0.12 and 0.03 give two candidates, the second and third positions.
        for (int k = 1; k < 50; ++k) {
            const dvec3 p = inside + 0.02 * k * (outside - inside);
            const double v = maskAt(p);
            if (v <= 0.1 + u_.maskAmbiguity) walk.candidates.push_back(p);
            if (v <= 0.1 - u_.maskAmbiguity) return walk;
        }
        // Without a sure stop the outside corner closes the list. Callers take front() unchecked
        // and depend on there being at least one candidate.
        walk.candidates.push_back(outside);
        return walk;
    }

    void freeMask() {
        if (f_.F == glm::ivec4(0)) return keep();
        for (int k = 0; k < 3; ++k) {
            const dvec2 d = ndc(f_.P[k]);
            note(d.x + 0.999, f_.F[k]);
            note(d.y + 0.999, f_.F[k]);
            note(d.x - 0.999, f_.F[k]);
            note(d.y - 0.999, f_.F[k]);
            // Written as a negated conjunction so that a NaN coordinate also leads to keep().
            if (!(d.x > -0.999 && d.y > -0.999 && d.x < 0.999 && d.y < 0.999)) return keep();
        }
        bool inside[3];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            const double v = maskAt(f_.P[k]);
            // Within the mask's ambiguity counts as on the boundary.
            note(std::abs(v - 0.1) < u_.maskAmbiguity ? 0.0 : 1.0, f_.F[k]);
            inside[k] = v > 0.1;
            count += inside[k] ? 1 : 0;
        }
        if (count == 0) return keep();
        // A partly masked face is selected whole; only its measure is limited to the masked part.
        select();
        if (count == 3) return measureTriangle(f_.P[0], f_.P[1], f_.P[2]);
        int lone = 0;
        for (int k = 0; k < 3; ++k)
            if (inside[k] == (count == 1)) lone = k;
        const int b = (lone + 1) % 3, c = (lone + 2) % 3;
        EdgeWalk w1, w2;
        double value = 0.0;
        if (count == 1) {
            w1 = maskEdge(f_.P[lone], f_.P[b]);
            w2 = maskEdge(f_.P[lone], f_.P[c]);
            value = calVolume(f_.P[lone], w1.candidates.front(), w2.candidates.front(), u_.model_csys[2],
                              u_.isAreaFlag != 0);
        } else {
            // With two corners inside, both walks start at them and run towards the lone outside
            // corner. The small triangle cut off there is subtracted from the whole.
            w1 = maskEdge(f_.P[b], f_.P[lone]);
            w2 = maskEdge(f_.P[c], f_.P[lone]);
            const double whole = calVolume(f_.P[0], f_.P[1], f_.P[2], u_.model_csys[2], u_.isAreaFlag != 0);
            value = whole - calVolume(f_.P[lone], w1.candidates.front(), w2.candidates.front(), u_.model_csys[2],
                                      u_.isAreaFlag != 0);
        }
        const bool ambiguous = w1.candidates.size() > 1 || w2.candidates.size() > 1;
        // Several possible stops mean there is no single correct value, so NaN marks the measure
        // as undetermined.
        measure(dvec3(f_.F.w, ambiguous ? std::nan("") : value, depth()));
        out.contour.push_back(w1.candidates.front());
        out.contourWalks.push_back(w1);
        out.contour.push_back(w2.candidates.front());
        out.contourWalks.push_back(w2);
    }

    // Selects the face as soon as one corner is closer than tube_radius to a segment of the strip,
    // measured in model coordinates.
    void tube() {
        for (int i = 0; i < 30; ++i) {
            const dvec3 a = pos(u_.line_strip[i]);
            const dvec3 b = pos(u_.line_strip[i + 1]);
            const dvec3 ab = b - a;
            if (glm::length(ab) < 0.01) break;
            for (int k = 0; k < 3; ++k) {
                const double s = glm::dot(f_.P[k] - a, ab) / glm::dot(ab, ab);
                note(s * glm::length(ab), f_.F[k]);
                note((s - 1.0) * glm::length(ab), f_.F[k]);
                // Beyond either end the distance is taken to a alone; b gets its turn as the start
                // of the next segment, when one follows.
                const double d = (s >= 0.0 && s <= 1.0) ? glm::length(f_.P[k] - (a + s * ab)) : glm::distance(f_.P[k], a);
                note(d - u_.tube_radius, f_.F[k]);
                if (d < u_.tube_radius) return select();
            }
        }
        keep();
    }

    // Distances use the registered corners, while the contour points are interpolated on the
    // unregistered ones. A cut face goes into both selected and kept.
    void cross() {
        dvec3 d;
        for (int k = 0; k < 3; ++k) d[k] = glm::dot(dvec4(registered(f_.P[k]), 1.0), u_.isohypse_norm);
        dvec3 c1, c2;
        if (crossing(d, c1, c2)) {
            contourCut(c1, c2);
            select();
        }
        keep();
    }

    // Möller-Trumbore intersection with the registered face. The second ray entry is used as a
    // direction, not as a second point.
    void ray() {
        const dvec3 o = u_.rayLine_pts[0], dir = u_.rayLine_pts[1];
        const dvec3 a = registered(f_.P[0]);
        const dvec3 e1 = registered(f_.P[1]) - a, e2 = registered(f_.P[2]) - a;
        const dvec3 h = glm::cross(dir, e2);
        const double det = glm::dot(e1, h);
        noteFace((std::abs(det) - 0.0001) * 1e3);
        // A determinant near zero means the ray is almost parallel to the face, and dividing by it
        // would be unstable.
        if (std::abs(det) > 0.0001) {
            const double inv = 1.0 / det;
            const dvec3 s = o - a;
            const double uu = inv * glm::dot(s, h);
            const dvec3 q = glm::cross(s, e1);
            const double v = inv * glm::dot(dir, q);
            // Barycentric margins scaled to lengths on the face.
            const double size = std::sqrt(glm::length(e1) * glm::length(e2));
            // The shader reaches 1e-4 of the face's coordinates past its edges.
            constexpr double margin = 1e-4;
            noteFace((uu + margin) * size);
            noteFace((v + margin) * size);
            noteFace((1.0 + margin - uu - v) * size);
            // The record holds the ray parameter, in multiples of dir, and the face number. The
            // sign of the parameter is not tested, so hits behind the origin are recorded too.
            if (uu >= -margin && v >= -margin && uu + v <= 1.0 + margin)
                contour(dvec3(inv * glm::dot(e2, q), f_.F.w, 0.0));
        }
        keep();
    }

    // Cuts the face with the plane through s1 with normal n, then limits the cut to the span from
    // s1 to s2. s1 and s2 must differ, because the projection divides by their squared distance.
    void projectSegment() {
        const dvec3 n = u_.segmentProject_pts[0], s1 = u_.segmentProject_pts[1], s2 = u_.segmentProject_pts[2];
        dvec3 d;
        for (int k = 0; k < 3; ++k) d[k] = glm::dot(n, f_.P[k] - s1);
        dvec3 c1, c2;
        if (crossing(d, c1, c2)) {
            const dvec3 seg = s2 - s1;
            const double len2 = glm::dot(seg, seg);
            const double t1 = glm::dot(c1 - s1, seg) / len2, t2 = glm::dot(c2 - s1, seg) / len2;
            const double len = std::sqrt(len2);
            noteFace(t1 * len);
            noteFace((t1 - 1.0) * len);
            noteFace(t2 * len);
            noteFace((t2 - 1.0) * len);
            const bool before1 = t1 < 0.0, after1 = t1 > 1.0, before2 = t2 < 0.0, after2 = t2 > 1.0;
            const bool out1 = before1 || after1, out2 = before2 || after2;
            // Only ends outside the span are replaced: t1 = -0.3 and t2 = 0.6 give the piece from
            // s1 to c2.
            dvec3 a = c1, b = c2;
            bool emitSegment = true;
            if ((before1 && before2) || (after1 && after2))
                emitSegment = false;     // both beyond the same end
            else if (out1 && out2) {     // beyond opposite ends: the segment itself
                a = s1;
                b = s2;
            } else if (out1) {
                a = before1 ? s1 : s2;   // the nearer end
            } else if (out2) {
                b = before2 ? s1 : s2;
            }
            if (emitSegment) {
                contour(a);
                contour(b);
                select();
            }
        }
        keep();
    }

    // Both references must outlive the Runner, which does not copy the mesh or the uniforms.
    const Mesh& m_;
    const Uniforms& u_;
    Face f_;
};

}  // namespace

Streams run(int mode, const Mesh& mesh, const Uniforms& u) {
    Runner r(mesh, u);
    r.run(mode);
    // A member of a local object is not moved implicitly on return, so without std::move the
    // streams would be copied.
    return std::move(r.out);
}

}  // namespace cref
