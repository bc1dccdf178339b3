/*
 * Finds which face and which model-space position lie under given view pixels, by drawing face ids
 * off screen and reading them back. A request passes between two threads under a ticket:
 * postRequest stores it in pending_, servePick marks it in serving_, draws, and leaves the result
 * in answer_, where takeAnswer collects it. mutex_ guards these three and is not held during the
 * GL work. An answer carries its own matrices, depths and face corners, so unproject needs neither
 * GL nor the model. resize must have given the buffers a size before a pass can be drawn.
 */
#include "pickfbo.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace {

// Where the ray from `origin` along `direction` meets triangle (a, b, c), both sides
// counted; nullopt when it misses (a small tolerance keeps pixels on a shared edge).
std::optional<glm::dvec3> rayTriangle(const glm::dvec3& origin, const glm::dvec3& direction, const glm::dvec3& a,
                                      const glm::dvec3& b, const glm::dvec3& c) {
    // Solves origin + t * direction = a + u * e1 + v * e2 by Cramer's rule. With a (0,0,0), b
    // (1,0,0), c (0,1,0), origin (0.25,0.25,1) and direction (0,0,-1), det is 1, u and v are 0.25,
    // t is 1 and the hit is (0.25,0.25,0).
    const glm::dvec3 e1 = b - a;
    const glm::dvec3 e2 = c - a;
    const glm::dvec3 p = glm::cross(direction, e2);
    const double det = glm::dot(e1, p);
    // Zero when the ray is parallel to the plane or the triangle has no area. The limit is tiny
    // because it only protects the division; the sign is ignored, which is what lets back faces
    // count.
    if (std::abs(det) < 1e-300) return std::nullopt;
    const double inv = 1.0 / det;
    const glm::dvec3 s = origin - a;
    const double u = glm::dot(s, p) * inv;
    const glm::dvec3 q = glm::cross(s, e1);
    const double v = glm::dot(direction, q) * inv;
    constexpr double kEdge = 1e-4;
    if (u < -kEdge || v < -kEdge || u + v > 1.0 + kEdge) return std::nullopt;
    // t is measured in lengths of direction, so direction need not be a unit vector.
    const double t = glm::dot(e2, q) * inv;
    return origin + t * direction;
}

glm::dvec3 unprojectWindow(const glm::dvec3& window, const glm::dmat4& inverse, const glm::dvec4& viewport) {
    // Maps window coordinates to the range -1 to 1: in a viewport 800 wide starting at 0, x =
    // 400.5 gives 0.00125.
    glm::dvec4 ndc((window.x - viewport.x) / viewport.z * 2.0 - 1.0, (window.y - viewport.y) / viewport.w * 2.0 - 1.0,
                   window.z * 2.0 - 1.0, 1.0);
    // The inverse of a perspective projection leaves w different from 1, so the division is needed
    // to get a position.
    const glm::dvec4 p = inverse * ndc;
    return glm::dvec3(p) / p.w;
}

}  // namespace

pickFbo::pickFbo(renderHubs& scene, const DrawHubs& hubs, meshRender* mesh)
    : scene_(scene), camera_(hubs.camera), shaders_(hubs.shaders), mesh_(mesh) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    // glCreate* makes complete objects rather than bare names, so resize can use the glNamed*
    // calls without binding anything. They have no storage until then.
    f->glCreateFramebuffers(1, &framebuffer_);
    f->glCreateRenderbuffers(1, &colourBuffer_);
    f->glCreateRenderbuffers(1, &depthBuffer_);
}

pickFbo::~pickFbo() {
    {
        // A requesting thread still waiting gets no answer; it runs into its time limit.
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.reset();
    }
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (framebuffer_) f->glDeleteFramebuffers(1, &framebuffer_);
    if (colourBuffer_) f->glDeleteRenderbuffers(1, &colourBuffer_);
    if (depthBuffer_) f->glDeleteRenderbuffers(1, &depthBuffer_);
}

