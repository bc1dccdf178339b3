#pragma once
// The undoable command behind the simulated procedures that move the face surface: the
// face-part tools, injections (with and without a texture change) and the two free-hand modes.
//
// Built on the GUI thread from the procedure backend's selection: `moves` (vertex index as
// float, dx, dy, dz; model units, mm), the affected faces, a strength `value` and a `style`:
//   0 face-part deformation      p + value x D, shown from the command's copy
//   1 injection with texture      p + value x D on the model itself, plus the injected texture
//   2 magic hand                  p + |D| x moveVector / 100 on the model, steps add up
//   3 normalised-direction        p + unit(D) x value x 0.05, shown from the command's copy
//   4 personality hand            as 2, vertices without neighbours stay
// `execute` runs on the render thread (state 0 apply, 1 revert, 2 preview) on the scene's
// current model and uploads the shown list (`keptVertices` for styles 0 and 3, the model's
// own list otherwise) to the model's vertex storage buffer. The region and direction
// deformations report the volume they sweep (ml) through `links.volume`. The procedure
// backend makes its commands with its own links (AnaloguePlastic::newFaceCommand).
// Apply appends `faces` to the model's edited-face list (`regionVerts`); revert removes as
// many entries from its end.
//
// Undo/redo of the free-hand styles: undo restores the surface at construction; redo puts
// back the positions the drag had reached (not one more step with the last move vector).
#include <QImage>

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "clipmorphcommand.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/morphparamssync.h"

class faceCommand : public morphParamsSync, public ClipMorphCommand {
public:
    enum Style { FacePart = 0, InjectTexture = 1, MagicHand = 2, Direction = 3, PersonalityHand = 4 };

    // Copies the lists and the current model's vertex records (and, for style 1, its texture
    // image). Without a current model the copies stay empty and every execute is refused (logged).
    faceCommand(const std::vector<glm::vec4>& moves, const std::vector<int>& faces, float value, int style);

    int style = FacePart;
    std::vector<glm::vec4> moves;       // (vertex index, dx, dy, dz)
    std::vector<int> faces;             // affected face indices
    std::vector<VertItem> keptVertices; // the model's vertex records at construction
    float value = 0.0f;
    glm::vec3 moveVector{0.0f};         // free-hand move, model space
    QImage textureBackup;               // style 1: the texture at construction
    cv::Mat injectTextureBackup;        // style 1: the injection weight map before the apply
    // The volume (ml) its last region or direction deformation swept (render thread; read
    // by the panels that show the value of the edit on the model). 0 before any.
    std::atomic<float> sweptVolume{0.0f};
    std::atomic<bool> volumeMeasured{false};  // set with sweptVolume

    // What the command reads and reports beside the model (render thread); an empty member
    // does nothing (a getter: nothing to read).
    struct Links {
        std::function<void(float ml)> volume;                  // the swept volume
        std::function<cv::Mat()> injectWeights;                // style 1: the injection weight map
        std::function<void(const cv::Mat&)> setInjectWeights;  // style 1: put back on revert
        std::function<bool(QImage& out)> injectedTexture;      // style 1: the texture to show
    };
    Links links;

    // GUI thread, before each free-hand `reshow`.
    void setMoveDirection(float x, float y, float z);

    void execute() override;
    bool changesModel() const override { return true; }
    void setClipUniforms(QOpenGLShaderProgram&) override {}

private:
    void apply(MeshOperationCls& m);
    void revert(MeshOperationCls& m);
    void preview(MeshOperationCls& m);
    // Region or direction deformation of the model's positions into `target`; pre-volume
    // between `before` and the result reported; normals of `target`.
    void deformInto(MeshOperationCls& m, const std::vector<VertItem>& before, std::vector<VertItem>& target,
                    bool direction);
    // FacePart and Direction: the model's positions deformed into keptVertices (the style
    // picks region or direction deformation).
    void deformPart(MeshOperationCls& m);
    void freeHand(MeshOperationCls& m, bool personality);
    bool showsOwnCopy() const { return style == FacePart || style == Direction; }

    // Styles 2 and 4: the positions of the moved vertices after the last apply, put back by a
    // redo that follows an undo.
    std::vector<std::pair<uint32_t, glm::vec3>> dragReached_;
    bool reverted_ = false;
};

// Makes the command's result part of the current model's vertex records (GUI thread, while
// no render step of the command is pending). Styles 0 and 3 copy `keptVertices` (the shown
// surface); styles 1, 2 and 4 already changed the model's own list, which is kept. False
// (logged) without a command or model, or when the vertex counts differ.
bool syncCommandVertices(faceCommand* command);
