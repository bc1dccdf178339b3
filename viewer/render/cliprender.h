#pragma once
// The clip renderer, in the part the model display needs: it sizes the capture streams of
// the stream hub for a model and runs the clip program (program 19) over every face of the
// model as one point per face, rasterisation discarded, so that the streams hold the kept
// faces (stream 0), the selected faces (stream 1), the cut contour (stream 2) and the
// per-face measures (stream 3) of the chosen clip mode. Mode 0 keeps every face whose
// index is not negative, which is what a freshly bound model is drawn from.
//
// Not here yet: the mode setters with their uniforms (rectangle, line, sphere, ...), the
// vertex clip pass of the morphs and the undo-command hooks; a pass takes an optional
// uniform setter in their place.
//
// Render thread only, with the GL context current.
#include <functional>
#include <map>

#include "render/glslrender.h"

class QOpenGLShaderProgram;
class renderHubs;

class clipRender : public glslRender {
public:
    // Sets uniforms of the bound clip program for one pass (a command's own shape).
    using UniformSetter = std::function<void(QOpenGLShaderProgram& program)>;

    // Creates the stream hub's GL objects. `scene` gives the current model.
    explicit clipRender(renderHubs& scene);
    ~clipRender() override;  // deletes the stream hub's GL objects

    int clipMode = 0;        // current clip mode code (0: nothing clipped)
    void clearClip() { clipMode = 0; }

    // Sizes the four capture streams for `model` and binds them to the clip feedback object.
    void bindModel(MeshOperationCls* model) override;

    // One clip pass over `model` (null: the scene's current model, whose registration matrix
    // rtModel is then reset to identity) with clip mode `mode`; `setUniforms`, when given,
    // runs after the mode is selected. A model the streams were not sized for is bound
    // first. False (logged) when there is no model, it has no GPU buffers, or the clip
    // program is not available.
    bool clipPass(MeshOperationCls* model, int mode = 0, const UniformSetter& setUniforms = {});

    // The subroutine name of program 19 for a clip mode ("none" for 0 and unknown codes).
    static const char* triangleSubroutine(int mode);

private:
    renderHubs& scene_;
};