int pickFbo::pickState() const {
    // servePick moves a ticket from pending_ to serving_ under this same lock, so no caller sees a
    // gap between waiting and being served.
    std::lock_guard<std::mutex> lock(mutex_);
    return (pending_ || serving_ != 0) ? 0 : 2;
}

// ------------------------------------------------------------------ render thread

void pickFbo::resize(int width, int height) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || framebuffer_ == 0) return;
    if (width <= 0 || height <= 0) {
        LOG(ERROR) << "pick buffer: refused size " << width << "x" << height;
        // A zero size keeps servePick from drawing into the buffer until a valid resize follows.
        width_ = height_ = 0;
        return;
    }
    // A float format stores the -1 of the background unclamped and holds whole face ids exactly up
    // to 16777216.
    f->glNamedRenderbufferStorage(colourBuffer_, GL_RG32F, width, height);
    f->glNamedRenderbufferStorage(depthBuffer_, GL_DEPTH_COMPONENT24, width, height);
    f->glNamedFramebufferRenderbuffer(framebuffer_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer_);
    f->glNamedFramebufferRenderbuffer(framebuffer_, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    const GLenum status = f->glCheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("FB error, status: 0x%x\n", status);
        LOG(ERROR) << "pick buffer incomplete, status " << status;
    }
    width_ = width;
    height_ = height;
}

void pickFbo::beginPickPass() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    shaders_.bind(shaderHubs::Pick);
    camera_.applyViewports(0);
    // Blending would mix the ids of overlapping faces into numbers that belong to neither.
    f->glDisable(GL_BLEND);
    f->glEnable(GL_DEPTH_TEST);
    // Clearing depth obeys the depth mask; with writes left off by an earlier pass, the old depths
    // would survive the clear below.
    f->glDepthMask(GL_TRUE);
    const GLfloat background[4] = {-1.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat far = 1.0f;
    f->glClearBufferfv(GL_COLOR, 0, background);
    f->glClearBufferfv(GL_DEPTH, 0, &far);
}

void pickFbo::readAll(std::vector<float>& out, bool colour) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    out.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0.0f);
    if (!out.empty()) {
        f->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        f->glReadBuffer(GL_COLOR_ATTACHMENT0);
        // With a pixel pack buffer bound, glReadPixels would take the pointer as an offset into
        // that buffer instead of writing to memory.
        f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        f->glReadPixels(0, 0, width_, height_, colour ? GL_GREEN : GL_DEPTH_COMPONENT, GL_FLOAT, out.data());
    }
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Ends the pass that beginPickPass opened by binding the program; readPickedPixels is the
    // other way to end it.
    shaders_.release(shaderHubs::Pick);
}

void pickFbo::readPickedPixels(const std::vector<PickPoint>& points, Answer& answer) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    // Inactive points keep these zeros. Since 0 is also a possible face id, a caller has to look
    // at `active` to tell the two apart.
    answer.ids.assign(points.size(), 0.0f);
    answer.depths.assign(points.size(), 0.0f);
    if (!f) return;
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    f->glReadBuffer(GL_COLOR_ATTACHMENT0);
    f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PickPoint& p = points[i];
        if (!p.active) continue;
        // With flipping on and a height of 600, y = 0 reads row 599 and y = 599 reads row 0.
        const int row = flipY_ ? height_ - 1 - p.y : p.y;
        if (p.x < 0 || p.x >= width_ || row < 0 || row >= height_) {
            // Outside the view: the background.
            answer.ids[i] = -1.0f;
            answer.depths[i] = 1.0f;
            continue;
        }
        float id = -1.0f;
        float depth = 1.0f;
        f->glReadPixels(p.x, row, 1, 1, GL_RED, GL_FLOAT, &id);
        f->glReadPixels(p.x, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        // Later code truncates the id to an index, so a value such as 6.9999 must become 7 first.
        answer.ids[i] = std::round(id);
        answer.depths[i] = depth;
    }
    shaders_.release(shaderHubs::Pick);
}

