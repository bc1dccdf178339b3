/*
 * Builds test shapes as model face lists, edits them and measures against them. The model-side
 * functions keep a placeholder vertex and face at index 0, so their loops start at 1 and face
 * corners index the vertex list directly; the OBJ and landmark readers work from zero instead.
 * Geometry is computed in double and narrowed to float only when a model vertex is stored.
 */
#include "volumefixtures.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <glm/geometric.hpp>

namespace volumefixtures {

namespace {
void addVertex(ModelLists& m, const glm::dvec3& p) {
    VertItem v;
    v.vert = glm::vec3(p);
    m.verts.push_back(v);
}
void addFace(ModelLists& m, int a, int b, int c) {
    FaceItem f;
    f.a = a;
    f.b = b;
    f.c = c;
    // The index equals the face's position in the list, so it is taken before the push.
    f.index = int(m.faces.size());
    m.faces.push_back(f);
}
}  // namespace

std::unique_ptr<MeshOperationCls> toModel(const ModelLists& m) {
    auto model = std::make_unique<MeshOperationCls>();
    model->verts = m.verts;
    model->faces = m.faces;
    return model;
}

ModelLists makeSphereCap(double r, double h, int rings, const glm::dvec3& centre) {
    ModelLists m;
    // They must go in first: the apex then gets id 1, ring 1 starts at 2, ring 2 at 8 and ring 3
    // at 20.
    addVertex(m, glm::dvec3(0.0));  // placeholders
    addFace(m, 0, 0, 0);
    // Polar angle of the rim: h = r gives acos(0), a hemisphere, and h = 2r gives pi, the whole
    // sphere.
    const double theta0 = std::acos((r - h) / r);
    const double pi = std::acos(-1.0);
    auto point = [&](double theta, double phi) {
        return centre + r * glm::dvec3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                       std::cos(theta));
    };
    // Ring k has 6k vertices (ring 0 the apex); first[k] is the id of its vertex 0.
    std::vector<int> first(size_t(rings) + 1);
    for (int k = 0; k <= rings; ++k) {
        first[size_t(k)] = int(m.verts.size());
        // Ring 0 would get no vertex from 6k, so the apex is raised to one.
        const int count = std::max(1, 6 * k);
        for (int j = 0; j < count; ++j)
            addVertex(m, point(theta0 * k / rings, 2.0 * pi * j / count));
    }
    // Stitch ring k-1 (inner) to ring k (outer) by angle: 6(2k - 1) triangles.
    for (int j = 0; j < 6 && rings > 0; ++j) addFace(m, first[0], first[1] + j, first[1] + (j + 1) % 6);
    for (int k = 2; k <= rings; ++k) {
        const int nIn = 6 * (k - 1), nOut = 6 * k;
        int i = 0, o = 0;
        // The modulo wraps the step after the last vertex back to vertex 0, which closes the ring.
        auto in = [&](int x) { return first[size_t(k - 1)] + x % nIn; };
        auto out = [&](int x) { return first[size_t(k)] + x % nOut; };
        // Each pass advances one side by one edge. For k = 2 (6 inner, 12 outer) the steps run
        // outer, outer, inner, six times over: 18 triangles.
        while (i < nIn || o < nOut) {
            const double nextIn = double(i + 1) / nIn;
            const double nextOut = double(o + 1) / nOut;
            // The side whose next vertex has the smaller angle advances, ties going to the outer
            // ring; once one ring is used up, the other takes the remaining steps.
            if (o < nOut && (i >= nIn || nextOut <= nextIn)) {
                addFace(m, in(i), out(o), out(o + 1));
                ++o;
            } else {
                addFace(m, in(i), out(o), in(i + 1));
                ++i;
            }
        }
    }
    return m;
}

double capVolume(double r, double h) {
    return std::acos(-1.0) * h * h * (3.0 * r - h) / 3.0;
}

std::vector<glm::vec3> allFaces(const ModelLists& m) {
    std::vector<glm::vec3> picks;
    // The face number travels in x as a float, which is exact up to 2^24.
    for (size_t f = 1; f < m.faces.size(); ++f) picks.emplace_back(float(f), 0.0f, 0.0f);
    return picks;
}

