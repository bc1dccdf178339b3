/*
 * Removes the faces marked by a negative index, in two stages. `plan` reads the model without
 * changing it and collects the compacted faces and vertices, the old-to-new maps and the moved
 * landmarks; `apply` then moves these lists into the model. The plan stays useful afterwards,
 * because `newFace` translates old face numbers through the maps and a search tree that no longer
 * needs the plan's vertex list.
 */
#include "meshes/faceremoval.h"

#include <cstdlib>

#include <easylogging++.h>

// The tree is built on the first call and kept. It refers to `positions_` without copying the
// points, so that vector must live as long as the tree and stay unchanged. Distance is the sum of
// the absolute coordinate differences.
int FaceRemovalPlan::nearestVertex(const glm::vec3& p) const {
    if (!tree_) {
        positions_ = std::make_unique<std::vector<glm::vec3>>();
        positions_->reserve(verts.size());
        for (const VertItem& v : verts) positions_->push_back(v.vert);
        tree_ = std::make_unique<pointOctree<std::vector<glm::vec3>, ManhattanDistance>>();
        pointOctree<std::vector<glm::vec3>, ManhattanDistance>::Params params;
        params.bucketSize = 32;
        params.copyPoints = false;
        params.minExtent = 0.0f;
        tree_->initialize(*positions_, params);
    }
    return tree_->findNeighbor(p);
}

int FaceRemovalPlan::newFace(int f, const glm::vec3& p) const {
    if (f < 0 || f >= static_cast<int>(faceMap.size())) return f;
    // An entry of 0 means no new number was recorded. The face is then replaced by the lowest face
    // at the vertex nearest to p, or f is returned if there is none.
    if (faceMap[static_cast<size_t>(f)] != 0) return faceMap[static_cast<size_t>(f)];
    const int a = nearestVertex(p);
    if (a < 0 || static_cast<size_t>(a) >= firstFace.size() || firstFace[static_cast<size_t>(a)] < 0) return f;
    return firstFace[static_cast<size_t>(a)];
}

bool FaceRemoval::hasMarkedFaces(const MeshOperationCls& model) {
    // Face 0 is left out of the search unless the model is a third-party one.
    const size_t s = model.thirdParty ? 0 : 1;
    for (size_t i = s; i < model.faces.size(); ++i)
        if (model.faces[i].index < 0) return true;
    return false;
}

