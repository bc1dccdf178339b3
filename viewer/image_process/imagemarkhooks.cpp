/*
 * Holds the one shared set of image hooks, created on first call.
 */
#include "image_process/imagemarkhooks.h"

ImageMarkHooks& imageMarkHooks() {
    static ImageMarkHooks hooks;
    return hooks;
}
