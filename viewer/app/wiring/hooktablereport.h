// The start-up report of the members each hook table of the program still has empty (the
// member lists: app/wiring/apphooktables.h and the layers' lists it includes).
#pragma once

#include <string>
#include <vector>

#include "apphooktables.h"

// One line per hook table of the program, as the program's tables stand now:
// "hook table <name>: empty members: a, b" (members with a documented default are not
// listed; "none" when nothing is missing).
std::vector<std::string> hookTableReport();

// Logs hookTableReport() the first time it is called (start-up, after the program's wiring
// is installed); later calls log nothing.
void logEmptyHookMembers();
