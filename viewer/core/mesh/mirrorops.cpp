#include "mirrorops.h"

#include <easylogging++.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/geometry/regiontopology.h"

namespace {

enum class Side { Kept, OnPlane, Removed };

template <class T>
void copyList(const std::vector<T>& from, std::vector<T>& to) {
    to.assign(from.begin(), from.end());
}

}  // namespace

MirrorOps& MirrorOps::instance() {
    static MirrorOps* ops = new MirrorOps();  // never destroyed
    return *ops;
}

int MirrorOps::landmarkPartner(int i, bool chestScan) {
    if (chestScan) {
        static const int chest[5] = {0, 2, 1, 4, 3};
        return i >= 0 && i < 5 ? chest[i] : -1;
    }
    if (i < 0) return -1;
    if (i <= 16) return 16 - i;
    if (i <= 26) return 43 - i;
    if (i <= 30) return i;
    if (i <= 35) return 66 - i;
    static const int eyesMouth[32] = {
        45, 44, 43, 42, 47, 46,          // 36..41
        39, 38, 37, 36, 41, 40,          // 42..47
        54, 53, 52, 51, 50, 49, 48,      // 48..54
        59, 58, 57, 56, 55,              // 55..59
        64, 63, 62, 61, 60, 67, 66, 65,  // 60..67
    };
    if (i <= 67) return eyesMouth[i - 36];
    if (i <= 69) return i;
    return -1;
}

bool MirrorOps::restore(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors,
                        std::vector<FaceItem>& faces, std::vector<int>& fmi,
                        std::vector<int>& fmiFace, std::vector<glm::vec2>& fmiUV,
                        std::vector<glm::vec3>& fmiCoords, const void* owner) {
    if (hasBackup_ && owner_ != owner) {
        LOG(WARNING) << "un-mirror: the mirror backup belongs to another mesh; nothing restored";
        return false;
    }
    if (!hasBackup_ || backup_.verts.empty()) {
        hasBackup_ = false;
        return false;
    }
    copyList(backup_.verts, verts);
    copyList(backup_.uvSelectors, uvSelectors);
    copyList(backup_.faces, faces);
    copyList(backup_.fmi, fmi);
    copyList(backup_.fmiFace, fmiFace);
    copyList(backup_.fmiUV, fmiUV);
    copyList(backup_.fmiCoords, fmiCoords);
    hasBackup_ = mirroredToLeft_ = mirroredToRight_ = false;
    owner_ = nullptr;
    return true;
}

void MirrorOps::forget(const void* owner) {
    if (owner_ != owner) return;
    if (hasBackup_) LOG(INFO) << "mirror backup dropped with its mesh";
    hasBackup_ = mirroredToLeft_ = mirroredToRight_ = false;
    owner_ = nullptr;
    backup_ = Lists{};
}

namespace {

// The mirror plane with its normal pointing to the kept side: plane value
// s(v) = (n . v - n . p0) / (n . n), kept where s > 1e-5, removed where s < -1e-5.
struct KeptSidePlane {
    glm::vec3 n;
    float nn;
    float np0;
    KeptSidePlane(const glm::vec3& planePoint, const glm::vec3& keptNormal)
        : n(keptNormal), nn(glm::dot(keptNormal, keptNormal)), np0(glm::dot(keptNormal, planePoint)) {}
    float value(const glm::vec3& v) const { return (glm::dot(n, v) - np0) / nn; }
    Side side(const glm::vec3& v) const {
        const double s = double(value(v));
        if (s > 1e-5) return Side::Kept;
        if (s < -1e-5) return Side::Removed;
        return Side::OnPlane;
    }
};

// Step 3: a mirror copy of every one of the first `o` vertices (index o + i), normal negated.
void addMirrorCopies(std::vector<VertItem>& verts, int o, size_t faceCount, const KeptSidePlane& plane) {
    verts.reserve(size_t(o) * 2 + faceCount / 4);
    for (int i = 0; i < o; ++i) {
        VertItem copy = verts[size_t(i)];
        copy.vert = copy.vert - 2.0f * plane.value(copy.vert) * plane.n;
        copy.norm = -copy.norm;
        verts.push_back(copy);
    }
}

// Step 4: the faces of the kept half get their mirror twins, faces crossing the plane are
// cut at it, faces of the removed half are marked for deletion (index -1). New faces and
// their selectors are appended.
class FaceMirror {
public:
    FaceMirror(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors, std::vector<FaceItem>& faces,
               const KeptSidePlane& plane, int o, std::unordered_map<uint64_t, int>& edgeVertexCache)
        : verts_(verts), uvSelectors_(uvSelectors), faces_(faces), plane_(plane), o_(o), cache_(edgeVertexCache) {}

