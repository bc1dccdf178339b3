#pragma once
// The clip renderer. All selection of surface regions happens here, on the GPU.
//
// Triangle pass (program 19): every face record of a model is drawn as one point,
// rasterisation discarded; the geometry-stage subroutine of the clip mode decides for each
// face what goes to the four capture streams of the stream hub (render/passes/streamhubs.h):
//   stream 0 kept faces, stream 1 selected faces, stream 2 cut contour points (model space),
//   stream 3 per-face measures (face index, value, depth).
// Vertex pass (program 20): every vertex id of the current model is drawn as one point; the
// vertex subroutine writes (vertex id, weight) records into the morph capture of the hub.
//
// Mode codes (program 19 subroutine / program 20 subroutine):
//    0 none / none (default; keeps every face whose index is not negative)
//    1 clipfc_rect            2 clipfc_line            3 clipfc_isohypse
//    4 clipfc_sphere / sphere 5 clipfc_ellipse         7 clipfc_line_triangle
//    8 clipfc_polygon         9 clipfc_free           10 clipfc_tube / tube
//   11 clipfc_cross          13 clipfc_line_triangle  14 clipfc_line_ray
//   15 — / clipfc_ptray_line (vertex pass against the second model)
//   16 clipfc_project_segment
// A code without a subroutine in a table selects subroutine index 0 (the first one the
// driver lists) and is remembered as such.
//
// The shape (mode, line points, plane, ray) is stored by setters that may run on the GUI
// thread; it is guarded by a mutex and every pass works on a copy taken when it starts, so
// a setter that resizes the line points never races a pass.
//
// Owners of a pass (the undo commands) hook into it through ClipPassOwner
// (render/scene/renderscenehooks.h): their own uniforms, and reading the captured streams.
//
// Passes: render thread only, with the GL context current.
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "render/scene/glslrender.h"

class QOpenGLShaderProgram;
class Camera;
class renderHubs;
class shaderHubs;
class streamHubs;
struct DrawHubs;

// The stored shape of the clip modes, as one copy.
struct ClipShape {
    int clipMode = 0;                  // current clip mode code
    std::vector<glm::vec3> linePoints; // line, angle and segment shapes (model space)
    glm::vec4 clipPlane{0.0f};         // (n, d) of the contour (3) and cross (11) modes
    std::vector<glm::vec3> rayPoints;  // origin and direction of the ray mode (14)
    bool lineIsNew = false;            // a line shape has been (re)defined
    // The polyline the view shows for the angle and surface lines (model space, at most
    // kMaxDrawnLinePoints): the angle's three points, or the surface line's start and the
    // point each later pick added (its newest points when longer).
    std::vector<glm::vec3> drawnLine;
    static constexpr std::size_t kMaxDrawnLinePoints = 31;
};

class clipRender : public glslRender {
public:
    // Fills the subroutine tables (when the clip programs are linked) and creates the stream
    // hub's GL objects. `scene` gives the current and second model.
    clipRender(renderHubs& scene, const DrawHubs& hubs);
    ~clipRender() override;  // deletes the stream hub's GL objects

    // ---- setters (any thread; the next pass uses them)
    void clearClip();                                   // mode 0
    void setFreeMode();                                 // mode 9
    // Plane (n, -n·q) through q with normal n: contour lines (3) or cross section (11).
    void setIsohypsePlane(const glm::vec3& n, const glm::vec3& q);
    void setCrossPlane(const glm::vec3& n, const glm::vec3& q);
    void setRayLine(const glm::vec3& origin, const glm::vec3& direction);  // mode 14
    // a: plane normal, b and c: the segment's ends (mode 16).
    void setSegmentProject(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);
    // Angle line through the first vertices of three faces of the current model: 16 line
    // points, 0..2 those vertices, 3..15 the third again; mode 2, line new. False (logged,
    // nothing changed) without a current model or with a face id outside it.
    bool setAngleLine(int face0, int face1, int face2);
    // Surface line from the last face given (the first given face when there is none, or
    // when the last one belongs to another model) to the first of `faceIds`: of the 3 × 3
    // vertex pairs of the two faces the nearest (first strictly smaller distance wins);
    // line point 0 = its vertex of the last face, 1..15 = its vertex of the given face.
    // The given face becomes the last face; mode 2, line new. False (logged, nothing
    // changed) without a current model, with no face id, or with a face id outside it.
    // Both also set the drawn line; a surface line that starts anew (no last face) starts
    // it anew.
    bool setSurfaceLine(const std::vector<int>& faceIds);
    void markLineNew();
    void setClipMode(int mode);
    // Forgets the last face of the surface line.
    static void resetSurfaceLine();

