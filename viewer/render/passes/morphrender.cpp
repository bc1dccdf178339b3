/*
 * Runs at most one queued morph per render call, ahead of the children. Each step gates the next,
 * so a failed clip pass, read-back or upload leaves the morph unapplied, and the children are
 * drawn either way.
 */
#include "morphrender.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "cliprender.h"
#include "render/scene/morphparamssync.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

morphRender::morphRender(renderHubs& scene, clipRender* clip) : scene_(scene), clip_(clip) {
    if (QOpenGLFunctions_4_5_Core* f = gl()) {
        f->glGenVertexArrays(1, &pairVao);
        f->glGenBuffers(1, &pairBuffer);
    }
}

morphRender::~morphRender() {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    if (pairVao) f->glDeleteVertexArrays(1, &pairVao);
    if (pairBuffer) f->glDeleteBuffers(1, &pairBuffer);
}

clipRender* morphRender::clip() const { return clip_ ? clip_ : renderLayerParts(scene_).clip; }

void morphRender::render() {
    if (pendingMorph) {
        morphParamsSync* morph = pendingMorph;
        // Cleared before any step runs, so a morph that fails midway is dropped, not tried again
        // on the next call.
        pendingMorph = nullptr;
        clipRender* c = clip();
        if (!c) {
            LOG(ERROR) << "morph: no clip renderer; the morph is dropped";
        } else if (c->vertClipPass(pendingCommand, 0)) {
            morph->renderer = this;
            if (morph->readbackParams() && morph->uploadParams()) morph->applyMorph();
        }
        pendingCommand = nullptr;
    }
    glslRender::render();
}
