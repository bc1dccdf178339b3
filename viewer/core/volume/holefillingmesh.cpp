#include "holefillingmesh.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <deque>
#include <unordered_map>

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <easylogging++.h>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "core/geometry/regiontopology.h"

namespace {

using Triangle = HoleFillingMesh::Triangle;

inline uint64_t pairKey(int a, int b) {
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

inline bool containsVertex(const Triangle& t, int v) {
    return t[0] == v || t[1] == v || t[2] == v;
}

// First vertex of t that is neither a nor b (-1 when none).
inline int otherVertex(const Triangle& t, int a, int b) {
    for (int v : t)
        if (v != a && v != b) return v;
    return -1;
}

// Directed edge -> triangle, for one relaxation sweep: open addressing with linear probing
// over a power-of-two table that is kept between sweeps and emptied for each.
class EdgeTable {
public:
    void reset(size_t entries) {
        size_t cap = 16;
        while (cap < 2 * entries) cap *= 2;
        if (keys_.size() != cap) {
            keys_.assign(cap, kEmpty);
            values_.assign(cap, 0);
        } else {
            std::fill(keys_.begin(), keys_.end(), kEmpty);
        }
        mask_ = cap - 1;
    }
    // The triangle stored under `key`, or null.
    const int* find(uint64_t key) const {
        for (size_t h = slot(key);; h = (h + 1) & mask_) {
            if (keys_[h] == key) return &values_[h];
            if (keys_[h] == kEmpty) return nullptr;
        }
    }
    // `key` must not be stored yet.
    void insert(uint64_t key, int value) {
        size_t h = slot(key);
        while (keys_[h] != kEmpty) h = (h + 1) & mask_;
        keys_[h] = key;
        values_[h] = value;
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);  // no pair of ids >= 0 gives it
    size_t slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 17) & mask_; }
    std::vector<uint64_t> keys_;
    std::vector<int> values_;
    size_t mask_ = 0;
};

// The patch of one hole while it is refined: triangles over local vertex ids (the loop
// first, then the inserted vertices), their centroids and scales, and per vertex the
// triangles that use it. Triangle order carries no winding; attachPatch settles it.
class HolePatch {
public:
    HolePatch(HoleFillingMesh& mesh, const HoleFillingParams& params)
        : mesh_(mesh), params_(params) {}

    // Loop vertices become local ids 0 .. n-1.
    void setLoop(const std::vector<int>& loop) {
        for (int g : loop) addLocal(g, 0.0);
        computeBoundaryScales();
    }

    // Step 2: least-area triangulation of the loop (or a fan for very long loops).
    void traceTriangulation(int n, HoleFillingReport* report) {
        if (n > params_.maxTriangulatedLoop) {
            // The area table costs n^3 / 6 triangle areas and 12 n^2 bytes: close the loop
            // by a fan around its centroid instead; refinement and fairing then shape it.
            glm::dvec3 c(0.0);
            double s = 0.0;
            for (int i = 0; i < n; ++i) {
                c += pos(i);
                s += scale_[size_t(i)];
            }
            c /= double(n);
            const int m = insertVertex(c, s / n);
            for (int i = 0; i < n; ++i) addTriangle({i, (i + 1) % n, m});
            if (report) ++report->fanFilledLoops;
            LOG(INFO) << "Hole filling: loop of " << n << " vertices closed by a fan";
            return;
        }
        std::vector<glm::dvec3> pts(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) pts[size_t(i)] = pos(i);
        for (const Triangle& t : HoleFillingMesh::triangulateLoop(pts)) addTriangle(t);
    }

    // Steps 3 and 4: split rounds with relaxation until the patch is as dense as the
    // surface around the loop.
    void refinePatch(HoleFillingReport* report) {
        std::vector<int> selected = selectTrianglesToSplit();
        for (int round = 0; round < params_.maxRefineRounds && !selected.empty(); ++round) {
            if (tris_.size() + 2 * selected.size() > size_t(params_.maxPatchTriangles)) {
                LOG(WARNING) << "Hole filling: refinement stopped at " << tris_.size()
                             << " patch triangles";
                break;
            }
            std::vector<std::pair<int, int>> noted;
            splitTriangles(selected, noted);
            for (const auto& e : noted) relaxEdge(e.first, e.second);

            int previous = INT_MAX, repeated = 0, sweeps = 0;
            bool capped = true;
            while (repeated < params_.maxRepeatedSweeps && sweeps < params_.maxSweepsPerRound) {
                const int queued = relaxSweep();
                ++sweeps;
                if (queued == 0) {
                    capped = false;
                    break;
                }
                if (queued == previous) ++repeated;
                previous = queued;
            }
            if (capped && sweeps >= params_.maxSweepsPerRound && report) ++report->cappedSweeps;
            selected = selectTrianglesToSplit();
        }
    }

