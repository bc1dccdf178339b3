// Mouse gestures on the chest prosthesis.
#include "chestprosthesisgestures.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>

// Picks the dominant axis for all move and turn gestures. Equal distances and one-pixel jitter
// give None: (5, 5) and (1, 0) do nothing, while (2, 1) is horizontal.
ProsthesisDrag prosthesisDragKind(int difx, int dify) {
    const int ax = std::abs(difx), ay = std::abs(dify);
    if (ax > ay && ax > 1) return ProsthesisDrag::Horizontal;
    if (ay > ax && ay > 1) return ProsthesisDrag::Vertical;
    return ProsthesisDrag::None;
}

glm::mat4 prosthesisMoved(const glm::mat4& model, int difx, int dify) {
    switch (prosthesisDragKind(difx, dify)) {
    case ProsthesisDrag::Horizontal:
        // Multiplying on the left shifts along world axes whatever the prosthesis's own rotation;
        // 50 pixels move it 0.05 world units.
        return glm::translate(glm::mat4(1.0f), glm::vec3(difx * kProsthesisMovePerPixel, 0.0f, 0.0f)) * model;
    case ProsthesisDrag::Vertical:
        return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, dify * kProsthesisMovePerPixel, 0.0f)) * model;
    case ProsthesisDrag::None:
        break;
    }
    return model;
}

glm::mat4 prosthesisRotated(const glm::mat4& model, int difx, int dify) {
    switch (prosthesisDragKind(difx, dify)) {
    case ProsthesisDrag::Horizontal:
        // The turn is applied after the model matrix, so a prosthesis away from the world origin
        // swings around it as well as turning.
        return glm::rotate(glm::mat4(1.0f), difx * kProsthesisTurnPerPixel, glm::vec3(0, 1, 0)) * model;
    case ProsthesisDrag::Vertical:
        return glm::rotate(glm::mat4(1.0f), -dify * kProsthesisTurnPerPixel, glm::vec3(1, 0, 0)) * model;
    case ProsthesisDrag::None:
        break;
    }
    return model;
}

// glm::rotate multiplies the turn on the right, which leaves the translation column alone and
// keeps the prosthesis in place. The columns of the inverse are the world axes in local
// coordinates, and glm::rotate normalizes the axis, so a scale in the model matrix does not change
// the angle.
glm::mat4 prosthesisRotatedInPlace(const glm::mat4& model, int difx, int dify) {
    const glm::mat4 inverse = glm::inverse(model);
    switch (prosthesisDragKind(difx, dify)) {
    case ProsthesisDrag::Horizontal:
        return glm::rotate(model, difx * kProsthesisTurnPerPixel, -glm::vec3(inverse[1]));
    case ProsthesisDrag::Vertical:
        return glm::rotate(model, dify * kProsthesisTurnPerPixel, glm::vec3(inverse[0]));
    case ProsthesisDrag::None:
        break;
    }
    return model;
}

ProsthesisResizeStep prosthesisResized(const glm::mat4& model, double scale, bool orthographic) {
    ProsthesisResizeStep step;
    step.model = model;
    if (orthographic) {
        // A scale of exactly 0 takes the dividing branch. Points are divided by this component
        // when drawn, so raising it from 1 to 1.1 draws the prosthesis at about 0.91 of its size.
        if (scale > 0.0)
            step.model[3][3] *= kProsthesisResizeFactor;
        else
            step.model[3][3] /= kProsthesisResizeFactor;
    } else {
        step.cameraZoom = scale > 0.0 ? kProsthesisZoomStep : -kProsthesisZoomStep;
    }
    return step;
}

std::vector<glm::vec3> prosthesisBoxEdges(const std::array<glm::vec3, 8>& c) {
    // The second ring of corners runs opposite to the first, which is why the connecting edges
    // join 0 to 7 and 1 to 6 rather than 0 to 4.
    static const int kPairs[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 7}, {1, 6}, {2, 5}, {3, 4}};
    std::vector<glm::vec3> points;
    points.reserve(24);
    for (const auto& pair : kPairs) {
        points.push_back(c[pair[0]]);
        points.push_back(c[pair[1]]);
    }
    return points;
}
