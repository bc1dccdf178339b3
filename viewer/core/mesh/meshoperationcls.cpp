// The mesh object: construction, landmarks, adjacency, bounding box, normals, rebuild.
#include "meshoperationcls.h"

#include "meshskindata.h"

#include "core/system/bodypartchoosebackends.h"

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <omp.h>

// ---------------------------------------------------------------- shared helpers

UVSelector makeUVSelector(int slot) {
    UVSelector s(0.0f);
    s[(slot >= 0 && slot < 4) ? slot : 0] = 1.0f;
    return s;
}

int selectedUVSlot(const UVSelector& selector) {
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (selector[k] > selector[best]) best = k;
    return best;
}

MeshHooks& meshHooks() {
    static MeshHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------- construction

MeshOperationCls::MeshOperationCls() : skinData(std::make_unique<MeshSkinData>()) {
    textureUpload = [this](QImage image) { uploadTextureImage(std::move(image)); };
}

// GPU resources belong to the renderer, which deletes them on the render thread before
// the hub deletes the mesh; the skull match labels belong to the skull backend.
MeshOperationCls::~MeshOperationCls() = default;

void MeshOperationCls::uploadTextureImage(QImage image) {
    // An opening sets the image on the GUI thread before the model can be copied there (the
    // crash backup); the render thread's upload of that same image then only reads it.
    if (texture.cacheKey() != image.cacheKey()) texture = std::move(image);
    const MeshHooks& hooks = meshHooks();
    if (hooks.createGlTexture) hooks.createGlTexture(*this);
}

int MeshOperationCls::bodyType() {
    const MeshHooks& hooks = meshHooks();
    return hooks.bodyType ? hooks.bodyType() : bodyPartTypeCode.load();
}

std::vector<int>& MeshOperationCls::activeFmi() {
    return bodytype::isFace(bodyType()) ? fmi : cFmi;
}

const std::vector<int>& MeshOperationCls::activeFmi() const {
    return bodytype::isFace(bodyType()) ? fmi : cFmi;
}

// ---------------------------------------------------------------- accessors

namespace {
glm::mat4 viewInModel(const MeshOperationCls& m) {
    return glm::inverse(m.modelMatrix * glm::inverse(m.alignMatrix));
}
}  // namespace

glm::vec3 MeshOperationCls::getViewXDir() const { return glm::vec3(viewInModel(*this)[0]); }
glm::vec3 MeshOperationCls::getViewYDir() const { return glm::vec3(viewInModel(*this)[1]); }
glm::vec3 MeshOperationCls::getViewZDir() const { return glm::vec3(viewInModel(*this)[2]); }

glm::vec3 MeshOperationCls::getFaceNormal(int face) const {
    if (face < 0 || static_cast<size_t>(face) >= faces.size()) return glm::vec3(0.0f);
    glm::vec3 sum(0.0f);
    for (int k = 0; k < 3; ++k) {
        const size_t v = static_cast<size_t>(std::abs(faces[face][k]));
        if (v < verts.size()) sum += verts[v].norm;
    }
    return sum;
}

// ---------------------------------------------------------------- landmarks

namespace {
// Corner k of face f as a vertex index, or -1 when the face or its corner is out of range.
int cornerOf(const MeshOperationCls& m, int f, int k) {
    if (f < 0 || static_cast<size_t>(f) >= m.faces.size()) return -1;
    const int v = std::abs(m.faces[f][k]);
    return static_cast<size_t>(v) < m.verts.size() ? v : -1;
}
bool faceCorners(const MeshOperationCls& m, int f, int& a, int& b, int& c) {
    a = cornerOf(m, f, 0);
    b = cornerOf(m, f, 1);
    c = cornerOf(m, f, 2);
    return a >= 0 && b >= 0 && c >= 0;
}
}  // namespace

bool MeshOperationCls::convertCoord2UV(int i) {
    if (i < 0 || fmiFace.size() <= static_cast<size_t>(i) || fmiUV.size() <= static_cast<size_t>(i) ||
        fmiCoords.size() <= static_cast<size_t>(i))
        return false;
    const int f = fmiFace[i];
    if (static_cast<unsigned>(f) >= faces.size())
        LOG(ERROR) << "fmiFace[index]>=faces.size():\t" << i << "\tfailed!";
    int a, b, c;
    if (!faceCorners(*this, f, a, b, c)) {
        LOG(ERROR) << "convertCoord2UV:\t" << i << "\tfailed!";
        return false;
    }
    const glm::dvec3 p0(verts[a].vert), p1(verts[b].vert), p2(verts[c].vert);
    const glm::dvec3 e1 = p1 - p0, e2 = p2 - p0, w = glm::dvec3(fmiCoords[i]) - p0;
    const double e11 = glm::dot(e1, e1), e22 = glm::dot(e2, e2), e12 = glm::dot(e1, e2);
    const double d = e11 * e22 - e12 * e12;
    // A degenerate (zero-area) triangle has no barycentric frame: keep the old (u, v)
    // rather than store NaN.
    if (!(std::abs(d) > 1e-12 * std::max(e11 * e22, 1e-30))) {
        LOG(ERROR) << "convertCoord2UV:\t" << i << "\tdegenerate face " << f << ", failed!";
        return false;
    }
    const double u = (glm::dot(w, e2) * e11 - glm::dot(w, e1) * e12) / d;
    const double v = (glm::dot(w, e1) * e22 - glm::dot(w, e2) * e12) / d;
    if (!std::isfinite(u) || !std::isfinite(v)) {
        LOG(ERROR) << "convertCoord2UV:\t" << i << "\tfailed!";
        return false;
    }
    fmiUV[i] = glm::vec2(static_cast<float>(u), static_cast<float>(v));
    return true;
}

bool MeshOperationCls::convertUV2Coord(int i) {
    if (i < 0 || fmiFace.size() <= static_cast<size_t>(i) || fmiUV.size() <= static_cast<size_t>(i))
        return false;
    int a, b, c;
    if (!faceCorners(*this, fmiFace[i], a, b, c)) return false;
    if (fmiCoords.size() <= static_cast<size_t>(i)) fmiCoords.resize(static_cast<size_t>(i) + 1, glm::vec3(0.0f));
    const glm::vec3 p0 = verts[a].vert, p1 = verts[b].vert, p2 = verts[c].vert;
    fmiCoords[i] = p0 + fmiUV[i].x * (p2 - p0) + fmiUV[i].y * (p1 - p0);
    return true;
}

void MeshOperationCls::syncFmiAndUV(bool fromCoords) {
    std::vector<int>& L = activeFmi();
    const int n = static_cast<int>(L.size());
    if (!fmiUV.empty() || !fmiCoords.empty() || !fmiFace.empty()) {
        if (fromCoords) {
            for (int i = 0; i < n; ++i) convertCoord2UV(i);
        } else {
            fmiCoords.resize(static_cast<size_t>(n), glm::vec3(0.0f));
            for (int i = 0; i < n; ++i) convertUV2Coord(i);
        }
        // Each landmark moves to the corner nearest to its barycentric point.
        for (int i = 0; i < n; ++i) {
            if (static_cast<size_t>(i) >= fmiFace.size() || static_cast<size_t>(i) >= fmiUV.size()) break;
            int a, b, c;
            if (!faceCorners(*this, fmiFace[i], a, b, c)) continue;
            const glm::vec2 uv = fmiUV[i];
            L[i] = (uv.x + uv.y <= 0.5f) ? a : (uv.x >= uv.y ? c : b);
        }
        return;
    }
    // No surface positions yet: place every landmark on its vertex.
    fmiUV.assign(static_cast<size_t>(n), glm::vec2(0.0f));
    fmiCoords.assign(static_cast<size_t>(n), glm::vec3(0.0f));
    fmiFace.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const int v = L[i];
        const bool validVert = v >= 0 && static_cast<size_t>(v) < verts.size();
        if (validVert && static_cast<size_t>(v) < vertFaces.size() && !vertFaces[v].empty()) {
            const int f = vertFaces[v].front();
            fmiFace[i] = f;
            if (v == std::abs(faces[f].b))
                fmiUV[i] = glm::vec2(0.0f, 1.0f);
            else if (v == std::abs(faces[f].c))
                fmiUV[i] = glm::vec2(1.0f, 0.0f);
            convertUV2Coord(i);
        } else {
            // A vertex that belongs to no face keeps its index; its surface position is the
            // vertex itself and it has no face (-1).
            fmiFace[i] = -1;
            if (validVert) fmiCoords[i] = verts[v].vert;
        }
    }
}