    // Step 9: adds every patch triangle to the mesh, wound against a face it shares an
    // edge with. Triangles become attachable as their neighbours are attached; the ones
    // that never do are dropped. Returns the number attached.
    int attachPatch(int* unattached) {
        std::vector<char> done(tris_.size(), 0);
        std::deque<int> queue;
        for (size_t t = 0; t < tris_.size(); ++t) queue.push_back(int(t));
        int attached = 0;
        while (!queue.empty()) {
            const int t = queue.front();
            queue.pop_front();
            if (done[size_t(t)]) continue;
            const Triangle g = {global_[size_t(tris_[size_t(t)][0])],
                                global_[size_t(tris_[size_t(t)][1])],
                                global_[size_t(tris_[size_t(t)][2])]};
            int winding = 0;  // +1 as stored, -1 reversed
            for (int e = 0; e < 3 && winding == 0; ++e) {
                const int u = g[size_t(e)], v = g[size_t((e + 1) % 3)];
                const int fwd = mesh_.countDirectedEdge(u, v), bwd = mesh_.countDirectedEdge(v, u);
                if (fwd > 0 && bwd == 0) winding = -1;
                else if (bwd > 0 && fwd == 0) winding = 1;
            }
            if (winding == 0) continue;  // comes back when a neighbour is attached
            if (winding > 0) mesh_.addFace(g[0], g[1], g[2]);
            else mesh_.addFace(g[0], g[2], g[1]);
            done[size_t(t)] = 1;
            ++attached;
            for (int lv : tris_[size_t(t)])
                for (int s : vtris_[size_t(lv)])
                    if (!done[size_t(s)]) queue.push_back(s);
        }
        if (unattached) *unattached = int(tris_.size()) - attached;
        return attached;
    }

    // Global ids of the vertices inserted into this patch.
    std::vector<int> insertedVertices() const {
        return std::vector<int>(global_.begin() + loopSize_, global_.end());
    }
    void markLoopSize() { loopSize_ = int(global_.size()); }
    size_t triangleCount() const { return tris_.size(); }

private:
    const glm::dvec3& pos(int local) const {
        return mesh_.vertices[size_t(global_[size_t(local)])].position;
    }

    int addLocal(int globalId, double scale) {
        global_.push_back(globalId);
        scale_.push_back(scale);
        vtris_.emplace_back();
        return int(global_.size()) - 1;
    }

    int insertVertex(const glm::dvec3& p, double scale) {
        const int g = mesh_.addVertex(p.x, p.y, p.z);
        return addLocal(g, scale);
    }

    // 3.1: mean distance from each loop vertex to its surface neighbours.
    void computeBoundaryScales() {
        for (size_t l = 0; l < global_.size(); ++l) {
            const HoleVertex& v = mesh_.vertices[size_t(global_[l])];
            double sum = 0.0;
            for (int nb : v.neighbours) sum += glm::distance(v.position, mesh_.vertices[size_t(nb)].position);
            scale_[l] = v.neighbours.empty() ? 0.0 : sum / double(v.neighbours.size());
        }
    }

    // 3.2: a triangle's scale is the mean of its vertices' scales.
    double triangleScale(const Triangle& t) const {
        return (scale_[size_t(t[0])] + scale_[size_t(t[1])] + scale_[size_t(t[2])]) / 3.0;
    }
    glm::dvec3 centroidOf(const Triangle& t) const {
        return (pos(t[0]) + pos(t[1]) + pos(t[2])) / 3.0;
    }

    void addTriangle(const Triangle& t) {
        const int id = int(tris_.size());
        tris_.push_back(t);
        centroid_.push_back(centroidOf(t));
        tscale_.push_back(triangleScale(t));
        for (int v : t) vtris_[size_t(v)].push_back(id);
    }

