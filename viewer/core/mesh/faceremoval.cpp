/*
 * Computes and installs the face list that remains once marked faces are gone. Planning compacts
 * the kept faces, derives from them which vertices survive, renumbers the corners, and then
 * carries the landmarks over using both maps. Landmarks that lost their face go to the nearest
 * surviving vertex, through a search built on demand over a copy of the vertex positions. Applying
 * moves the lists into the model and rebuilds it, while the maps and positions remain in the plan
 * for later look-ups.
 */
#include "faceremoval.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include <easylogging++.h>

#include "core/memory/hugepages.h"

void FaceRemovalPlan::keepPositions() const {
    // The positions are taken once, while verts is still filled; a later call, after the vertices
    // have moved to the model, must not replace them with an empty list.
    if (positions_) return;
    positions_ = std::make_unique<std::vector<glm::vec3>>();
    positions_->reserve(verts.size());
    for (const VertItem& v : verts) positions_->push_back(v.vert);
}

int FaceRemovalPlan::nearestVertex(const glm::vec3& p) const {
    if (!tree_) {
        keepPositions();
        tree_ = std::make_unique<pointOctree<std::vector<glm::vec3>, ManhattanDistance>>();
        pointOctree<std::vector<glm::vec3>, ManhattanDistance>::Params params;
        params.bucketSize = 32;
        params.copyPoints = false;
        params.minExtent = 0.0f;
        // Built over positions_ rather than verts, which apply() empties. The list is held by
        // pointer, so it also stays at its address when the plan itself is moved.
        tree_->initialize(*positions_, params);
    }
    return tree_->findNeighbor(p);
}

int FaceRemovalPlan::newFace(int f, const glm::vec3& p) const {
    if (f < 0 || f >= static_cast<int>(faceMap.size())) return f;
    if (faceMap[static_cast<size_t>(f)] != 0) return faceMap[static_cast<size_t>(f)];
    const int a = nearestVertex(p);
    if (a < 0 || static_cast<size_t>(a) >= firstFace.size() || firstFace[static_cast<size_t>(a)] < 0) return f;
    return firstFace[static_cast<size_t>(a)];
}

