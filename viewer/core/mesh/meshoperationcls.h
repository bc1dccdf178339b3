#pragma once
// The mesh object: one textured triangle mesh as the program shows, edits and stores it.
//
// Every model the program shows is a MeshOperationCls. Its vertex and face arrays have the
// byte layout of the ".kiq" model file and of the GPU storage buffers, so they are written
// and uploaded as they are. Members are public: the renderers, tools and commands read and
// write them directly; after changing vertices, faces or landmarks call updateMeshData().
//
// Conventions:
//   - model space: y up, z lateral (from one side of the body to the other), x depth
//     (the body's forward direction), after the rebuild has aligned the mesh;
//   - vertex 0 and face 0 are placeholders: no face other than face 0 uses vertex 0, and a
//     landmark value of 0 means "slot not set";
//   - matrices are glm, column-major; a point p is drawn as camera * modelMatrix * p.
//
// GL stays out of this header: GPU names are plain integers and the GL texture is an
// opaque pointer; the render layer creates, fills and deletes them on the render thread.
#include "core/hooks/hooktable.h"
#include "core/geometry/meshrecords.h"
#include "core/io/importproblem.h"
#include <QImage>
#include <QObject>
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "neighborset.h"

class QOpenGLTexture;
class Label3D;
class MeshOperationCls;
struct MeshSkinData;  // core/mesh/meshskindata.h (OpenCV matrices of the skin analysis)

// ---------------------------------------------------------------- shared records
// (VertItem, FaceItem, the landmark slots and the body-part codes: viewer/core/geometry/meshrecords.h)

// UV-slot selector, 16 bytes, one per face: component k is 1 when the face's corners take
// their texture coordinates from slot k of `VertItem::uvs`, the others 0.
using UVSelector = glm::vec4;
static_assert(sizeof(UVSelector) == 16, "UVSelector must stay 16 bytes (file and GPU layout)");
// One-hot selector of slot k (0..3); out-of-range k gives slot 0.
UVSelector makeUVSelector(int slot);
// The slot a selector names: the first component equal to the largest one.
int selectedUVSlot(const UVSelector& selector);

// ---------------------------------------------------------------- outside services
//
// What the mesh object needs from the model hub, the settings layer and the render layer,
// which live in other places (the hub later, the renderer in a higher layer). Each is
// installed once at start-up by its owner; an empty function falls back to the default
// given here. Tests install their own.
struct MeshHooks {
    // Body-part type code of the open scan (default: bodyPartTypeCode of the body-part flags).
    std::function<int()> bodyType;
    // The scan's "FrontViewXAxis" front tilt in degrees (default 0).
    std::function<float()> frontViewXAxis;
    // Model id and ".kiq" path of the open scan (default empty).
    std::function<QString()> modelId;
    std::function<QString()> kiqPath;
    // The hub's current and second model (default: null).
    std::function<MeshOperationCls*()> currentModel;
    std::function<MeshOperationCls*()> secondModel;
    // Camera: reset, and the eye position / shown eye position after it (default: no-op, 0).
    std::function<void()> resetCamera;
    std::function<glm::vec3()> cameraEye;
    std::function<glm::vec3()> cameraShownEye;
    // Ask the render scene to redraw on the next frame (default: no-op).
    std::function<void()> requestRedraw;
    // Render thread: replace the mesh's `glTexture` by a new texture made from its `texture`
    // (delete the old one; mipmaps, min GL_NEAREST, mag GL_LINEAR, wrap GL_REPEAT).
    std::function<void(MeshOperationCls&)> createGlTexture;
    // The mirror plane of the morph backend: point (0..2) then normal (3..5).
    std::function<std::array<float, 6>()> mirrorPlane;
    // The user's desktop folder (default: the platform's standard desktop location).
    std::function<QString()> desktopFolder;
};