    // Replaces triangle `id` in place and keeps the per-vertex lists up to date.
    void setTriangle(int id, const Triangle& t) {
        const Triangle old = tris_[size_t(id)];
        for (int v : old)
            if (!containsVertex(t, v)) {
                auto& list = vtris_[size_t(v)];
                list.erase(std::find(list.begin(), list.end(), id));
            }
        for (int v : t)
            if (!containsVertex(old, v)) vtris_[size_t(v)].push_back(id);
        tris_[size_t(id)] = t;
        centroid_[size_t(id)] = centroidOf(t);
        tscale_[size_t(id)] = triangleScale(t);
    }

    // 4.1: triangles whose centroid lies too far from one of their vertices.
    std::vector<int> selectTrianglesToSplit() const {
        std::vector<int> out;
        const double f = params_.densityFactor;
        for (size_t t = 0; t < tris_.size(); ++t) {
            for (int v : tris_[t]) {
                const double d = f * glm::distance(centroid_[t], pos(v));
                if (d > tscale_[t] && d > scale_[size_t(v)]) {
                    out.push_back(int(t));
                    break;
                }
            }
        }
        return out;
    }

    // 4.2.1: one new vertex at each selected triangle's centroid, three triangles for one.
    void splitTriangles(const std::vector<int>& selected, std::vector<std::pair<int, int>>& noted) {
        for (int t : selected) {
            const Triangle tri = tris_[size_t(t)];
            const int m = insertVertex(centroid_[size_t(t)], tscale_[size_t(t)]);
            noted.emplace_back(tri[0], tri[1]);
            noted.emplace_back(tri[1], tri[2]);
            noted.emplace_back(tri[2], tri[0]);
            setTriangle(t, {m, tri[1], tri[2]});
            addTriangle({tri[0], m, tri[2]});
            addTriangle({tri[0], tri[1], m});
        }
    }

    // Patch triangles that contain both a and b, in increasing order.
    std::vector<int> trianglesWithEdge(int a, int b) const {
        std::vector<int> out;
        for (int t : vtris_[size_t(a)])
            if (containsVertex(tris_[size_t(t)], b)) out.push_back(t);
        std::sort(out.begin(), out.end());
        return out;
    }

    // 8: no patch triangle may already have the vertex set of a new triangle.
    bool hasTriangle(int x, int y, int z) const {
        for (int t : vtris_[size_t(x)])
            if (containsVertex(tris_[size_t(t)], y) && containsVertex(tris_[size_t(t)], z)) return true;
        return false;
    }
    bool isSwapValid(const Triangle& n1, const Triangle& n2) const {
        return !hasTriangle(n1[0], n1[1], n1[2]) && !hasTriangle(n2[0], n2[1], n2[2]);
    }

    bool wantsSwap(int a, int b, int c, int d) const {
        return HoleFillingMesh::shouldSwapEdge(pos(a), pos(b), pos(c), pos(d)) ||
               HoleFillingMesh::shouldSwapEdge(pos(a), pos(b), pos(d), pos(c));
    }

    // 5: swap the edge a-b when it is shared by exactly two patch triangles and fails the
    // circumcircle test.
    void relaxEdge(int a, int b) {
        const std::vector<int> ts = trianglesWithEdge(a, b);
        if (ts.size() != 2) return;
        const int t1 = ts[0], t2 = ts[1];
        const int c = otherVertex(tris_[size_t(t1)], a, b);
        const int d = otherVertex(tris_[size_t(t2)], a, b);
        if (c < 0 || d < 0 || c == d) return;
        if (!wantsSwap(a, b, c, d)) return;
        const Triangle n1 = {c, d, a}, n2 = {c, d, b};
        if (!isSwapValid(n1, n2)) return;
        setTriangle(t1, n1);
        setTriangle(t2, n2);
    }

    struct Swap {
        int a, c, partner, t, u, v;
    };

    // 6.2: registers edge (u, v) of triangle a, or queues a swap with the triangle that
    // registered it first.
    bool queueEdgeSwap(int a, int u, int v, int c, EdgeTable& table, std::vector<char>& taken,
                       std::vector<Swap>& queue) const {
        int partner = -1;
        const int* found = table.find(pairKey(u, v));
        if (!found) found = table.find(pairKey(v, u));
        if (!found) {
            table.insert(pairKey(u, v), a);
            return false;
        }
        partner = *found;
        if (partner == a || taken[size_t(partner)]) return false;
        const int t = otherVertex(tris_[size_t(partner)], u, v);
        if (t < 0 || t == c) return false;
        if (!wantsSwap(u, v, c, t)) return false;
        taken[size_t(a)] = 1;
        taken[size_t(partner)] = 1;
        queue.push_back({a, c, partner, t, u, v});
        return true;
    }