bool MeshOperationCls::restoreFmi() {
    if (fmiBackup.size() != fmi.size()) {
        LOG(INFO) << "restoreFmi Err!";
        return false;
    }
    fmi = fmiBackup;
    fmiUV = fmiUVBackup;
    fmiFace = fmiFaceBackup;
    syncFmiAndUV(false);
    return true;
}

bool MeshOperationCls::restoreCFmi() {
    if (cFmiBackup.size() != cFmi.size()) {
        LOG(INFO) << "restorecFmi Err!";
        return false;
    }
    cFmi = cFmiBackup;
    return true;
}

// ---------------------------------------------------------------- adjacency and geometry

void MeshOperationCls::buildVertFaces() {
    const size_t n = verts.size();
    // Each list is sized once (a count first), so none grows by doubling.
    std::vector<uint32_t> uses(n, 0);
    for (const FaceItem& f : faces)
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(std::abs(f[k]));
            if (v < n) ++uses[v];
        }
    vertFaces.assign(n, {});
    for (size_t v = 0; v < n; ++v)
        if (uses[v]) vertFaces[v].reserve(uses[v]);
    for (size_t f = 0; f < faces.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(std::abs(faces[f][k]));
            if (v < n) vertFaces[v].push_back(static_cast<int>(f));
        }
    }
}