    ClipShape shape() const;          // a copy of the stored shape
    int clipMode() const;

    // ---- passes (render thread)
    // Sizes the four capture streams and the morph capture for `model`; a model other than
    // the one of the last surface line forgets that line's last face.
    void bindModel(MeshOperationCls* model) override;

    // One triangle pass over `model` (null: the current model, whose registration matrix
    // rtModel is then reset to identity) with mode `mode`: "rt_model", "camera", "model"
    // (the saved transition matrix while the model's transition runs), the subroutine of
    // `mode`, the owner's setClipUniforms, storage binding 0, setModeUniforms, the capture,
    // the owner's afterClipPass, the stream counts. A model the streams were not sized for
    // is bound first. False (logged) without a model, GPU buffers or the clip program.
    // Mode none without an owner over a model without removed faces (uploaded face records
    // all with a non-negative face index) captures the records through the vertex-only
    // program 29 when `keepByCopy` is set: the same streams and counts, without a geometry
    // stage per face.
    bool clipPass(ClipPassOwner* owner, int mode = 0, MeshOperationCls* model = nullptr);
    bool keepByCopy = true;  // false: every pass through program 19 (comparisons)
    // The same without setting "camera" and "model" (the caller set them on program 19).
    bool clipPassNoCamera(ClipPassOwner* owner, int mode = 0, MeshOperationCls* model = nullptr);
    // The same pass for an owner that is not a command.
    bool clipPassIdentity(ClipPassOwner* owner, int mode = 0, MeshOperationCls* model = nullptr);
    // The next face pass runs on these face records only (indices into the model's face
    // list, ascending) instead of all of them; the pass after it runs on all again. Faces
    // left out write nothing to any stream, so a caller may leave out only faces the mode
    // writes nothing for but "kept" on stream 0 (a section's faces far from its plane).
    void restrictNextPass(std::vector<uint32_t> faces);
    bool nextPassRestricted() const { return nextPassRestricted_; }
    // The face records of `model` (indices into its face list, ascending) whose corners,
    // registered by `registration`, lie on both sides of the plane through `point` with
    // normal `normal` or touch it: a superset of the faces a plane pass (modes 3 and 11) can
    // cut. Tested on the GPU over the uploaded vertex and face records (program 31), so it
    // agrees with the pass whatever the CPU copy holds. Nullopt (logged) when the test cannot
    // run: no GPU buffers or no program; the caller then passes over every face.
    std::optional<std::vector<uint32_t>> facesCrossingPlane(MeshOperationCls& model, const glm::mat4& registration,
                                                            const glm::vec3& normal, const glm::vec3& point);
    // The same for the contour levels behind the plane (n, d) of mode 3 (unregistered): the
    // faces one of the levels can cut.
    std::optional<std::vector<uint32_t>> facesCrossingLevels(MeshOperationCls& model, const glm::vec4& plane);
    // Uniforms of the stored shape on the bound program 19: for modes 3 and 11
    // "isohypse_norm" and the stored mode's subroutine again, for 14 "rayLine_pts", for 16
    // "segmentProject_pts" and the stored mode's subroutine again (so the stored mode wins
    // over the pass's mode for 3, 11 and 16); always "world_csys" and "model_csys".
    void setModeUniforms(MeshOperationCls& model);
    // A line pass: the stored angle or surface line (mode 2) over the current model, whose
    // cut (stream 2) the model display draws in the frame as the line on the surface.
    // Render thread; false when the stored mode is not 2 or the pass cannot run.
    bool drawStoredLine();