    // 6.3
    void applyEdgeSwap(const Swap& s) {
        const Triangle n1 = {s.u, s.t, s.c}, n2 = {s.v, s.c, s.t};
        if (!isSwapValid(n1, n2)) return;
        setTriangle(s.a, n1);
        setTriangle(s.partner, n2);
    }

    // 6: one sweep over the patch; returns the number of swaps queued.
    int relaxSweep() {
        EdgeTable& table = edgeTable_;
        table.reset(tris_.size() * 3);
        std::vector<char> taken(tris_.size(), 0);
        std::vector<Swap> queue;
        for (size_t i = 0; i < tris_.size(); ++i) {
            if (taken[i]) continue;
            const Triangle t = tris_[i];
            const int a = int(i);
            if (queueEdgeSwap(a, t[0], t[1], t[2], table, taken, queue)) continue;
            if (queueEdgeSwap(a, t[1], t[2], t[0], table, taken, queue)) continue;
            queueEdgeSwap(a, t[2], t[0], t[1], table, taken, queue);
        }
        for (const Swap& s : queue) applyEdgeSwap(s);
        return int(queue.size());
    }

    HoleFillingMesh& mesh_;
    const HoleFillingParams& params_;
    std::vector<int> global_;               // local id -> mesh vertex id
    std::vector<double> scale_;             // local id -> scale
    std::vector<std::vector<int>> vtris_;   // local id -> patch triangles using it
    std::vector<Triangle> tris_;
    std::vector<glm::dvec3> centroid_;
    std::vector<double> tscale_;
    int loopSize_ = 0;
    EdgeTable edgeTable_;  // kept between sweeps
};

// Moves the `unknown` vertices to the solution of L x = 0 (membrane) or L L x = 0 (thin
// plate), every other vertex fixed. L is the cotangent Laplace-Beltrami operator with
// weights from the positions before fairing: it approximates the mean curvature normal
// whatever the edge lengths, so a patch coarser than the surface around it still
// continues the surface's curvature. False when the system cannot be solved (positions
// unchanged).
bool fairVertices(HoleFillingMesh& mesh, const std::vector<int>& unknown, HoleFairing mode) {
    if (unknown.empty() || mode == HoleFairing::None) return true;
    std::unordered_map<int, int> col;
    col.reserve(unknown.size() * 2);
    for (size_t i = 0; i < unknown.size(); ++i) col.emplace(unknown[i], int(i));

    // Adds w * (L x)_v into the row's coefficients: the cotangent Laplace-Beltrami
    // operator (1 / A_v) sum_j (cot a_vj + cot b_vj) / 2 (x_j - x_v), A_v a third of the
    // area of v's faces.
    auto addLaplacian = [&](std::unordered_map<int, double>& row, int v, double w) {
        const HoleVertex& hv = mesh.vertices[size_t(v)];
        if (hv.faces.empty()) return;
        double area = 0.0;
        std::unordered_map<int, double> weight;
        auto cotAt = [&](const glm::dvec3& apex, const glm::dvec3& p, const glm::dvec3& q) {
            const glm::dvec3 u = p - apex, t = q - apex;
            const double s = std::max(glm::length(glm::cross(u, t)), 1e-12);
            return std::clamp(glm::dot(u, t) / s, -1e3, 1e3);
        };
        for (int fid : hv.faces) {
            const HoleFace& f = mesh.faces[size_t(fid)];
            int a = f.t1, b = f.t2;
            if (f.t1 == v) { a = f.t2; b = f.t0; }
            else if (f.t2 == v) { a = f.t0; b = f.t1; }
            const glm::dvec3 &pv = hv.position, &pa = mesh.vertices[size_t(a)].position,
                             &pb = mesh.vertices[size_t(b)].position;
            area += 0.5 * glm::length(glm::cross(pa - pv, pb - pv)) / 3.0;
            weight[a] += 0.5 * cotAt(pb, pv, pa);
            weight[b] += 0.5 * cotAt(pa, pv, pb);
        }
        area = std::max(area, 1e-12);
        for (const auto& [j, c] : weight) {
            row[j] += w * c / area;
            row[v] -= w * c / area;
        }
    };
    // The thin plate needs each neighbour's own operator: L (L x)_v = sum of the
    // coefficients of L at v times (L x) at v and its neighbours.
    auto laplacianCoefficients = [&](int v) {
        std::unordered_map<int, double> c;
        addLaplacian(c, v, 1.0);
        return c;
    };

    const int n = int(unknown.size());
    std::vector<Eigen::Triplet<double>> trip;
    Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(n, 3);
    std::unordered_map<int, double> row;
    for (int r = 0; r < n; ++r) {
        const int v = unknown[size_t(r)];
        row.clear();
        if (mode == HoleFairing::Membrane) {
            addLaplacian(row, v, 1.0);
        } else {
            for (const auto& [j, c] : laplacianCoefficients(v)) addLaplacian(row, j, c);
        }
        for (const auto& [id, w] : row) {
            if (w == 0.0) continue;
            auto it = col.find(id);
            if (it != col.end()) {
                trip.emplace_back(r, it->second, w);
            } else {
                const glm::dvec3& p = mesh.vertices[size_t(id)].position;
                rhs(r, 0) -= w * p.x;
                rhs(r, 1) -= w * p.y;
                rhs(r, 2) -= w * p.z;
            }
        }
    }
    Eigen::SparseMatrix<double> A(n, n);
    A.setFromTriplets(trip.begin(), trip.end());
    A.makeCompressed();
    Eigen::SparseLU<Eigen::SparseMatrix<double>> solver;
    solver.compute(A);
    if (solver.info() != Eigen::Success) return false;
    Eigen::MatrixXd x = solver.solve(rhs);
    if (solver.info() != Eigen::Success || !x.allFinite()) return false;
    for (int r = 0; r < n; ++r)
        mesh.vertices[size_t(unknown[size_t(r)])].position = glm::dvec3(x(r, 0), x(r, 1), x(r, 2));
    return true;
}

