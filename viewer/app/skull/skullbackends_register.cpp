// The skull view's facade: registrations of the skull meshes, their transform texts and the
// exports.
#include "skullbackends.h"

#include <QStringList>

#include <algorithm>

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core/mesh/meshoperationcls.h"
#include "core/registration/rigidtransformationcls2.h"
#include "core/system/languagessetting.h"
#include "core/io/skullmeshwriters.h"
#include "render/objects/skullmesh.h"
#include "render/scene/renderhubs.h"

namespace {

void requestRedraw() { getRenderHubs()->redraw.store(true); }

MeshOperationCls* currentScan() {
    const MeshHooks& hooks = meshHooks();
    return hooks.currentModel ? hooks.currentModel() : nullptr;
}

// The local file a URL names; empty (logged) for another URL.
QString exportPath(const QUrl& url, const char* what) {
    // Both tests are needed: a URL can be a local file URL and still hold no path. Callers get an
    // empty string for a refusal that is already logged.
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
    LOG(ERROR) << what << ": \"" << url.toString().toStdString() << "\" is not a local file; nothing written";
    return {};
}

constexpr std::size_t kAutoMatchPoints = 4000;

// Every k-th point so that at most `limit` remain (all when there are fewer).
std::vector<glm::vec3> skullAutoMatchPoints(const std::vector<glm::vec3>& verts, std::size_t limit) {
    // Also keeps the division below from dividing by zero.
    if (limit == 0) return {};
    // Rounded up so that the limit holds: 10000 vertices with a limit of 4000 give step 3 and 3334
    // points, while rounding down would give step 2 and 5000. The lower bound of 1 covers an empty
    // list, where the step would be 0 and the reserve below would divide by it.
    const std::size_t step = std::max<std::size_t>(1, (verts.size() + limit - 1) / limit);
    std::vector<glm::vec3> out;
    out.reserve(verts.size() / step + 1);
    for (std::size_t i = 0; i < verts.size(); i += step) out.push_back(verts[i]);
    return out;
}

// Re-uploads a mesh whose vertices changed (render thread, after the current frame).
void reupload(SkullMesh* mesh) {
    // The upload is queued for the render thread, which owns the GL buffers; the mesh pointer must
    // stay valid until the task has run.
    getRenderHubs()->addTask([mesh] { mesh->initBuffers(); });
}

}  // namespace

// Registers one slot to its reference and, if that worked, reports the full transform. The mesh is
// changed under the hold; the log and the remembered slot come afterwards.
bool SkullBackends::registerSkull(int index) {
    if (!validSlot(index, "registerSkull")) return false;
    SkullMesh* mesh = meshAt(index);
    if (!mesh) {
        LOG(ERROR) << "registerSkull: slot " << index << " is empty; nothing registered";
        return false;
    }
    const SkullMesh* bone = meshAt(0);
    const MeshOperationCls* scan = currentScan();
    if (!bone && !scan) {
        LOG(ERROR) << "registerSkull: no bone and no scan to register slot " << index << " to";
        return false;
    }
    bool ok = false;
    {
        auto hold = holdMeshes("registerSkull");
        if (!hold.owns_lock()) return false;
        // A jaw goes to the bone when one is loaded. The bone itself, and a jaw without a bone, go
        // to the scan.
        ok = bone && bone != mesh ? mesh->registerToBone(*bone, false) : mesh->registerToCurrentModel(*scan, false);
        // The jaws registered to the bone move with it.
        if (ok && index == 0) followBone();
    }
    requestRedraw();
    // Only a registration that took place names the slot the teeth export reads.
    if (ok) {
        lastRegisteredSlot = index;
        // The whole transform, for checking an export against the file it was loaded from.
        const glm::mat4 m = fileToReference(index, *mesh);
        // glm indexes the column first, so m[c][r] with r in the outer loop writes rows, and the
        // translation appears as the 4th, 8th and 12th number. Nine significant digits are enough
        // to restore a float exactly.
        QStringList numbers;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) numbers << QString::number(double(m[c][r]), 'g', 9);
        LOG(INFO) << "registerSkull: slot " << index << " registered to the "
                  << (bone && bone != mesh ? "bone" : "scan") << "; file to reference (rows): "
                  << numbers.join(' ').toStdString();
    }
    return ok;
}

