#pragma once
// The breast-prosthesis model of the chest simulation: a 300 ml hemisphere (radius 52.5 mm,
// flat side in the plane y = 0, dome towards -y, 3644 triangles with vertices of their own)
// read from the resource ":/mesh/halfBall300cc.obj", placed at chest landmark 2 of the
// current model and turned by its body frame. It does no drawing: the chest simulation
// uploads and draws its lists.
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <vector>

class MeshOperationCls;

class ChestProsthesisMesh {
public:
    static constexpr const char* kResourcePath = ":/mesh/halfBall300cc.obj";

    ChestProsthesisMesh() = default;

    std::vector<glm::vec3> vertices;        // as read, file order (prosthesis coordinates, mm)
    std::vector<glm::ivec3> faces;          // three 0-based vertex indices each
    std::vector<glm::vec3> normals;         // per vertex: unit direction from `centre` to it
    glm::mat4 modelMatrix{1.0f};            // prosthesis -> model space of the scan
    // Bounding box of the vertices: (minx,miny,minz) (minx,maxy,minz) (maxx,maxy,minz)
    // (maxx,miny,minz) (maxx,miny,maxz) (maxx,maxy,maxz) (minx,maxy,maxz) (minx,miny,maxz).
    std::array<glm::vec3, 8> bboxCorners{};
    glm::mat3 bodyFrame{1.0f};              // the scan's model_csys taken when placed
    glm::mat4 placementMatrix{1.0f};        // the matrix built while placing
    glm::vec3 centre{0.0f};                 // mean of the vertices

    // Logs "loadChestMesh...", reads the resource and places the prosthesis on the hub's
    // current model (meshHooks().currentModel). False, with a log line, when the resource
    // cannot be read or there is no current model to place it on; the object is then
    // unchanged, so the caller keeps the prosthesis it had.
    bool loadMesh();
    // The same with another OBJ file ("v" and "f" lines) and an explicit model.
    bool loadMesh(const QString& path, const MeshOperationCls& model);

    // Columns 0 and 1 of inverse(modelMatrix): the view's x and y axes in the prosthesis's
    // own coordinates.
    glm::vec3 getLocalXDir() const;
    glm::vec3 getLocalYDir() const;

    // Two-sided ray-triangle test (Moller-Trumbore with one threshold, 1e-4, on the
    // determinant). On a hit: t = distance along `direction` in units of its length (t >= 0:
    // hits behind the origin do not count), (u, v) = barycentric weights of corners b and c.
    // False for a miss, a ray parallel to the triangle, a degenerate triangle or t < 0; the
    // outputs may then hold intermediate values.
    static bool intersectRay(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a,
                             const glm::vec3& b, const glm::vec3& c, float& t, float& u, float& v);
    // The same test for the whole line origin + t * direction: a crossing behind the origin
    // (t < 0) counts too. The surface lift measures the prosthesis's thickness along a line
    // through a surface vertex, which may lie inside, in front of or behind the prosthesis.
    static bool intersectLine(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a,
                              const glm::vec3& b, const glm::vec3& c, float& t, float& u, float& v);
};
