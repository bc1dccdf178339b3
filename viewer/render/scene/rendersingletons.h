#pragma once
// The program-wide instances of the render layer, each made on first use and never deleted
// (the renderers: made by the render scene on the render thread, null before). The app's
// app/main/singletons.h declares every accessor of the program by including this header.
#include "core/system/coresingletons.h"

class Camera;
class clipRender;
class markRender;
class meshRender;
class morphRender;
class pickFbo;
class renderHubs;
class shaderHubs;
class streamHubs;

// The program's camera.
Camera* getCamera();
// The render scene of the program (thread-safe). Its current and second model accessors are
// the one way to the open scan and the scan it is compared with.
renderHubs* getRenderHubs();
// The shader library (no compilation happens here).
shaderHubs* getShaderHubs();
// The stream hub.
streamHubs* getStreamHubs();
// The renderers of the program's render scene (null before the scene made them).
markRender* getMarkRender();
meshRender* getMeshRender();
pickFbo* getPickFbo();
clipRender* getClipRender();
morphRender* getMorphRender();
