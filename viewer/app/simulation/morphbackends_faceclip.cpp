// Trimming with a painted mask and the mask selection of the procedure tools.
#include "morphbackends.h"

#include <QMetaObject>

#include <easylogging++.h>

#include <vector>

#include "app/commands/faceclipcommand.h"
#include "core/geometry/geometryhelpers.h"
#include "analogueplastic.h"
#include "render/scene/renderhubs.h"
#include "render/passes/streamhubs.h"

// Previews and applies a trim by a painted mask, and turns a mask file into the vertex selection
// of the procedure tools. The trim lives in currentCommand between calls: the first preview
// creates the command, later previews reuse it, and a closing call pushes or drops it. Faces
// reported by the command reach the plastic object through onSelection. The selection path uses no
// gesture: a posted task reads faces back from a feedback pass, reduces them to vertex ids and
// queues these to the GUI thread.
faceClipCommand* morphBackends::newFaceClip(const QString& maskFile) {
    auto* command = new faceClipCommand(maskFile);
    command->onSelection = [](std::vector<glm::ivec4> faces) {
        getAnaloguePlastic()->setSelectionFaces(std::move(faces));
    };
    return command;
}

// With is_end set, maskFile is not used: the mask of the open preview is applied, so at least one
// preview must come first.
void morphBackends::freeFaceClip(const QString& maskFile, bool is_end) {
    // The open gesture may belong to another tool: that gesture ends here.
    if (currentCommand && !dynamic_cast<faceClipCommand*>(currentCommand)) {
        LOG(WARNING) << "freeFaceClip: another tool's gesture was open; it is ended";
        resetGesture();
    }
    auto* command = dynamic_cast<faceClipCommand*>(currentCommand);
    if (is_end) {
        if (!command) {
            LOG(INFO) << "freeFaceClip: no trim previewed; nothing applied";
            return;
        }
        if (!command->hasMask()) {
            LOG(ERROR) << "freeFaceClip: the trim has no readable mask; nothing applied";
            resetGesture();
            return;
        }
        LOG(INFO) << "freeFaceClip: trim applied";
        pushAndReset();
        return;
    }
    if (!command) {
        command = newFaceClip(maskFile);
        replaceCommand(command, true);
    }
    // This runs for a reused command too, so each preview call loads the mask again before it is
    // shown.
    command->reloadMask();
    command->reshow();
    LOG(INFO) << "freeFaceClip: trim previewed";
}

void morphBackends::selectVertByMouse(const QString& fileName) {
    const bool posted = getRenderHubs()->addTask([fileName] {
        std::vector<glm::ivec4> faces;
        streamHubs* streams = getStreamHubs();
        // A failed pass or read counts as an empty selection: it replaces the old vertex list and
        // emits isSliderVisiable(false).
        if (!streams->runTexturePassByFeedbackFromFile(fileName) || !streams->readFeedbackBuffer(faces))
            faces.clear();
        std::vector<int> ids;
        collectFaceVertexIds(ids, faces);
        AnaloguePlastic* plastic = getAnaloguePlastic();
        LOG(INFO) << "selectVertByMouse: " << faces.size() << " faces selected";
        // The selection list belongs to the GUI thread: it is replaced there.
        const bool any = !faces.empty();
        QMetaObject::invokeMethod(plastic, [plastic, ids = std::move(ids), any]() mutable {
            plastic->selectionVertexIds = std::move(ids);
            emit plastic->isSliderVisiable(any);
        }, Qt::QueuedConnection);
    });
    if (!posted) LOG(ERROR) << "selectVertByMouse: the selection task was not posted";
}
