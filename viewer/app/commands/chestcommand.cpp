/*
 * Runs the placement step with the command's state and clicked vertex.
 */
#include "chestcommand.h"

void chestCommand::execute() {
    if (placementStep) placementStep(state.load(), static_cast<uint32_t>(vertex));
}