void pickFbo::servePick() {
    std::vector<PickPoint> points;
    uint64_t ticket = 0;
    {
        // The request is taken out under the lock and served without it, so other threads can post
        // or ask for the state while the frame is drawn.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending_) return;
        ticket = pending_->first;
        points = std::move(pending_->second);
        pending_.reset();
        serving_ = ticket;
    }
    Answer answer;
    answer.ticket = ticket;
    answer.points = points;
    const Camera* camera = &camera_;
    answer.viewport = glm::vec4(0.0f, 0.0f, camera->width, camera->height);
    answer.rows = height_;
    answer.corners.assign(points.size(), {glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)});

    QOpenGLFunctions_4_5_Core* f = currentGl45();
    MeshOperationCls* model = scene_.currentModel();
    if (f && model && mesh_ && width_ > 0 && height_ > 0) {
        GLint drawBinding = 0, readBinding = 0;
        // The pass runs inside a frame that has its own targets bound, so both bindings are kept
        // and put back after the read-back.
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
        f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
        const GLboolean blend = f->glIsEnabled(GL_BLEND);
        beginPickPass();
        // The matrices used for this very draw go into the answer; a camera that moves before the
        // requester wakes does not shift the position.
        answer.matrices = mesh_->drawPickIds(model);
        readPickedPixels(points, answer);
        f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
        f->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
        if (blend) f->glEnable(GL_BLEND);
        // The corners of every hit face, so that the requesting thread need not read the model.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const float id = answer.ids[i];
            if (!points[i].active || id < 0.0f || id >= static_cast<float>(model->faces.size())) continue;
            const FaceItem& face = model->faces[static_cast<std::size_t>(id)];
            // The slot must hold the face that carries this id. Otherwise the corners stay zero
            // and unproject falls back to the depth.
            if (face.index != static_cast<int32_t>(id)) continue;
            bool valid = true;
            for (int k = 0; k < 3; ++k) {
                // A corner index can be negative; its magnitude names the vertex. Widening to 64
                // bits first keeps the absolute value of the smallest int32 from overflowing.
                const std::size_t v = static_cast<std::size_t>(std::llabs(static_cast<int64_t>(face[k])));
                if (v >= model->verts.size()) {
                    valid = false;
                    break;
                }
                answer.corners[i][static_cast<std::size_t>(k)] = model->verts[v].vert;
            }
            // Drops corners copied before the bad index was met, so that no half-filled triangle
            // reaches rayTriangle.
            if (!valid) answer.corners[i] = {glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
        }
    } else {
        if (width_ <= 0 || height_ <= 0) LOG(ERROR) << "pick request served without a sized pick buffer";
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].active) {
                answer.ids[i] = -1.0f;
                answer.depths[i] = 1.0f;
            }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        serving_ = 0;
        answer_ = std::move(answer);
    }
    // Every waiter tests for its own ticket, so all are woken; waking just one could pick a thread
    // whose ticket does not match.
    answered_.notify_all();
}

// ------------------------------------------------------------------ requesting thread

uint64_t pickFbo::postRequest(const std::vector<PickPoint>& points) {
    if (scene_.onRenderThread()) {
        LOG(ERROR) << "pick request on the render thread: it would wait for itself; refused";
        return 0;
    }
    // There is one slot: a new request replaces one not yet taken by servePick, whose ticket then
    // runs into its time limit. Tickets start at 1, which leaves 0 free to mean refused.
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    pending_ = std::make_pair(ticket, points);
    return ticket;
}

std::optional<PickResult> pickFbo::takeAnswer(uint64_t ticket, Millis limit) {
    if (ticket == 0) return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    const bool done = answered_.wait_for(lock, limit, [&] { return answer_ && answer_->ticket == ticket; });
    if (!done) {
        // A request already being served cannot be withdrawn. Its late answer stays in answer_
        // until the next one overwrites it, and its ticket matches no later request.
        if (pending_ && pending_->first == ticket) pending_.reset();  // not taken yet: withdraw it
        return std::nullopt;
    }
    Answer answer = std::move(*answer_);
    answer_.reset();
    // The matrix work runs unlocked so that it does not hold up the render thread.
    lock.unlock();
    return unproject(answer);
}

