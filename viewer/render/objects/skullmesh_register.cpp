// SkullMesh: rigid registrations through the shared rigid-transform object, and exports.
#include "skullmesh.h"

#include <QUrl>

#include <easylogging++.h>

#include "core/registration/rigidtransformationcls2.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/skullmeshwriters.h"

namespace {

// Copies the bare positions out of the scan's vertex records, in their order, because the
// registration takes plain point lists.
std::vector<glm::vec3> scanPositions(const MeshOperationCls& scan) {
    std::vector<glm::vec3> out;
    out.reserve(scan.verts.size());
    for (const VertItem& v : scan.verts) out.push_back(v.vert);
    return out;
}

// RT = fit of `moving` onto `fixed`, refined by ICP of the vertex lists when asked.
bool fit(const std::vector<glm::vec3>& fixedHandles, const std::vector<glm::vec3>& movingHandles,
         const std::function<std::vector<glm::vec3>()>& fixedVerts, const std::vector<glm::vec3>& movingVerts,
         bool refine, float maxError, const char* what) {
    // The transform object is shared by all registrations. Its result stays there after this
    // function returns, and the callers read it through skullRT() straight away, before another
    // fit can replace it.
    RigidTransformationCls2& rt = getRigidTransformation2();
    // The fixed vertices come as a callable so that the copy of a whole scan is made only when
    // refinement is asked for. Without it the match points alone decide, and the vertex lists and
    // maxError are not used.
    const bool ok = refine ? rt.registerAndTransform(fixedVerts(), fixedHandles, movingVerts, movingHandles, true, maxError)
                           : rt.registerSkullByPoints2(fixedHandles, movingHandles);
    if (!ok)
        LOG(ERROR) << what << ": " << movingHandles.size() << " match points against " << fixedHandles.size()
                   << " (equal counts, at least 3, are needed); the mesh is left as it was";
    return ok;
}

// The mesh placed by RT relative to a reference with front matrix `front` and model matrix
// `model`.
void placeByRegistration(SkullMesh& mesh, const glm::mat4& front, const glm::mat4& model, int kind) {
    const glm::mat4 rt = getRigidTransformation2().skullRT();
    mesh.registrationMatrix = rt;
    // RT is applied first and takes this mesh into the model space of the reference; the
    // reference's own matrix then places it in the scene. The order of the factors must therefore
    // stay as it is.
    mesh.frontMatrix = front * rt;
    mesh.modelMatrix = model * rt;
    mesh.registrationKind = kind;
}

}  // namespace

// This mesh's points are the moving side and the scan's the fixed side. A failed fit returns
// before any member is written.
bool SkullMesh::registerToCurrentModel(const MeshOperationCls& scan, bool refine) {
    if (!fit(scan.skullMatchPts, matchPoints, [&scan] { return scanPositions(scan); }, verts, refine,
             RigidTransformationCls2::kAcceptError, "registerToCurrentModel"))
        return false;
    placeByRegistration(*this, scan.baseMatrix, scan.modelMatrix, 2);
    return true;
}

bool SkullMesh::registerToBone(const SkullMesh& bone, bool refine) {
    if (!fit(bone.matchPoints, matchPoints, [&bone] { return bone.verts; }, verts, refine,
             RigidTransformationCls2::kAcceptError, "registerToBone"))
        return false;
    // The bone's matrices are copied into the product at this moment, so the bone should have its
    // final pose first; moving it later does not carry this mesh along.
    placeByRegistration(*this, bone.frontMatrix, bone.modelMatrix, 1);
    return true;
}

bool SkullMesh::registerToTarget(const SkullMesh& target, bool refine) {
    if (!fit(target.matchPoints, matchPoints, [&target] { return target.verts; }, verts, refine, 8.0f,
             "registerToTarget"))
        return false;
    registrationMatrix = getRigidTransformation2().skullRT();
    registrationKind = 3;
    return true;
}

void SkullMesh::icpToCurrentModel(const MeshOperationCls& scan, std::vector<glm::vec3>& points,
                                  const glm::mat4& initial, bool refine) {
    // Works without match points and has no failure path: both matrices below are recomputed from
    // whatever RT holds after the call.
    RigidTransformationCls2& rt = getRigidTransformation2();
    rt.icpAndTransform(scanPositions(scan), points, initial, refine);
    const glm::mat4 m = rt.skullRT();
    frontMatrix = scan.baseMatrix * m;
    modelMatrix = scan.modelMatrix * m;
}

glm::mat4 SkullMesh::poseInCurrentModel(const MeshOperationCls& scan) const {
    // Reads the shared RT, so the result refers to this mesh's registration only while no other
    // fit has replaced it. A turn T applied from the left to modelMatrix afterwards comes out
    // expressed in the mesh's registered space.
    return glm::inverse(scan.modelMatrix * getRigidTransformation2().skullRT()) * modelMatrix;
}

bool SkullMesh::saveOBJFile2Disk(const QString& base, const glm::mat4& matrix) const {
    SkullObjTexture texture;
    // The structure holds pointers to this mesh's own lists, so it must not outlive the mesh.
    // Without a texture it keeps its default state.
    if (hasTexture) texture = {&faceTexIndices, &texCoords, textureImage};
    return writeSkullObj(base, verts, normals, faces, matrix, texture);
}

bool SkullMesh::saveSTLFile2Disk(const QString& path, const glm::mat4& matrix, bool binary) const {
    return writeSkullStl(path + ".stl", verts, normals, faces, matrix, binary);
}

bool SkullMesh::saveMesh(const QUrl& url, const glm::vec3& offset) const {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // An empty path covers both a URL that is not local and a local one that names no file.
    if (path.isEmpty()) {
        LOG(ERROR) << "saveMesh: \"" << url.toString().toStdString() << "\" is not a local file; nothing written";
        return false;
    }
    // The offset is added to a copy, so the drawn vertices stay as they are. The model matrix is
    // not applied.
    std::vector<glm::vec3> moved(verts);
    for (glm::vec3& v : moved) v += offset;
    return writeSkullVertsFaces(path, moved, faces);
}
