#pragma once
// What the measurement commands share: the scene's renderers and current model as they
// find them on the render thread, and the reporting of a measured value to QML.
#include "command/clipmorphcommand.h"
#include "render/streamanalysic.h"

class clipRender;
class markRender;
class MeshOperationCls;

namespace measurecommand {
// The render scene's current model, clip renderer and mark renderer (null when absent).
MeshOperationCls* model();
clipRender* clip();
markRender* marks();
// mesureValueChanged(value, isExtra) of UIBackend (delivered to QML on the GUI thread).
void report(float value, bool isExtra);
}  // namespace measurecommand