    void mirrorFace(size_t fi) {
        const int v[3] = {faces_[fi].a, faces_[fi].b, faces_[fi].c};
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= o_ || v[1] >= o_ || v[2] >= o_) {
            faces_[fi].index = -1;  // not a face of this vertex list: dropped
            return;
        }
        const Side s[3] = {sideOf(v[0]), sideOf(v[1]), sideOf(v[2])};
        int kept = 0, onPlane = 0;
        for (Side x : s) {
            kept += x == Side::Kept;
            onPlane += x == Side::OnPlane;
        }
        const int removed = 3 - kept - onPlane;
        if (kept == 3) {
            addFace(fi, o_ + v[2], o_ + v[1], o_ + v[0]);
        } else if (kept == 2 && onPlane == 1) {
            keptEdgeOnPlaneCorner(fi, v, firstOf(s, Side::OnPlane));
        } else if (kept == 1 && onPlane == 2) {
            keptCornerOnPlaneEdge(fi, v, firstOf(s, Side::Kept));
        } else if (kept == 1 && onPlane == 1) {
            cutThroughCorner(fi, v, s, firstOf(s, Side::Kept));
        } else if (kept == 1 && removed == 2) {
            cutKeptCorner(fi, v, firstOf(s, Side::Kept));
        } else if (kept == 2 && removed == 1) {
            cutRemovedCorner(fi, v, firstOf(s, Side::Removed));
        } else if (kept == 0 && onPlane < 3) {
            faces_[fi].index = -1;
        }
        // All three on the plane: kept as it is.
    }

private:
    Side sideOf(int v) const { return plane_.side(verts_[size_t(v)].vert); }
    // The first corner on side `want` (0 when none).
    static int firstOf(const Side (&s)[3], Side want) {
        for (int k = 0; k < 3; ++k)
            if (s[k] == want) return k;
        return 0;
    }
    void addFace(size_t from, int a, int b, int c) {
        faces_.push_back({a, b, c, int(faces_.size())});
        uvSelectors_.push_back(uvSelectors_[from]);
    }

    // The vertex on edge x-y where the plane cuts it, made once per edge. Its record is a
    // copy of y's; its position and texture coordinates are interpolated along the edge.
    int cut(int x, int y) {
        const uint64_t key = undirectedEdgeKey(x, y);
        auto it = cache_.find(key);
        if (it != cache_.end() && it->second != 0) return it->second;
        const glm::dvec3 px(verts_[size_t(x)].vert), py(verts_[size_t(y)].vert), dn(plane_.n);
        const double u = (glm::dot(dn, px) - double(plane_.np0)) / glm::dot(dn, px - py);
        VertItem v = verts_[size_t(y)];
        v.vert = glm::vec3(px - u * (px - py));
        for (int k = 0; k < 4; ++k) {
            const glm::dvec2 ux(verts_[size_t(x)].uvs[k]), uy(verts_[size_t(y)].uvs[k]);
            v.uvs[k] = glm::vec2(ux + u * (uy - ux));
        }
        const int id = int(verts_.size());
        verts_.push_back(v);
        cache_[key] = id;
        return id;
    }

