/*
 * Dereferences three program-wide accessors into one bundle of references.
 */
#include "drawhubs.h"

#include "camera.h"
#include "shaderhubs.h"
#include "render/passes/streamhubs.h"

DrawHubs programDrawHubs() { return {*getCamera(), *getShaderHubs(), *getStreamHubs()}; }
