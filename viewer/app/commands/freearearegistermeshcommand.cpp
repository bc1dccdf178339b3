/*
 * Fits the second model onto the current one from landmarks, then refines the fit on the faces
 * picked out by a screen mask. execute drives the sequence, and passOver runs one clip pass per
 * model, during which setClipUniforms and afterClipPass supply and release the uniforms and the
 * mask texture. The member modelMatrix carries the matrix of the model being passed over, so it
 * has to be set before its pass. The result is gathered in a local Outcome and published under the
 * mutex for lastOutcome.
 */
#include "freearearegistermeshcommand.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <vector>

#include "measurecommandbase.h"
#include "core/registration/rigidtransformationcls.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"
#include "core/volume/freeareamasks.h"
#include "core/comparison/secondscanpose.h"

namespace {
// While transitionFrame is non-zero the transition matrix stands in for the model's own, so the
// mask is laid over the model as it is drawn at that moment.
glm::mat4 drawnModelMatrix(const MeshOperationCls& m) {
    return m.transitionFrame != 0 ? m.transitionMatrix : m.modelMatrix;
}
}  // namespace

freeAreaRegisterMeshCommand::freeAreaRegisterMeshCommand(const QImage& mask, bool save, bool block)
    : maskImage(mask), saveMask(save), blockView(block) {
    mode = ClipFreeMask;
    measureKind = 2;
    // The camera is frozen here because the mask belongs to this view; reading it at execute time
    // would shift the mask against the model once the user has moved the camera.
    cameraMatrix = getCamera()->projView;
    if (MeshOperationCls* model = getRenderHubs()->currentModel()) modelMatrix = drawnModelMatrix(*model);
    // A null mask does not stop the command: passOver then returns false for both models, the
    // record lists stay empty and the landmark fit stands alone.
    if (maskImage.isNull()) LOG(ERROR) << "freeAreaRegisterMeshCommand: the mask image is empty; no region refinement";
}

freeAreaRegisterMeshCommand::Outcome freeAreaRegisterMeshCommand::lastOutcome() const {
    // Returns a copy taken under the lock, since execute writes the outcome on the render thread
    // while another thread may ask for it.
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

void freeAreaRegisterMeshCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    ProgramUniforms u(program, *f);
    u.set("model", modelMatrix);
    u.set("camera", cameraMatrix);
    u.set("isAreaFlag", 1);
    // The texture stays bound for the draw that follows, and afterClipPass releases it.
    maskTexture_.bindForPass(maskImage, u);
}

void freeAreaRegisterMeshCommand::afterClipPass() { maskTexture_.release(); }

// Fills `records` with what one masked pass over `model` captured. True means that the pass ran,
// which includes a pass that captured nothing or whose read-back failed; execute therefore tests
// the records and not the return value.
bool freeAreaRegisterMeshCommand::passOver(MeshOperationCls* model, std::vector<glm::vec3>& records) {
    records.clear();
    clipRender* clip = measurecommand::clip();
    if (!clip || !model || maskImage.isNull()) return false;
    if (!clip->clipPass(this, ClipFreeMask, model)) return false;
    streamHubs* streams = getStreamHubs();
    // The count and the records belong to the latest clip pass, so they are read here before the
    // next pass replaces them.
    const int n = streams->writtenCounts[3];
    if (n > 0 && !streams->readMeasureRecords(n, records)) records.clear();
    return true;
}

