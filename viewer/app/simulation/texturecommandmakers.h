#pragma once
// The program's texture retouch commands put into the maker table
// (app/commands/texturecommandtable.h).
#include "app/commands/texturecommandtable.h"

// Fills the empty makers with the program's texture commands (viewer/app/commands/); a maker
// returns null when its command could not take the current texture (logged). The feature
// match hook stays as it is.
void installTextureCommandMakers();
