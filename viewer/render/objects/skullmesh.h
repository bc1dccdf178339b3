#pragma once
// A bone, jaw, template or target mesh of the skull alignment view, beside the client's
// scan: plain vertex, normal, colour and face lists read from an OBJ (with its material and
// texture), STL or PLY file, its own small shader program ("skull_v.glsl", "skull_f.glsl"),
// the matrices that place it relative to the scan, the points picked on it for matching
// (with their numbered labels) and the handles of the non-rigid registration, and the swing
// and view-change animation state it shares with the scan's view.
//
// Frames. The lists are in the mesh's own model space (the file's coordinates, mm); the
// model matrix maps them into the scene, which the camera matrix (projection x view) maps
// to clip space. A freshly loaded mesh takes the scan's model matrix, so it is drawn in the
// scan's space.
//
// Geometry. The vertex list holds one vertex per position, the faces index it and the
// normals are smooth (area weighted), also for a textured mesh: deformation, NICP, normals
// and exports work on the connected surface. A textured mesh keeps its texture coordinates
// per face corner (faceTexIndices into texCoords).
//
// GPU layout. One vertex buffer: all positions (12 bytes each), all normals (12 bytes
// each), then all texture coordinates (8 bytes each) when hasTexture is set, or all colours
// (12 bytes each, 0..255) when only vertexColorValid is set, or nothing. Attributes 0
// position, 1 normal, 2 texture coordinate, 3 colour. One element buffer of 32-bit indices,
// three per face. A textured mesh is uploaded corner by corner (entry 3k + c is face k's
// corner c, skullDrawCorners) with the indices 0, 1, 2, ...; an untextured one vertex by
// vertex with the face indices.
//
// Threads. Loading, preparation, the geometry operations and setViewMode run on the GUI
// thread; initShader, initBuffers, render, the pick pass and releaseGL on the render thread
// only, with a 4.5 core context current. The owner changes the lists or matrices of a mesh
// that is drawn only while the drawing is held off (renderHubs::holdDrawing), and deletes a
// mesh after its GL objects were released on the render thread.
#include <QImage>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "core/mesh/skullgeometry.h"
#include "core/io/skullmeshfile.h"
#include "render/scene/glcontextfunctions.h"

class Label3D;
class MeshOperationCls;
class QOpenGLShaderProgram;
class QUrl;
class QOpenGLTexture;
class pickFbo;

// Per-draw inputs of the skull program that come from the scene (camera, the hub's four
// view switches: lighting, texture, wireframe, spare).
struct SkullDrawScene {
    glm::mat4 camera{1.0f};                          // projection x view
    std::array<uint8_t, 4> viewOption{{0, 1, 0, 0}};
};

class SkullMesh : public QObject {
    Q_OBJECT
public:
    SkullMesh();
    ~SkullMesh() override;

    // ---- lists (model space of the mesh)
    std::vector<glm::vec3> verts;                    // one per position; drawn and exported
    std::vector<glm::vec3> referenceVerts;           // copy taken by initMeshState; source of centerVerts
    std::vector<glm::vec3> normals;                  // unit, parallel to verts
    std::vector<glm::vec3> referenceNormals;         // the normals of referenceVerts
    std::vector<glm::vec3> vertColors;               // 0..255, parallel to verts (PLY) or empty
    std::vector<std::array<int32_t, 3>> faces;       // indices into verts
    std::vector<std::array<int32_t, 3>> faceTexIndices;  // indices into texCoords (OBJ)
    std::vector<glm::vec2> texCoords;

    // ---- placement
    glm::mat4 modelMatrix{1.0f};                     // the `model` uniform
    glm::mat4 registrationMatrix{1.0f};              // last rigid transform found by a registration
    std::array<glm::vec3, 8> bboxCorners{};          // see skullBoundingBox
    glm::mat4 frontMatrix{1.0f};                     // the scan's front matrix when prepared
    glm::vec3 centre{0.0f};                          // mean of verts when prepared