// Draws both models through the same pick buffer, one after the other, and compares the two depth
// and height images. False means that no file was written; `out.maskPixels` is already set when it
// is the file write that fails.
bool freeAreaRegisterMeshCommand::writeAgreementMask(MeshOperationCls& current, MeshOperationCls& second,
                                                     Outcome& out) {
    pickFbo* pick = getPickFbo();
    meshRender* mesh = getMeshRender();
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!pick || !mesh || !f || pick->width() <= 0 || pick->height() <= 0) {
        LOG(ERROR) << "freeAreaRegisterMeshCommand: no pick buffer; the agreement mask is not written";
        return false;
    }
    // The draw and read bindings can differ in OpenGL, so both are saved and put back separately,
    // leaving the caller's framebuffers in place after the pick passes.
    GLint drawBinding = 0, readBinding = 0;
    f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    std::vector<float> depthA, depthB, heightA, heightB;
    pick->beginPickPass();
    const PickPassMatrices used = mesh->drawPickIds(&current);
    // Both images of the current model must be read out before the second beginPickPass, because
    // the second model is drawn into the same buffer.
    pick->readAll(depthA, false);
    pick->readAll(heightA, true);
    pick->beginPickPass();
    mesh->drawPickIds(&second);
    pick->readAll(depthB, false);
    pick->readAll(heightB, true);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));

    const int w = pick->width(), h = pick->height();
    // The landmark quadrilateral, projected as the pick pass drew the current model.
    std::array<glm::vec2, 4> quad{};
    bool quadOk = true;
    const int corners[4] = {21, 48, 54, 22};
    for (int k = 0; k < 4; ++k) {
        const int s = corners[k];
        // A vertex id of 0 or less counts as a missing landmark, as does one past the vertex list.
        // The corner 54 needs at least 55 entries in fmi. One bad corner drops the whole
        // quadrilateral, but the mask is still built.
        if (s >= int(current.fmi.size()) || current.fmi[std::size_t(s)] <= 0 ||
            current.fmi[std::size_t(s)] >= int(current.verts.size())) {
            quadOk = false;
            break;
        }
        // Uses the matrices returned by the pick pass, so the corners land on the same pixels as
        // the drawn model. Clip coordinates go from -1..1 to pixels: x / w = 0.5 in a buffer 800
        // wide gives (0.25 + 0.5) * 800 = 600. y is not flipped here.
        const glm::vec4 c = used.projView * used.model * glm::vec4(current.verts[std::size_t(current.fmi[std::size_t(s)])].vert, 1.0f);
        quad[std::size_t(k)] = glm::vec2((c.x / c.w * 0.5f + 0.5f) * float(w), (c.y / c.w * 0.5f + 0.5f) * float(h));
    }
    if (!quadOk) LOG(WARNING) << "freeAreaRegisterMeshCommand: landmarks 21, 48, 54, 22 missing; no quadrilateral cleared";
    const AgreementMaskResult result = buildAgreementMask(w, h, depthA, depthB, heightA, heightB, quad, quadOk);
    out.maskPixels = result.collected;
    if (!cv::imwrite(maskOutputPath.toStdString(), result.mask)) {
        LOG(ERROR) << "freeAreaRegisterMeshCommand: cannot write " << maskOutputPath.toStdString();
        return false;
    }
    return true;
}

void freeAreaRegisterMeshCommand::execute() {
    if (blockView && viewStatus) viewStatus(false);
    Outcome out;
    MeshOperationCls* current = getRenderHubs()->currentModel();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    if (state.load() == CommandApply) {
        out.ran = true;
        // With a model missing, or the same model in both roles, nothing is moved, yet
        // `registered` is still called below so that whoever waits for this step is not left
        // waiting.
        if (!current || !second || second == current) {
            LOG(ERROR) << "freeAreaRegisterMeshCommand: two models are needed; nothing registered";
        } else {
            const RigidRegistrationResult fit =
                getRigidTransformation().registerFreeAreaMesh(registrationMesh(*current), registrationMesh(*second), true);
            out.landmarkFit = fit.success;
            // After a failed fit rtModel keeps its earlier value, and the pose further down is
            // still composed from it.
            if (fit.success)
                second->rtModel = fit.transform;
            else
                LOG(WARNING) << "freeAreaRegisterMeshCommand: the landmark fit failed; the last registration stays";
            std::vector<glm::vec3> recordsSecond, recordsCurrent;
            // setClipUniforms uploads this member, so it is switched to the model in question
            // before each pass.
            modelMatrix = drawnModelMatrix(*second);
            passOver(second, recordsSecond);
            modelMatrix = drawnModelMatrix(*current);
            passOver(current, recordsCurrent);
            out.recordsSecond = recordsSecond.size();
            out.recordsCurrent = recordsCurrent.size();
            // Refinement needs faces on both sides; with one list empty, regionRefined stays
            // false.
            if (!recordsSecond.empty() && !recordsCurrent.empty())
                out.regionRefined = second->registerMeshWithInByPartiton(*current, recordsCurrent, recordsSecond);
            // Recomputed even if a fit step failed, and set before the agreement mask, which
            // compares the scans in their registered pose.
            second->modelMatrix = secondScanPose(drawnModelMatrix(*current), second->rtModel);
            if (saveMask) out.maskWritten = writeAgreementMask(*current, *second, out);
            // The selection streams hold the last pass; show the current model whole again.
            if (clipRender* clip = measurecommand::clip()) clip->clipPass(nullptr, ClipNone, current);
            LOG(INFO) << "freeAreaRegisterMeshCommand: registered (landmarks " << out.landmarkFit << ", region "
                      << out.regionRefined << ", " << out.recordsCurrent << " / " << out.recordsSecond << " faces)";
        }
        if (registered) registered();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An undo or re-show leaves `ran` false, so the outcome of the last apply is kept.
        if (out.ran) outcome_ = out;
    }
    if (blockView && viewStatus) viewStatus(true);
}
