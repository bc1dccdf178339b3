/*
 * Turns the loose segments of a plane cut through a head into a closed slab and writes it as a
 * text STL. The steps can be chained: filter by range, weld into points and index pairs, keep one
 * connected piece, close it with two corners, fill it with triangles, extrude it and write it. No
 * state is kept between calls; the point and edge lists are handed on and partly edited in place,
 * with edges indexing the points of the same step. Welding must come before the steps that take
 * edges, since they find neighbours by shared index.
 */
#include "sagittalsection.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_size_criteria_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <QSaveFile>
#include <QTextStream>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

namespace SagittalSection {

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Delaunay_mesh_vertex_base_2<K>;
using Fb = CGAL::Delaunay_mesh_face_base_2<K>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;
using Criteria = CGAL::Delaunay_mesh_size_criteria_2<CDT>;
using Mesher = CGAL::Delaunay_mesher_2<CDT, Criteria>;

// The in-plane coordinate along the range axis.
float rangeValue(const glm::vec3& p, int rangeAxis) { return rangeAxis == 2 ? p.z : p.y; }

// Compares x and the range coordinate and ignores the third one, so the result is meant for points
// of one plane. The first vertex within 1e-4 in summed distance wins; the scan is linear, which
// makes welding quadratic in the number of points.
int findPoint(const std::vector<glm::vec3>& vertices, const glm::vec3& p, int rangeAxis) {
    for (size_t i = 0; i < vertices.size(); ++i) {
        const float d = std::abs(vertices[i].x - p.x) + std::abs(rangeValue(vertices[i], rangeAxis) - rangeValue(p, rangeAxis));
        if (d < 1e-4f) return int(i);
    }
    return -1;
}

// Union-find root of `x` (with path halving).
int rootOf(std::vector<int>& parent, int x) {
    while (parent[size_t(x)] != x) x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
    return x;
}

}  // namespace

std::vector<glm::vec3> filterSegmentsByRange(const std::vector<glm::vec3>& points, double low, double high,
                                             int rangeAxis) {
    std::vector<glm::vec3> kept;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        const double a = rangeValue(points[i], rangeAxis), b = rangeValue(points[i + 1], rangeAxis);
        // Both ends must lie strictly inside, and low must be below high since the bounds are not
        // sorted. With 10 and 50, a segment from 48 to 52 is dropped whole, which leaves an open
        // end near the bound.
        if (a > low && a < high && b > low && b < high) {
            kept.push_back(points[i]);
            kept.push_back(points[i + 1]);
        }
    }
    return kept;
}

bool weldSegments(std::vector<glm::vec3>& points, std::vector<int>& edges, int rangeAxis) {
    if (points.size() < 2) return false;
    // The first segment seeds the list unchecked. Segments AB, BC, CA then become vertices A, B, C
    // and pairs 0 1, 2 1, 2 0: six points shrink to three.
    std::vector<glm::vec3> vertices{points[0], points[1]};
    std::vector<int> pairs{0, 1};
    for (size_t k = 2; k + 1 < points.size(); k += 2) {
        const glm::vec3& s = points[k];
        const glm::vec3& e = points[k + 1];
        const int is = findPoint(vertices, s, rangeAxis);
        const int ie = findPoint(vertices, e, rangeAxis);
        if (is >= 0 && ie >= 0) {
            pairs.insert(pairs.end(), {is, ie});
        } else if (is >= 0) {
            vertices.push_back(e);
            // The new vertex is named first, so a pair may run against its segment. That does no
            // harm here, as the later steps treat edges as undirected.
            pairs.insert(pairs.end(), {int(vertices.size()) - 1, is});
        } else if (ie >= 0) {
            vertices.push_back(s);
            pairs.insert(pairs.end(), {int(vertices.size()) - 1, ie});
        } else {
            vertices.push_back(s);
            vertices.push_back(e);
            pairs.insert(pairs.end(), {int(vertices.size()) - 2, int(vertices.size()) - 1});
        }
    }
    // Points and edges are replaced together, because the new indices fit the welded list alone.
    points = std::move(vertices);
    edges = std::move(pairs);
    return true;
}

// A vertex named once in the edge list ends a chain; inner vertices are named twice. Pairs 0 1, 2
// 1 give the ends 0 and 2, and a closed loop gives none. The ends come in edge order, which is not
// sorted by height.
std::vector<int> openEnds(const std::vector<int>& edges) {
    std::map<int, int> uses;
    for (int v : edges) ++uses[v];
    std::vector<int> ends;
    for (int v : edges)
        if (uses[v] == 1 && std::find(ends.begin(), ends.end(), v) == ends.end()) ends.push_back(v);
    return ends;
}

