#pragma once
// Start-up wiring of the main view: the render layer (renderers, the model hub's GPU steps,
// the mesh object's render services; render/scene/renderlayer.h), the view facade's services,
// the tool-panel tear-downs' steps, the chest tools, the screen labels and the hub's
// preview slot count. Part of installProgramServices (app/main/programwiring.h).
// Called once by start-up on the GUI thread before the QML engine loads the window; later
// calls change nothing.
void installViewServices();

// The morph backend's records for the plane and ray-line drags of the view facade and the
// mirror plane of the mesh object; the injection state's tear-down. Members set before are
// kept. Part of installViewServices.
void installMorphRecordServices();