// The members by name (start-up reports the empty ones).
HOOK_TABLE(MeshHooks,
    HOOK_DEFAULT(bodyType), HOOK_PROVIDED(frontViewXAxis), HOOK_PROVIDED(modelId), HOOK_PROVIDED(kiqPath),
    HOOK_PROVIDED(currentModel), HOOK_PROVIDED(secondModel), HOOK_PROVIDED(resetCamera),
    HOOK_PROVIDED(cameraEye), HOOK_PROVIDED(cameraShownEye), HOOK_PROVIDED(requestRedraw),
    HOOK_PROVIDED(createGlTexture), HOOK_PROVIDED(mirrorPlane), HOOK_DEFAULT(desktopFolder));
MeshHooks& meshHooks();

// ---------------------------------------------------------------- the mesh object

class MeshOperationCls : public QObject {
    Q_OBJECT
public:
    MeshOperationCls();
    ~MeshOperationCls() override;

    // ------------------------------------------------------------ members (layout order)

    // View transition state (written by the view changes, animated by the mesh renderer).
    glm::vec3 rotationVector{0.0f};      // old -> new model matrix, axis * angle (radians)
    glm::vec3 rotationSines{0.0f};       // sin of each component of rotationVector
    glm::mat4 transitionMatrix{1.0f};    // previous model matrix, turned towards targetMatrix
    glm::mat4 targetMatrix{1.0f};        // model matrix installed by the last view change
    double zoomScale = 1.0;              // renderer zoom; 1.0 after every setViewMode
    uint8_t zoomRestart = 0;             // set by the renderer when a transition ends
    uint8_t transitionPending = 0;       // 1 while a view transition remains to be animated
    uint8_t autoRotate = 0;              // automatic left-right swing (video mode)
    float swingAngle = 0.0f;             // degrees, -90..+90
    float swingStep = 1.0f;              // +1 / -1; renderer adds 0.1*swingStep deg per frame
    int32_t swingPauseFrames = 60;       // frames to rest at +-90 degrees
    float rotationAngle = 0.0f;          // |rotationVector|, radians
    int32_t transitionFrame = 0;         // frames of the running transition (stops at 20)
    glm::vec3 cameraOffset{0.0f};        // eye after camera reset - eye still shown
    float cameraOffsetLength = 0.0f;     // |cameraOffset|

    std::vector<VertItem> verts;         // the vertices (vertex 0 is a placeholder)
    std::vector<VertItem> originalVerts; // imported meshes: vertices as the file gave them
    glm::vec3 center{0.0f};              // face scans: landmark 27 moved 50 units against
                                         // model_csys column 2; depth reference
    std::vector<UVSelector> uvSelectors; // one per face
    std::vector<FaceItem> faces;         // the triangles (face 0 is a placeholder)

    // Landmarks: vertex indices (0 = not set) and their surface positions as face +
    // barycentric (u, v): P0 + u*(P2-P0) + v*(P1-P0), P0..P2 = corners a, b, c.
    std::vector<int> fmi;
    std::vector<int> fmiBackup;
    std::vector<glm::vec2> fmiUV;
    std::vector<glm::vec3> fmiCoords;    // cached surface position per landmark
    std::vector<int> fmiFace;
    std::vector<glm::vec2> fmiUVBackup;
    std::vector<int> fmiFaceBackup;
    std::vector<int> measureKeyPts;      // overlay and measurement code (vertex indices)
    std::vector<int> noseKeyPts;         // nose tools (vertex indices)
    std::vector<int> cFmi;               // the five chest marks
    std::vector<int> cFmiBackup;         // kept by the chest tools for restoreCFmi
    std::vector<int> kWDFmi;             // head-perimeter landmarks (vertex indices)
    std::vector<int> simFmi;             // procedure-simulation landmarks (vertex indices)

    glm::mat4 modelMatrix{1.0f};         // drawn with this (shader uniform "model")

