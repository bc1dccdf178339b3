/*
 * Gathers camera, shader hub and stream hub; no getter may return null.
 */
#include "render/drawhubs.h"

#include "render/camera.h"
#include "render/shaderhubs.h"
#include "render/streamhubs.h"

DrawHubs programDrawHubs() { return {*getCamera(), *getShaderHubs(), *getStreamHubs()}; }
