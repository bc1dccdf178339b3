#include "liplinepointstool.h"

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "spatialpointstool.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/faceanalysis/liplinepoints.h"

const glm::vec4 LipLinePointsTool::kColour(0.0f, 240.0f / 255.0f, 117.0f / 255.0f, 1.0f);

namespace {
// The overlay of one lip line; a named type, so that release can tell its own overlay.
struct LipLineOverlay {
    LipLinePointsTool* owner;
    void operator()() const { owner->drawOverlay(); }
};
}  // namespace

LipLinePointsTool::LipLinePointsTool(MeshOperationCls* model) : model_(model) {
    if (!model_) {
        const MeshHooks& hooks = meshHooks();
        model_ = hooks.currentModel ? hooks.currentModel() : nullptr;
    }
    if (buildPoints()) installDraw();
}

LipLinePointsTool::~LipLinePointsTool() {
    // Normally released first; a tool still here is not drawn any more (the overlay slot
    // was cleared or replaced before the owner deletes this).
    if (tool) tool->deleteLater();
}

bool LipLinePointsTool::buildPoints() {
    points.clear();
    if (!model_) {
        LOG(ERROR) << "doExtractLipLine: no scan is open; no lip line";
        return false;
    }
    LipLinePoints built = buildLipLinePoints(*model_);
    if (!built.ok) {
        LOG(ERROR) << "doExtractLipLine: " << built.error << "; no lip line";
        return false;
    }
    points = std::move(built.points);
    tool = new SpatialPointsTool(points, kColour, model_);
    return true;
}

void LipLinePointsTool::installDraw() {
    if (markRender* marks = getMarkRender()) marks->setOverlay(LipLineOverlay{this});
    getRenderHubs()->redraw.store(true);
}

void LipLinePointsTool::drawOverlay() {
    if (!tool) return;
    tool->updateBuffers();
    tool->render();
}

void LipLinePointsTool::release() {
    if (markRender* marks = getMarkRender())
        marks->clearOverlayIf([this](const markRender::Overlay& overlay) {
            const LipLineOverlay* mine = overlay.target<LipLineOverlay>();
            return mine && mine->owner == this;
        });
    getRenderHubs()->redraw.store(true);
    if (tool) tool->deleteLater();
    tool = nullptr;
    points.clear();
}