    // GPU resources: created, used and deleted by the renderer on the render thread only.
    uint32_t idVao = 0;                  // vertex ids 0..n-1
    uint32_t idVbo = 0;
    uint32_t faceVao = 0;                // face records
    uint32_t faceVbo = 0;
    uint64_t faceUpload = 0;             // stamp of the face records last uploaded (unique per upload)
    std::size_t removedFaceCount = 0;    // face records uploaded with a negative face index
    uint32_t faceWeightTex = 0;          // buffer texture over faceWeightBuf (RGBA32F)
    uint32_t faceWeightBuf = 0;          // the UV-slot selectors
    uint32_t vertSsbo = 0;               // VertItem records, storage binding 0
    uint32_t viewportTex = 0;            // R32F, camera sub-view size
    uint32_t analysisVao = 0;
    uint32_t analysisVbo = 0;
    uint32_t planeVao = 0;
    uint32_t planeVbo = 0;
    QOpenGLTexture* glTexture = nullptr; // the colour texture

    // Render thread only: stores the image as `texture` and replaces `glTexture` by a new
    // texture made from it (through meshHooks().createGlTexture). Bound to this mesh.
    std::function<void(QImage)> textureUpload;

    double unitScale = 0.0;              // model units per view unit: 250 or 150
    glm::mat4 rtModel{1.0f};             // registration onto a reference mesh ("rt_model")
    QImage texture;                      // row order of the ".jpg" beside the model file
    glm::mat4 baseMatrix{1.0f};          // front view; every view code starts from it
    glm::mat4 alignMatrix{1.0f};         // scale and translation of the front alignment

    std::vector<std::vector<int>> nextVerts;           // per vertex: next corner per face
    std::vector<std::vector<int>> vertFaces;           // per vertex: faces using it, in order
    std::vector<NeighborSet> vertNeighbors;            // per vertex: vertices sharing a face
    std::array<glm::vec3, 8> bboxCorners{};            // see calBoundingBox
    std::vector<int> regionVerts;        // face morph command

    // Skin and texture analysis working data (skinColorMat, textureBgrMat, skinRegionMat,
    // noseBridgePts, faceEllipses); never null. Include core/mesh/meshskindata.h to use it.
    std::unique_ptr<MeshSkinData> skinData;

    uint8_t dirty = 0;                   // set by updateMeshData, cleared by the crash backup
    int32_t bboxFmiStart = 5;            // chest: first fmi slot of the bbox extremes
    QString recordId;                    // scan record id of a second model loaded by index
    uint8_t streamLoaded = 0;            // came from a reader; landmark tail rewritable

    // Skull alignment working lists (points picked on the scan for skull matching).
    std::vector<glm::vec3> skullMatchPts;
    std::vector<int> skullMatchIdx;
    std::vector<Label3D*> skullMatchLabels; // owned; deleted by the skull backend

    // Nose measures of the profile analysis (written on the render thread by its task):
    // 20 points, ten segments as pairs, and 5 value labels (owned; null until measured;
    // deleted on the render thread when replaced and when the model's GPU objects go).
    std::vector<glm::vec3> profileMeasurePts;
    std::vector<Label3D*> profileMeasureLabels;

    uint8_t thirdParty = 0;              // imported from OBJ, STL or PLY
    uint8_t keyPtsLocated = 0;           // landmarks of an imported mesh were placed
    glm::mat3 model_csys{1.0f};          // body frame, columns x, y, z ("model_csys")
    int64_t fmiStreamOffset = 0;         // byte offset of the landmark tail in the ".kiq"

    // ------------------------------------------------------------ accessors

    float* getModelCsys() { return &model_csys[0][0]; }  // nine floats, column-major
    glm::vec3 getCsysX() const { return model_csys[0]; }
    glm::vec3 getCsysY() const { return model_csys[1]; }
    glm::vec3 getCsysZ() const { return model_csys[2]; }
    // Columns 0, 1, 2 of inverse(modelMatrix * inverse(alignMatrix)): the screen's right,
    // up and viewing directions in model coordinates.
    glm::vec3 getViewXDir() const;
    glm::vec3 getViewYDir() const;
    glm::vec3 getViewZDir() const;
    // Sum of the three corners' normals (not normalised); zero for an invalid face.
    glm::vec3 getFaceNormal(int face) const;

    // Body-part code of the open scan (meshHooks().bodyType).
    static int bodyType();
    // The landmark list the landmark operations work on: fmi for face types, else cFmi.
    std::vector<int>& activeFmi();
    const std::vector<int>& activeFmi() const;

