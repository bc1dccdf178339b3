/*
 * Runs the shared GPU morph step on this command's own fields.
 */
#include "command/gpumorphcommand.h"

#include "command/morphgpustep.h"

void GpuMorphCommand::execute() { morphgpu::run(*this, *this, strength, appliedSight, appliedPairs, name_); }
