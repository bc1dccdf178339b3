#pragma once
// The surface lift of a prosthesis application: every vertex of the chest surface under the
// prosthesis's screen footprint is pushed out by the prosthesis's thickness, measured along
// the body's depth axis through that vertex.
//
// Frames: the scan's vertex positions are model coordinates (mm); the prosthesis's own
// vertices are prosthesis coordinates, placed by its model matrix. The lift maps the
// prosthesis into the scan's model coordinates with inverse(scan model) x prosthesis model
// and divides by the fourth component: the orthographic resize of the prosthesis scales
// only that component, so the size the user sees is the size that is applied.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

struct VertItem;

// The prosthesis's vertices in the scan's model coordinates (one per input vertex, same order).
//   local            prosthesis coordinates (ChestProsthesisMesh::vertices)
//   scanModel        model matrix of the scan (model -> world)
//   prosthesisModel  model matrix of the prosthesis (prosthesis -> world), possibly with a
//                    homogeneous scale other than 1 in row 3, column 3
std::vector<glm::vec3> prosthesisInModelSpace(const std::vector<glm::vec3>& local, const glm::mat4& scanModel,
                                              const glm::mat4& prosthesisModel);

// Crossings of a line with a triangle list, for many lines against the same triangles.
// The faces are bucketed on a grid in the plane across `direction`, so that a line is tested
// only against the faces whose shadow can hold it; the result is the same as testing every
// face in list order with ChestProsthesisMesh::intersectLine.
class ProsthesisLineTester {
public:
    //   corners    triangle corners (model coordinates)
    //   faces      three 0-based corner indices each; faces naming a missing corner are skipped
    //   direction  the line direction shared by every query (need not be unit length)
    ProsthesisLineTester(std::vector<glm::vec3> corners, std::vector<glm::ivec3> faces, const glm::vec3& direction);

    // Thickness along the line origin + t * direction: the first crossing (face list order)
    // gives t1, the next crossing at another place t2, the result is |t2 - t1| in units of
    // |direction|; further crossings are ignored; 0 with fewer than two. Both signs of t
    // count. Crossings within 1e-3 of t1 are the same crossing seen through several faces
    // (a line through a shared edge or corner, such as the axis through the dome's apex),
    // which would otherwise give a thickness of 0.
    float chord(const glm::vec3& origin) const;

private:
    std::vector<glm::vec3> corners_;
    std::vector<glm::ivec3> faces_;
    glm::vec3 direction_;
    glm::vec3 axisU_{1, 0, 0}, axisV_{0, 1, 0};  // across the direction
    glm::vec2 lo_{0.0f}, cellSize_{1.0f};
    int cellsU_ = 0, cellsV_ = 0;
    std::vector<std::uint32_t> cellStart_;  // cellsU_ * cellsV_ + 1 offsets into cellFaces_
    std::vector<std::uint32_t> cellFaces_;  // face indices, ascending within a cell
};

// What a lift does to the scan.
struct ProsthesisLift {
    std::vector<std::uint32_t> vertexIds;  // distinct vertices of the footprint faces, ascending
    std::vector<int> thickness;            // per entry of vertexIds: truncated chord, mm
    std::size_t skippedRecords = 0;        // records naming a vertex the model does not have
    std::size_t moved() const;             // entries with a thickness other than 0
};

// Plans the lift.
//   records      the clip pass's selected faces (three vertex ids and the face index each)
//   verts        the scan's vertex records (positions, model coordinates)
//   direction    the line direction (the body's depth axis, model coordinates)
//   prosthesis   corners in model coordinates (prosthesisInModelSpace) and faces
ProsthesisLift planProsthesisLift(const glm::ivec4* records, std::size_t recordCount, const VertItem* verts,
                                  std::size_t vertCount, const glm::vec3& direction,
                                  const std::vector<glm::vec3>& prosthesisCorners,
                                  const std::vector<glm::ivec3>& prosthesisFaces);

// Moves each planned vertex along the model's x axis by its thickness (y and z unchanged).
void applyProsthesisLift(VertItem* verts, std::size_t vertCount, const ProsthesisLift& lift);