    // ------------------------------------------------------------ landmarks

    // Slot i: (u, v) from fmiCoords[i] and the triangle fmiFace[i]. False (slot unchanged)
    // when the lists are too short or the face / its corners are out of range.
    bool convertCoord2UV(int i);
    // Slot i: fmiCoords[i] from fmiFace[i] and fmiUV[i]; false when the lists are too short
    // or the face is out of range.
    bool convertUV2Coord(int i);
    // Brings the active landmark list, fmiFace, fmiUV and fmiCoords into agreement:
    // fromCoords true recomputes (u, v) from the positions, false the positions from (u, v);
    // then every landmark vertex becomes the corner nearest to its barycentric point. When
    // the three lists are empty, every landmark is placed on its vertex.
    void syncFmiAndUV(bool fromCoords);
    // Back to the landmark state taken after loading; false (and a log line) when the
    // backup does not match the list length.
    bool restoreFmi();
    bool restoreCFmi();

    // ------------------------------------------------------------ rebuild and geometry

    // Brings every derived member up to date after a change of verts, faces or landmarks:
    // (full: vertFaces), landmark sync, body-frame alignment, bounding box, front matrices
    // (twice), (full: neighbour sets), vertex normals; sets `dirty`.
    void updateMeshData(bool full = false);
    // Whether the rebuild may run after a landmark edit: a scan of the program's own, or an
    // imported mesh whose landmarks were placed. An imported mesh without them keeps the
    // pose of its import (the rebuild would re-centre it and re-derive its frame from
    // landmarks it does not have, so the view would move).
    bool rebuildsAfterLandmarkEdit() const { return !thirdParty || keyPtsLocated; }
    // After the landmark positions were edited: the rebuild when rebuildsAfterLandmarkEdit,
    // otherwise only the landmark lists follow the edited positions (vertices, frame and
    // matrices untouched); sets `dirty`.
    void updateAfterLandmarkEdit();
    void buildVertFaces();
    void buildVertNeighbors();
    // The eight corners of the axis-aligned box over the corners of all faces:
    //   0 (min,min,min) 1 (min,max,min) 2 (max,max,min) 3 (max,min,min)
    //   4 (max,min,max) 5 (max,max,max) 6 (min,max,max) 7 (min,min,max)
    // Chest scans: fmi slots bboxFmiStart..+5 receive the vertices of min x, max x, min y,
    // max y, min z, max z.
    void calBoundingBox();
    // Area-weighted vertex normals from vertFaces; a vertex without a usable normal gets
    // model_csys column 1.
    void updateVertNormals();
    // The same normals into a caller's vertex array (this mesh's vertex order, faces and
    // vertFaces); a vertex without a usable normal keeps its old norm.
    void updateVertNormals(std::vector<VertItem>& target) const;

    // ------------------------------------------------------------ model file (".kiq")

    // Reads a model stream into this (empty) mesh and rebuilds it. A missing, truncated or
    // inconsistent file gives false with a log line and leaves the mesh unchanged.
    bool loadDtStream(const std::string& path);
    // Writes the whole mesh as a model stream (temporary file, then renamed into place).
    // False (and a log line) when it cannot be written.
    bool saveDtStream(const std::string& path) const;
    // Stores the current landmarks: imported meshes write "<model id>_kpts.txt" in the
    // file's coordinates; meshes read from a stream rewrite the file's landmark tail.
    bool updateFmiStream();
    // Saves `texture` (format from the suffix, default quality). False on failure.
    bool saveTexture(const std::string& path) const;

    // Mesh import and export (OBJ with MTL, STL, PLY): meshoperationcls_import / meshoperationcls_export sources.
    bool loadMeshFromDisc(const QString& path);
    // Why the last loadMeshFromDisc failed (None after a success) and the reader's reason.
    ImportProblem importProblem = ImportProblem::None;
    std::string importError;
    bool saveOBJFile2DiskWithTex(const QString& base, bool writeTexture);
    bool saveSTLFile2Disk(const QString& path, bool binary);

    // ------------------------------------------------------------ frames and views

