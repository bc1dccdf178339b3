#pragma once
// GPU picking: an offscreen framebuffer of the view's size into which the pick program
// draws, per pixel, the id of the visible face (red, -1 on the background) and its height
// along the model's z axis from the model's centre (green), with depth.
//
// A thread other than the render thread (the GUI thread, worker jobs) asks what lies under
// some view points and waits, with a time limit, for the render thread to serve the
// request at the start of its next frame with a current model; it then turns each answer
// into a model-space position itself. Without a current model, or while no frames are
// drawn, the wait runs out and the result says so.
//
// Coordinates. A PickPoint is a position in the view as QML gives it, in device pixels:
// x counts columns from the left edge, y rows from the top edge. The view item shows
// framebuffer row 0 at its top edge (see FboRenderer), so the pick reads framebuffer row y;
// `setFlipY(true)` reads row (height - 1 - y), for a framebuffer shown the other way up.
//
// Positions. For a point on the model the position is where the ray through the pixel's
// centre meets the picked face, in model space (exact, whatever the depth precision); when
// that ray misses the face (rounding at its edge) and for the background, it is the
// unprojection of the pixel's centre at its depth (the far plane on the background) with
// the inverse of camera × model as the pick pass drew them, over the viewport
// (0, 0, camera width, camera height).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "meshrender.h"
#include "render/scene/renderscenehooks.h"

class Camera;
class renderHubs;
class shaderHubs;
struct DrawHubs;

struct PickPoint {
    int x = 0;       // device pixels from the view's left edge
    int y = 0;       // device pixels from the view's top edge
    int active = 1;  // non-zero: read this point
};

struct PickResult {
    bool ok = false;                 // false: no frame answered within the time limit
    std::vector<float> ids;          // face id per request (-1 background; 0 for inactive points)
    std::vector<glm::vec3> points;   // model-space position per request
};

class pickFbo : public ScenePickServer {
public:
    using Millis = std::chrono::milliseconds;

    // Render thread: creates the framebuffer and its two renderbuffers. The pick pass is
    // drawn by `mesh` (set later with setMeshRenderer when made after the pick buffer).
    pickFbo(renderHubs& scene, const DrawHubs& hubs, meshRender* mesh = nullptr);
    ~pickFbo() override;

    void setMeshRenderer(meshRender* mesh) { mesh_ = mesh; }
    void setFlipY(bool flip) { flipY_ = flip; }
    bool flipY() const { return flipY_; }
    // Time limit of a requesting thread's wait (default 20000 ms).
    void setWaitLimit(Millis limit) { waitLimit_ = limit; }
    Millis waitLimit() const { return waitLimit_; }

    int width() const { return width_; }
    int height() const { return height_; }
    // The framebuffer's GL name (render thread; 0 before the first resize).
    uint32_t framebuffer() const { return framebuffer_; }
    // 0 while a request waits or is being served, 2 otherwise.
    int pickState() const;

    // ---- render thread
    // Allocates the RG32F colour and DEPTH_COMPONENT24 depth renderbuffers at the view's
    // full framebuffer size; prints "FB error, status: 0x%x\n" when incomplete.
    void resize(int width, int height) override;
    // Binds the pick framebuffer for drawing and the pick program, applies viewport layout
    // 0 and clears to face id -1, height 0, far depth. Blending is switched off.
    void beginPickPass();
    // Reads the whole buffer (width × height floats, rows from framebuffer row 0): heights
    // (green) with `colour`, else depths. Then binds framebuffer 0 for drawing.
    void readAll(std::vector<float>& out, bool colour);
    // Serves the waiting request, if any: pick pass of the current model, read-back of the
    // requested pixels. The framebuffers bound before are bound again afterwards.
    void servePick() override;

    // ---- requesting thread (never the render thread)
    // Face id per point; ok false (ids all -1) when no frame answered within the limit.
    std::vector<float> pickIds(const std::vector<PickPoint>& points, bool* ok = nullptr);
    PickResult pickPoints(const std::vector<PickPoint>& points);
    // False when the wait ran out, or when there is a request and its first point is on
    // the background (out untouched then); otherwise out = the position of every point.
    bool pickPointsIfHit(const std::vector<PickPoint>& points, std::vector<glm::vec3>& out);

    // The two halves of a request, for callers that cannot block (and for tests that run
    // the frames themselves): post returns a ticket (0 when refused, e.g. on the render
    // thread); take waits up to `limit` for that ticket's answer.
    uint64_t postRequest(const std::vector<PickPoint>& points);
    std::optional<PickResult> takeAnswer(uint64_t ticket, Millis limit);

private:
    struct Answer {
        uint64_t ticket = 0;
        std::vector<PickPoint> points;
        std::vector<float> ids;
        std::vector<float> depths;
        std::vector<std::array<glm::vec3, 3>> corners;  // model-space corners of each hit face
        PickPassMatrices matrices;
        glm::vec4 viewport{0.0f};
        int rows = 0;                                    // framebuffer height when served
    };
    void readPickedPixels(const std::vector<PickPoint>& points, Answer& answer);
    PickResult unproject(const Answer& answer) const;
    PickResult waitFor(const std::vector<PickPoint>& points);

    renderHubs& scene_;
    Camera& camera_;
    shaderHubs& shaders_;
    meshRender* mesh_ = nullptr;
    bool flipY_ = false;
    Millis waitLimit_{20000};  // a few software-rendered frames on a busy machine

    uint32_t framebuffer_ = 0;
    uint32_t colourBuffer_ = 0;
    uint32_t depthBuffer_ = 0;
    int width_ = 0;
    int height_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::timed_mutex requester_;          // one requesting thread at a time
    uint64_t nextTicket_ = 1;
    std::optional<std::pair<uint64_t, std::vector<PickPoint>>> pending_;
    uint64_t serving_ = 0;                // ticket being served (0: none)
    std::optional<Answer> answer_;
};