FaceRemovalPlan FaceRemoval::plan(const MeshOperationCls& model) {
    FaceRemovalPlan plan;
    const int F = static_cast<int>(model.faces.size());
    plan.oldFaceCount = F;
    plan.start = model.thirdParty ? 0 : 1;
    const int s = std::min(plan.start, F);

    // Kept faces, compacted in order; the first s faces stay where they are.
    std::vector<FaceItem> T(model.faces.begin(), model.faces.begin() + s);
    T.reserve(model.faces.size());
    std::vector<UVSelector> selectors(model.uvSelectors.begin(),
                                      model.uvSelectors.begin() + std::min<size_t>(s, model.uvSelectors.size()));
    selectors.reserve(model.uvSelectors.size());
    plan.faceMap.assign(static_cast<size_t>(F), 0);
    int E = s;
    for (int i = s; i < F; ++i) {
        const FaceItem& face = model.faces[static_cast<size_t>(i)];
        if (face.index < 0) continue;
        T.push_back(face);
        T.back().index = E;
        if (static_cast<size_t>(i) < model.uvSelectors.size()) selectors.push_back(model.uvSelectors[static_cast<size_t>(i)]);
        // With start 1 and faces 0 to 4, of which face 2 is marked, the map becomes 0, 1, 0, 2, 3
        // and E ends at 4.
        plan.faceMap[static_cast<size_t>(i)] = E;
        ++E;
    }
    // The vertex and face lists stay empty in this case; `removed` remains unset and `apply`
    // returns at once.
    if (E == F) return plan;  // nothing marked
    plan.removed = true;

    // Vertices used by the kept faces, in old order.
    const size_t V = model.verts.size();
    std::vector<char> used(V, 0);
    // The leading face that was kept in place marks its vertices too. If it names vertex 0, that
    // vertex survives and keeps number 0.
    for (const FaceItem& face : T) {
        if (face.index < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(std::abs(face[k]));
            if (v < V) used[v] = 1;
        }
    }
    plan.vertexMap.assign(V, -1);
    plan.verts.reserve(V);
    for (size_t v = 0; v < V; ++v) {
        if (!used[v]) continue;
        plan.vertexMap[v] = static_cast<int>(plan.verts.size());
        plan.verts.push_back(model.verts[v]);
    }
    int badCorners = 0;
    for (size_t i = static_cast<size_t>(s); i < T.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(std::abs(T[i][k]));
            const int mapped = v < V ? plan.vertexMap[v] : -1;
            if (mapped < 0) {
                ++badCorners;
                T[i][k] = 0;
            } else {
                T[i][k] = mapped;
            }
        }
    }
    if (badCorners) LOG(ERROR) << "face removal: " << badCorners << " corners named no vertex; set to vertex 0";
    plan.faces = std::move(T);
    plan.selectors = std::move(selectors);

    // The lowest face of each new vertex.
    plan.firstFace.assign(plan.verts.size(), -1);
    // Running from the last face to the first lets lower numbers overwrite higher ones: a vertex
    // shared by faces 2 and 5 ends with 2.
    for (size_t K = plan.faces.size(); K-- > 0;)
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(std::abs(plan.faces[K][k]));
            if (v < plan.firstFace.size()) plan.firstFace[v] = static_cast<int>(K);
        }

    // Landmarks.
    plan.fmi = model.fmi;
    plan.fmiFace = model.fmiFace;
    plan.fmiUV = model.fmiUV;
    for (size_t i = 0; i < plan.fmiFace.size(); ++i) {
        const int f = model.fmiFace[i];
        if (f < 0 || f >= F) continue;  // outside the old face range: unchanged
        const int oldVertex = i < model.fmi.size() ? model.fmi[i] : 0;
        if (plan.faceMap[static_cast<size_t>(f)] != 0) {
            plan.fmiFace[i] = plan.faceMap[static_cast<size_t>(f)];
            if (i < plan.fmi.size() && oldVertex >= 0 && static_cast<size_t>(oldVertex) < V &&
                plan.vertexMap[static_cast<size_t>(oldVertex)] >= 0)
                plan.fmi[i] = plan.vertexMap[static_cast<size_t>(oldVertex)];
            continue;
        }
        if (f == 0 && oldVertex == 0) continue;  // a landmark that is not set stays unset
        glm::vec3 p(0.0f);
        if (i < model.fmiCoords.size())
            p = model.fmiCoords[i];
        else if (oldVertex >= 0 && static_cast<size_t>(oldVertex) < V)
            p = model.verts[static_cast<size_t>(oldVertex)].vert;
        // The landmark's own face is gone, so it snaps to the nearest remaining vertex and then
        // takes a face that uses it.
        const int a = plan.nearestVertex(p);
        if (a < 0) continue;  // no vertex left: old face and vertex kept
        if (i < plan.fmi.size()) plan.fmi[i] = a;
        plan.movedLandmarks.push_back(static_cast<int>(i));
        const int nf = plan.firstFace[static_cast<size_t>(a)];
        if (nf < 0) continue;
        plan.fmiFace[i] = nf;
        if (i < plan.fmiUV.size()) {
            const FaceItem& face = plan.faces[static_cast<size_t>(nf)];
            // The landmark now sits exactly on a corner, so its position in the face is that
            // corner's: (0,1) for b, (1,0) for c and (0,0) otherwise.
            plan.fmiUV[i] = std::abs(face.b) == a ? glm::vec2(0.0f, 1.0f)
                            : std::abs(face.c) == a ? glm::vec2(1.0f, 0.0f)
                                                    : glm::vec2(0.0f, 0.0f);
        }
    }
    return plan;
}

// Use a plan once, on the model it was made from. The lists are moved out, so a second call would
// give the model empty ones.
void FaceRemoval::apply(MeshOperationCls& model, FaceRemovalPlan& plan) {
    if (!plan.removed) return;
    plan.nearestVertex(glm::vec3(0.0f));  // the search outlives the vertex list
    model.streamLoaded = 0;
    model.faces = std::move(plan.faces);
    model.uvSelectors = std::move(plan.selectors);
    model.verts = std::move(plan.verts);
    model.fmi = plan.fmi;
    model.fmiFace = plan.fmiFace;
    model.fmiUV = plan.fmiUV;
    // Runs last, after faces, vertices and landmarks have all been replaced and agree with each
    // other.
    model.updateMeshData(true);
}
