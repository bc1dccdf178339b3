#pragma once
// The library of every GLSL program the program draws with: 30 slots addressed by fixed
// indices. A pass binds a program by index, sets its uniforms by name, draws and releases.
//
// Sources are resources under ":/shaders/" (resources/shaders/ in the tree); all are GLSL
// 4.50 core. A line `#include "common/x.glsl"` pulls in a shared piece from the same tree
// (the library expands it before compiling; the pieces have no #version line). Records and bindings shared by the programs:
//   storage buffer 0  vertex records of the model drawn (`VertType`, 64 bytes, std430):
//                       vec3 vert @0, float v_id @12, vec3 norm @16, float color_weight @28,
//                       vec2 uvs[4] @32 — the same bytes as the CPU vertex record
//   storage buffer 1  vertex records of the second model; 2: face records of the second model
//   face records      `FaceType`: ivec4 (three vertex indices, face index); a negative face
//                       index marks a removed face, which every program skips
//   texture unit 0    model texture "face_tex" (mask "mask_tex" in the clip program, ramp
//                       "tex" in the contour-line program, "ourTexture" in the label program)
//   image unit 1      "face_alphas": RGBA32F image buffer, one texel per face (UV-slot weights)
//   image unit 2      "diff_depth_tex": R32F viewport-sized image; -2.88 = no value
//
// Slots 11, 17, 18 and 22 hold no program: no pass draws with them.
//
// Subroutines: every glUseProgram resets the subroutine selections of all stages, so a pass
// binds its program first and then selects all subroutines (`selectSubroutines`).
#include <string>
#include <utility>
#include <vector>

#include "glcontextfunctions.h"
#include "rendersingletons.h"

class QByteArray;
class QOpenGLShaderProgram;

// Stage files of one program, relative to the shader folder; empty = stage absent.
struct ShaderProgramSource {
    int index = -1;
    std::string name;        // for the log
    std::string vertex;      // e.g. "psprite_v.glsl"
    std::string geometry;
    std::string fragment;
    std::vector<std::string> feedbackVaryings;  // transform-feedback outputs (interleaved)
};

class shaderHubs {
public:
    static constexpr int kProgramCount = 32;

    // Slot indices.
    enum Program : int {
        PointSprite = 0,       // round sprites at vertices of storage buffer 0 by index
        PointSpriteFree = 1,   // the same at free positions
        MarkPoint = 2,         // points of one colour
        Line = 3,              // lines (clip contour, overlays)
        Isohypse = 4,          // contour lines coloured from a ramp texture
        Plane = 5,             // one quad per vertex index
        WideLine = 6,          // lines "line_width" pixels wide (screen-space quads)
        Morph = 7,             // adds weight × "sight_norm" to vertex positions
        LineViews = 8,         // lines into up to five viewports
        LineObject = 9,        // lines of the drawing objects
        Facet = 10,            // flat triangles
        Triangle = 12,         // triangles in one colour
        Character = 13,        // textured quads (labels)
        Mesh = 14,             // the model
        MeshMulti = 15,        // several models, five viewports
        MeshViews = 16,        // the model into up to five viewports
        ClipTriangle = 19,     // face clip selection, four feedback streams
        ClipVertex = 20,       // vertex clip selection, one feedback stream
        Pick = 21,             // face id and height per pixel
        Analysis = 23,         // chest analysis lines
        AnalysisPlane = 24,    // two quads per input triangle
        SimplePlane = 25,      // plain geometry in one colour
        ChestProsthesis = 26,  // lit prosthesis mesh
        Organ = 27,            // lit organ mesh
        Arrow3D = 28,          // 3D arrows from points
        ClipKeep = 29,         // clip mode none without removed faces: face records to stream 0
        ClipLine = 30,         // ClipTriangle with room for the line cut's points (mode 2)
        ClipCrossSelect = 31,  // the faces a plane can cut, appended to a storage buffer
    };

    struct InitResult {
        int linked = 0;               // programs linked now (0 when nothing had to be built)
        std::vector<int> failed;      // slots whose program did not compile or link
        bool ok() const { return failed.empty(); }
    };

    shaderHubs();
    ~shaderHubs();
    shaderHubs(const shaderHubs&) = delete;
    shaderHubs& operator=(const shaderHubs&) = delete;

    // Render thread, GL context current: compiles and links every program of the table
    // (transform-feedback varyings declared before linking). Once per context: later calls
    // on the same context do nothing; on a new context the programs are built again.
    // A stage that does not compile or a program that does not link is logged at ERROR
    // with the driver's log and listed in the result; its slot holds an unlinked program,
    // whose bind() fails and whose uniform setters do nothing.
    InitResult initShaders();
    // Render thread, the programs' context current: deletes every program.
    void releaseShaders();
    bool isBuilt() const;

    // The program of a slot: never null after initShaders for 0 <= index < kProgramCount (an empty or
    // failed slot holds an unlinked program); null before, or out of range.
    QOpenGLShaderProgram* program(int index) const;
    bool isLinked(int index) const;
    // Binds the program of a slot; false (logged) when it is missing or not linked.
    bool bind(int index);
    void release(int index);

    // The program table (one entry per built slot, in slot order).
    static const std::vector<ShaderProgramSource>& programTable();
    // Compiles and links one program from files under `folder` (":/shaders/" for the
    // resources). Returns the program, linked or not; `linked` says which; failures are
    // logged with the driver's log. Render thread, GL context current.
    static QOpenGLShaderProgram* buildProgram(const ShaderProgramSource& source, const std::string& folder,
                                              bool* linked);

    // The text of `file` under `folder` with every line `#include "name"` replaced by the
    // text of folder + name (nested includes allowed; `#line` directives keep the driver's
    // line numbers meaningful). False with `error` set when a file cannot be read.
    static bool loadSource(const std::string& folder, const std::string& file, QByteArray* out, std::string* error);

    // Index of subroutine `routine` in a stage (GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, ...)
    // of a linked program; -1 (logged) when absent.
    static int subroutineIndex(QOpenGLShaderProgram& program, unsigned stage, const std::string& routine);
    // Sets the subroutine uniforms of one stage of the bound program: each named uniform to
    // the named subroutine, every other active subroutine uniform of the stage to its first
    // compatible subroutine (GL needs all of them set at once). False (logged) when a name
    // is unknown; nothing is set then.
    static bool selectSubroutines(QOpenGLShaderProgram& program, unsigned stage,
                                  const std::vector<std::pair<std::string, std::string>>& choices);

private:
    std::vector<QOpenGLShaderProgram*> programs_;
    std::vector<bool> linked_;
    GlContextWatch context_;
};