void MeshOperationCls::buildVertNeighbors() {
    const size_t n = verts.size();
    vertNeighbors.resize(n);
    nextVerts.resize(n);
    // Every corner (face f, corner k) whose vertex v is in range (corners 0, the placeholder,
    // or negative get no set of their own) contributes, in face order: the two other corners
    // of f in winding order after k to the set of v, the next one to its list. The corners
    // are first sorted by vertex (counting sort, face order kept), so each vertex's set and
    // list are sized once and filled in a single pass over its own corners.
    const size_t nFaces = faces.size();
    if (nFaces > (UINT32_MAX - 3) / 3) {  // beyond the 32-bit corner numbering: one plain pass
        for (size_t v = 0; v < n; ++v) {
            NeighborSet().swap(vertNeighbors[v]);
            std::vector<int>().swap(nextVerts[v]);
        }
        for (const FaceItem& f : faces)
            for (int k = 0; k < 3; ++k) {
                const int v = f[k];
                if (v <= 0 || static_cast<size_t>(v) >= n) continue;
                vertNeighbors[v].insert(f[(k + 1) % 3]);
                vertNeighbors[v].insert(f[(k + 2) % 3]);
                nextVerts[v].push_back(f[(k + 1) % 3]);
            }
        return;
    }
    auto inRange = [n](int v) { return v > 0 && static_cast<size_t>(v) < n; };
    std::vector<uint32_t> start(n + 1, 0);
    for (const FaceItem& f : faces)
        for (int k = 0; k < 3; ++k)
            if (inRange(f[k])) ++start[static_cast<size_t>(f[k]) + 1];
    for (size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<uint32_t> corners(start[n]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t f = 0; f < nFaces; ++f)
            for (int k = 0; k < 3; ++k)
                if (inRange(faces[f][k])) corners[fill[static_cast<size_t>(faces[f][k])]++] = static_cast<uint32_t>(3 * f + k);
    }
    // Vertex ranges with about equal numbers of corners, one thread each. Threads of their
    // own, because this runs inside a section of updateMeshData, where OpenMP would not
    // start a nested team.
    auto fill = [this, &start, &corners](size_t lo, size_t hi) {
        std::vector<int> distinct;
        for (size_t v = lo; v < hi; ++v) {  // old entries are released by their own thread
            NeighborSet& set = vertNeighbors[v];
            std::vector<int>& next = nextVerts[v];
            NeighborSet().swap(set);
            std::vector<int>().swap(next);
            const uint32_t uses = start[v + 1] - start[v];
            if (uses == 0) continue;
            // Sized for its distinct neighbours (counted directly for the usual few faces).
            size_t size = 2 * size_t(uses);
            if (uses <= 32) {
                distinct.clear();
                for (uint32_t i = start[v]; i < start[v + 1]; ++i) {
                    const FaceItem& f = faces[corners[i] / 3];
                    const int k = static_cast<int>(corners[i] % 3);
                    for (const int u : {f[(k + 1) % 3], f[(k + 2) % 3]})
                        if (std::find(distinct.begin(), distinct.end(), u) == distinct.end()) distinct.push_back(u);
                }
                size = distinct.size();
            }
            set.reserve(size);
            next.reserve(uses);
            for (uint32_t i = start[v]; i < start[v + 1]; ++i) {
                const FaceItem& f = faces[corners[i] / 3];
                const int k = static_cast<int>(corners[i] % 3);
                const int following = f[(k + 1) % 3];
                set.insert(following);
                set.insert(f[(k + 2) % 3]);
                next.push_back(following);
            }
        }
    };
    const size_t threads = n < 20000 ? 1 : std::min<size_t>(8, std::max(1, omp_get_max_threads()));
    if (threads <= 1) {
        fill(0, n);
        return;
    }
    std::vector<std::thread> pool;
    size_t lo = 0;
    for (size_t t = 1; t <= threads && lo < n; ++t) {
        // The first vertex whose corners start past t / threads of all corners.
        const uint64_t target = uint64_t(start[n]) * t / threads;
        size_t hi = t == threads ? n
                                 : static_cast<size_t>(std::upper_bound(start.begin() + lo, start.end() - 1, target) -
                                                       start.begin());
        hi = std::max(hi, lo + 1);
        pool.emplace_back(fill, lo, std::min(hi, n));
        lo = std::min(hi, n);
    }
    for (std::thread& t : pool) t.join();
}

