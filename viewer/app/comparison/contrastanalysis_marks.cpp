// The comparison backend's image marks: the settings, models and camera around the plain
// image work of core/image/imagemarks.h.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "contrastanalysis.h"
#include "autovolumejobs.h"
#include "core/image/imagemarks.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"

namespace {

// Landmark slots of the eye rectangles: the six round the right eye, then the six round the
// left eye.
constexpr int kEyeSlots[12] = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};

}  // namespace

void ContrastAnalysis::preapareWaterMark(cv::Mat& out, int width, int height, const QString& labels) const {
    const imagemarks::WaterMarkImages images =
        imagemarks::loadWaterMarkImages(jsonHubs::getInstance()->getLogoWatermarkPath(), educationEdition);
    // The standard edition's built-in picture is the settings' "no logo" mark: without a logo
    // of the user's the watermark carries the labels alone.
    const cv::Mat logo = images.userLogo || educationEdition ? images.logo : cv::Mat();
    imagemarks::preapareWaterMark(out, width, height, labels, images.pattern, logo);
}

void ContrastAnalysis::setWaterMarkWeighted(const cv::Mat& watermark, cv::Mat& picture) {
    imagemarks::setWaterMarkWeighted(watermark, picture);
}

void ContrastAnalysis::setMosaicOnEyes(cv::Mat& picture, MeshOperationCls* model) const {
    if (!model || picture.empty()) return;
    std::array<glm::vec3, 12> points;
    for (size_t k = 0; k < points.size(); ++k) {
        const size_t slot = static_cast<size_t>(kEyeSlots[k]);
        const int vertex = slot < model->fmi.size() ? model->fmi[slot] : 0;
        if (vertex <= 0 || static_cast<size_t>(vertex) >= model->verts.size()) {
            LOG(WARNING) << "setMosaicOnEyes: the model has no eye landmarks; no blur";
            return;
        }
        points[k] = model->verts[static_cast<size_t>(vertex)].vert;
    }
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* current = getRenderHubs()->currentModel();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    const Camera* camera = getCamera();
    const double w = camera->width, h = camera->height;
    if (w < 1.0 || h < 1.0) return;
    // The picture is the view's framebuffer (one view, or two side by side), maybe scaled
    // (video frames): its rows span the view height, its columns one or two view widths.
    const double sy = picture.rows / h;
    const int halves = std::max(1, static_cast<int>(std::lround(picture.cols / (w * sy))));
    const double sx = picture.cols / (w * halves);
    bool later = false;
    if (current && second && halves == 2) {
        const bool currentEarlier = hub->isJSMEarlierThanDiffMesh();
        later = (model == second && currentEarlier) || (model == current && !currentEarlier);
    }
    const glm::vec4 viewport(float(later ? w * sx : 0.0), 0.f, float(w * sx), float(h * sy));
    for (const cv::Rect& r : imagemarks::eyeBlurRects(points, model->modelMatrix, camera->projView, viewport,
                                                      cv::Size(picture.cols, picture.rows)))
        imagemarks::blurRect(picture, r);
}

void ContrastAnalysis::paintClientInfo(cv::Mat& picture) const {
    jsonHubs* hub = jsonHubs::getInstance();
    const QString id = hub->getModelId();
    imagemarks::paintClientBlocks(
        picture, {imagemarks::clientBlockText(1, hub->getClientName(), id, hub->getDoctorNoteById(id), hub->getProjectNum())});
}

void ContrastAnalysis::paintTwoClientsInfo(cv::Mat& picture) const {
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    const QString name = hub->getClientName(), number = hub->getProjectNum();
    const QString currentId = hub->getModelId();
    QStringList ids{currentId};
    // A second model left from another client's scan is never named as this client's.
    if (second && secondModelOfCurrentClient(*second)) {
        const QString secondId = second->recordId;
        ids = hub->isJSMEarlierThanDiffMesh() ? QStringList{currentId, secondId} : QStringList{secondId, currentId};
    }
    QStringList blocks;
    for (int i = 0; i < ids.size(); ++i)
        blocks << imagemarks::clientBlockText(i + 1, name, ids[i], hub->getDoctorNoteById(ids[i]), number);
    imagemarks::paintClientBlocks(picture, blocks);
}

cv::Rect ContrastAnalysis::getCaptureRect(MeshOperationCls* model, int option) const {
    if (!model) return {};
    const Camera* camera = getCamera();
    return imagemarks::getCaptureRect(model->bboxCorners, model->modelMatrix, camera->projView,
                                      static_cast<int>(camera->width), static_cast<int>(camera->height), option);
}

cv::Mat ContrastAnalysis::getSquareImage(cv::Mat picture) { return imagemarks::getSquareImage(std::move(picture)); }