    // Writes the body frame (columns x, y, z) computed from the landmarks into `frame`;
    // leaves it unchanged for body type 4 and unknown types.
    void calBodyCsys(glm::mat3& frame) const;
    // Rotates the vertex positions into the body frame (x and z exchanged: body forward ->
    // model x) and re-centres them on the mean of the faces' second corners.
    void calFrontViewTransform();
    // Front matrices of non-face types (model_csys, unitScale 250, alignMatrix, baseMatrix).
    void updateFrontViewMatrix();
    // Front matrices of face types (model_csys, center, unitScale 150, alignMatrix,
    // baseMatrix).
    void updateFrontViewMatrixByCenter();
    // The turn of view code 0..12 (world axes, applied before the front matrix): 0 / 2 the
    // sides (-90 / +90 degrees about y), 3..6 +-15 / +-45 degrees about y, 7..10 oblique
    // (+-30 / +-15 degrees about (+-1, 1, 0)), 11 / 12 from above (45 / 15 degrees about x);
    // the identity for 1 (front) and any other code.
    static glm::mat4 viewIdRotation(int code);
    // modelMatrix = viewIdRotation(code) * baseMatrix, zoomScale = 1, camera reset.
    void setViewMode(int code);
    // Turn modelMatrix by whole degrees about the screen's vertical (y) / horizontal (x) axis.
    void setViewHorizIm(int degrees);
    void setViewVertiIm(int degrees);
    // Installs M as modelMatrix with an animated transition from the old one.
    void setModelMatrix(const glm::mat4& m);
    // Installs M as modelMatrix at once, without a transition: a transition still running
    // ends here (its last frame would otherwise put its target matrix back over M).
    void placeModelMatrix(const glm::mat4& m);
    // setViewMode with a transition on the hub's current and second model.
    void setAnalysisViewMode(int code);
    static void setAnalysisViewMode(int code, MeshOperationCls* current, MeshOperationCls* second);
    // Transition-axis guard on the hub's current model.
    void calJSMEulerAngles();
    static void calJSMEulerAngles(MeshOperationCls* current);

    // ------------------------------------------------------------ registration and regions

    // Registers this (moving) mesh onto `fixed` by landmarks (refined by ICP when refine);
    // sets rtModel, baseMatrix and model_csys. Registration sources.
    bool registerMeshWith(MeshOperationCls& fixed, bool refine);
    // The same in two steps, for a mesh that frames draw while it is registered: the
    // registration (moving -> fixed) computed without writing this mesh (nullopt, logged,
    // when it fails), then its writes (rtModel, baseMatrix, model_csys), which the caller
    // makes under the render scene's drawing hold.
    std::optional<glm::mat4> registrationOnto(MeshOperationCls& fixed, bool refine);
    void applyRegistration(const MeshOperationCls& fixed, const glm::mat4& transform);
    bool registerMeshWithInByPartiton(MeshOperationCls& fixed,
                                      const std::vector<glm::vec3>& fixedPts,
                                      const std::vector<glm::vec3>& movingPts);
    // Rigid transform taking source points onto target points (least squares, proper
    // rotation). Lists of different length or empty: log line, identity.
    glm::mat4 calRigidRT(const std::vector<glm::vec3>& source,
                         const std::vector<glm::vec3>& target) const;
    // Appends k+1 rings around `seed` (ring j = vertices at graph distance j) and, in
    // increasing order, every vertex 1..n-1 not reached.
    void getRingNeighbors(int seed, int k, std::vector<std::vector<int>>& rings,
                          std::vector<int>& outside) const;
    // Faces touching any of the vertices, each once (cleared first).
    void getRegionNeighbors(const std::vector<int>& vertices, std::vector<int>& facesOut) const;
    void getRegionRings(const std::vector<std::vector<int>>& rings, std::vector<int>& facesOut) const;
    // Mirror half of the mesh about the morph backend's mirror plane (mirroring sources).
    void mirrorMesh(bool keepLeft);
    void unMirrorMesh();

private:
    void uploadTextureImage(QImage image);
    void frontViewPass();
};