    // The vertex pass over the current model with mode `mode` (owner may be null).
    // False (logged) without a current model with GPU buffers, without program 20, or for
    // mode 15 without a second model with GPU buffers.
    bool vertClipPass(ClipPassOwner* owner, int mode);
    // On the bound program 20: with an owner, the subroutine of its clipMode and its
    // setVertClipUniforms; then the subroutine of `mode` (the one that takes effect). For
    // mode 15 the second model's vertices and faces at storage bindings 1 and 2 and
    // "faceNum". False (logged) when mode 15 has no second model with GPU buffers.
    bool setVertClipUniforms(int mode);
    ClipPassOwner* vertClipCommand = nullptr;  // the owner whose vertex pass runs

    // ---- subroutine tables (mode code -> subroutine index of the geometry stage)
    std::map<int, unsigned> triangleSubroutines;
    std::map<int, unsigned> lineSubroutines;  // of program 30, the face pass of the line cut
    std::map<int, unsigned> vertexSubroutines;
    // Fills the tables from the linked programs 19, 30 and 20 (done by the constructor;
    // again when they were empty then). False when program 19 or 20 is not linked.
    bool fillSubroutineTables();
    // The index for a mode; a missing code gets (and keeps) index 0.
    unsigned triangleSubroutine(int mode);
    unsigned vertexSubroutine(int mode);
    // The program of a face pass whose mode (after the stored shape's override) is `mode`:
    // program 30 for the line cut, whose faces may emit up to 62 points, else program 19,
    // which leaves room for 9 (the software renderer clears that room for every face).
    static int facePassProgram(int mode);
    // Subroutine names by mode code (null for a code without one).
    static const char* triangleSubroutineName(int mode);
    static const char* vertexSubroutineName(int mode);

private:
    enum class CameraUniforms { Set, Keep };
    bool runClipPass(ClipPassOwner* owner, int mode, MeshOperationCls* model, CameraUniforms camera);
    void selectTriangle(QOpenGLShaderProgram& program, int mode);
    void selectVertex(QOpenGLShaderProgram& program, int mode);
    bool checkFace(const MeshOperationCls& model, int face, const char* what) const;
    // "line_points" and "line_point_count" of the line cut: the drawn line when `drawn`, else
    // none (the cut then follows the owner's "line_strip" vertex ids).
    void setDrawnLineUniforms(bool drawn);

    renderHubs& scene_;
    Camera& camera_;
    shaderHubs& shaders_;
    streamHubs& streams_;
    mutable std::mutex shapeMutex_;
    ClipShape shape_;
    ClipShape passShape_;  // the copy the running pass reads (render thread)
    int passMode_ = 0;     // the running pass's own mode
    // The mode that takes effect in the running pass: 3, 11 and 16 of the stored shape win
    // over the pass's own (setModeUniforms).
    int passMode() const {
        const int stored = passShape_.clipMode;
        return stored == 3 || stored == 11 || stored == 16 ? stored : passMode_;
    }
    uint32_t crossingBuffer_ = 0;          // facesCrossingPlane's output (count, then indices)
    std::size_t crossingCapacity_ = 0;     // its room for indices
    std::optional<std::vector<uint32_t>> facesCrossing(MeshOperationCls& model, const glm::mat4& registration,
                                                       const glm::vec4& plane, bool levels);
    bool nextPassRestricted_ = false;     // render thread: restrictNextPass was called
    std::vector<uint32_t> nextPassFaces_;  // its faces
};
