// The comparison backend's depth-difference views (app/comparison/diffviewjobs.h).
#include <easylogging++.h>

#include "contrastanalysis.h"
#include "diffviewjobs.h"
#include "app/wiring/labeldelegate.h"
#include "render/scene/renderhubs.h"
#include "render/scene/camera.h"
#include "core/mesh/meshoperationcls.h"
#include "render/jobs/threadsforrendering.h"
#include "core/comparison/depthdifference.h"

// Opens and closes the depth-difference views and answers depth readings at a screen point. A mesh
// id starts a comparison job, while -1 starts a rendering job that removes the view. The split
// view's depths, their size and their matrix are stored and read as one set under splitDepthMutex,
// so a reading does not mix two frames. The colour bar's end distance is kept apart from them, in
// its own atomic value.
bool ContrastAnalysis::colorContrast(int mesh_id) {
    if (mesh_id != -1) {
        startComparisonJob(new colorContrastThread(mesh_id));
        return true;
    }
    // Not shown: the job finds no "splitView" and changes nothing.
    startRenderingJob(new deleteColorContrastThread());
    return true;
}

void ContrastAnalysis::meshDiffView(int mesh_id, bool isNoView, bool isIntraoperative) {
    // Set for opening and closing alike, and before the job starts, so the job finds it already
    // set.
    autoFreeMaskPending.store(true);
    if (mesh_id != -1) {
        startComparisonJob(new meshDiffViewThread(mesh_id, isNoView, isIntraoperative));
        return;
    }
    startRenderingJob(new deleteMeshDiffViewThread());
}

void ContrastAnalysis::keepSplitDepths(std::vector<float>& depths, int w, int h, const glm::mat4& cameraModel) {
    std::lock_guard<std::mutex> lock(splitDepthMutex);
    // Swapping avoids copying the depths under the lock. The caller's vector comes back holding
    // the previous buffer, not the data it passed in.
    splitDepthBuffer.swap(depths);
    splitDepthWidth = w;
    splitDepthHeight = h;
    splitDepthMatrix = cameraModel;
}

void ContrastAnalysis::releaseSplitDepths() {
    std::lock_guard<std::mutex> lock(splitDepthMutex);
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(splitDepthBuffer);
    splitDepthWidth = splitDepthHeight = 0;
}

QString ContrastAnalysis::getDepthInScreen(int x, int y) {
    labelDelegate* labels = getLabelDelegate();
    std::optional<float> gap;
    {
        std::lock_guard<std::mutex> lock(splitDepthMutex);
        gap = splitDepthGap(splitDepthBuffer, splitDepthWidth, splitDepthHeight, x, y, splitDepthMatrix);
    }
    // No gap at this point clears the label and returns an empty string. The signals are emitted
    // after the lock is released, so a slot can use the depths again without blocking.
    if (!gap) {
        emit labels->labelConstruction(0, 0, QString());
        return QString();
    }
    const QString text = QString::fromStdString(gapLabelText(*gap));
    // The label sits 30 pixels right of and below the point: (200, 100) puts it at (230, 130).
    emit labels->labelConstruction(uint(x + 30), uint(y + 30), text);
    return text;
}

double ContrastAnalysis::diffMapBarEndMm() const { return diffMapBarEnd_.load(); }

void ContrastAnalysis::measureDiffMapBarEnd() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    const Camera* camera = getCamera();
    if (!current || !camera || current->verts.size() < 2) {
        diffMapBarEnd_.store(0.0);
        return;
    }
    // Vertex 1 is the fallback when landmark 30 is missing or out of range, which is why a model
    // with fewer than two vertices stores 0 above.
    size_t at = 1;
    if (current->fmi.size() > 30 && current->fmi[30] > 0 && size_t(current->fmi[30]) < current->verts.size())
        at = size_t(current->fmi[30]);
    // The camera's matrix of this frame and the model's.
    const glm::mat4 cameraModel = camera->projView * current->modelMatrix;
    diffMapBarEnd_.store(double(colourBarEndDistance(current->verts[at].vert, cameraModel,
                                                     depthDifferenceScale(camera->isOrth), int(camera->width),
                                                     int(camera->height))));
}

void ContrastAnalysis::distChangeforJSM(uint, uint) {
    // No operation of this program records per-vertex shifts: the label is cleared.
    emit getLabelDelegate()->labelConstruction(0, 0, QString());
}