// Recomputes the jaws' matrices from the bone's current ones, so repeated calls do not add up. It
// takes no hold of its own: callers run it inside theirs, together with the change to the bone.
void SkullBackends::followBone() {
    const SkullMesh* bone = meshAt(0);
    if (!bone) return;
    for (int slot : {1, 2}) {
        SkullMesh* jaw = meshAt(slot);
        // Kind 1 marks a jaw whose registration is relative to the bone. Jaws registered to
        // something else keep their place when the bone moves.
        if (!jaw || jaw->registrationKind != 1) continue;
        // The jaw's registration applies first and the bone's matrix after it: a shift of 2 onto
        // the bone and a bone shifted by 5 put the jaw at 7.
        jaw->frontMatrix = bone->frontMatrix * jaw->registrationMatrix;
        jaw->modelMatrix = bone->modelMatrix * jaw->registrationMatrix;
    }
}

bool SkullBackends::rigidOneByOther(int srcIndex) {
    SkullMesh* source = (srcIndex == 1 || srcIndex == 2) ? meshAt(srcIndex) : nullptr;
    // 3 - srcIndex is the other jaw: 1 gives 2 and 2 gives 1. Other indexes have been turned into
    // a null source before this.
    SkullMesh* other = source ? meshAt(3 - srcIndex) : nullptr;
    if (!source || !other) {
        LOG(ERROR) << "rigidOneByOther: source slot " << srcIndex << " needs a jaw in slots 1 and 2; nothing done";
        return false;
    }
    // An unregistered source has nothing to pass on; that counts as success and the other jaw
    // stays as it is.
    if (source->registrationKind == 0) return true;
    {
        auto hold = holdMeshes("rigidOneByOther");
        if (!hold.owns_lock()) return false;
        // The other jaw is centred on the source's centre, not its own. The source's matrices
        // refer to that centre, so sharing them keeps the two jaws in the relation they have in
        // their files.
        other->centerVerts(source->getCenter());
        other->registrationMatrix = source->registrationMatrix;
        other->frontMatrix = source->frontMatrix;
        other->modelMatrix = source->modelMatrix;
    }
    reupload(other);
    requestRedraw();
    return true;
}

// Turns the template's registration matrix into moved vertices, the last part of preAlignTemplate.
// The deformation steps read the plain vertices of both meshes, so the alignment has to be in the
// vertices and not just in a matrix.
bool SkullBackends::rigidOneByOther_NICP() {
    SkullMesh* templ = meshAt(1);
    if (!templ || !meshAt(2)) {
        LOG(ERROR) << "rigidOneByOther_NICP: the template and the target are both needed; nothing done";
        return false;
    }
    // Kind 3 is the registration to the target. With another kind the vertices are left alone and
    // the call still succeeds.
    if (templ->registrationKind == 3) {
        auto hold = holdMeshes("rigidOneByOther_NICP");
        if (!hold.owns_lock()) return false;
        templ->transformVerts(templ->registrationMatrix);
        // Normals and bounding box belong to the old vertices, so they are renewed before the hold
        // ends and the upload follows.
        templ->updateNormals();
        templ->calBoundingBox();
        reupload(templ);
    }
    requestRedraw();
    return true;
}