bool FaceRemoval::hasMarkedFaces(const MeshOperationCls& model) {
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
    // An empty model has no placeholder to keep, so the start is cut to the face count before it
    // is used as a range.
    const int s = std::min(plan.start, F);

    // Kept faces, compacted in order; the first s faces stay where they are. Every list is
    // reserved (and advised onto huge pages) before its first write.
    std::vector<FaceItem> T;
    reserveAdvised(T, model.faces.size());
    T.assign(model.faces.begin(), model.faces.begin() + s);
    const size_t S = std::min<size_t>(s, model.uvSelectors.size());
    std::vector<UVSelector> selectors;
    reserveAdvised(selectors, model.uvSelectors.size());
    selectors.assign(model.uvSelectors.begin(), model.uvSelectors.begin() + static_cast<std::ptrdiff_t>(S));
    reserveAdvised(plan.faceMap, static_cast<size_t>(F));
    plan.faceMap.assign(static_cast<size_t>(F), 0);
    int E = s;
    for (int i = s; i < F; ++i) {
        const FaceItem& face = model.faces[static_cast<size_t>(i)];
        if (face.index < 0) continue;
        T.push_back(face);
        // E equals the face's position in T, so index and position agree again. With start 1 and
        // five faces of which face 2 is marked, faceMap becomes 0, 1, 0, 2, 3 and E ends at 4.
        T.back().index = E;
        if (static_cast<size_t>(i) < model.uvSelectors.size()) selectors.push_back(model.uvSelectors[static_cast<size_t>(i)]);
        plan.faceMap[static_cast<size_t>(i)] = E;
        ++E;
    }
    // On this path the new vertex and face lists stay empty, so the plan must not be installed;
    // apply() checks the removed flag for that.
    if (E == F) return plan;  // nothing marked
    plan.removed = true;

    // Vertices used by the kept faces (marked 0 in the vertex map, -1 for the others), then
    // numbered in old order.
    const size_t V = model.verts.size();
    reserveAdvised(plan.vertexMap, V);
    plan.vertexMap.assign(V, -1);
    for (const FaceItem& face : T) {
        // Only a face below the start index can still be marked here; its corners do not keep a
        // vertex alive.
        if (face.index < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(std::abs(face[k]));
            if (v < V) plan.vertexMap[v] = 0;
        }
    }
    // Turns the marks into running numbers: 0, -1, 0, 0 becomes 0, -1, 1, 2. The vertices are then
    // copied in the same order, so each number is the vertex's place in the new list.
    size_t kept = 0;
    for (int& m : plan.vertexMap)
        if (m == 0) m = static_cast<int>(kept++);
    reserveAdvised(plan.verts, kept);
    for (size_t v = 0; v < V; ++v)
        if (plan.vertexMap[v] >= 0) plan.verts.push_back(model.verts[v]);
    int badCorners = 0;
    // Faces below the start index keep their corner values. The others are looked up by absolute
    // value and stored without a sign, so no trim count is carried over.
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
    reserveAdvised(plan.firstFace, plan.verts.size());
    plan.firstFace.assign(plan.verts.size(), -1);
    // Runs from the last face down, so the lowest face writes last: a vertex used by faces 2 and 5
    // gets 5 first and ends with 2.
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
            // The face survived, so the landmark keeps its place within it; only the face and
            // vertex numbers change, and the barycentric pair stays.
            plan.fmiFace[i] = plan.faceMap[static_cast<size_t>(f)];
            if (i < plan.fmi.size() && oldVertex >= 0 && static_cast<size_t>(oldVertex) < V &&
                plan.vertexMap[static_cast<size_t>(oldVertex)] >= 0)
                plan.fmi[i] = plan.vertexMap[static_cast<size_t>(oldVertex)];
            continue;
        }
        if (f == 0 && oldVertex == 0) continue;  // a landmark that is not set stays unset
        // The stored landmark position is preferred; without one the old vertex's position serves,
        // and failing both the origin.
        glm::vec3 p(0.0f);
        if (i < model.fmiCoords.size())
            p = model.fmiCoords[i];
        else if (oldVertex >= 0 && static_cast<size_t>(oldVertex) < V)
            p = model.verts[static_cast<size_t>(oldVertex)].vert;
        const int a = plan.nearestVertex(p);
        if (a < 0) continue;  // no vertex left: old face and vertex kept
        if (i < plan.fmi.size()) plan.fmi[i] = a;
        plan.movedLandmarks.push_back(static_cast<int>(i));
        const int nf = plan.firstFace[static_cast<size_t>(a)];
        if (nf < 0) continue;
        plan.fmiFace[i] = nf;
        if (i < plan.fmiUV.size()) {
            const FaceItem& face = plan.faces[static_cast<size_t>(nf)];
            // The pair holds the weight of corner c, then of corner b, with the rest on corner a:
            // (0, 1) is exactly b, (1, 0) exactly c and (0, 0) exactly a.
            plan.fmiUV[i] = std::abs(face.b) == a ? glm::vec2(0.0f, 1.0f)
                            : std::abs(face.c) == a ? glm::vec2(1.0f, 0.0f)
                                                    : glm::vec2(0.0f, 0.0f);
        }
    }
    return plan;
}

void FaceRemoval::apply(MeshOperationCls& model, FaceRemovalPlan& plan) {
    if (!plan.removed) return;
    // The search outlives the vertex list: its points stay with the plan, the search itself
    // is built only if a record on a removed face asks for it.
    plan.keepPositions();
    model.streamLoaded = 0;
    model.faces = std::move(plan.faces);
    model.uvSelectors = std::move(plan.selectors);
    model.verts = std::move(plan.verts);
    model.fmi = plan.fmi;
    model.fmiFace = plan.fmiFace;
    model.fmiUV = plan.fmiUV;
    // Comes last, since the rebuild must find the faces, selectors, vertices and landmarks all in
    // the new numbering.
    model.updateMeshData(true);
}