    // Two corners kept, corner z on the plane: the face stays, its twin shares z.
    void keptEdgeOnPlaneCorner(size_t fi, const int (&v)[3], int z) {
        const int a = v[0], b = v[1], c = v[2];
        if (z == 0) addFace(fi, a, o_ + c, o_ + b);
        else if (z == 1) addFace(fi, b, o_ + a, o_ + c);
        else addFace(fi, c, o_ + b, o_ + a);
    }
    // Corner k kept, the other two on the plane: the face stays, its twin shares the edge.
    void keptCornerOnPlaneEdge(size_t fi, const int (&v)[3], int k) {
        const int a = v[0], b = v[1], c = v[2];
        if (k == 0) addFace(fi, o_ + a, c, b);
        else if (k == 1) addFace(fi, o_ + b, a, c);
        else addFace(fi, o_ + c, b, a);
    }
    // One corner kept, one on the plane, one removed: cut the kept-removed edge.
    void cutThroughCorner(size_t fi, const int (&v)[3], const Side (&s)[3], int k) {
        auto at = [&](int i) { return v[i % 3]; };
        const int kv = at(k);
        faces_[fi].index = -1;
        if (s[(k + 1) % 3] == Side::OnPlane) {  // order (k, z, r)
            const int zv = at(k + 1), rv = at(k + 2);
            const int ckr = cut(kv, rv);
            addFace(fi, kv, zv, ckr);
            addFace(fi, zv, o_ + kv, ckr);
        } else {  // order (k, r, z)
            const int rv = at(k + 1), zv = at(k + 2);
            const int ckr = cut(kv, rv);
            addFace(fi, kv, ckr, zv);
            addFace(fi, o_ + kv, zv, ckr);
        }
    }
    // The corners of a face starting at corner k, in face order.
    static std::array<int, 3> from(const int (&v)[3], int k) { return {v[k % 3], v[(k + 1) % 3], v[(k + 2) % 3]}; }
    // Marks face fi for deletion and cuts the edges from corner x to y1 and to y2 (in that
    // order): the two cut vertices.
    std::array<int, 2> replaceByCuts(size_t fi, int x, int y1, int y2) {
        faces_[fi].index = -1;
        return {cut(x, y1), cut(x, y2)};
    }
    // Corner k kept, the other two removed: the kept tip and its twin.
    void cutKeptCorner(size_t fi, const int (&v)[3], int k) {
        const auto [kv, r1, r2] = from(v, k);
        const auto [c1, c2] = replaceByCuts(fi, kv, r1, r2);
        addFace(fi, kv, c1, c2);
        addFace(fi, o_ + kv, c2, c1);
    }
    // Corner r removed, the other two kept: the kept quad as two faces, and its twins.
    void cutRemovedCorner(size_t fi, const int (&v)[3], int r) {
        const auto [rv, k1, k2] = from(v, r);
        const auto [c1, c2] = replaceByCuts(fi, rv, k1, k2);
        addFace(fi, c2, c1, k1);
        addFace(fi, c1, c2, o_ + k1);
        addFace(fi, c2, k1, k2);
        addFace(fi, c2, o_ + k2, o_ + k1);
    }

    std::vector<VertItem>& verts_;
    std::vector<UVSelector>& uvSelectors_;
    std::vector<FaceItem>& faces_;
    const KeptSidePlane& plane_;
    const int o_;
    std::unordered_map<uint64_t, int>& cache_;
};

// Step 5: landmarks on the removed side move to the mirror copy of their partner's
// vertex. Partners are read as they were before this step, so a landmark whose partner
// was moved too gets the mirror copy of the partner's original vertex (which step 7
// snaps to the nearest vertex still in use). Unset slots (0) stay unset.
void moveRemovedLandmarks(std::vector<int>& fmi, const std::vector<VertItem>& verts, int o,
                          const KeptSidePlane& plane, bool chestScan) {
    const std::vector<int> fmiBefore = fmi;
    const int slotCount = chestScan ? std::min<int>(5, int(fmi.size())) : int(fmi.size());
    for (int i = 0; i < slotCount; ++i) {
        const int id = fmi[size_t(i)];
        if (id <= 0 || id >= o || plane.side(verts[size_t(id)].vert) != Side::Removed) continue;
        const int p = MirrorOps::landmarkPartner(i, chestScan);
        if (p < 0 || p >= int(fmiBefore.size())) continue;
        const int partnerVertex = fmiBefore[size_t(p)];
        if (partnerVertex < 0 || partnerVertex >= o) continue;
        fmi[size_t(i)] = o + partnerVertex;
    }
}