    // ---- view-change animation (copied from the scan by the main view) and swing
    glm::vec3 rotationAxis{0.0f};
    glm::mat4 startMatrix{1.0f};                     // drawn while the animation runs
    bool animating = false;
    bool swinging = false;
    SkullSwing swing;                                // angle 0, step +1, dwell 60
    float rotationAmount = 0.0f;                     // per frame, x 0.05 radians
    int32_t animationFrame = 0;                      // frames drawn of the running animation

    // ---- picking (window pixels; depth 0..1 as read back)
    glm::vec2 pickPoint{0.0f};
    float pickDepth = 1.0f;

    // ---- matching
    std::vector<glm::vec3> matchPoints;    // picked for matching (moving handles, non-rigid)
    std::vector<Label3D*> matchLabels;     // one numbered label per match point; not owned here
    std::vector<glm::vec3> staticHandles;  // fixed handles of the non-rigid registration
    int32_t registrationKind = 0;          // 0 loaded, 1 to the bone, 2 to the scan, 3 non-rigid target

    // ---- file and texture
    QString fileBaseName, fileSuffix, fileFolder, filePath;
    QImage textureImage;                   // the material's diffuse map, as read
    bool hasTexture = false;
    bool vertexColorValid = false;

    // ---- GUI thread
    // Reads the file (core/io/skullmeshfile.h), then initMeshState(false). False (logged)
    // when no vertices or faces were read; the mesh is then unchanged.
    bool loadMeshFromDisc(const QString& path);
    // Takes lists read elsewhere (tests, generated meshes), then initMeshState(false).
    void setLists(SkullMeshLists lists);
    // See readSkullMaterialTexture; the texture image on success.
    bool initTextureByMTL(const QString& material);
    // referenceVerts = verts, referenceNormals = normals, centre = their mean (subtracted
    // from verts when `recentre`),
    // model and front matrix from the scan (meshHooks().currentModel; identity without
    // one), box, registration kind 0.
    void initMeshState(bool recentre);
    void calBoundingBox();
    glm::vec3 getCenter() const { return centre; }
    // verts = referenceVerts - point, normals = referenceNormals: a deformed or turned mesh
    // is back to its loaded shape, lit as loaded.
    void centerVerts(const glm::vec3& point);
    // verts become matrix x (v, 1).
    void transformVerts(const glm::mat4& matrix);
    // Area-weighted normals of verts and faces.
    void updateNormals();
    // Columns 0 and 1 of inverse(modelMatrix): the scene's x and y axes in model space.
    glm::vec3 getLocalXDir() const;
    glm::vec3 getLocalYDir() const;
    // Turns the mesh with the scan to the standard view `code` (skullViewModeMatrix): the
    // camera is reset, the scan's front matrix is `scanFront`, its model matrix before the
    // change `scanBefore`.
    void setViewMode(int code, const glm::mat4& scanFront, const glm::mat4& scanBefore);
    // Swing on (angle 0, step +1, dwell 60) or off; the animating flag follows.
    void setSwing(bool on);

    // ---- registration (GUI thread, or the non-rigid job's thread for registerToTarget)
    // Each fit goes through the shared getRigidTransformation2(), whose matrix RT then holds
    // the result (moving = this mesh's match points, fixed = the reference's). A fit needs
    // equally many match points on both sides, at least three; otherwise false with this
    // mesh and RT unchanged. With `refine`, trimmed ICP between the reference's vertices and
    // this mesh's refines RT when its error is below 1.5 mm (8 mm for registerToTarget).
    // On success, to the scan (the current model's skullMatchPts): registrationMatrix = RT,
    // frontMatrix = scan base matrix x RT, modelMatrix = scan model matrix x RT, kind 2.
    bool registerToCurrentModel(const MeshOperationCls& scan, bool refine);
    // To the bone (its matchPoints): the same with the bone's front and model matrix, kind 1.
    bool registerToBone(const SkullMesh& bone, bool refine);
    // The template onto the target: registrationMatrix = RT, kind 3; the model matrix and
    // the vertices are not changed (the caller bakes the matrix into the vertices).
    bool registerToTarget(const SkullMesh& target, bool refine);
    // Surface refinement of `points` (moved in place by `initial`, then by the accepted ICP)
    // against the scan's vertices; RT becomes (ICP x) initial x RT, and this mesh gets
    // frontMatrix = scan base x RT, modelMatrix = scan model x RT. Registration matrix and
    // kind are not changed.
    void icpToCurrentModel(const MeshOperationCls& scan, std::vector<glm::vec3>& points, const glm::mat4& initial,
                           bool refine);
    // inverse(scan model matrix x RT) x modelMatrix: the identity right after a
    // registerToCurrentModel.
    glm::mat4 poseInCurrentModel(const MeshOperationCls& scan) const;

