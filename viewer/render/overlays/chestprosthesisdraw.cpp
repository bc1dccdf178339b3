// GL side of the chest prosthesis.
#include "chestprosthesisdraw.h"

#include <QFile>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>

#include <vector>

#include "core/mesh/chestprosthesismesh.h"
#include "render/scene/programuniforms.h"
#include "render/scene/shaderhubs.h"

namespace {
constexpr float kAlpha = 0.4f;  // set for the program; it does not blend
}  // namespace

// count_ is set at the very end of an upload, so a non-zero value means buffer and attributes are
// complete. The context test makes names from a recreated context count as not uploaded.
bool ChestProsthesisDraw::uploaded() const { return count_ > 0 && vao_ != 0 && context_.isCurrent(); }

// Both input checks come before any change of state, so a rejected prosthesis leaves an earlier
// upload in place and drawable.
bool ChestProsthesisDraw::upload(const ChestProsthesisMesh& prosthesis) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    if (prosthesis.vertices.empty() || prosthesis.normals.size() != prosthesis.vertices.size()) {
        LOG(ERROR) << "chest prosthesis upload: " << prosthesis.vertices.size() << " vertices, "
                   << prosthesis.normals.size() << " normals; nothing uploaded";
        return false;
    }
    if (!context_.isCurrent()) {
        // Names of a context that is gone (or another one) are not ours to delete here.
        vao_ = vbo_ = 0;
        count_ = 0;
        // The watch is taken before the names are generated, which ties the new names to the
        // context that uploaded() and release() test for.
        context_ = watchCurrentContext();
    }
    // A repeated upload in the same context keeps its two names; glBufferData below replaces the
    // old contents, whatever their size.
    if (!vao_) f->glGenVertexArrays(1, &vao_);
    if (!vbo_) f->glGenBuffers(1, &vbo_);
    const std::size_t n = prosthesis.vertices.size();
    std::vector<float> data;
    // Six floats per vertex: three of position and three of normal.
    data.reserve(n * 6);
    for (const glm::vec3& p : prosthesis.vertices) data.insert(data.end(), {p.x, p.y, p.z});
    for (const glm::vec3& q : prosthesis.normals) data.insert(data.end(), {q.x, q.y, q.z});
    f->glBindVertexArray(vao_);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    f->glEnableVertexAttribArray(0);
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glEnableVertexAttribArray(1);
    // The normals start behind all n positions of 12 bytes each: with 1000 vertices at byte 12000
    // of 24000. GL applies the normalise flag to integer data, so these float normals reach the
    // shader with the length they have in the mesh.
    f->glVertexAttribPointer(1, 3, GL_FLOAT, GL_TRUE, 12, reinterpret_cast<const void*>(n * 12));
    // The vertex array already remembers the buffer of each attribute, so unbinding both here does
    // not detach the data from it.
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    count_ = static_cast<int>(n);
    return true;
}

bool ChestProsthesisDraw::draw(const glm::mat4& camera, const glm::mat4& model) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !uploaded()) return false;
    shaderHubs* shaders = getShaderHubs();
    // A missing program ends the draw before any depth or vertex array state has been touched.
    if (!shaders->bind(shaderHubs::ChestProsthesis)) return false;
    ProgramUniforms u(*shaders->program(shaderHubs::ChestProsthesis), *f);
    u.set("camera", camera);
    u.set("model", model);
    u.set("alpha", kAlpha);
    f->glBindVertexArray(vao_);
    // Without the depth test the prosthesis also shows where the scene drawn before it is nearer,
    // and its own triangles cover each other in buffer order.
    f->glDisable(GL_DEPTH_TEST);
    // There is no index buffer: count_ counts vertices, and each three consecutive ones form a
    // triangle, so 1000 triangles need 3000 vertices.
    f->glDrawArrays(GL_TRIANGLES, 0, count_);
    f->glEnable(GL_DEPTH_TEST);
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::ChestProsthesis);
    return true;
}