bool keepPieceNearest(std::vector<glm::vec3>& points, std::vector<int>& edges, const glm::vec3& near) {
    if (edges.size() < 2 || points.empty()) return false;
    std::vector<int> parent(points.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Joining the two ends of each edge gives the vertices of one connected piece a common root.
    for (size_t k = 0; k + 1 < edges.size(); k += 2) {
        const int a = rootOf(parent, edges[k]), b = rootOf(parent, edges[k + 1]);
        if (a != b) parent[size_t(a)] = b;
    }
    int best = -1;
    float bestDistance = 0.0f;
    // Goes through the edges rather than the points, so a point that no edge uses cannot win; its
    // piece would hold no edge and the result would be empty.
    for (int v : edges) {
        const float d = glm::distance(points[size_t(v)], near);
        if (best < 0 || d < bestDistance) {
            best = v;
            bestDistance = d;
        }
    }
    const int piece = rootOf(parent, best);
    // Kept vertices are numbered afresh in order of first use. If the chosen piece is the single
    // edge 3 4, it becomes edge 0 1 with two points.
    std::vector<int> renumber(points.size(), -1);
    std::vector<glm::vec3> keptPoints;
    std::vector<int> keptEdges;
    for (size_t k = 0; k + 1 < edges.size(); k += 2) {
        if (rootOf(parent, edges[k]) != piece) continue;
        for (int end : {edges[k], edges[k + 1]}) {
            if (renumber[size_t(end)] < 0) {
                renumber[size_t(end)] = int(keptPoints.size());
                keptPoints.push_back(points[size_t(end)]);
            }
            keptEdges.push_back(renumber[size_t(end)]);
        }
    }
    if (keptEdges.size() != edges.size())
        LOG(INFO) << "sagittal section: kept the piece of " << keptEdges.size() / 2 << " of " << edges.size() / 2
                  << " edges nearest the nose tip";
    points = std::move(keptPoints);
    edges = std::move(keptEdges);
    return true;
}

bool addTwoCornerPts(std::vector<glm::vec3>& points, std::vector<int>& edges, int rangeAxis,
                     const glm::vec3& planePoint, const glm::vec3& depthAxis, float cornerDepth) {
    const std::vector<int> ends = openEnds(edges);
    LOG(INFO) << "res.size():\t" << ends.size();
    // A closed loop has no ends to connect, so it is left unchanged and reported as false. With
    // more than two ends, the first two are used.
    if (ends.size() < 2) return false;
    int lower = ends[0], upper = ends[1];
    const float a0 = rangeValue(points[size_t(ends[0])], rangeAxis), a1 = rangeValue(points[size_t(ends[1])], rangeAxis);
    // The lower end is the one with the smaller range value, whatever its place in the edge list.
    if (a0 > a1) std::swap(lower, upper);
    if (a0 == a1) lower = upper = ends[1];
    float d = planePoint.x + cornerDepth * depthAxis.x;
    // The corner line must lie beyond the whole profile along the depth axis, else the
    // closing edges would cross the profile (a deep profile, a plane point off the tip).
    const float s = depthAxis.x < 0.0f ? -1.0f : 1.0f;
    float far = -1e30f;
    for (const glm::vec3& p : points) far = std::max(far, s * p.x);
    // Depths are compared after multiplying by the sign, so larger means deeper in both
    // directions. With axis x -1, plane x 100, corner depth 50 and a profile reaching back to x
    // 40, d is 50 and falls short; it becomes 39, one unit beyond the profile.
    if (s * d <= far) d = s * (far + 1.0f);
    const glm::vec3 lo = points[size_t(lower)], up = points[size_t(upper)];
    const int n = int(points.size());
    // Each corner copies y and z from its end, so the closing edges run straight along x.
    points.push_back(glm::vec3(d, lo.y, lo.z));
    points.push_back(glm::vec3(d, up.y, up.z));
    // Three edges close the loop: corner to corner, then each corner to its own end.
    edges.insert(edges.end(), {n, n + 1, n, lower, n + 1, upper});
    return true;
}

TriangulationOptions TriangulationOptions::forThickness(float thickness) {
    TriangulationOptions options;
    const double t = std::abs(double(thickness));
    // Limits the cap's outer edges so that the walls of extrudeSlab keep to the area bound. A wall
    // triangle has half of edge times thickness as area: with maxArea 1 and thickness 2 the edge
    // limit is 0.99, and so is the area. Zero thickness keeps the default and avoids the division.
    if (t > 0.0) options.maxBoundaryEdge = 0.99 * 2.0 * options.maxArea / t;
    return options;
}

bool triangulateProfile(const std::vector<glm::vec3>& points, const std::vector<int>& edges, int rangeAxis,
                        const glm::vec3& planeNormal, const glm::vec3& planePoint,
                        std::vector<glm::vec3>& capVertices, std::vector<std::array<int, 3>>& capFaces,
                        const TriangulationOptions& options) {
    capVertices.clear();
    capFaces.clear();
    if (points.size() < 3 || edges.size() < 6) {
        LOG(ERROR) << "sagittal section: no closed profile to triangulate";
        return false;
    }
    CDT cdt;
    std::vector<CDT::Vertex_handle> handles;
    handles.reserve(points.size());
    // Inserting a position twice returns the same vertex, so two handles can be equal; such an
    // edge has no length and is skipped below.
    for (const glm::vec3& p : points) handles.push_back(cdt.insert(K::Point_2(p.x, rangeValue(p, rangeAxis))));
    for (size_t k = 0; k + 1 < edges.size(); k += 2) {
        const int a = edges[k], b = edges[k + 1];
        if (a < 0 || b < 0 || size_t(a) >= handles.size() || size_t(b) >= handles.size()) continue;
        if (handles[size_t(a)] == handles[size_t(b)]) continue;
        const K::Point_2 pa = handles[size_t(a)]->point(), pb = handles[size_t(b)]->point();
        const double length = std::sqrt(CGAL::to_double(CGAL::squared_distance(pa, pb)));
        // Long edges are cut into equal pieces: length 2.5 with a limit of 1 gives 3 pieces of
        // about 0.83. Without a positive limit the edge stays whole.
        const int pieces = options.maxBoundaryEdge > 0.0 ? int(std::ceil(length / options.maxBoundaryEdge)) : 1;
        CDT::Vertex_handle previous = handles[size_t(a)];
        for (int k = 1; k <= pieces; ++k) {
            const double t = double(k) / pieces;
            const CDT::Vertex_handle next =
                k == pieces ? handles[size_t(b)]
                            : cdt.insert(K::Point_2(pa.x() + t * (pb.x() - pa.x()), pa.y() + t * (pb.y() - pa.y())));
            if (next != previous) cdt.insert_constraint(previous, next);
            previous = next;
        }
    }
    // Longest edge s bounds the area by sqrt(3)/4 s^2; keep that at or under maxArea.
    const double sizeBound = std::sqrt(4.0 * options.maxArea / std::sqrt(3.0));
    // With the last argument of the refine call false, a seed marks a region to leave out. This
    // one must lie outside the profile, so that the enclosed area is what gets meshed.
    std::vector<K::Point_2> seeds{K::Point_2(100000.0, 100000.0)};
    try {
        CGAL::refine_Delaunay_mesh_2(cdt, seeds.begin(), seeds.end(), Criteria(options.angleBound, sizeBound), false);
    } catch (const std::exception& e) {
        LOG(ERROR) << "sagittal section: triangulation failed: " << e.what();
        return false;
    }
    std::map<CDT::Vertex_handle, int> index;
    const glm::vec3 n = glm::length(planeNormal) > 0.0f ? glm::normalize(planeNormal) : glm::vec3(0.0f, 0.0f, 1.0f);
    const auto placeOnPlane = [&](double x, double a) {
        glm::vec3 v = rangeAxis == 2 ? glm::vec3(float(x), planePoint.y, float(a)) : glm::vec3(float(x), float(a), planePoint.z);
        // Solve the coordinate that is not in the 2D frame from the plane equation.
        if (rangeAxis == 2) {
            // The 2D mesh lacks one coordinate, and a tilted plane needs it solved per vertex. In
            // the other branch, normal (0.6, 0, 0.8) through (0, 0, 5) gives z 5 - 2.4 / 0.8 = 2
            // at x 4. When the divisor is near zero, the plane point's own value is kept.
            if (std::abs(n.y) > 1e-6f) v.y = planePoint.y - (n.x * (v.x - planePoint.x) + n.z * (v.z - planePoint.z)) / n.y;
        } else {
            if (std::abs(n.z) > 1e-6f) v.z = planePoint.z - (n.x * (v.x - planePoint.x) + n.y * (v.y - planePoint.y)) / n.z;
        }
        return v;
    };
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        // The triangulation covers the convex hull, so faces between the hull and the profile must
        // be passed over.
        if (!f->is_in_domain()) continue;
        std::array<int, 3> tri{};
        for (int k = 0; k < 3; ++k) {
            const CDT::Vertex_handle v = f->vertex(k);
            auto it = index.find(v);
            // A vertex gets its number when a kept face first uses it, so triangles share vertices
            // and none is written unused. extrudeSlab needs this sharing to tell inner edges from
            // outer ones.
            if (it == index.end()) {
                it = index.emplace(v, int(capVertices.size())).first;
                capVertices.push_back(placeOnPlane(v->point().x(), v->point().y()));
            }
            tri[size_t(k)] = it->second;
        }
        capFaces.push_back(tri);
    }
    // A profile that is not closed bounds no region, so refinement leaves no face in the domain.
    if (capFaces.empty()) {
        LOG(ERROR) << "sagittal section: the profile encloses no area";
        capVertices.clear();
        return false;
    }
    return true;
}