void MeshOperationCls::calBoundingBox() {
    glm::vec3 lo(10000.0f), hi(-10000.0f);
    int loIdx[3] = {0, 0, 0}, hiIdx[3] = {0, 0, 0};
    const size_t n = verts.size();
    for (const FaceItem& f : faces) {
        for (int k = 0; k < 3; ++k) {
            const int v = std::abs(f[k]);
            if (static_cast<size_t>(v) >= n) continue;
            const glm::vec3& p = verts[v].vert;
            for (int d = 0; d < 3; ++d) {
                if (p[d] < lo[d]) { lo[d] = p[d]; loIdx[d] = v; }
                if (p[d] > hi[d]) { hi[d] = p[d]; hiIdx[d] = v; }
            }
        }
    }
    bboxCorners[0] = glm::vec3(lo.x, lo.y, lo.z);
    bboxCorners[1] = glm::vec3(lo.x, hi.y, lo.z);
    bboxCorners[2] = glm::vec3(hi.x, hi.y, lo.z);
    bboxCorners[3] = glm::vec3(hi.x, lo.y, lo.z);
    bboxCorners[4] = glm::vec3(hi.x, lo.y, hi.z);
    bboxCorners[5] = glm::vec3(hi.x, hi.y, hi.z);
    bboxCorners[6] = glm::vec3(lo.x, hi.y, hi.z);
    bboxCorners[7] = glm::vec3(lo.x, lo.y, hi.z);

    if (bodytype::isChest(bodyType())) {
        const int s = bboxFmiStart;
        if (s < 0 || fmi.size() < static_cast<size_t>(s) + 6) {
            LOG(ERROR) << "calBoundingBox: fmi has " << fmi.size() << " slots, bbox slots from " << s
                       << " not written";
            return;
        }
        fmi[s + 0] = loIdx[0];
        fmi[s + 1] = hiIdx[0];
        fmi[s + 2] = loIdx[1];
        fmi[s + 3] = hiIdx[1];
        fmi[s + 4] = loIdx[2];
        fmi[s + 5] = hiIdx[2];
    }
}

