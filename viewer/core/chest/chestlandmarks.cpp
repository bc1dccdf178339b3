/*
 * Supports placing the five chest landmarks, from the prompt shown between clicks to storing the
 * finished set in the model. chestWritePlacement checks the whole set before it writes anything,
 * fills the landmark slots from the picked vertices, and then rebuilds the body frame and what
 * depends on it. The two prominence helpers work as a pair: one collects positions from the
 * landmark slots, the other picks the one lying furthest along the depth axis.
 */
#include "chestlandmarks.h"

#include <easylogging++.h>

#include <cstdlib>

#include "core/mesh/meshoperationcls.h"

int chestProminentIndex(const std::vector<glm::vec3>& points, const glm::vec3& depthAxis) {
    float best = 0.0f;
    int index = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const float s = glm::dot(depthAxis, points[i]);
        // The strict comparison keeps the earlier point on a tie: projections 3, 7, 7 give index
        // 1. A result of 0 can mean either the first point or that none lies above 0.
        if (s > best) {
            best = s;
            index = static_cast<int>(i);
        }
    }
    return index;
}

std::vector<glm::vec3> chestProminentCandidates(const MeshOperationCls& model) {
    std::vector<glm::vec3> out(6, glm::vec3(0.0f));
    for (size_t i = 0; i < out.size() && i < model.fmi.size(); ++i) {
        // Slots may hold negative ids, so the sign is dropped before the id is used as an index.
        const size_t v = static_cast<size_t>(std::abs(model.fmi[i]));
        if (v < model.verts.size()) out[i] = model.verts[v].vert;
    }
    return out;
}

QString chestPlacementPrompt(int n) {
    // The list starts at the second ordinal because the prompt after n landmarks asks for number n
    // + 1; n = 1 reads entry 0.
    static const char* const kOrdinals[] = {"二", "三", "四", "五"};
    if (n >= 1 && n <= 4)
        return QStringLiteral("            请按照指示\n用鼠标左键选取第") + QString::fromUtf8(kOrdinals[n - 1]) +
               QStringLiteral("个关键点...");
    if (n == 5) return QStringLiteral("    关键点选取完毕\n         如需重选\n请点击开始定点按钮");
    return {};
}

bool chestWritePlacement(MeshOperationCls& m, const std::vector<unsigned>& marks) {
    if (marks.size() != static_cast<size_t>(kChestMarkCount)) {
        LOG(ERROR) << "chest landmarks: " << marks.size() << " marks, five needed; the model keeps its landmarks";
        return false;
    }
    // Every mark is checked before the first write, so a bad fifth mark cannot leave four new
    // landmarks behind. The vertFaces test also guarantees that front() below has a face to
    // return.
    for (unsigned v : marks) {
        if (v == 0 || v >= m.verts.size() || v >= m.vertFaces.size() || m.vertFaces[v].empty()) {
            LOG(ERROR) << "chest landmarks: vertex " << v << " is not a vertex of a face of the model ("
                       << m.verts.size() << " vertices); the model keeps its landmarks";
            return false;
        }
    }
    const size_t slotCount = static_cast<size_t>(kFmiCount);
    // The slot lists only ever grow here, so entries beyond the five marks survive. cFmi, in
    // contrast, is set to exactly five.
    if (m.fmi.size() < slotCount) m.fmi.resize(slotCount, 0);
    if (m.fmiFace.size() < slotCount) m.fmiFace.resize(slotCount, 0);
    if (m.fmiUV.size() < slotCount) m.fmiUV.resize(slotCount, glm::vec2(0.0f));
    if (m.fmiCoords.size() < slotCount) m.fmiCoords.resize(slotCount, glm::vec3(0.0f));
    m.cFmi.resize(static_cast<size_t>(kChestMarkCount));
    for (size_t j = 0; j < marks.size(); ++j) {
        const int v = static_cast<int>(marks[j]);
        m.fmi[j] = v;
        m.cFmi[j] = v;
        // The landmark sits on its vertex: a face of it with the barycentric point at that corner.
        const int f = m.vertFaces[static_cast<size_t>(v)].front();
        m.fmiFace[j] = f;
        const FaceItem& face = m.faces[static_cast<size_t>(f)];
        // The first coordinate weights corner c and the second corner b; (0, 0) is the remaining
        // corner. Face indices can carry a sign, hence the abs.
        m.fmiUV[j] = v == std::abs(face.b) ? glm::vec2(0.0f, 1.0f)
                     : v == std::abs(face.c) ? glm::vec2(1.0f, 0.0f)
                                             : glm::vec2(0.0f);
        m.fmiCoords[j] = m.verts[static_cast<size_t>(v)].vert;
    }
    m.cFmiBackup = m.cFmi;

    // The order matters: the frame change turns the vertices, the landmark positions follow them,
    // and the bounding box and normals are then taken from the turned mesh.
    m.calFrontViewTransform();
    m.syncFmiAndUV(false);
    m.calBoundingBox();
    m.updateFrontViewMatrix();
    m.updateVertNormals();
    m.dirty = 1;
    m.setViewMode(1);
    return true;
}
