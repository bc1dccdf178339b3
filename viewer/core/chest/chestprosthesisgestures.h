#pragma once
// Mouse gestures on the chest prosthesis, as matrix arithmetic.
//
// A drag (difx, dify) in screen pixels is horizontal when |difx| > |dify| and |difx| > 1,
// vertical when |dify| > |difx| and |dify| > 1, and otherwise changes nothing. Matrices are
// glm, column-major; a prosthesis point p is drawn at camera x model x p (world units after
// the model matrix; the scan's model matrix scales millimetres into world units).
#include <array>
#include <vector>

#include <glm/glm.hpp>

enum class ProsthesisDrag { None, Horizontal, Vertical };

ProsthesisDrag prosthesisDragKind(int difx, int dify);

// World units per pixel of a move drag, radians per pixel of a turn drag.
constexpr float kProsthesisMovePerPixel = 0.001f;
constexpr float kProsthesisTurnPerPixel = 0.003f;
// Factor of one resize step (orthographic camera) and camera zoom of one step (perspective).
constexpr float kProsthesisResizeFactor = 1.1f;
constexpr float kProsthesisZoomStep = 0.5f;

// Model matrix after a move drag: translation (difx * 0.001, 0, 0) or (0, dify * 0.001, 0)
// along the world axes, applied on the left. Unchanged for a drag that is neither.
glm::mat4 prosthesisMoved(const glm::mat4& model, int difx, int dify);

// Model matrix after a turn about world axes through the world origin: horizontal drags turn
// by difx * 0.003 rad about world y, vertical drags by -dify * 0.003 rad about world x.
glm::mat4 prosthesisRotated(const glm::mat4& model, int difx, int dify);

// Model matrix after a turn about the prosthesis's own origin (the centre of its flat cap)
// around world-parallel axes: horizontal drags turn by difx * 0.003 rad about minus the
// world y axis expressed locally (column 1 of the inverse model matrix), vertical drags by
// dify * 0.003 rad about the world x axis expressed locally (column 0).
glm::mat4 prosthesisRotatedInPlace(const glm::mat4& model, int difx, int dify);

// One resize step. Orthographic camera: the homogeneous scale (row 3, column 3) of the
// prosthesis matrix is multiplied by 1.1 when scale > 0, else divided by 1.1 (the drawn
// prosthesis shrinks or grows about the projection of the world origin); cameraZoom 0.
// Perspective camera: the matrix is unchanged and cameraZoom is +0.5 or -0.5 (field-of-view
// degrees for Camera::zoom).
struct ProsthesisResizeStep {
    glm::mat4 model{1.0f};
    float cameraZoom = 0.0f;
};
ProsthesisResizeStep prosthesisResized(const glm::mat4& model, double scale, bool orthographic);

// The 12 edges of the bounding box as 24 points (pairs), from the corners c0..c7 of
// ChestProsthesisMesh::bboxCorners: c0-c1, c1-c2, c2-c3, c3-c0, c4-c5, c5-c6, c6-c7, c7-c4,
// c0-c7, c1-c6, c2-c5, c3-c4.
std::vector<glm::vec3> prosthesisBoxEdges(const std::array<glm::vec3, 8>& corners);
