#pragma once
// An extra surface shown beside the scan in the morph panel's organ view (a closed surface
// written as an OBJ file, read back, given vertex normals and drawn in flat grey with
// simple lighting), and the 3D arrow overlay of the procedure simulation and the feature
// matching (one arrow per point, coloured from a 256-entry colour table, grown by an
// animation value).
//
// Loading runs on the GUI thread; the upload, the drawing and the release of the GL
// objects run on the render thread (the upload is posted there as a render-scene task).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;
class renderHubs;

class OrganMesh {
public:
    // `scene` receives the upload task (null: the program's render scene).
    explicit OrganMesh(renderHubs* scene = nullptr);
    // The GL objects are not deleted here (no context may be current): call releaseGl on
    // the render thread first when the organ goes before the process ends.
    ~OrganMesh() = default;
    OrganMesh(const OrganMesh&) = delete;
    OrganMesh& operator=(const OrganMesh&) = delete;

    std::string path;                      // the OBJ file to read (local 8-bit); use the accessors below
    std::atomic<int> ready{1};             // non-zero: the file at `path` is whole and may be read

    // A new file is on its way: `file` becomes the path and ready is cleared until
    // markWritten names it (so a load never reads an old or half-written file).
    void expectFile(const std::string& file);
    // The file `file` was written: sets ready when it is the expected one; false otherwise
    // (a later export took its place meanwhile).
    bool markWritten(const std::string& file);
    std::string currentPath() const;
    std::vector<glm::dvec3> V;             // vertex positions as read
    std::vector<std::array<int, 3>> F;     // triangles as read (0-based)
    std::vector<glm::dvec3> N;             // per-vertex normals (area-weighted, unit)
    // What is drawn, three entries per triangle in face order (the corners of F): positions
    // and normals as floats.
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec3> normals;
    glm::mat4 modelMatrix;                 // the organ's own placement: translation (20, 0, 0)

    // Reads `path` and prepares the lists. False (logged, lists empty) when the file cannot
    // be read or holds no triangle.
    bool loadMesh();
    // Posts the upload of the current lists to the render scene (a copy goes with the task,
    // so a later load does not change a pending upload). False when the post was refused.
    bool initBuffers();
    // Render thread: uploads positions and normals (attributes 0 and 1).
    void uploadBuffers(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normalList);
    // Render thread: draws the organ with program 27, "model" = M × matrix, M the second
    // model's drawing matrix (its transition matrix while a transition runs), or the
    // current model's when there is no second model, or identity without models.
    void render(const glm::mat4& matrix);
    // Render thread: deletes the GL objects.
    void releaseGl();
    // Vertices the last upload gave the GPU (3 per triangle).
    int uploadedVertexCount() const { return uploadedCount_.load(); }

private:
    renderHubs* scene_;
    mutable std::mutex pathMutex_;
    uint32_t vao_ = 0;
    uint32_t vbo_ = 0;
    std::atomic<int> uploadedCount_{0};
};

// The 3D arrows: one arrow per point (start, unit direction, (width, length, colour value)),
// built by the arrow program (28). Render thread only.
class Arrow3DOverlay {
public:
    Arrow3DOverlay() = default;
    ~Arrow3DOverlay() = default;  // GL objects: releaseGl on the render thread
    Arrow3DOverlay(const Arrow3DOverlay&) = delete;
    Arrow3DOverlay& operator=(const Arrow3DOverlay&) = delete;

    // Uploads k arrows (k = number of positions; the other lists must be as long, else
    // nothing is uploaded and an error is logged); indices 0..k-1 go with them.
    bool upload(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& directions,
                const std::vector<glm::vec3>& sizes);
    // Draws the first k uploaded arrows (at most as many as uploaded) over `mesh`, grown by
    // animationVal, coloured from `colours`, the arrow `choseIndex` three times as wide.
    // When the mesh's viewing direction and `viewDirection` agree (dot product above 0.65)
    // the arrows are drawn without depth test, over the surface.
    void render(int k, float animationVal, const std::array<glm::vec4, 256>& colours, const glm::vec3& viewDirection,
                int choseIndex, const MeshOperationCls& mesh);
    void releaseGl();
    int uploadedCount() const { return count_; }

private:
    uint32_t vao_ = 0;
    uint32_t vbo_ = 0;
    int count_ = 0;
};

// The program's arrow overlay (render thread), and the two operations on it.
Arrow3DOverlay& arrow3DOverlay();
bool uploadArrow3D(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& directions,
                   const std::vector<glm::vec3>& sizes);
void renderArrow3D(int k, float animationVal, const std::array<glm::vec4, 256>& colours, const glm::vec3& viewDirection,
                   int choseIndex, const MeshOperationCls& mesh);