bool SkullBackends::autoMatchingDicom2JSM() {
    SkullMesh* bone = meshAt(0);
    const MeshOperationCls* scan = currentScan();
    // The failure text is set first, so each early return below leaves the panel a message; an
    // accepted refinement clears it.
    autoMatchProblem_ = userMessageText("自动匹配失败，颅骨位置未改变");
    if (!bone || !scan) {
        LOG(ERROR) << "autoMatchingDicom2JSM: no bone or no scan; nothing matched";
        return false;
    }
    // The points refined against the scan: the bone's surface, at most kAutoMatchPoints
    // vertices spread evenly over its vertex list.
    autoMatchingPoints = skullAutoMatchPoints(bone->verts, kAutoMatchPoints);
    if (autoMatchingPoints.empty()) {
        LOG(ERROR) << "autoMatchingDicom2JSM: the bone has no vertices to match; the bone is left where it is";
        return false;
    }
    {
        auto hold = holdMeshes("autoMatchingDicom2JSM");
        if (!hold.owns_lock()) return false;
        // The refinement starts from the bone as it is drawn: with the shared transform at
        // the identity its pose on the scan is inverse(scan model) x bone model, whatever
        // registration ran last, and the points are moved into the scan's model space by it.
        getRigidTransformation2().setSkullRT(glm::mat4(1.0f));
        // The result is read further down from the same shared transformation object that was
        // reset above, so nothing else may use that object in between.
        bone->icpToCurrentModel(*scan, autoMatchingPoints, bone->poseInCurrentModel(*scan), true);
        followBone();
    }
    requestRedraw();
    // The shown transform is sent after the hold is released, and for a refused refinement too, so
    // the panel shows the pose the bone really has.
    exportVecRT(0);
    // A refinement that was not applied left the bone where it was drawn: never a success.
    const RigidTransformationCls2::Refinement refined = getRigidTransformation2().lastRefinement();
    // The cases below are tried in order: nothing found keeps the general text, since it has no
    // useful error to show; then comes a refinement that did not converge; what remains was
    // refused for its error.
    if (refined.accepted) {
        autoMatchProblem_.clear();
        LOG(INFO) << "autoMatchingDicom2JSM: the bone was refined onto the scan, error " << refined.error << " mm";
        return true;
    }
    // Two decimals for the message, so 1.5 reads 1.50; the accepted case logs the raw number.
    const QString error = QString::number(double(refined.error), 'f', 2);
    if (!refined.found) {
        LOG(ERROR) << "autoMatchingDicom2JSM: the surface refinement found no better place; the bone stays";
    } else if (!refined.converged) {
        LOG(ERROR) << "autoMatchingDicom2JSM: the surface refinement stopped at its iteration limit without "
                      "converging (error "
                   << error.toStdString() << " mm); the bone stays";
        autoMatchProblem_ = userMessageText("自动匹配未收敛（误差 %1 mm），颅骨位置未改变").arg(error);
    } else {
        LOG(ERROR) << "autoMatchingDicom2JSM: the surface refinement ended with error " << error.toStdString()
                   << " mm (at least " << RigidTransformationCls2::kAcceptError << " mm); the bone stays";
        autoMatchProblem_ = userMessageText("自动匹配误差过大（%1 mm），颅骨位置未改变").arg(error);
    }
    return false;
}

// The null mesh makes the longer form look the slot up itself.
void SkullBackends::exportVecRT(int index) { exportVecRT(index, nullptr); }

// The transform from file coordinates to the reference, read right to left: move the centre to the
// origin, apply the mesh's registration, then the bone's. With a centre at x = 10, a jaw shift of
// 2 and a bone shift of 5, the file point x = 12 goes to 2, 4 and then 9.
glm::mat4 SkullBackends::fileToReference(int index, const SkullMesh& mesh) const {
    const glm::mat4 toCentre = glm::translate(glm::mat4(1.0f), -mesh.getCenter());
    if (index == 0) return mesh.registrationMatrix * toCentre;
    if (index == 1 || index == 2) {
        const SkullMesh* bone = meshAt(0);
        // The bone's matrix joins in when the jaw was registered to a bone that is still loaded;
        // otherwise the jaw's registration already leads to the reference.
        return mesh.registrationKind == 1 && bone ? bone->registrationMatrix * mesh.registrationMatrix * toCentre
                                                  : mesh.registrationMatrix * toCentre;
    }
    // Slots other than the bone and the two jaws have no registration to report.
    return glm::mat4(1.0f);
}

void SkullBackends::exportVecRT(int index, const SkullMesh* mesh) {
    // A mesh given by the caller wins over the slot's; index still decides how the transform is
    // put together. An empty slot sends no signal, so the panel's texts stay as they were.
    if (!mesh) mesh = meshAt(index);
    if (!mesh) return;
    const std::array<QString, 6> t = skullTransformTexts(fileToReference(index, *mesh));
    emit displayVecRT(index, t[0], t[1], t[2], t[3], t[4], t[5]);
}

