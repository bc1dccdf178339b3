#pragma once
// Applying a chest prosthesis: the chest surface under the prosthesis's screen footprint is
// pushed out along the model's x axis by the prosthesis's thickness, as one undoable step.
//
// Made from the footprint image ("chest.bmp": view size, rows as the framebuffer holds them,
// red above 0.1 under the prosthesis) and the prosthesis as it stands when the command is
// made (its vertices, faces and model matrix; the slot may be emptied later without
// touching the command). It keeps a copy of every vertex record of the current model, taken
// at construction, for the undo.
//
// execute (render thread):
//   apply (0)   free-mask clip pass (mode 9) with the footprint texture; the distinct vertices
//               of the selected faces are lifted (core/chest/chestprosthesislift.h); then
//               ChestCommonBackends::ischestProsImageDone(true)
//   revert (1)  the vertex backup (positions and normals) is copied back, bit for bit
//   preview (2) nothing of its own
// then in every state: upload of the vertex records and a plain clip pass. Normals are
// recomputed only after an apply that moved something, so that an undo, and an apply that
// lifts nothing, leave exactly the records they found.
//
// A missing or unreadable footprint gives a null image: nothing is selected and nothing
// moves (logged).
#include <QImage>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

#include "clipmorphcommand.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/clipmasktexture.h"

class ChestProsthesisMesh;

class chestProsthesisCommand : public ClipMorphCommand {
public:
    // The prosthesis as the lift sees it.
    struct Prosthesis {
        bool present = false;
        std::vector<glm::vec3> vertices;  // prosthesis coordinates
        std::vector<glm::ivec3> faces;
        glm::mat4 modelMatrix{1.0f};      // prosthesis -> world
    };
    // Copies `prosthesis` (null: the lift moves nothing), reads the mask file, takes the
    // camera's projection x view, the current model's matrix and its vertex records.
    // `applied` runs on the render thread after each apply (the chest backend emits
    // ischestProsImageDone(true) there).
    chestProsthesisCommand(const QString& maskFile, const ChestProsthesisMesh* prosthesis,
                           std::function<void()> applied = {});

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void afterClipPass() override;
    void setVertClipUniforms(QOpenGLShaderProgram&) override {}
    void postReshow() override {}
    void execute() override;
    bool changesModel() const override { return true; }

    ClipMaskTexture maskTexture;            // render thread, one clip pass only
    QImage maskImage;                       // the footprint (null when unreadable)
    std::vector<VertItem> vertexBackup;     // the current model's records at construction

    // What the last apply did (for the log and tests).
    struct Outcome {
        int state = -1;
        std::size_t footprintVertices = 0;  // distinct vertices of the selected faces
        std::size_t moved = 0;              // of these, the ones lifted
    };
    Outcome lastOutcome() const;

private:
    const QString maskFile_;
    Prosthesis prosthesis_;
    std::function<void()> applied_;
    mutable std::mutex mutex_;
    Outcome outcome_;
};