double loopLength(const HoleFillingMesh& mesh, const std::vector<int>& loop) {
    double len = 0.0;
    for (size_t i = 0; i < loop.size(); ++i)
        len += glm::distance(mesh.vertices[size_t(loop[i])].position,
                             mesh.vertices[size_t(loop[(i + 1) % loop.size()])].position);
    return len;
}

}  // namespace

// ---------------------------------------------------------------- building

int HoleFillingMesh::addVertex(double x, double y, double z) {
    HoleVertex v;
    v.position = glm::dvec3(x, y, z);
    v.id = int(vertices.size());
    vertices.push_back(std::move(v));
    return vertices.back().id;
}

int HoleFillingMesh::addFace(int t0, int t1, int t2) {
    HoleFace f;
    f.id = int(faces.size());
    f.t0 = t0;
    f.t1 = t1;
    f.t2 = t2;
    faces.push_back(f);
    vertices[size_t(t0)].faces.push_back(f.id);
    vertices[size_t(t1)].faces.push_back(f.id);
    vertices[size_t(t2)].faces.push_back(f.id);
    if (!linkVertices(t0, t1)) addEdge(t0, t1);
    if (!linkVertices(t0, t2)) addEdge(t0, t2);
    if (!linkVertices(t1, t2)) addEdge(t1, t2);
    return f.id;
}

bool HoleFillingMesh::linkVertices(int a, int b) {
    auto& na = vertices[size_t(a)].neighbours;
    if (std::find(na.begin(), na.end(), b) != na.end()) return true;
    na.push_back(b);
    vertices[size_t(b)].neighbours.push_back(a);
    return false;
}

int HoleFillingMesh::addEdge(int a, int b) {
    HoleEdge e;
    e.id = int(edges.size());
    e.a = a;
    e.b = b;
    edges.push_back(e);
    vertices[size_t(a)].edges.push_back(e.id);
    vertices[size_t(b)].edges.push_back(e.id);
    return e.id;
}