// Step 6: drop the faces marked for deletion (slot 0 stays where it is).
void dropMarkedFaces(std::vector<FaceItem>& faces, std::vector<UVSelector>& uvSelectors) {
    size_t write = 1;
    for (size_t fi = 1; fi < faces.size(); ++fi) {
        if (faces[fi].index <= 0) continue;
        std::swap(faces[fi], faces[write]);
        std::swap(uvSelectors[fi], uvSelectors[write]);
        faces[write].index = int(write);
        ++write;
    }
    if (faces.empty()) write = 0;
    faces.resize(write);
    uvSelectors.resize(write);
}

// The index in `compact` of the vertex nearest to `position` (first of equals; 0 when empty).
int nearestVertex(const std::vector<VertItem>& compact, const glm::vec3& position) {
    float best = std::numeric_limits<float>::infinity();
    int bestId = 0;
    for (size_t j = 0; j < compact.size(); ++j) {
        const float d = glm::length(compact[j].vert - position);
        if (d < best) {
            best = d;
            bestId = int(j);
        }
    }
    return bestId;
}

// Step 7: keep only the vertices that faces use, in order of first use (vertex 0 first);
// face 0 becomes (0, 0, 0, 0) and the old first face moves to the end; landmarks follow
// their vertex, or snap to the nearest kept one.
void compactVertices(std::vector<VertItem>& verts, std::vector<FaceItem>& faces,
                     std::vector<UVSelector>& uvSelectors, std::vector<int>& fmi) {
    std::vector<int> newIndex(verts.size(), -1);
    std::vector<VertItem> compact;
    compact.reserve(verts.size());
    if (!verts.empty()) compact.push_back(verts[0]);
    for (FaceItem& f : faces) {
        for (int k = 0; k < 3; ++k) {
            int& id = f[k];
            if (id < 0 || size_t(id) >= verts.size()) continue;
            if (newIndex[size_t(id)] < 0) {
                newIndex[size_t(id)] = int(compact.size());
                compact.push_back(verts[size_t(id)]);
            }
            id = newIndex[size_t(id)];
        }
    }
    if (!faces.empty()) {
        FaceItem first = faces[0];
        first.index = int(faces.size());
        faces.push_back(first);
        uvSelectors.push_back(uvSelectors[0]);
        faces[0] = FaceItem{0, 0, 0, 0};
    }
    for (int& id : fmi) {
        if (id == 0) continue;  // not set
        if (id < 0 || size_t(id) >= verts.size()) {
            id = 0;
            continue;
        }
        if (newIndex[size_t(id)] >= 0) {
            id = newIndex[size_t(id)];
            continue;
        }
        // No face uses it any more: the nearest vertex of the new list.
        id = nearestVertex(compact, verts[size_t(id)].vert);
    }
    verts = std::move(compact);
}

}  // namespace

bool MirrorOps::switchBackup(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors,
                             std::vector<FaceItem>& faces, std::vector<int>& fmi, std::vector<int>& fmiFace,
                             std::vector<glm::vec2>& fmiUV, std::vector<glm::vec3>& fmiCoords, bool toLeft,
                             const void* owner) {
    if (hasBackup_ && owner_ != owner) {
        LOG(INFO) << "mirror: the backup of another mesh is dropped; this mesh's own is taken";
        forget(owner_);
    }
    if (!hasBackup_) {
        owner_ = owner;
        backup_ = Lists{verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords};
    } else if (backup_.verts.empty()) {
        hasBackup_ = false;
        return false;
    } else {
        const bool sameSide = toLeft == mirroredToLeft_;
        restore(verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords, owner);
        if (sameSide) return false;
        owner_ = owner;
    }
    hasBackup_ = true;
    mirroredToLeft_ = toLeft;
    mirroredToRight_ = !toLeft;
    return true;
}