bool SkullBackends::exportBone(const QUrl& url) {
    const SkullMesh* bone = meshAt(0);
    if (!bone) {
        LOG(ERROR) << "exportBone: no bone is loaded; nothing written";
        return false;
    }
    const SkullExportPath p = splitSkullExportPath(exportPath(url, "exportBone"));
    // The registration matrix is passed without the centring step that fileToReference adds.
    if (p.extension == ".stl") return bone->saveSTLFile2Disk(p.base, bone->registrationMatrix, true);
    if (p.extension == ".obj") return bone->saveOBJFile2Disk(p.base, bone->registrationMatrix);
    LOG(ERROR) << "exportBone: \"" << url.toString().toStdString() << "\" is not an STL or OBJ file; nothing written";
    return false;
}

bool SkullBackends::exportTeeth(const QUrl& url) {
    const SkullMesh* upper = meshAt(1);
    const SkullMesh* lower = meshAt(2);
    if (!upper || !lower) {
        LOG(ERROR) << "exportTeeth: both jaws are needed; nothing written";
        return false;
    }
    // Both jaws are written with one matrix, that of the slot registered last, so they keep their
    // relation to each other. If that slot is empty, the identity is used.
    glm::mat4 m(1.0f);
    if (const SkullMesh* last = meshAt(lastRegisteredSlot)) {
        const SkullMesh* bone = meshAt(0);
        // A jaw registered to the bone needs the bone's own registration in front, as in
        // fileToReference: a bone shift of 5 and a jaw shift of 2 export both jaws shifted by 7.
        if (bone && last->registrationKind == 1) m = bone->registrationMatrix;
        m = m * last->registrationMatrix;
    }
    const SkullExportPath p = splitSkullExportPath(exportPath(url, "exportTeeth"));
    // True means that both files were written. If the upper jaw fails, the lower one is not
    // attempted.
    if (p.extension == ".stl")
        return upper->saveSTLFile2Disk(p.base + "_UpperJaw", m, true) &&
               lower->saveSTLFile2Disk(p.base + "_LowerJaw", m, true);
    if (p.extension == ".obj")
        return upper->saveOBJFile2Disk(p.base + "_UpperJaw", m) && lower->saveOBJFile2Disk(p.base + "_LowerJaw", m);
    LOG(ERROR) << "exportTeeth: \"" << url.toString().toStdString() << "\" is not an STL or OBJ file; nothing written";
    return false;
}

bool SkullBackends::saveNicpMesh(const QUrl& url) {
    // Under the hold the jobs write the template with: the file gets one whole state of it.
    auto hold = holdMeshes("saveNicpMesh");
    // The hold comes before the slots are read, so the meshes checked here are the ones that get
    // written.
    if (!hold.owns_lock()) return false;
    const SkullMesh* templ = meshAt(1);
    const SkullMesh* target = meshAt(2);
    if (url.isEmpty() || !templ || !target) {
        LOG(ERROR) << "saveNicpMesh: a file, the template and the target are needed; nothing written";
        return false;
    }
    // The target's centre is passed, not the template's own; saveHandles uses the same one, so the
    // mesh and the handle files share one offset.
    return templ->saveMesh(url, target->getCenter());
}

bool SkullBackends::saveHandles(const QUrl& url) {
    const SkullMesh* templ = meshAt(1);
    const SkullMesh* target = meshAt(2);
    if (url.isEmpty() || !templ || !target) {
        LOG(ERROR) << "saveHandles: a file, the template and the target are needed; nothing written";
        return false;
    }
    const QString path = exportPath(url, "saveHandles");
    if (path.isEmpty()) return false;
    // The order of the names is fixed: static handles, the template's moving handles, then the
    // target's points.
    const std::array<QString, 3> names = skullHandleFileNames(path);
    const glm::vec3 c = target->getCenter();
    // Every file is attempted; the result says whether all three were written.
    const bool a = writeSkullHandleLines(names[0], templ->staticHandles, c);
    // Each result is kept in a variable of its own, because joining the calls with && would skip
    // the files after the first failure.
    const bool b = writeSkullHandleLines(names[1], templ->matchPoints, c);
    const bool t = writeSkullHandleLines(names[2], target->matchPoints, c);
    return a && b && t;
}