void HoleFillingMesh::build(const std::vector<glm::dvec3>& positions,
                            const std::vector<Triangle>& faceList) {
    clear();
    vertices.reserve(positions.size());
    for (const glm::dvec3& p : positions) addVertex(p.x, p.y, p.z);
    faces.reserve(faceList.size());
    const int n = int(positions.size());
    size_t skipped = 0;
    for (const Triangle& f : faceList) {
        const bool inRange = f[0] >= 0 && f[0] < n && f[1] >= 0 && f[1] < n && f[2] >= 0 && f[2] < n;
        if (!inRange || f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) {
            ++skipped;
            continue;
        }
        addFace(f[0], f[1], f[2]);
    }
    if (skipped)
        LOG(WARNING) << "Hole filling: " << skipped
                     << " faces skipped (corner out of range or used twice)";
}

void HoleFillingMesh::clear() {
    vertices.clear();
    faces.clear();
    edges.clear();
}

double HoleFillingMesh::triangleArea(int v0, int v1, int v2) const {
    const glm::dvec3& p0 = vertices[size_t(v0)].position;
    return 0.5 * glm::length(glm::cross(vertices[size_t(v1)].position - p0,
                                        vertices[size_t(v2)].position - p0));
}

int HoleFillingMesh::countDirectedEdge(int u, int v) const {
    int n = 0;
    for (int f : vertices[size_t(u)].faces) {
        const HoleFace& F = faces[size_t(f)];
        if ((F.t0 == u && F.t1 == v) || (F.t1 == u && F.t2 == v) || (F.t2 == u && F.t0 == v)) ++n;
    }
    return n;
}

// ---------------------------------------------------------------- loops

std::vector<std::vector<int>> HoleFillingMesh::extractBoundaryLoops(
    const std::vector<HoleFace>& faceList) const {
    // Edges of one face only, each directed as its face walks it, in face order.
    std::vector<SubMeshFace> plain;
    plain.reserve(faceList.size());
    for (const HoleFace& f : faceList) plain.push_back({f.t0, f.t1, f.t2});
    return loopsFromBoundaryEdges(collectBoundaryEdges(plain));
}

std::vector<std::vector<int>> HoleFillingMesh::loopsFromBoundaryEdges(
    const std::vector<std::pair<int, int>>& boundary) {
    std::unordered_map<int, std::vector<int>> outgoing;  // vertex -> indices into boundary
    for (size_t k = 0; k < boundary.size(); ++k) outgoing[boundary[k].first].push_back(int(k));

    // Walk unused edges; whenever the walk returns to a vertex of its own path, the part of
    // the path from that vertex on is one simple loop. Every step uses one edge, so the
    // walks end after at most boundary.size() steps.
    std::vector<char> used(boundary.size(), 0);
    std::unordered_map<int, size_t> nextOut;  // vertex -> first outgoing entry to try
    auto takeOutgoing = [&](int v) -> int {
        auto it = outgoing.find(v);
        if (it == outgoing.end()) return -1;
        size_t& k = nextOut[v];
        while (k < it->second.size() && used[size_t(it->second[k])]) ++k;
        if (k == it->second.size()) return -1;
        const int e = it->second[k];
        used[size_t(e)] = 1;
        return e;
    };

    std::vector<std::vector<int>> loops;
    size_t dropped = 0;
    for (size_t start = 0; start < boundary.size(); ++start) {
        if (used[start]) continue;
        std::vector<int> path{boundary[start].first};
        std::unordered_map<int, size_t> where{{boundary[start].first, 0}};
        int current = boundary[start].first;
        while (true) {
            const int e = takeOutgoing(current);
            if (e < 0) {  // a chain that does not close is no loop
                if (path.size() > 1) dropped += path.size();
                break;
            }
            const int next = boundary[size_t(e)].second;
            auto hit = where.find(next);
            if (hit == where.end()) {
                where.emplace(next, path.size());
                path.push_back(next);
                current = next;
                continue;
            }
            // Cut the loop next .. current off the path.
            std::vector<int> loop(path.begin() + long(hit->second), path.end());
            for (size_t i = hit->second + 1; i < path.size(); ++i) where.erase(path[i]);
            path.resize(hit->second + 1);
            current = next;
            if (loop.size() >= 3) {
                std::reverse(loop.begin(), loop.end());  // against the bordering faces
                loops.push_back(std::move(loop));
            } else {
                dropped += loop.size();
            }
        }
    }
    if (dropped)
        LOG(INFO) << "Hole filling: " << dropped << " boundary vertices on no loop of 3 or more";
    return loops;
}

// ---------------------------------------------------------------- triangulation

