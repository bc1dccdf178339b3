#pragma once
// The single view camera: eye and viewing axes, field of view, projection kind and the size
// of one sub-view; builds the projection × view matrix every pass uploads as "camera",
// pans, zooms and lays out the indexed viewports of the split and multi-view layouts.
//
// World space is right-handed, y up; the camera looks along -z from (0, 0, 7). The model is
// turned and scaled through its own model matrix, so the camera's axes never change.
//
// Threads: the render thread reads the fields in every pass. Writers on other threads hold
// off the drawing first (`renderHubs::holdDrawing`); the camera itself has no lock.
#include <vector>

#include <glm/glm.hpp>

#include "rendersingletons.h"

class Camera {
public:
    // One indexed viewport in framebuffer pixels; y counts rows from row 0, which the view
    // shows at its bottom edge (OpenGL's convention, see FboRenderer).
    struct Viewport {
        int index = 0;
        float x = 0.f, y = 0.f, w = 0.f, h = 0.f;
        bool operator==(const Viewport& o) const {
            return index == o.index && x == o.x && y == o.y && w == o.w && h == o.h;
        }
    };

    static constexpr float kPanPerPixel = 0.004f;  // world units per screen pixel
    static constexpr float kNear = 0.001f;
    static constexpr float kFar = 100.f;
    static constexpr float kMinFov = 1.f;          // degrees
    static constexpr float kMaxFov = 180.f;        // degrees
    static constexpr float kDefaultFov = 16.f;     // degrees

    Camera();

    glm::vec3 eye{0.f, 0.f, 7.f};
    glm::vec3 panEye{0.f, 0.f, 7.f};   // the eye as the pan and the view-transition animation leave it
    glm::vec3 front{0.f, 0.f, -1.f};
    glm::vec3 up{0.f, 1.f, 0.f};
    float width = 0.f;                 // pixels, one sub-view (not the whole framebuffer)
    float height = 0.f;
    glm::mat4 projView{1.f};           // last result of getMatrix
    glm::mat3 worldCsys{1.f};          // camera axes, columns x, y, z
    float fov = kDefaultFov;           // degrees
    float appliedFov = kDefaultFov;    // degrees; the last user zoom
    bool isOrth = false;               // orthographic instead of perspective projection
    int layout = 0;                    // viewport layout given to the last setViewport

    // projection × view from the eye, the axes, the field of view and the sub-view size;
    // stored in projView. Perspective: fov (degrees), aspect width/height, near 0.001,
    // far 100. Orthographic: x in (-a, a), y in (-1, 1) with a = width/height, same planes.
    // Before the first setViewport (size 0) the aspect is taken as 1.
    glm::mat4 getMatrix();
    const glm::mat3& getWorldCsys() const { return worldCsys; }

    // Pan by a mouse drag (screen pixels): vertical when |dx| < |dy| (eye += dy·0.004·up),
    // otherwise horizontal (eye += dx·0.004·cross(up, front)); then panEye = eye.
    void move(int dx, int dy);
    // fov += delta (degrees), clamped to 1..180; with apply, appliedFov = fov.
    void zoom(float delta, bool apply);
    // Orthographic: eye = (0, 0, 10). Perspective: fov = appliedFov = 16, eye = (0, 0, 7).
    void reset();

    // Stores the sub-view size (pixels) and the layout and applies the layout when a GL
    // context is current; from other threads the view item applies it at the next frame
    // (every frame starts by applying the stored layout).
    void setViewport(float w, float h, int layoutCode);
    // Sets the indexed viewports of `layoutCode` with the stored sub-view size (render
    // thread). Viewports a layout does not name keep what they held. False without a
    // 4.5 core context.
    bool applyViewports(int layoutCode);

    // The viewports of a layout for a sub-view of W × H pixels:
    //   0 single view:            0: (0, 0, W, H)
    //   1 two side by side:       0: (0, 0, W, H); 1: (W, 0, W, H)
    //   2 one large, four small:  0: (0, 0, W, H); 1: (W, 0, W/2, H/2); 2: (W, H/2, W/2, H/2);
    //                             3: (1.5W, 0, W/2, H/2); 4: (1.5W, H/2, W/2, H/2)
    //   3 two side by side in rows 0 to H, one centred in rows H to 2H:
    //                             0: (0, 0, W, H); 1: (W, 0, W, H); 2: (W/2, H, W, H)
    //   any other: as 0.
    static std::vector<Viewport> layoutViewports(int layoutCode, float W, float H);
};
