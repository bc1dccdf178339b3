#pragma once
// The mesh renderer: draws the model.
//
// It creates and fills each model's GPU objects (kept in the model as plain GL names):
//   id vertex array + buffer      ints 0..n-1 (n vertices), integer attribute 0
//   face vertex array + buffer    face records (16 bytes), integer attribute 0 (ivec4)
//   face-weight buffer + texture  one RGBA32F texel per face: the one-hot weights of its
//                                 four UV slots (the model's UV-slot selectors); image unit 1
//   vertex storage buffer         the 64-byte vertex records as they are; storage binding 0
//   viewport texture              R32F at the camera's sub-view size; image unit 2
//   texture                       the model's colour image (QOpenGLTexture)
// and draws, every frame, the faces that the last clip pass captured (render/passes/cliprender.h):
// the kept faces (stream 0), the selected faces tinted red (stream 1) and the cut contour
// (stream 2). `drawMesh` draws all faces of a model directly (split and comparison views,
// offscreen captures).
//
// Shading (program 14): the texture through each face's UV slot (white with the texture
// off), front-facing triangles black (the visible side of the surface is its back face),
// optional lighting, the v_id tint, the stream's area colour, optional wireframe, optional
// difference colour map and selection gradient. The view options (lighting, texture,
// wireframe) come from the model hub; by default from `viewOptions`.
//
// Every mesh pass advances the drawn model's animation by one step: the turntable swing
// (0.1 degrees per frame in the stream display, 0.5 in drawMesh; rests 60 frames at ±90°)
// or the 20-step view transition (pan, zoom and rotation spread over 20 frames, then a
// camera reset).
//
// Render thread only, with the GL context the renderer was made in current.
#include <array>
#include <cstdint>
#include <functional>

#include <glm/glm.hpp>

#include "render/scene/glslrender.h"

class Camera;
class QOpenGLShaderProgram;
class renderHubs;
class shaderHubs;
class streamHubs;
struct DrawHubs;

// What the passes upload as "view_option".
struct MeshViewOptions {
    bool lighting = false;
    bool texture = true;
    bool wireframe = false;
    bool spare = false;  // fourth option, no effect
};

// What a pick pass drew with: the inverse of projView × model unprojects its pixels.
struct PickPassMatrices {
    glm::mat4 projView{1.0f};
    glm::mat4 model{1.0f};
};

class meshRender : public glslRender {
public:
    static constexpr int kTransitionSteps = 20;
    static constexpr float kStreamTurntableStep = 0.1f;  // degrees per frame
    static constexpr float kMeshTurntableStep = 0.5f;

    // Enables depth testing (it stays on); makes the 1×1 white texture drawn in place of a
    // missing model texture. `scene` gives the current and second model.
    meshRender(renderHubs& scene, const DrawHubs& hubs);
    ~meshRender() override;

    std::array<glm::vec4, 256> colorBar{};   // "colrBarIdxVec"
    std::array<glm::mat4, 5> viewRotations;  // "model_matrix": I, I, Ry(-90), Rx(+90), Ry(+90)
    std::array<glm::mat4, 5> viewRotationsAlt;  // I, I, Ry(+90), I, Ry(+90)
    int gradientType = 0;
    bool firstPass = true;                   // the first of the two stream draws of a frame

    // Reads ":/images/colorbarDatas.png": rows 0..255 of column 0 as (r, g, b)/255, alpha 1.
    // False (logged, bar unchanged) when the image is missing or too short.
    bool loadColorBar();
    void setGradientType(int type) { gradientType = type; }

    // ---- view options
    MeshViewOptions viewOptions;             // used while no source is set
    void setViewOptionSource(std::function<MeshViewOptions()> source) { viewOptionSource_ = std::move(source); }
    const std::function<MeshViewOptions()>& viewOptionSource() const { return viewOptionSource_; }
    MeshViewOptions currentViewOptions() const;

    // Called (render thread) when a stream display ends a view transition.
    std::function<void()> onTransitionEnd;