std::vector<HoleFillingMesh::Triangle> HoleFillingMesh::triangulateLoop(
    const std::vector<glm::dvec3>& loop) {
    const int n = int(loop.size());
    if (n < 3) return {};
    if (n == 3) return {{0, 1, 2}};

    // W(i, k) is kept twice, at i * n + k and at k * n + i, so that the inner loop over
    // the middle index reads both W(i, m) and W(m, k) from consecutive memory. Spans of
    // one or two loop steps weigh 0.
    const size_t N = size_t(n);
    std::vector<double> W(N * N, 0.0);
    std::vector<int> O(N * N, -1);
    // The loop's coordinates one array each, so that the weights of all middles of a span
    // are computed side by side (the same operations per middle, so the same numbers).
    std::vector<double> xs(N), ys(N), zs(N);
    for (size_t i = 0; i < N; ++i) {
        xs[i] = loop[i].x;
        ys[i] = loop[i].y;
        zs[i] = loop[i].z;
    }
    auto span = [&](int i, int k, double* weights) {
        const double ax = xs[size_t(i)], ay = ys[size_t(i)], az = zs[size_t(i)];
        const double bx = xs[size_t(k)] - ax, by = ys[size_t(k)] - ay, bz = zs[size_t(k)] - az;
        const double* wim = &W[size_t(i) * N];  // W(i, m) = wim[m]
        const double* wmk = &W[size_t(k) * N];  // W(m, k) = wmk[m]
        const double* px = xs.data();
        const double* py = ys.data();
        const double* pz = zs.data();
#pragma omp simd
        for (int m = i + 1; m < k; ++m) {
            // 0.5 |(p_m - p_i) x (p_k - p_i)|, as glm::length(glm::cross(...)) computes it.
            const double dx = px[m] - ax, dy = py[m] - ay, dz = pz[m] - az;
            const double cx = dy * bz - by * dz, cy = dz * bx - bz * dx, cz = dx * by - bx * dy;
            const double area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
            weights[m] = area + wim[m] + wmk[m];
        }
        double best = DBL_MAX;
        int bestM = i + 1;
        for (int m = i + 1; m < k; ++m)
            if (weights[m] < best) {
                best = weights[m];
                bestM = m;
            }
        W[size_t(i) * N + size_t(k)] = best;
        W[size_t(k) * N + size_t(i)] = best;
        O[size_t(i) * N + size_t(k)] = bestM;
    };
    // W(i, k) needs the spans (i, m) left of it in its row and (m, k) below it in its
    // column. The table is cut into square tiles of kTile rows and columns: a tile needs
    // only the tiles left of it in its tile row and below it in its tile column. (A parallel
    // loop per span length, with its barrier, left the threads of a loaded machine waiting
    // on each other far longer than they computed.) Inside a tile, rows run upwards and each
    // row left to right. Every entry is the same minimum over the same middles in the same order, so the
    // table does not depend on the number of threads or on the tiling.
    constexpr int kTile = 48;
    const int tiles = (n + kTile - 1) / kTile;
    auto tile = [&](int ti, int tk) {
        const int i0 = ti * kTile, i1 = std::min(n, i0 + kTile);
        const int k0 = tk * kTile, k1 = std::min(n, k0 + kTile);
        std::vector<double> weights(N);
        for (int i = i1 - 1; i >= i0; --i)
            for (int k = std::max(k0, i + 3); k < k1; ++k) span(i, k, weights.data());
    };
    // One task per tile, started as soon as the two tiles it reads most from (left of it and
    // below it, which in turn waited for theirs) are done: one parallel region per table and
    // no barrier inside it.
    std::vector<char> tileDone(size_t(tiles) * size_t(tiles), 0);
    char* const flags = tileDone.data();
#pragma omp parallel if (n > 256)
#pragma omp single
    for (int d = 0; d < tiles; ++d)
        for (int t = 0; t + d < tiles; ++t) {
            const int ti = t, tk = t + d;
            char* self = flags + ti * tiles + tk;
            if (d == 0) {
#pragma omp task firstprivate(ti, tk) depend(out : self[0])
                tile(ti, tk);
            } else {
                char* left = flags + ti * tiles + (tk - 1);
                char* below = flags + (ti + 1) * tiles + tk;
#pragma omp task firstprivate(ti, tk) depend(in : left[0], below[0]) depend(out : self[0])
                tile(ti, tk);
            }
        }

    std::vector<Triangle> out;
    out.reserve(size_t(n - 2));
    std::vector<std::pair<int, int>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [i, k] = stack.back();
        stack.pop_back();
        const int m = (k - i == 2) ? i + 1 : O[size_t(i) * N + size_t(k)];
        out.push_back({i, m, k});
        if (m - i > 1) stack.emplace_back(i, m);
        if (k - m > 1) stack.emplace_back(m, k);
    }
    return out;
}