    // ---- export (core/io/skullmeshwriters.h; false, logged, when a file was not written)
    // base + ".obj" and base + ".mtl" (and base + ".jpg" when textured), vertices by `matrix`.
    bool saveOBJFile2Disk(const QString& base, const glm::mat4& matrix) const;
    // path + ".stl", binary or ASCII, vertices by `matrix`.
    bool saveSTLFile2Disk(const QString& path, const glm::mat4& matrix, bool binary) const;
    // The vertex and face lists with `offset` added to each vertex, to the URL's local file
    // as OBJ, ASCII STL or binary PLY by its extension; false for a URL that is not a local
    // file or another extension.
    bool saveMesh(const QUrl& url, const glm::vec3& offset) const;

    // ---- render thread
    // Compiles ":/shaders/skull_v.glsl" and ":/shaders/skull_f.glsl" and links; the result.
    bool initShader();
    // Builds the vertex array, the buffers and the texture object anew from the lists
    // (releasing the previous ones). False (logged) without a context or lists.
    bool initBuffers();
    // One draw with the scene's camera and view switches (getCamera, the model hub).
    void render(float alpha, const glm::vec3& colour);
    // The same with explicit scene inputs. Blending (source alpha, one minus source alpha)
    // is chosen here and enabled by the caller. Advances the swing or the view-change
    // animation by one frame. False when nothing was drawn (no program or buffers in this
    // context).
    bool renderWith(const SkullDrawScene& scene, float alpha, const glm::vec3& colour);
    // The matrix the last draw used as `model`.
    const glm::mat4& drawnMatrix() const { return drawnMatrix_; }
    // Binds the pick framebuffer for drawing and the skull program; turns the depth test and
    // depth writes on and blending and the scissor off; clears colour to (-1, 0, 0, 1) and
    // depth.
    void beginPickPass(pickFbo& pick);
    // Reads the depth at pickPoint (rows as the pick framebuffer counts them) into
    // pickDepth, releases the program, binds framebuffer 0 and gives back the state
    // beginPickPass changed.
    void readPickPixels(pickFbo& pick);
    // The model-space point under pickPoint at pickDepth, for the camera matrix and the GL
    // viewport (x, y from the bottom, width, height) of the pick draw. False on the
    // background (depth 1).
    bool pickedPoint(const glm::mat4& camera, const glm::vec4& viewport, glm::vec3& out) const;
    // Deletes the program, buffers, vertex array and texture (their context current, or
    // forgotten without GL calls when that context is gone).
    void releaseGL();
    bool hasGL() const { return vao_ != 0; }

private:
    bool programReady() const;

    uint32_t vao_ = 0, vbo_ = 0, ebo_ = 0;
    int32_t indexCount_ = 0;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    QOpenGLTexture* texture_ = nullptr;
    GlContextWatch context_;
    glm::mat4 drawnMatrix_{1.0f};
    int pickRow_ = 0;  // framebuffer row of the last read-back
    // GL state around a pick pass (beginPickPass sets its own, readPickPixels restores this).
    struct PickGlState {
        bool depthTest = true, blend = false, scissor = false, depthMask = true;
    } pickState_;
};
