/*
 * Holds the single shared maker table, created empty on first use.
 */
#include "texturecommandtable.h"

TextureCommandMakers& textureCommandMakers() {
    static TextureCommandMakers makers;
    return makers;
}
