#pragma once
// Points a free-area registration command's reports at the comparison backend: the one-screen
// view status to multiModelOneScreenViewThreadFinishedStatus, the end of the registration pass
// to renderStepDone.
class freeAreaRegisterMeshCommand;

void reportToComparison(freeAreaRegisterMeshCommand& command);
