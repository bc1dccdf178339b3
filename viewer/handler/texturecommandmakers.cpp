/*
 * Holds the one shared set of makers, created empty on first call.
 */
#include "handler/texturecommandmakers.h"

TextureCommandMakers& textureCommandMakers() {
    static TextureCommandMakers makers;
    return makers;
}