void MirrorOps::mirror(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors,
                       std::vector<FaceItem>& faces, std::vector<int>& fmi,
                       std::vector<int>& fmiFace, std::vector<glm::vec2>& fmiUV,
                       std::vector<glm::vec3>& fmiCoords, const glm::vec3& planePoint,
                       glm::vec3 planeNormal, bool toLeft, bool chestScan,
                       const void* owner) {
    LOG(INFO) << "mirrors_to_left" << toLeft;
    if (!(glm::dot(planeNormal, planeNormal) > 0.0f)) {
        LOG(ERROR) << "mirror plane has no normal; the mesh is not mirrored";
        return;
    }
    // Step 1: backup, restore, or restore and mirror to the other side.
    if (!switchBackup(verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords, toLeft, owner)) return;

    // Step 2: the kept side is where the plane value s(v) > 1e-5.
    edgeVertexCache_.clear();
    edgeVertexCache_.rehash(8);
    const KeptSidePlane plane(planePoint, toLeft ? -planeNormal : planeNormal);
    const int o = int(verts.size());

    addMirrorCopies(verts, o, faces.size(), plane);
    const size_t faceCount = faces.size();
    FaceMirror faceMirror(verts, uvSelectors, faces, plane, o, edgeVertexCache_);
    for (size_t fi = 0; fi < faceCount; ++fi) faceMirror.mirrorFace(fi);
    moveRemovedLandmarks(fmi, verts, o, plane, chestScan);
    dropMarkedFaces(faces, uvSelectors);
    compactVertices(verts, faces, uvSelectors, fmi);

    // Step 8.
    verts.shrink_to_fit();
    faces.shrink_to_fit();
    uvSelectors.shrink_to_fit();
}

// ---------------------------------------------------------------- the mesh object's entry points

namespace {

// Chest and hip scans keep their marks in cFmi as well.
void copyFmiToChestMarks(MeshOperationCls& mesh) {
    const int type = MeshOperationCls::bodyType();
    if (!bodytype::isChest(type) && !bodytype::isHip(type)) return;
    for (size_t i = 0; i < mesh.cFmi.size() && i < mesh.fmi.size(); ++i) mesh.cFmi[i] = mesh.fmi[i];
}

// The derived data after the lists were replaced. A mesh kept in its body frame gets the full
// rebuild (landmarks, frame alignment, matrices). An imported mesh without placed landmarks
// is shown in the frame of its file: the rebuild would turn and re-centre its vertices and
// replace its front matrices, so the mirrored half would jump in the view and "no mirror"
// would not give the imported positions back. It keeps its frame and matrices; only the
// adjacency, the landmark positions, the box and the normals follow the new lists.
void rebuildAfterMirror(MeshOperationCls& mesh) {
    if (mesh.rebuildsAfterLandmarkEdit()) {
        mesh.updateMeshData(true);
        return;
    }
    mesh.buildVertFaces();
    mesh.buildVertNeighbors();
    mesh.syncFmiAndUV(false);
    mesh.calBoundingBox();
    mesh.updateVertNormals();
    mesh.dirty = 1;
}

}  // namespace

void MeshOperationCls::mirrorMesh(bool keepLeft) {
    const auto& planeOf = meshHooks().mirrorPlane;
    if (!planeOf) {
        LOG(ERROR) << "mirrorMesh: no mirror plane";
        return;
    }
    const std::array<float, 6> plane = planeOf();
    MirrorOps::instance().mirror(verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords,
                                 glm::vec3(plane[0], plane[1], plane[2]),
                                 glm::vec3(plane[3], plane[4], plane[5]), keepLeft,
                                 bodytype::isChest(bodyType()), this);
    copyFmiToChestMarks(*this);
    fmiUV.clear();
    fmiCoords.clear();
    fmiFace.clear();
    rebuildAfterMirror(*this);
}

void MeshOperationCls::unMirrorMesh() {
    // Only this mesh's own backup: a mesh never mirrored here keeps its lists.
    if (!MirrorOps::instance().restore(verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords, this))
        return;
    copyFmiToChestMarks(*this);
    rebuildAfterMirror(*this);
}