void extrudeSlab(std::vector<glm::vec3>& vertices, std::vector<std::array<int, 3>>& faces,
                 const glm::vec3& planeNormal, float thickness) {
    const int n = int(vertices.size());
    const size_t capFaces = faces.size();
    // Moves the cap back by half the thickness, so that the slab is centred on the plane. The
    // normal is used as given and must have unit length for the thickness to be right.
    for (glm::vec3& v : vertices) v -= (thickness / 2.0f) * planeNormal;
    // Vertex i of the first cap has its partner at n + i, which the far cap and the walls rely on.
    for (int i = 0; i < n; ++i) vertices.push_back(vertices[size_t(i)] + thickness * planeNormal);
    // Boundary edges of the cap: directed edges whose reverse no cap face holds.
    std::map<std::pair<int, int>, int> directed;
    for (size_t f = 0; f < capFaces; ++f)
        for (int k = 0; k < 3; ++k) ++directed[{faces[f][size_t(k)], faces[f][size_t((k + 1) % 3)]}];
    std::vector<std::pair<int, int>> boundary;
    for (size_t f = 0; f < capFaces; ++f)
        for (int k = 0; k < 3; ++k) {
            const int i = faces[f][size_t(k)], j = faces[f][size_t((k + 1) % 3)];
            // An inner edge is met once in each direction, an outer edge once. Triangles (0, 1, 2)
            // and (0, 2, 3) share 0 2, which leaves the boundary 0 1, 1 2, 2 3, 3 0. This needs
            // all cap faces wound the same way.
            if (directed.find({j, i}) == directed.end()) boundary.emplace_back(i, j);
        }
    for (size_t f = 0; f < capFaces; ++f) {
        // A copy, because push_back may reallocate the list and would leave a reference dangling.
        const std::array<int, 3> t = faces[f];
        // The last two corners are swapped so that the far cap faces the opposite way.
        faces.push_back({n + t[0], n + t[2], n + t[1]});
    }
    // Wall of edge i -> j of the first cap: (j, i, N + i) and (j, N + i, N + j), wound so
    // that every edge is met once in each direction.
    for (const auto& [i, j] : boundary) {
        // For edge 0 to 1 with n 4, the walls are (1, 0, 4) and (1, 4, 5). The first runs from 1
        // to 0, against the cap's own direction.
        faces.push_back({j, i, n + i});
        faces.push_back({j, n + i, n + j});
    }
}

