// The surface lift of a prosthesis application.
#include "chestprosthesislift.h"

#include "core/mesh/chestprosthesismesh.h"
#include "core/mesh/meshoperationcls.h"

#include <algorithm>
#include <cmath>

namespace {
// Caps the grid at 96 x 96 cells, which bounds the memory and set-up time for large meshes.
constexpr int kMaxCells = 96;  // per grid side
// A line through an edge or a corner that several faces share crosses each of them at the
// same t; that is one crossing of the surface, not several. Chords this short truncate to
// 0 anyway.
constexpr float kSameCrossing = 1e-3f;
}  // namespace

std::vector<glm::vec3> prosthesisInModelSpace(const std::vector<glm::vec3>& local, const glm::mat4& scanModel,
                                              const glm::mat4& prosthesisModel) {
    // Goes from prosthesis coordinates to world and from there back into the scan's model
    // coordinates, so the scan matrix must be invertible.
    const glm::mat4 m = glm::inverse(scanModel) * prosthesisModel;
    std::vector<glm::vec3> out;
    out.reserve(local.size());
    for (const glm::vec3& p : local) {
        const glm::vec4 h = m * glm::vec4(p, 1.0f);
        // A zero fourth component cannot come from a gesture (it only multiplies or divides
        // it by 1.1); keep the point finite anyway.
        out.push_back(h.w != 0.0f ? glm::vec3(h) / h.w : glm::vec3(h));
    }
    return out;
}

