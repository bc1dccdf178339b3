/*
 * Hands itself, its strength and undo storage to the shared GPU steps.
 */
#include "gpumorphcommand.h"

#include "morphgpustep.h"

void GpuMorphCommand::execute() { morphgpu::run(*this, *this, strength, appliedSight, appliedPairs, name_); }
