// The head-perimeter measurement of morphBackends: twelve surface lines between head
// landmarks, each drawn in its view through the line gesture, the values handed back by
// the QML and their text export.
#include <QJsonObject>
#include <QMetaObject>
#include <QTime>

#include <algorithm>

#include <easylogging++.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/system/coresingletons.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "app/scan/commonbackends.h"
#include "morphbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "core/faceanalysis/headperimeter.h"

namespace {

struct ScreenPixel {
    bool ok = false;
    unsigned x = 0, y = 0;
};

// Framebuffer pixel of a model-space point in the current view: clip coordinates c of
// camera x model x p, x = (c.x / |c.w| + 1) / 2 x width, y likewise with the height (the
// pick reads framebuffer row y), both truncated. Not ok behind the eye or off the view.
ScreenPixel projectToView(const glm::vec3& p, const MeshOperationCls& model) {
    Camera* camera = getCamera();
    ScreenPixel out;
    if (!camera) return out;
    const glm::vec4 c = camera->getMatrix() * model.modelMatrix * glm::vec4(p, 1.0f);
    const float w = std::fabs(c.w);
    if (!(w > 0.0f)) return out;
    const float x = (c.x / w + 1.0f) / 2.0f * camera->width;
    const float y = (c.y / w + 1.0f) / 2.0f * camera->height;
    if (!(x >= 0.0f && y >= 0.0f && x < camera->width && y < camera->height)) return out;
    out.ok = true;
    out.x = unsigned(x);
    out.y = unsigned(y);
    return out;
}

// Reports an item that could not be measured. Queued, so that it reaches the receivers
// after the values the render thread reported for the items before it.
void reportFailedItem() {
    backends* b = getBackends();
    QMetaObject::invokeMethod(
        b, [b] { emit b->mesureValueChanged(std::numeric_limits<float>::quiet_NaN(), false); },
        Qt::QueuedConnection);
}

}  // namespace

void morphBackends::kWDCaculateCrossDistance(unsigned x1, unsigned y1, unsigned x2, unsigned y2) {
    clearPickxy();
    if (!lineArea(x1, y1, false)) return;
    if (!lineArea(x2, y2, true)) clearPickxy();
}

void morphBackends::kWDDataAna() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "kWDDataAna: no model; nothing measured";
        return;
    }
    if (!headperimeter::landmarksUsable(*model, model->kWDFmi)) {
        LOG(ERROR) << "kWDDataAna: " << model->kWDFmi.size() << " head landmarks, "
                   << headperimeter::kLandmarkCount << " vertices needed; nothing measured";
        return;
    }
    const std::vector<headperimeter::Item> items = headperimeter::planItems(*model, model->kWDFmi);
    const std::chrono::milliseconds limit(headWaitLimitMs);
    renderHubs* scene = getRenderHubs();
    clearPickxy();
    int measured = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const headperimeter::Item& item = items[i];
        // The previous item's line is cut with the matrix it was picked in: let it run
        // before the view turns.
        scene->waitIdle(limit, "kWDDataAna");
        model->transitionPending = 0;
        model->setViewMode(item.view);
        const MeshHooks& hooks = meshHooks();
        if (hooks.requestRedraw) hooks.requestRedraw();
        const char* why = nullptr;
        if (item.start < 0 || item.end < 0) {
            why = "no surface point at a section";
        } else {
            const ScreenPixel a = projectToView(model->verts[size_t(item.start)].vert, *model);
            const ScreenPixel b = projectToView(model->verts[size_t(item.end)].vert, *model);
            if (!a.ok || !b.ok)
                why = "an end lies outside the view";
            else if (!lineArea(a.x, a.y, false))
                why = "the start misses the model";
            else if (!lineArea(b.x, b.y, true))
                why = "the end misses the model";
        }
        if (why) {
            clearPickxy();
            LOG(WARNING) << "kWDDataAna: item " << (i + 1) << " not measured (" << why << ")";
            scene->waitIdle(limit, "kWDDataAna");
            reportFailedItem();
        } else {
            ++measured;
        }
    }
    LOG(INFO) << "kWDDataAna: " << measured << " of " << items.size() << " items measured";
}

void morphBackends::kWDGetCrossDistance(double s) {
    if (s == double(headperimeter::kClearValue)) {
        crossDistances.clear();
        return;
    }
    crossDistances.push_back(float(s));
    LOG(INFO) << "distance   " << s;
    if (crossDistances.size() == 11)
        for (float v : crossDistances) LOG(INFO) << v;
}

QStringList morphBackends::toXmlModel() {
    QStringList names;
    for (const QString& n : headperimeter::itemNames()) names << n;
    return names;
}

void morphBackends::exportData2TXTFile() {
    const QString path = getDataStorageDirectory() + QStringLiteral("/kWD_Data.txt");
    // The item names as the head-perimeter panel shows them, in the user's language.
    const QJsonObject table = getLanguagesSetting()->languagesTransferFronFile(QStringLiteral("3-6"));
    std::vector<QString> names;
    for (const QString& name : headperimeter::itemNames()) {
        const QString shown = table.value(name).toString();
        names.push_back(shown.isEmpty() ? name : shown);
    }
    if (!headperimeter::appendExport(path, crossDistances, QTime::currentTime(), names)) {
        LOG(ERROR) << "exportData2TXTFile: cannot write " << path.toStdString();
        return;
    }
    LOG(INFO) << "exportData2TXTFile: " << std::min<size_t>(crossDistances.size(), headperimeter::kItemCount)
              << " values written to " << path.toStdString();
}