// Projects the corners onto the plane across the direction, enters each face in every grid cell
// its projected bounding box touches, and packs the cells into two flat arrays. A line along the
// direction projects to a single point, so chord needs to look at one cell only.
ProsthesisLineTester::ProsthesisLineTester(std::vector<glm::vec3> corners, std::vector<glm::ivec3> faces,
                                           const glm::vec3& direction)
    : corners_(std::move(corners)), faces_(std::move(faces)), direction_(direction) {
    const float length = glm::length(direction_);
    // Without a usable direction or corners the grid stays at 0 cells, and chord then returns 0
    // for every query. The negated test also catches a NaN length.
    if (!(length > 0.0f) || corners_.empty()) return;
    const glm::vec3 n = direction_ / length;
    // The helper must not be nearly parallel to n, or the cross product would vanish and could not
    // be normalized. For n = (1, 0, 0) the y axis is taken.
    const glm::vec3 helper = std::fabs(n.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    axisU_ = glm::normalize(glm::cross(n, helper));
    axisV_ = glm::cross(n, axisU_);
    std::vector<glm::vec2> shadow(corners_.size());
    glm::vec2 lo(INFINITY), hi(-INFINITY);
    for (std::size_t i = 0; i < corners_.size(); ++i) {
        shadow[i] = glm::vec2(glm::dot(corners_[i], axisU_), glm::dot(corners_[i], axisV_));
        lo = glm::min(lo, shadow[i]);
        hi = glm::max(hi, shadow[i]);
    }
    // Faces are entered with a margin, so that a crossing the float test accepts on a
    // shadow edge is never lost to rounding of the projection.
    const glm::vec2 extent = glm::max(hi - lo, glm::vec2(1e-6f));
    const float margin = 1e-3f * std::max(extent.x, extent.y);
    // The grid is widened by two margins and each face by only one, so a widened face still lies
    // inside the grid.
    lo -= glm::vec2(2.0f * margin);
    hi += glm::vec2(2.0f * margin);
    // The side grows with the square root of the face count: 5000 faces give 35 cells, 40000 would
    // give 100 and are held at 96, and a handful of faces still gets 1.
    const int side = std::max(1, std::min(kMaxCells, static_cast<int>(std::sqrt(faces_.size()) / 2.0)));
    cellsU_ = cellsV_ = side;
    lo_ = lo;
    cellSize_ = (hi - lo) / static_cast<float>(side);
    std::vector<std::vector<std::uint32_t>> cells(static_cast<std::size_t>(side) * side);
    for (std::size_t f = 0; f < faces_.size(); ++f) {
        const glm::ivec3& face = faces_[f];
        bool valid = true;
        for (int k = 0; k < 3; ++k)
            valid = valid && face[k] >= 0 && static_cast<std::size_t>(face[k]) < corners_.size();
        // Bad faces are left out of the grid but stay in faces_, so the stored indices still match
        // the input list.
        if (!valid) continue;
        glm::vec2 flo = glm::min(glm::min(shadow[face.x], shadow[face.y]), shadow[face.z]) - glm::vec2(margin);
        glm::vec2 fhi = glm::max(glm::max(shadow[face.x], shadow[face.y]), shadow[face.z]) + glm::vec2(margin);
        const int u0 = std::clamp(static_cast<int>((flo.x - lo.x) / cellSize_.x), 0, side - 1);
        const int u1 = std::clamp(static_cast<int>((fhi.x - lo.x) / cellSize_.x), 0, side - 1);
        const int v0 = std::clamp(static_cast<int>((flo.y - lo.y) / cellSize_.y), 0, side - 1);
        const int v1 = std::clamp(static_cast<int>((fhi.y - lo.y) / cellSize_.y), 0, side - 1);
        for (int v = v0; v <= v1; ++v)
            for (int u = u0; u <= u1; ++u) cells[static_cast<std::size_t>(v) * side + u].push_back(f);
    }
    // Running totals of the cell sizes: sizes 2, 0, 3 give offsets 0, 2, 2, 5. Cell c owns the
    // range from entry c up to entry c + 1, which is empty for the second cell here.
    cellStart_.assign(cells.size() + 1, 0);
    for (std::size_t c = 0; c < cells.size(); ++c) cellStart_[c + 1] = cellStart_[c] + cells[c].size();
    cellFaces_.reserve(cellStart_.back());
    // Faces were entered in ascending order and are copied in that order. chord relies on this to
    // find the same first crossing as a scan of the whole list.
    for (const auto& cell : cells) cellFaces_.insert(cellFaces_.end(), cell.begin(), cell.end());
}

float ProsthesisLineTester::chord(const glm::vec3& origin) const {
    if (cellsU_ == 0) return 0.0f;
    const glm::vec2 q(glm::dot(origin, axisU_), glm::dot(origin, axisV_));
    const float fu = (q.x - lo_.x) / cellSize_.x;
    const float fv = (q.y - lo_.y) / cellSize_.y;
    // A line outside the grid misses every face. The negated form also turns away NaN coordinates
    // before they are converted to a cell index.
    if (!(fu >= 0.0f && fv >= 0.0f && fu < cellsU_ && fv < cellsV_)) return 0.0f;
    const std::size_t cell = static_cast<std::size_t>(fv) * cellsU_ + static_cast<std::size_t>(fu);
    int hits = 0;
    float t1 = 0.0f;
    for (std::uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
        const glm::ivec3& f = faces_[cellFaces_[k]];
        float t = 0.0f, u = 0.0f, v = 0.0f;
        if (!ChestProsthesisMesh::intersectLine(origin, direction_, corners_[f.x], corners_[f.y], corners_[f.z], t, u,
                                                v))
            continue;
        // The first hit only sets the reference, and later hits within kSameCrossing of it are
        // passed over. Crossings at t = 5, 5.0004 and 17 give a thickness of 12.
        if (hits == 0) {
            t1 = t;
            ++hits;
        } else if (std::fabs(t - t1) > kSameCrossing) {
            return std::fabs(t - t1);
        }
    }
    return 0.0f;
}

std::size_t ProsthesisLift::moved() const {
    return static_cast<std::size_t>(std::count_if(thickness.begin(), thickness.end(), [](int t) { return t != 0; }));
}

// Works in two stages: reduce the selected faces to distinct vertex ids, then measure the chord
// through each vertex. Positions are only read here, so every thickness refers to the surface
// before the lift. Thicknesses are in millimetres only when direction has unit length, since chord
// measures in multiples of it.
ProsthesisLift planProsthesisLift(const glm::ivec4* records, std::size_t recordCount, const VertItem* verts,
                                  std::size_t vertCount, const glm::vec3& direction,
                                  const std::vector<glm::vec3>& prosthesisCorners,
                                  const std::vector<glm::ivec3>& prosthesisFaces) {
    ProsthesisLift lift;
    std::vector<std::uint32_t> ids;
    ids.reserve(recordCount * 3);
    for (std::size_t r = 0; r < recordCount; ++r) {
        bool valid = true;
        for (int k = 0; k < 3; ++k)
            valid = valid && records[r][k] >= 0 && static_cast<std::size_t>(records[r][k]) < vertCount;
        // One bad id drops the whole record, but its valid corners may still enter through
        // neighbouring faces.
        if (!valid) {
            ++lift.skippedRecords;
            continue;
        }
        for (int k = 0; k < 3; ++k) ids.push_back(static_cast<std::uint32_t>(records[r][k]));
    }
    std::sort(ids.begin(), ids.end());
    // std::unique removes only adjacent repeats, so the sort has to come first. Neighbouring faces
    // share vertices, and a repeated id would be lifted more than once by applyProsthesisLift.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    lift.vertexIds = std::move(ids);
    lift.thickness.assign(lift.vertexIds.size(), 0);
    if (lift.vertexIds.empty()) return lift;
    const ProsthesisLineTester tester(prosthesisCorners, prosthesisFaces, direction);
    for (std::size_t i = 0; i < lift.vertexIds.size(); ++i) {
        // Truncated toward zero: a thickness of 0.9 mm moves nothing.
        lift.thickness[i] = static_cast<int>(tester.chord(verts[lift.vertexIds[i]].vert));
    }
    return lift;
}

// Adds the thickness to the current position, so applying the same plan twice lifts the surface
// twice.
void applyProsthesisLift(VertItem* verts, std::size_t vertCount, const ProsthesisLift& lift) {
    for (std::size_t i = 0; i < lift.vertexIds.size() && i < lift.thickness.size(); ++i) {
        // The bound is checked again because the array passed here need not be the one the plan
        // was made from.
        if (lift.vertexIds[i] >= vertCount) continue;
        // chord returns an absolute difference, so the shift is towards positive x or zero.
        verts[lift.vertexIds[i]].vert.x += static_cast<float>(lift.thickness[i]);
    }
}