std::vector<glm::vec3> facesOutside(const ModelLists& m, const glm::dvec3& centre, double radius) {
    std::vector<glm::vec3> picks;
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const FaceItem& F = m.faces[f];
        const glm::dvec3 c = (glm::dvec3(m.verts[size_t(F.a)].vert) + glm::dvec3(m.verts[size_t(F.b)].vert) +
                              glm::dvec3(m.verts[size_t(F.c)].vert)) / 3.0;
        // A centroid exactly at the radius is not picked, so its face counts as part of the hole.
        if (glm::distance(c, centre) > radius) picks.emplace_back(float(f), 0.0f, 0.0f);
    }
    return picks;
}

ModelLists scaled(const ModelLists& m, const glm::dvec3& origin, double s) {
    ModelLists out = m;
    // Faces are copied as they are, so the winding holds for positive s; volume grows by s cubed.
    for (size_t i = 1; i < out.verts.size(); ++i)
        out.verts[i].vert = glm::vec3(origin + s * (glm::dvec3(m.verts[i].vert) - origin));
    return out;
}

ModelLists translated(const ModelLists& m, const glm::dvec3& offset) {
    ModelLists out = m;
    for (size_t i = 1; i < out.verts.size(); ++i)
        out.verts[i].vert = glm::vec3(glm::dvec3(m.verts[i].vert) + offset);
    return out;
}

PlainMesh readObj(const std::string& path) {
    PlainMesh mesh;
    // If the file can't be opened, the first getline fails and the mesh stays empty.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "v") {
            glm::dvec3 p;
            ls >> p.x >> p.y >> p.z;
            mesh.verts.push_back(p);
        } else if (tag == "f") {
            // Only the number before the first slash is used, made zero-based: "7/2/7" gives 6.
            std::vector<int> ids;
            std::string corner;
            while (ls >> corner) ids.push_back(std::stoi(corner.substr(0, corner.find('/'))) - 1);
            // A quad 0 1 2 3 becomes (0, 1, 2) and (0, 2, 3); fewer than three corners add
            // nothing.
            for (size_t k = 2; k < ids.size(); ++k) mesh.faces.push_back({ids[0], ids[k - 1], ids[k]});
        }
    }
    return mesh;
}

std::vector<glm::dvec3> readLandmarks(const std::string& path) {
    std::vector<glm::dvec3> out;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ls(line);
        std::string c;
        while (std::getline(ls, c, ',')) cols.push_back(c);
        if (cols.size() < 9) continue;
        const size_t index = size_t(std::stoi(cols[0]));
        // Rows may come in any order: the list grows to the highest index seen, and a repeated
        // index keeps its last row.
        if (out.size() <= index) out.resize(index + 1);
        out[index] = glm::dvec3(std::stod(cols[6]), std::stod(cols[7]), std::stod(cols[8]));
    }
    return out;
}

double pointTriangleDistance(const glm::dvec3& p, const glm::dvec3& a, const glm::dvec3& b,
                             const glm::dvec3& c) {
    // Closest point by regions (Ericson, Real-Time Collision Detection 5.1.5).
    const glm::dvec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
    // Corner regions return early; the edge and interior cases below rely on them being ruled out.
    if (d1 <= 0 && d2 <= 0) return glm::distance(p, a);
    const glm::dvec3 bp = p - b;
    const double d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return glm::distance(p, b);
    const double vc = d1 * d4 - d3 * d2;
    // d1 - d3 is the squared length of ab, so the quotient is the fraction along the edge: with
    // length 4 and p projecting 1 from a, 4 / (4 + 12) = 0.25.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return glm::distance(p, a + ab * (d1 / (d1 - d3)));
    const glm::dvec3 cp = p - c;
    const double d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return glm::distance(p, c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return glm::distance(p, a + ac * (d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return glm::distance(p, b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
    // Here p projects inside the triangle. va, vb and vc are proportional to the weights of a, b
    // and c; starting from a leaves its weight implied.
    const double denom = 1.0 / (va + vb + vc);
    return glm::distance(p, a + ab * (vb * denom) + ac * (vc * denom));
}

}  // namespace volumefixtures
