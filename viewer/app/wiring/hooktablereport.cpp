/*
 * Collects one line of empty members from each hook table and writes the lines to the log once per
 * process.
 */
#include "hooktablereport.h"

#include <mutex>

#include <easylogging++.h>

#include "render/scene/renderhubs.h"

// Reads the tables at the moment of the call, so a hook installed later still counts as empty.
std::vector<std::string> hookTableReport() {
    return {
        emptyHookMembersLine(tearDownServices()),
        emptyHookMembersLine(facadeServices()),
        emptyHookMembersLine(imageMarkHooks()),
        emptyHookMembersLine(textureCommandMakers()),
        emptyHookMembersLine(jsonHubs::hooks()),
        emptyHookMembersLine(meshHooks()),
        emptyHookMembersLine(markLabelSignals()),
        emptyHookMembersLine(chestServices()),
        emptyHookMembersLine(getBackends()->captureServices()),
        emptyHookMembersLine(renderLayerHooks()),
        emptyHookMembersLine(getRenderHubs()->modelSource()),
        emptyHookMembersLine(diffViewHooks()),
        emptyHookMembersLine(commandReports()),
    };
}

void logEmptyHookMembers() {
    // The flag is used up by the first call, so calling before the wiring is installed would log a
    // premature report and suppress the right one.
    static std::once_flag logged;
    std::call_once(logged, [] {
        for (const std::string& line : hookTableReport()) LOG(INFO) << line;
    });
}
