/*
 * Hands the command's state and clicked vertex to the chest placement step.
 */
#include "command/chestcommand.h"

#include "handler/chestcommonbackends.h"

void chestCommand::execute() {
    getChestCommon()->runPlacementStep(state.load(), static_cast<uint32_t>(vertex));
}
