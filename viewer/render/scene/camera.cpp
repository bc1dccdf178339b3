/*
 * Builds the projection × view matrix from the camera's fields and maps a layout code to OpenGL's
 * indexed viewports. Pan, zoom and reset only change fields, so their effect shows at the next
 * getMatrix call. setViewport supplies the sub-view size on which both the aspect ratio and the
 * viewport rectangles depend.
 */
#include "camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_5_Core>
#include <glm/gtc/matrix_transform.hpp>

#include "glcontextfunctions.h"

Camera::Camera() {
    worldCsys[0] = glm::normalize(glm::cross(up, front));
    worldCsys[1] = glm::normalize(up);
    worldCsys[2] = glm::normalize(front);
}

glm::mat4 Camera::getMatrix() {
    const glm::mat4 view = glm::lookAt(eye, eye + front, up);
    const float aspect = (width > 0.f && height > 0.f) ? width / height : 1.f;
    glm::mat4 projection;
    if (isOrth)
        projection = glm::ortho(-aspect, aspect, -1.f, 1.f, kNear, kFar);
    else
        projection = glm::perspective(glm::radians(fov), aspect, kNear, kFar);
    projView = projection * view;
    return projView;
}

// With the default axes cross(up, front) is (-1, 0, 0), so dx = 50 moves the eye 0.2 units towards
// -x and the scene appears to follow the mouse to the right.
void Camera::move(int dx, int dy) {
    if (std::abs(dx) < std::abs(dy))
        eye += (static_cast<float>(dy) * kPanPerPixel) * up;
    else
        eye += (static_cast<float>(dx) * kPanPerPixel) * glm::cross(up, front);
    panEye = eye;
}

void Camera::zoom(float delta, bool apply) {
    fov = std::clamp(fov + delta, kMinFov, kMaxFov);
    if (apply) appliedFov = fov;
}

void Camera::reset() {
    // The orthographic projection does not use fov, so the zoom is left as it is here.
    if (isOrth) {
        eye = glm::vec3(0.f, 0.f, 10.f);
    } else {
        fov = appliedFov = kDefaultFov;
        eye = glm::vec3(0.f, 0.f, 7.f);
    }
}

void Camera::setViewport(float w, float h, int layoutCode) {
    width = w;
    height = h;
    layout = layoutCode;
    // Off the render thread (a worker job changing the layout) the next frame applies it.
    if (QOpenGLContext::currentContext()) applyViewports(layoutCode);
}

// For W = 800 and H = 600, layout 2 spans 1600 × 600 pixels and layout 3 spans 1600 × 1200, so the
// framebuffer must be larger than one sub-view.
std::vector<Camera::Viewport> Camera::layoutViewports(int layoutCode, float W, float H) {
    switch (layoutCode) {
    case 1:
        return {{0, 0.f, 0.f, W, H}, {1, W, 0.f, W, H}};
    case 2:
        return {{0, 0.f, 0.f, W, H},
                {1, W, 0.f, W / 2, H / 2},
                {2, W, H / 2, W / 2, H / 2},
                {3, 1.5f * W, 0.f, W / 2, H / 2},
                {4, 1.5f * W, H / 2, W / 2, H / 2}};
    case 3:
        return {{0, 0.f, 0.f, W, H}, {1, W, 0.f, W, H}, {2, W / 2, H, W, H}};
    default:
        return {{0, 0.f, 0.f, W, H}};
    }
}

bool Camera::applyViewports(int layoutCode) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    for (const Viewport& v : layoutViewports(layoutCode, width, height))
        f->glViewportIndexedf(static_cast<GLuint>(v.index), v.x, v.y, v.w, v.h);
    return true;
}

Camera* getCamera() {
    static Camera* instance = new Camera();  // lives until the process ends
    return instance;
}