bool writeSectionStl(const QString& path, const std::vector<glm::vec3>& vertices,
                     const std::vector<std::array<int, 3>>& faces) {
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        LOG(ERROR) << "sagittal section: cannot open " << path.toStdString() << ": " << file.errorString().toStdString();
        return false;
    }
    keepOrOwnerOnlyPermissions(file, path);
    QTextStream out(&file);
    // The C locale keeps the decimal point, which STL readers expect; nine significant digits are
    // enough to restore a float exactly.
    out.setLocale(QLocale::c());
    out.setRealNumberPrecision(9);
    out << "solid sagittal\n";
    const size_t count = vertices.size();
    for (const std::array<int, 3>& f : faces) {
        // The normals are written as zero, so the orientation of a facet rests on its vertex
        // order.
        out << "facet normal 0 0 0\n outer loop\n";
        for (int k = 0; k < 3; ++k) {
            const size_t id = size_t(f[size_t(k)]);
            // An index out of range, including a negative one that turns huge as size_t, writes
            // the origin instead of reading past the list.
            const glm::vec3 p = id < count ? vertices[id] : glm::vec3(0.0f);
            // Changes the axes: (10, 20, 3) is written as (3, -10, -20). The mapping is a pure
            // rotation, so the winding keeps its sense.
            out << "  vertex " << p.z << ' ' << -p.x << ' ' << -p.y << '\n';
        }
        out << " endloop\nendfacet\n";
    }
    out << "endsolid sagittal\n";
    // Pushes the buffered text into the file first, so that the status below covers all of it and
    // commit does not miss the tail.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        LOG(ERROR) << "sagittal section: cannot write " << path.toStdString() << ": " << file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace SagittalSection
