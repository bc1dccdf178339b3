#include "meshes/mirrorops.h"

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/regiontopology.h"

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
                        std::vector<glm::vec3>& fmiCoords) {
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
    return true;
}

void MirrorOps::mirror(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors,
                       std::vector<FaceItem>& faces, std::vector<int>& fmi,
                       std::vector<int>& fmiFace, std::vector<glm::vec2>& fmiUV,
                       std::vector<glm::vec3>& fmiCoords, const glm::vec3& planePoint,
                       glm::vec3 planeNormal, bool toLeft, bool chestScan) {
    LOG(INFO) << "mirrors_to_left" << toLeft;
    if (!(glm::dot(planeNormal, planeNormal) > 0.0f)) {
        LOG(ERROR) << "mirror plane has no normal; the mesh is not mirrored";
        return;
    }

    // Step 1: backup, restore, or restore and mirror to the other side.
    if (!hasBackup_) {
        backup_ = Lists{verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords};
        hasBackup_ = true;
        mirroredToLeft_ = toLeft;
        mirroredToRight_ = !toLeft;
    } else if (backup_.verts.empty()) {
        hasBackup_ = false;
        return;
    } else {
        const bool sameSide = toLeft == mirroredToLeft_;
        restore(verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords);
        if (sameSide) return;
        hasBackup_ = true;
        mirroredToLeft_ = toLeft;
        mirroredToRight_ = !toLeft;
    }

    // Step 2: the kept side is where the plane value s(v) > 1e-5.
    edgeVertexCache_.clear();
    edgeVertexCache_.rehash(8);
    const glm::vec3 n = toLeft ? -planeNormal : planeNormal;
    const float nn = glm::dot(n, n);
    const float np0 = glm::dot(n, planePoint);
    auto planeValue = [&](const glm::vec3& v) { return (glm::dot(n, v) - np0) / nn; };
    auto sideOf = [&](int v) {
        const double s = double(planeValue(verts[size_t(v)].vert));
        if (s > 1e-5) return Side::Kept;
        if (s < -1e-5) return Side::Removed;
        return Side::OnPlane;
    };
    const int o = int(verts.size());

    // Step 3: a mirror copy of every vertex (index o + i), normal negated.
    verts.reserve(size_t(o) * 2 + faces.size() / 4);
    for (int i = 0; i < o; ++i) {
        VertItem copy = verts[size_t(i)];
        copy.vert = copy.vert - 2.0f * planeValue(copy.vert) * n;
        copy.norm = -copy.norm;
        verts.push_back(copy);
    }

    // The vertex on edge x-y where the plane cuts it, made once per edge. Its record is a
    // copy of y's; its position and texture coordinates are interpolated along the edge.
    auto cut = [&](int x, int y) {
        const uint64_t key = undirectedEdgeKey(x, y);
        auto it = edgeVertexCache_.find(key);
        if (it != edgeVertexCache_.end() && it->second != 0) return it->second;
        const glm::dvec3 px(verts[size_t(x)].vert), py(verts[size_t(y)].vert), dn(n);
        const double u = (glm::dot(dn, px) - double(np0)) / glm::dot(dn, px - py);
        VertItem v = verts[size_t(y)];
        v.vert = glm::vec3(px - u * (px - py));
        for (int k = 0; k < 4; ++k) {
            const glm::dvec2 ux(verts[size_t(x)].uvs[k]), uy(verts[size_t(y)].uvs[k]);
            v.uvs[k] = glm::vec2(ux + u * (uy - ux));
        }
        const int id = int(verts.size());
        verts.push_back(v);
        edgeVertexCache_[key] = id;
        return id;
    };

    // Step 4: faces.
    const size_t faceCount = faces.size();
    auto addFace = [&](size_t from, int a, int b, int c) {
        faces.push_back({a, b, c, int(faces.size())});
        uvSelectors.push_back(uvSelectors[from]);
    };
    for (size_t fi = 0; fi < faceCount; ++fi) {
        const int v[3] = {faces[fi].a, faces[fi].b, faces[fi].c};
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= o || v[1] >= o || v[2] >= o) {
            faces[fi].index = -1;  // not a face of this vertex list: dropped
            continue;
        }
        const Side s[3] = {sideOf(v[0]), sideOf(v[1]), sideOf(v[2])};
        int kept = 0, onPlane = 0;
        for (Side x : s) {
            kept += x == Side::Kept;
            onPlane += x == Side::OnPlane;
        }
        const int removed = 3 - kept - onPlane;
        // Corner k of the face, and the corners after it in face order.
        auto at = [&](int k) { return v[k % 3]; };
        auto firstOf = [&](Side want) {
            for (int k = 0; k < 3; ++k)
                if (s[k] == want) return k;
            return 0;
        };
        const int a = v[0], b = v[1], c = v[2];

        if (kept == 3) {
            addFace(fi, o + c, o + b, o + a);
        } else if (kept == 2 && onPlane == 1) {
            const int z = firstOf(Side::OnPlane);
            if (z == 0) addFace(fi, a, o + c, o + b);
            else if (z == 1) addFace(fi, b, o + a, o + c);
            else addFace(fi, c, o + b, o + a);
        } else if (kept == 1 && onPlane == 2) {
            const int k = firstOf(Side::Kept);
            if (k == 0) addFace(fi, o + a, c, b);
            else if (k == 1) addFace(fi, o + b, a, c);
            else addFace(fi, o + c, b, a);
        } else if (kept == 1 && onPlane == 1) {
            const int k = firstOf(Side::Kept);
            const int kv = at(k);
            faces[fi].index = -1;
            if (s[(k + 1) % 3] == Side::OnPlane) {  // order (k, z, r)
                const int zv = at(k + 1), rv = at(k + 2);
                const int ckr = cut(kv, rv);
                addFace(fi, kv, zv, ckr);
                addFace(fi, zv, o + kv, ckr);
            } else {  // order (k, r, z)
                const int rv = at(k + 1), zv = at(k + 2);
                const int ckr = cut(kv, rv);
                addFace(fi, kv, ckr, zv);
                addFace(fi, o + kv, zv, ckr);
            }
        } else if (kept == 1 && removed == 2) {
            const int k = firstOf(Side::Kept);
            const int kv = at(k), r1 = at(k + 1), r2 = at(k + 2);
            faces[fi].index = -1;
            const int c1 = cut(kv, r1);
            const int c2 = cut(kv, r2);
            addFace(fi, kv, c1, c2);
            addFace(fi, o + kv, c2, c1);
        } else if (kept == 2 && removed == 1) {
            const int r = firstOf(Side::Removed);
            const int rv = at(r), k1 = at(r + 1), k2 = at(r + 2);
            faces[fi].index = -1;
            const int c1 = cut(rv, k1);
            const int c2 = cut(rv, k2);
            addFace(fi, c2, c1, k1);
            addFace(fi, c1, c2, o + k1);
            addFace(fi, c2, k1, k2);
            addFace(fi, c2, o + k2, o + k1);
        } else if (kept == 0 && onPlane < 3) {
            faces[fi].index = -1;
        }
        // All three on the plane: kept as it is.
    }

    // Step 5: landmarks on the removed side move to the mirror copy of their partner's
    // vertex. Partners are read as they were before this step, so a landmark whose partner
    // was moved too gets the mirror copy of the partner's original vertex (which step 7
    // snaps to the nearest vertex still in use). Unset slots (0) stay unset.
    const std::vector<int> fmiBefore = fmi;
    const int slotCount = chestScan ? std::min<int>(5, int(fmi.size())) : int(fmi.size());
    for (int i = 0; i < slotCount; ++i) {
        const int id = fmi[size_t(i)];
        if (id <= 0 || id >= o || sideOf(id) != Side::Removed) continue;
        const int p = landmarkPartner(i, chestScan);
        if (p < 0 || p >= int(fmiBefore.size())) continue;
        const int partnerVertex = fmiBefore[size_t(p)];
        if (partnerVertex < 0 || partnerVertex >= o) continue;
        fmi[size_t(i)] = o + partnerVertex;
    }

    // Step 6: drop the faces marked for deletion (slot 0 stays where it is).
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

    // Step 7: keep only the vertices that faces use, in order of first use (vertex 0 first).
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
        // No face uses it any more: the nearest vertex of the new list (first of equals).
        const glm::vec3 old = verts[size_t(id)].vert;
        float best = std::numeric_limits<float>::infinity();
        int bestId = 0;
        for (size_t j = 0; j < compact.size(); ++j) {
            const float d = glm::length(compact[j].vert - old);
            if (d < best) {
                best = d;
                bestId = int(j);
            }
        }
        id = bestId;
    }
    verts = std::move(compact);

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
                                 bodytype::isChest(bodyType()));
    copyFmiToChestMarks(*this);
    fmiUV.clear();
    fmiCoords.clear();
    fmiFace.clear();
    rebuildAfterMirror(*this);
}

void MeshOperationCls::unMirrorMesh() {
    if (!MirrorOps::instance().restore(verts, uvSelectors, faces, fmi, fmiFace, fmiUV, fmiCoords))
        return;
    copyFmiToChestMarks(*this);
    rebuildAfterMirror(*this);
}
