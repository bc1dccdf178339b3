/*
 * Looks up the calling thread's context afresh on each request, so no function table is kept here.
 * A watch pairs the context's address with a shared flag that the context's own destruction signal
 * clears. The flag is tested before the address is compared, since a later context may be given
 * the same address.
 */
#include "glcontextfunctions.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

bool textureHasSize(QOpenGLFunctions_4_5_Core& f, uint32_t texture, int w, int h) {
    // Without this, a 0 × 0 request would match name 0, as the failed query leaves both sizes at
    // 0.
    if (texture == 0) return false;
    GLint tw = 0, th = 0;
    f.glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &tw);
    f.glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &th);
    return tw == w && th == h;
}

QOpenGLFunctions_4_5_Core* currentGl45() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        LOG(ERROR) << "OpenGL call without a current context";
        return nullptr;
    }
    auto* functions = context->versionFunctions<QOpenGLFunctions_4_5_Core>();
    if (!functions) {
        // Report once per context; the property marks a context that was reported.
        if (!context->property("orvexNo45Reported").toBool()) {
            context->setProperty("orvexNo45Reported", true);
            const QSurfaceFormat f = context->format();
            LOG(ERROR) << "current OpenGL context is " << f.majorVersion() << "." << f.minorVersion()
                       << (f.profile() == QSurfaceFormat::CoreProfile ? " core" : " non-core")
                       << ", 4.5 core is required";
        }
        return nullptr;
    }
    functions->initializeOpenGLFunctions();
    return functions;
}

bool GlContextWatch::isCurrent() const {
    return isAlive() && QOpenGLContext::currentContext() == context;
}

GlContextWatch watchCurrentContext() {
    GlContextWatch watch;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return watch;
    watch.context = context;
    watch.alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> alive = watch.alive;
    // The lambda shares ownership of the flag, so it stays valid after the watch is gone.
    QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, context,
                     [alive] { alive->store(false); }, Qt::DirectConnection);
    return watch;
}
