/*
 * Lifts the scan's vertices under the prosthesis footprint and puts them back on revert. The
 * constructor gathers what the command needs, namely a vertex backup, a copy of the prosthesis and
 * the mask image, so execute does not depend on the prosthesis slot. Applying runs a mask pass
 * that selects faces, plans the lift from them and writes it into the model. When a clip renderer
 * is available, every state ends with an upload of the model and a plain clip pass, and the
 * outcome is then published under a mutex.
 */
#include "chestprosthesiscommand.h"

#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include "maskpass.h"
#include "morphcommandsupport.h"
#include "core/mesh/chestprosthesismesh.h"
#include "render/passes/cliprender.h"
#include "render/passes/streamhubs.h"
#include "core/chest/chestprosthesislift.h"

chestProsthesisCommand::chestProsthesisCommand(const QString& maskFile, const ChestProsthesisMesh* prosthesis,
                                               std::function<void()> applied)
    : maskFile_(maskFile), applied_(std::move(applied)) {
    // The backup holds the vertex records as they were before any change. Without a model it stays
    // empty, and a revert onto a model with vertices is then refused.
    if (MeshOperationCls* model = maskpass::setUp(*this)) vertexBackup = model->verts;
    if (prosthesis) {
        prosthesis_.present = true;
        prosthesis_.vertices = prosthesis->vertices;
        prosthesis_.faces = prosthesis->faces;
        prosthesis_.modelMatrix = prosthesis->modelMatrix;
    }
    maskImage = QImage(maskFile);
    if (maskImage.isNull())
        LOG(ERROR) << "chestProsthesisCommand: cannot read the footprint " << maskFile.toStdString()
                   << "; the surface does not change";
}

chestProsthesisCommand::Outcome chestProsthesisCommand::lastOutcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

void chestProsthesisCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    // Row 0 of the footprint is framebuffer row 0, which is texture row 0: no flip.
    maskpass::setUniforms(program, maskTexture, maskImage, modelMatrix, cameraMatrix);
}

void chestProsthesisCommand::afterClipPass() { maskTexture.release(); }

void chestProsthesisCommand::execute() {
    const int s = state.load();
    Outcome outcome;
    outcome.state = s;
    const maskpass::Targets targets = maskpass::targets("chestProsthesisCommand", "the surface does not change");
    clipRender* clip = targets.clip;
    MeshOperationCls* model = targets.model;
    if (!clip) {
        // The callback also runs when no clip renderer is available, so whoever waits for the end
        // of the application still hears of it.
        if (s == CommandApply && applied_) applied_();
        return;
    }
    if (s == CommandApply) {
        std::vector<glm::ivec4> selected;
        if (maskImage.isNull()) {
            LOG(ERROR) << "chestProsthesisCommand: no footprint; the surface does not change";
        } else if (!clip->clipPass(this, ClipFreeMask)) {
            LOG(ERROR) << "chestProsthesisCommand: the footprint pass did not run; the surface does not change";
        } else if (!getStreamHubs()->readFeedbackBuffer(selected)) {
            LOG(ERROR) << "chestProsthesisCommand: the footprint faces could not be read; the surface does not change";
            // A failed read may have left some faces in the list; clearing it keeps a partial
            // footprint from being lifted.
            selected.clear();
        }
        if (!prosthesis_.present) {
            LOG(ERROR) << "chestProsthesisCommand: no prosthesis; the surface does not change";
            selected.clear();
        }
        if (!selected.empty()) {
            // The corners are brought into the model's coordinates first, because the plan takes
            // them together with the model's own vertices.
            const std::vector<glm::vec3> corners =
                prosthesisInModelSpace(prosthesis_.vertices, modelMatrix, prosthesis_.modelMatrix);
            const ProsthesisLift lift = planProsthesisLift(selected.data(), selected.size(), model->verts.data(),
                                                           model->verts.size(), model->getCsysZ(), corners,
                                                           prosthesis_.faces);
            if (lift.skippedRecords > 0)
                LOG(ERROR) << "chestProsthesisCommand: " << lift.skippedRecords
                           << " footprint faces name vertices the model lacks";
            applyProsthesisLift(model->verts.data(), model->verts.size(), lift);
            outcome.footprintVertices = lift.vertexIds.size();
            outcome.moved = lift.moved();
        }
        LOG(INFO) << "chestProsthesisCommand: " << outcome.moved << " of " << outcome.footprintVertices
                  << " footprint vertices lifted";
        if (outcome.moved > 0) model->updateVertNormals();
    } else if (s == CommandRevert) {
        // Only equal sizes are swapped back: a backup of 1000 records is not written over a model
        // of 1200, which keeps its present surface.
        if (vertexBackup.size() == model->verts.size()) {
            model->verts = vertexBackup;
        } else {
            LOG(ERROR) << "chestProsthesisCommand: the model has " << model->verts.size() << " vertices, the backup "
                       << vertexBackup.size() << "; not reverted";
        }
    }
    // The restored records carry their own normals: recomputing them after a revert would
    // give back something other than what was there.
    morphcommand::uploadModel(*model);
    clip->clipPass(nullptr, ClipNone);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
    }
    // Called after the mutex is released, so the callback may call lastOutcome() without locking
    // itself out.
    if (s == CommandApply && applied_) applied_();
}
