/*
 * Turns one drawing of the view into face points in window pixels. The drawing is handed to the
 * render thread and waited for; detection, rescaling and completion then run on the caller. The
 * found flag is set only at the very end, so each early return leaves it untouched.
 */
#include "programfacedetection.h"

#include "autofacemarkptsadjusttool.h"
#include "core/landmarks/dlibfacelandmarks.h"
#include "render/scene/camera.h"
#include "render/overlays/facedetectionview.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

#include <easylogging++.h>

#include <memory>

FaceLandmarkDetection ProgramFaceDetectionStep::detect(int limitMs) {
    FaceLandmarkDetection out;
    // The task fills a shared result: a task that runs after the wait gave up writes there,
    // not into this frame.
    auto images = std::make_shared<DetectionViewImages>();
    const bool ran = AutoFaceMarkPtsAdjustTool::waitForRenderTask(
        [images] {
            meshRender* mesh = getMeshRender();
            MeshOperationCls* model = getRenderHubs()->currentModel();
            if (!mesh || !model) {
                images->error = QStringLiteral("no model in the view");
                return;
            }
            const Camera* camera = getCamera();
            *images = renderViewForDetection(*mesh, model,
                                             detectionViewScale(int(camera->width), int(camera->height)));
        },
        limitMs);
    // After a timeout the shared pictures must not be read: the late task may still be writing
    // them.
    if (!ran) return out;
    if (!images->ok) {
        LOG(ERROR) << "face detection: the view could not be drawn: " << images->error.toStdString();
        return out;
    }
    const FaceLandmarks68 face = DlibFaceLandmarks::instance().detect(images->colour);
    // Copied before the test for a face, so the caller gets the mask even when none was found.
    out.mask = images->coverage;
    out.missingModel = face.missingModel;
    if (!face.found) {
        LOG(INFO) << "face detection: " << face.error.toStdString();
        return out;
    }
    std::vector<cv::Point2f> points = face.points;
    // At scale 4, picture point (800, 400) becomes (200, 100).
    for (cv::Point2f& p : points) p /= float(images->scale);  // window pixels
    out.points = completeTo70(points);
    out.found = true;
    return out;
}