PickResult pickFbo::waitFor(const std::vector<PickPoint>& points) {
    // One deadline covers both waits: after 5000 ms spent on requester_, a limit of 20000 ms
    // leaves 15000 ms for the answer.
    const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    std::unique_lock<std::timed_mutex> one(requester_, std::defer_lock);
    PickResult failed;
    failed.ids.assign(points.size(), -1.0f);
    failed.points.assign(points.size(), glm::vec3(0.0f));
    if (!one.try_lock_until(deadline)) {
        LOG(ERROR) << "pick: another pick kept the pick buffer busy for more than " << waitLimit_.count() << " ms";
        return failed;
    }
    const uint64_t ticket = postRequest(points);
    if (ticket == 0) return failed;
    // Set after posting, so that a frame drawn because of it finds the request in place.
    scene_.redraw.store(true);
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    std::optional<PickResult> result = takeAnswer(ticket, std::max(left, Millis(0)));
    if (!result) {
        LOG(ERROR) << "pick: no frame answered within " << waitLimit_.count()
                   << " ms (no current model, or no frames are drawn)";
        return failed;
    }
    return *result;
}

PickResult pickFbo::unproject(const Answer& answer) const {
    PickResult result;
    result.ok = true;
    result.ids = answer.ids;
    result.points.assign(answer.points.size(), glm::vec3(0.0f));
    const glm::dvec4 viewport(answer.viewport);
    // Without a viewport size nothing can be unprojected: the ids are still returned and the
    // positions stay zero.
    if (viewport.z <= 0.0 || viewport.w <= 0.0) return result;
    const glm::dmat4 inverse =
        glm::inverse(glm::dmat4(answer.matrices.projView) * glm::dmat4(answer.matrices.model));
    for (std::size_t i = 0; i < answer.points.size(); ++i) {
        const PickPoint& p = answer.points[i];
        if (!p.active) continue;
        const double row = flipY_ ? answer.rows - 1 - p.y : p.y;
        // Pixel 10 spans 10 to 11, so its centre is at 10.5.
        const glm::dvec2 window(p.x + 0.5, row + 0.5);
        const auto& c = answer.corners[i];
        // Three equal corners mean servePick filled none in, so there is no surface to intersect.
        if (answer.ids[i] >= 0.0f && (c[0] != c[1] || c[1] != c[2])) {
            const glm::dvec3 nearPoint = unprojectWindow(glm::dvec3(window, 0.0), inverse, viewport);
            const glm::dvec3 farPoint = unprojectWindow(glm::dvec3(window, 1.0), inverse, viewport);
            if (auto hit = rayTriangle(nearPoint, farPoint - nearPoint, c[0], c[1], c[2])) {
                result.points[i] = glm::vec3(*hit);
                continue;
            }
        }
        result.points[i] = glm::vec3(unprojectWindow(glm::dvec3(window, double(answer.depths[i])), inverse, viewport));
    }
    return result;
}

// A failed wait gives the same -1 ids as the background; only `ok` tells them apart.
std::vector<float> pickFbo::pickIds(const std::vector<PickPoint>& points, bool* ok) {
    PickResult result = waitFor(points);
    if (ok) *ok = result.ok;
    return result.ids;
}

PickResult pickFbo::pickPoints(const std::vector<PickPoint>& points) { return waitFor(points); }

bool pickFbo::pickPointsIfHit(const std::vector<PickPoint>& points, std::vector<glm::vec3>& out) {
    PickResult result = waitFor(points);
    if (!result.ok) return false;
    // Only the first point decides. If it is inactive its id is 0, which counts as a hit.
    if (!result.ids.empty() && result.ids[0] < 0.0f) return false;
    out = std::move(result.points);
    return true;
}
