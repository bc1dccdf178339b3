/*
 * Holds the one shared hook table, created empty on first use.
 */
#include "imagemarkhooks.h"

ImageMarkHooks& imageMarkHooks() {
    static ImageMarkHooks hooks;
    return hooks;
}
