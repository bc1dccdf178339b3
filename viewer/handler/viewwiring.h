#pragma once
// Start-up wiring of the main view: the render layer (renderers, the model hub's GPU steps,
// the mesh object's render services; render/renderlayer.h) and the view facade's GPU pick.
// Called once by start-up on the GUI thread before the QML engine loads the window; later
// calls change nothing.
void installViewServices();