    // ---- GPU objects of a model
    // Creates the model's GL names (releasing old ones first) and its viewport texture.
    void genModelBuffers(MeshOperationCls& model);
    // Recreates the model's viewport texture at the camera's sub-view size (at least 1×1).
    void resizeModelTexture(MeshOperationCls* model);
    // Fills the model's buffers: colour bar, vertex ids, vertex records, faces and face
    // weights. Creates the names first when the model has none. Faces with a corner outside
    // the vertex list are uploaded as removed (negative index), with an error in the log;
    // missing UV-slot selectors are taken as slot 0.
    void bindModel(MeshOperationCls* model) override;
    // Uploads the vertex ids and the vertex records.
    void uploadVertices(MeshOperationCls& model);
    // Uploads the face records and the face weights; records the count of removed faces
    // uploaded and stamps the model's face upload.
    void uploadFaces(MeshOperationCls& model);
    // After CPU-side vertex changes: vertex ids, vertex records, faces and weights again.
    void updateModelBuffers(MeshOperationCls* model);
    // Deletes every GL object of the model, its texture included, and zeroes the names.
    static void releaseModelBuffers(MeshOperationCls& model);
    // Destroys and deletes the model's GL texture (nothing when it has none).
    static void releaseTexture(MeshOperationCls& model);
    // Replaces the model's GL texture by one made from its `texture` image (mipmaps,
    // minification nearest, magnification linear, wrap repeat), scaled down to the
    // driver's size limit when larger. A null image leaves the model without texture (the
    // passes then sample white) and logs an error.
    static void createGlTexture(MeshOperationCls& model);

    // ---- passes
    // The stream display of the current model (see above), then the children.
    void render() override;
    // The display pass of one captured stream of `model` (null: current model), drawn from
    // `vao` with the count `feedback` captured on `stream`. Transparent: no depth test,
    // additive blending (source alpha, one).
    void drawFeedbackStream(uint32_t vao, uint32_t feedback, int stream, bool transparent, float alpha,
                            MeshOperationCls* model);
    // All faces of `model` (null: current model) with the same shading; draws only with
    // `draw` set; alpha below 1 blends (source alpha, one minus source alpha).
    void drawMesh(MeshOperationCls* model, float alpha, bool draw);
    // The captured contour stream as lines (program 3).
    void drawClipContour(uint32_t vao, uint32_t feedback, int stream, MeshOperationCls* model);
    // The pick pass (program 21) of `model` (null: current model) into the bound
    // framebuffer: red = face index, green = height along the model's z axis from its
    // centre. Returns the matrices it drew with.
    PickPassMatrices drawPickIds(MeshOperationCls* model);

    // ---- passes of the split, difference, depth and several-model views
    // All take the model to draw (null: the current model) and run on the render thread.
    // The multi-viewport passes draw with the viewports of the camera's layout (programs 8,
    // 15 and 16 pick the viewport in the geometry stage); with a first index above 0 an
    // invocation whose viewport would pass 4 draws nothing.
    //
    // The captured contour stream as lines into the viewports first..4 (program 8), each
    // turned by "model_matrix" = viewRotationsAlt when first is 3, else viewRotations; drawn
    // without depth testing, which is on again afterwards.
    void drawClipContourViews(uint32_t vao, uint32_t feedback, int stream, int firstViewport,
                              MeshOperationCls* model, const glm::vec4& colour);
    // All faces with the difference colour map of `diffTexture` (R32F, one value per
    // framebuffer pixel; -2.88 = no value): the shading mixed 0.6 with the colour-bar entry
    // int((d + 1) / 2 * 256). No animation step; the colour bar is the one last uploaded to
    // program 14 (uploadColorBar).
    void drawDiffArea(MeshOperationCls* model, uint32_t diffTexture);
    // The two captured face streams (stream 0 from vao0, stream 1 tinted with weight 1/7
    // from vao1, counts from `feedback`) with the difference colour map; animation step
    // with the 0.5° turntable, k = 2 with a second model.
    void drawDiffColorMap(uint32_t vao0, uint32_t vao1, uint32_t feedback, uint32_t diffTexture,
                          MeshOperationCls* model);
    // The same without the turntable step, k = 1.
    void drawColorContrast(uint32_t vao0, uint32_t vao1, uint32_t feedback, uint32_t diffTexture,
                           MeshOperationCls* model);
    // A captured face stream (feedback 0: all faces of the model) into the viewports
    // first..4 (program 16), "model_matrix" as drawClipContourViews; blend: additive
    // (source alpha, one). Uploads its uniforms and advances the animation (k = 1) also
    // when `draw` is false, but draws only with `draw` set.
    void drawMeshViews(uint32_t vao, uint32_t feedback, int stream, int firstViewport, bool blend,
                       MeshOperationCls* model, bool draw);
    // All faces of one of several models (program 15) with "model_matrix" = viewRotationsAlt:
    // a major model into viewports 0, 1 and 2, the others into 3 and 4. Animation step k = 1.
    void drawMeshMulti(MeshOperationCls* model, bool major);
    // The pick pass with the ten-step transition (animatePickHeights) instead of the
    // 20-step one; the model is drawn with its model matrix, which the transition moves.
    PickPassMatrices drawPickHeights(MeshOperationCls* model);
    // Uploads `bar` (default: colorBar) as "colrBarIdxVec" of program 14.
    void uploadColorBar(const std::array<glm::vec4, 256>* bar = nullptr);

