/*
 * Creates one OpenGL context and offscreen surface on first use, keeps them for the whole process,
 * and builds the test helpers on them: a framebuffer to draw into, a fixed camera and the scene's
 * renderers. makeCurrent() fills the shared state and has to succeed before gl() or a Target is
 * used. startSceneRenderers() calls it itself, then builds the shader programs before the
 * renderers. Once logging has started, GL errors surface as failures of the running test.
 */
#include "glharness.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>

#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"

namespace glharness {
namespace {
struct Shared {
    QOffscreenSurface* surface = nullptr;
    QOpenGLContext* context = nullptr;
    QOpenGLDebugLogger* logger = nullptr;
    // Set before the first attempt, so a failed creation is not tried again: the context stays
    // null and later makeCurrent() calls return false at once.
    bool tried = false;
};
Shared& shared() {
    static Shared s;  // lives until exit, like the application
    return s;
}
// Every GL error the driver reports (KHR_debug, synchronous, so on the thread and in the
// test that made the call) fails the running test with the driver's message.
void startErrorLogging(Shared& s) {
    // The logger works on the current context, so makeCurrent() calls this only after its first
    // successful switch.
    s.logger = new QOpenGLDebugLogger();
    if (!s.logger->initialize()) {
        ADD_FAILURE() << "GL debug output (KHR_debug) is not available: GL errors would pass unseen";
        return;
    }
    QObject::connect(s.logger, &QOpenGLDebugLogger::messageLogged, [](const QOpenGLDebugMessage& m) {
        // A shader that does not compile is the shader library's to report (its log); tests
        // of broken shaders make such messages on purpose.
        if (m.type() == QOpenGLDebugMessage::ErrorType && m.source() != QOpenGLDebugMessage::ShaderCompilerSource)
            ADD_FAILURE() << "GL error: " << m.message().toStdString();
    });
    s.logger->startLogging(QOpenGLDebugLogger::SynchronousLogging);
}
}  // namespace

bool makeCurrent() {
    Shared& s = shared();
    if (!s.tried) {
        s.tried = true;
        QSurfaceFormat format;
        format.setVersion(4, 5);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        // A debug context, so that the driver reports every GL error as it happens.
        format.setOption(QSurfaceFormat::DebugContext);
        s.surface = new QOffscreenSurface();
        s.surface->setFormat(format);
        s.surface->create();
        s.context = new QOpenGLContext();
        s.context->setFormat(format);
        if (!s.context->create()) {
            delete s.context;
            s.context = nullptr;
        } else if (s.context->makeCurrent(s.surface)) {
            startErrorLogging(s);
        }
    }
    // Runs on the first call and on later ones alike, so a caller gets the context back even if
    // another one was made current in between.
    if (!s.context || !s.context->makeCurrent(s.surface)) return false;
    const QSurfaceFormat f = s.context->format();
    // The driver may create something other than what was requested, so the real format decides:
    // 4.6 core gives 46 and passes, 3.3 gives 33 and fails.
    return f.majorVersion() * 10 + f.minorVersion() >= 45 && f.profile() == QSurfaceFormat::CoreProfile;
}

QOpenGLContext* context() { return shared().context; }

QOpenGLFunctions_4_5_Core* gl() {
    if (!context()) return nullptr;
    auto* f = context()->versionFunctions<QOpenGLFunctions_4_5_Core>();
    if (f) f->initializeOpenGLFunctions();
    return f;
}

Target::Target(int width, int height)
    : fbo_(std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth)) {
    bind();
    // The viewport belongs to the context, not to the framebuffer, so a later bind() does not
    // bring this size back.
    gl()->glViewport(0, 0, width, height);
}

Target::~Target() = default;

void Target::bind() { fbo_->bind(); }

// False turns off the vertical flip, so y = 0 is the bottom row, as with glReadPixels.
QImage Target::image() const { return fbo_->toImage(false); }

QColor Target::pixel(int x, int row) const { return image().pixelColor(x, row); }

glm::mat4 lookFromFront(int width, int height) {
    Camera* c = getCamera();
    c->isOrth = false;
    c->fov = c->appliedFov = Camera::kDefaultFov;
    c->eye = c->panEye = glm::vec3(0, 0, 7);
    c->setViewport(float(width), float(height), 0);
    return c->getMatrix();
}

::testing::AssertionResult startSceneRenderers(renderHubs& scene, bool withMarks) {
    if (!makeCurrent())
        return ::testing::AssertionFailure() << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
    if (!getShaderHubs()->initShaders().ok()) return ::testing::AssertionFailure() << "the shader programs did not build";
    // The factory keeps a reference to the scene, so the scene must still exist whenever the
    // factory runs.
    scene.setRendererFactory([&scene, withMarks] {
        SceneRendererSet set = makeSceneRenderers(scene, programDrawHubs());
        if (withMarks) set.markRenderer = std::make_unique<markRender>(scene, programDrawHubs());
        return set;
    });
    scene.releaseRenders();
    scene.initRenders();
    if (!scene.rendersReady()) return ::testing::AssertionFailure() << "the scene renderers were not made";
    return ::testing::AssertionSuccess();
}

}  // namespace glharness