// With another context current, or none, the names are just forgotten, since the same numbers
// could belong to other objects there. Afterwards uploaded() is false, and a second call does
// nothing more.
void ChestProsthesisDraw::release() {
    if (context_.isCurrent()) {
        if (QOpenGLFunctions_4_5_Core* f = currentGl45()) {
            if (vao_) f->glDeleteVertexArrays(1, &vao_);
            if (vbo_) f->glDeleteBuffers(1, &vbo_);
        }
    }
    vao_ = vbo_ = 0;
    count_ = 0;
    context_ = GlContextWatch{};
}

bool renderProsthesisFootprint(ChestProsthesisDraw& draw, const glm::mat4& camera, const glm::mat4& model, int width,
                               int height, const QString& path) {
    // This runs ahead of every check, so the early returns below leave no older image either. A
    // failed removal is logged and the rendering still goes on.
    if (QFile::exists(path) && !QFile::remove(path))
        LOG(ERROR) << "chest footprint: the old " << path.toStdString() << " cannot be removed";
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    if (width <= 0 || height <= 0) {
        LOG(ERROR) << "chest footprint: the view is " << width << " x " << height << "; nothing written";
        return false;
    }
    if (!draw.uploaded()) {
        LOG(ERROR) << "chest footprint: no prosthesis uploaded in this context; nothing written";
        return false;
    }
    GLint previousFbo = 0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    // Saved before the offscreen framebuffer is bound; both values are put back at the end on
    // every path that gets this far.
    f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFbo);
    f->glGetIntegerv(GL_VIEWPORT, previousViewport);
    GLuint fbo = 0, colour = 0, depth = 0;
    f->glGenFramebuffers(1, &fbo);
    // Renderbuffers are enough, as the result is fetched with glReadPixels and not sampled as a
    // texture.
    f->glGenRenderbuffers(1, &colour);
    f->glGenRenderbuffers(1, &depth);
    f->glBindRenderbuffer(GL_RENDERBUFFER, colour);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    f->glBindRenderbuffer(GL_RENDERBUFFER, depth);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    f->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    bool written = false;
    // An incomplete framebuffer does not return here: it falls through to the restoring and
    // deleting below.
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        LOG(ERROR) << "chest footprint: the offscreen framebuffer is incomplete; nothing written";
    } else {
        // With blending on, the drawn colour would be mixed with the black background instead of
        // being stored as the program outputs it.
        f->glDisable(GL_BLEND);
        f->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The viewport takes the image's size, so the projection fills the whole picture whatever
        // size the view on screen has.
        f->glViewportIndexedf(0, 0.0f, 0.0f, float(width), float(height));
        const bool drawn = draw.draw(camera, model);
        f->glFlush();
        if (drawn) {
            // Bytes B, G, R, A: the order the image writer expects for four channels.
            cv::Mat image(height, width, CV_8UC4);
            // Rows are packed without padding, as in the freshly allocated image: a width of 101
            // gives 404 bytes per row in both.
            f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
            f->glReadBuffer(GL_COLOR_ATTACHMENT0);
            f->glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, image.data);
            // imwrite can report failure by returning false or by throwing, for instance for an
            // unknown file extension; both leave written false.
            try {
                written = cv::imwrite(path.toStdString(), image);
            } catch (const cv::Exception& e) {
                LOG(ERROR) << "chest footprint: " << e.what();
            }
            if (!written) LOG(ERROR) << "chest footprint: " << path.toStdString() << " could not be written";
        } else {
            LOG(ERROR) << "chest footprint: the prosthesis could not be drawn; nothing written";
        }
    }
    // The old binding returns before the deletion, because deleting a bound framebuffer would
    // reset the binding to 0.
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
    f->glViewportIndexedf(0, float(previousViewport[0]), float(previousViewport[1]), float(previousViewport[2]),
                          float(previousViewport[3]));
    f->glDeleteFramebuffers(1, &fbo);
    f->glDeleteRenderbuffers(1, &colour);
    f->glDeleteRenderbuffers(1, &depth);
    return written;
}
