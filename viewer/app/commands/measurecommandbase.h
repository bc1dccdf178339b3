#pragma once
// What the measurement commands share: the scene's renderers as they find them on the
// render thread (the current model is the scene's, getRenderHubs()->currentModel()), and the
// reporting of a measured value to QML.
#include "clipmorphcommand.h"
#include "render/passes/streamanalysic.h"

class clipRender;
class markRender;
class MeshOperationCls;

namespace measurecommand {
// The render scene's clip renderer and mark renderer (null when absent).
clipRender* clip();
markRender* marks();
// The measured value to the view facade (commandReports().measureValue).
void report(float value, bool isExtra);
}  // namespace measurecommand