bool HoleFillingMesh::shouldSwapEdge(const glm::dvec3& A, const glm::dvec3& B,
                                     const glm::dvec3& C, const glm::dvec3& D) {
    // The new diagonal must not be longer than the edge it replaces.
    if (glm::distance(C, D) > glm::distance(A, B)) return false;
    auto unit = [](const glm::dvec3& v) {
        const double l = glm::length(v);
        return l > 0.0 ? v / l : v;
    };
    const glm::dvec3 x = unit(B - A);
    const glm::dvec3 y = unit(glm::cross(x, glm::cross(C - A, x)));
    auto project = [&](const glm::dvec3& p) {
        const glm::dvec3 r = p - A;
        return glm::dvec2(glm::dot(x, r), glm::dot(y, r));
    };
    const glm::dvec2 b = project(B), c = project(C), d = project(D);
    // In-circle determinant with A at the origin (A, B, C counter-clockwise in the frame):
    // not positive when D lies inside or on the circle through A, B, C.
    const double dd = glm::dot(d, d), bb = glm::dot(b, b), cc = glm::dot(c, c);
    const double det = dd * (b.x * c.y - b.y * c.x) - d.x * (bb * c.y - b.y * cc) +
                       d.y * (bb * c.x - b.x * cc);
    return !(det > 0.0);
}

// ---------------------------------------------------------------- filling

bool HoleFillingMesh::fillHole(const std::vector<int>& loop, const HoleFillingParams& params,
                               HoleFairing fairing, HoleFillingReport* report) {
    const int n = int(loop.size());
    if (n < 3) return false;
    HolePatch patch(*this, params);
    patch.setLoop(loop);
    patch.markLoopSize();
    patch.traceTriangulation(n, report);
    if (params.refine) patch.refinePatch(report);

    int unattached = 0;
    const int attached = patch.attachPatch(&unattached);
    if (report) {
        report->attachedFaces += attached;
        report->unattachedTriangles += unattached;
    }
    if (unattached > 0)
        LOG(WARNING) << "Hole filling: " << unattached << " of " << patch.triangleCount()
                     << " patch triangles could not be attached and were dropped";

    // Inserted vertices that ended up in an attached face are the fairing's unknowns.
    std::vector<int> inserted;
    for (int v : patch.insertedVertices()) {
        if (report) ++report->insertedVertices;
        if (!vertices[size_t(v)].faces.empty()) inserted.push_back(v);
    }
    if (fairing != HoleFairing::None && !inserted.empty()) {
        if (fairVertices(*this, inserted, fairing)) {
            if (report) ++report->faredLoops;
        } else {
            if (report) ++report->fairingFailures;
            LOG(WARNING) << "Hole filling: fairing of a loop of " << n
                         << " vertices failed; the patch keeps its triangulated shape";
        }
    }
    return attached > 0;
}

HoleFillingReport HoleFillingMesh::fillAllHoles(const HoleFillingParams& params) {
    return fillLoops(extractBoundaryLoops(faces), params);
}

HoleFillingReport HoleFillingMesh::fillLoops(const std::vector<std::vector<int>>& loops,
                                             const HoleFillingParams& params) {
    HoleFillingReport report;
    report.loops = int(loops.size());
    int rim = -1;
    if (params.longestLoopIsRim && !loops.empty()) {
        double longest = -1.0;
        for (size_t i = 0; i < loops.size(); ++i) {
            const double len = loopLength(*this, loops[i]);
            if (len > longest) {
                longest = len;
                rim = int(i);
            }
        }
    }
    for (size_t i = 0; i < loops.size(); ++i) {
        const HoleFairing mode = int(i) == rim ? params.rimFairing : params.fairing;
        if (fillHole(loops[i], params, mode, &report)) ++report.filledLoops;
        else ++report.skippedLoops;
    }
    return report;
}
