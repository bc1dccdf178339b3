#include "glharness.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>

namespace glharness {
namespace {
struct Shared {
    QOffscreenSurface* surface = nullptr;
    QOpenGLContext* context = nullptr;
    bool tried = false;
};
Shared& shared() {
    static Shared s;  // lives until exit, like the application
    return s;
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
        s.surface = new QOffscreenSurface();
        s.surface->setFormat(format);
        s.surface->create();
        s.context = new QOpenGLContext();
        s.context->setFormat(format);
        if (!s.context->create()) {
            delete s.context;
            s.context = nullptr;
        }
    }
    if (!s.context || !s.context->makeCurrent(s.surface)) return false;
    const QSurfaceFormat f = s.context->format();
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
    gl()->glViewport(0, 0, width, height);
}

Target::~Target() = default;

void Target::bind() { fbo_->bind(); }

QImage Target::image() const { return fbo_->toImage(false); }

QColor Target::pixel(int x, int row) const { return image().pixelColor(x, row); }

}  // namespace glharness