    // ---- animation (exposed for tests)
    struct AnimationStep {
        float turntableDegrees = 0.1f;  // per call; negative: the turntable is not advanced
        int k = 1;                      // the transition's pan and zoom are divided by k
        bool applyPan = true;
        bool modelAtLimit = false;      // the call that reaches the last step draws the model matrix
    };
    // Advances the turntable or the view transition of `model` by one step; returns the
    // matrix to draw with as "model". `ended` is set when this call ended a transition.
    static glm::mat4 animate(MeshOperationCls& model, Camera& camera, const AnimationStep& step,
                             bool* ended = nullptr);
    static constexpr int kPickHeightSteps = 10;
    // The ten-step transition of drawPickHeights: per step the pan (0.1 × offset, only for
    // a model that is not `current`), the zoom correction, a tenth of the rotation and
    // model matrix = saved matrix; afterwards (step count reset, animation flag cleared)
    // camera reset and model matrix = the transition's target matrix. Returns the model
    // matrix to draw with.
    static glm::mat4 animatePickHeights(MeshOperationCls& model, Camera& camera, const MeshOperationCls* current);

private:
    struct DrawSource;
    // What `stream` of `vao` captured (count from `feedback`), or all faces of `model` when
    // `feedback` is 0.
    static DrawSource streamSource(uint32_t vao, uint32_t feedback, int stream, const MeshOperationCls& model);
    void shade(MeshOperationCls& model, const DrawSource& source, int stream, float alpha, bool uploadColorBar,
               bool uploadModel, const glm::mat4& modelMatrix);
    // Texture (unit 0), face weights (image unit 1), `diffTexture` (image unit 2, when not 0)
    // and the vertex records (storage binding 0) of `model`.
    void bindSurface(MeshOperationCls& model, uint32_t diffTexture);
    void drawSource(const DrawSource& source);
    void drawTwoStreams(uint32_t vao0, uint32_t vao1, uint32_t feedback, uint32_t diffTexture, MeshOperationCls* model,
                        float turntableDegrees, int k);
    MeshOperationCls* resolve(MeshOperationCls* model) const;
    // Resolves `model` (as above), binds the shaderHubs program `which` and advances the
    // model's animation (0.5° turntable, k = 1), then uploads "camera", "model" and
    // "inverse". Null (nothing bound) without a model with uploaded faces, a context or the
    // program.
    QOpenGLShaderProgram* beginAnimatedPass(int which, MeshOperationCls*& model);
    // Resolves `model` and binds the shaderHubs program `which` with "camera" uploaded; null
    // (nothing bound) without a model, a context or the program, or when not `ready`.
    QOpenGLShaderProgram* beginCameraPass(int which, MeshOperationCls*& model, bool ready);
    // The pick pass of `model` (resolved as above) with the model matrix `place` gives (it
    // may move the model and the camera along their transitions); the matrices it drew with.
    PickPassMatrices drawPickPass(MeshOperationCls* model, const std::function<glm::mat4(MeshOperationCls&)>& place);

    renderHubs& scene_;
    Camera& camera_;
    shaderHubs& shaders_;
    streamHubs& streams_;
    std::function<MeshViewOptions()> viewOptionSource_;
    uint32_t whiteTexture_ = 0;
    const MeshOperationCls* unclippedReported_ = nullptr;
};