namespace {
// Area-weighted normal sum of the faces around one vertex; positions from `pos`.
glm::vec3 normalSum(const std::vector<FaceItem>& faces, const std::vector<int>& around,
                    const std::vector<VertItem>& pos) {
    glm::vec3 sum(0.0f);
    const size_t n = pos.size();
    for (int f : around) {
        if (f < 0 || static_cast<size_t>(f) >= faces.size()) continue;
        const size_t a = static_cast<size_t>(std::abs(faces[f].a));
        const size_t b = static_cast<size_t>(std::abs(faces[f].b));
        const size_t c = static_cast<size_t>(std::abs(faces[f].c));
        if (a >= n || b >= n || c >= n) continue;
        const glm::vec3 p0 = pos[a].vert, p1 = pos[b].vert, p2 = pos[c].vert;
        const glm::vec3 fn = glm::cross(p1 - p0, p2 - p1);
        if (glm::dot(fn, fn) > 0.0f) sum += fn;
    }
    return sum;
}
}  // namespace

void MeshOperationCls::updateVertNormals() {
    if (vertFaces.size() != verts.size()) buildVertFaces();
    const glm::vec3 fallback = model_csys[1];
    const long long n = static_cast<long long>(verts.size());
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < n; ++i) {
        const glm::vec3 sum = normalSum(faces, vertFaces[i], verts);
        const float len = glm::length(sum);
        verts[i].norm = (len > 0.0f && std::isfinite(len)) ? sum / len : fallback;
    }
}

void MeshOperationCls::updateVertNormals(std::vector<VertItem>& target) const {
    const long long n = static_cast<long long>(std::min(target.size(), vertFaces.size()));
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < n; ++i) {
        const glm::vec3 sum = normalSum(faces, vertFaces[i], target);
        const float len = glm::length(sum);
        if (len > 0.0f && std::isfinite(len)) target[i].norm = sum / len;
    }
}

// ---------------------------------------------------------------- rebuild

void MeshOperationCls::frontViewPass() {
    syncFmiAndUV(false);
    calFrontViewTransform();
    calBoundingBox();
    if (bodytype::isFace(bodyType()))
        updateFrontViewMatrixByCenter();
    else
        updateFrontViewMatrix();
}

void MeshOperationCls::updateMeshData(bool full) {
    if (full || vertFaces.size() != verts.size()) buildVertFaces();
#pragma omp parallel sections num_threads(2)
    {
#pragma omp section
        {
            // The second pass finds the mesh already in its body frame.
            frontViewPass();
            frontViewPass();
            // Landmark positions from the final vertices (each pass synchronised them
            // before it moved the vertices).
            syncFmiAndUV(false);
        }
#pragma omp section
        {
            if (full) buildVertNeighbors();
        }
    }
    updateVertNormals();
    dirty = 1;
}

void MeshOperationCls::updateAfterLandmarkEdit() {
    if (rebuildsAfterLandmarkEdit()) {
        updateMeshData(false);
        return;
    }
    syncFmiAndUV(false);
    dirty = 1;
}
