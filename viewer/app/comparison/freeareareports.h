#pragma once
// Points a free-area measuring command's reports at the backends: the later scan's area to
// mesureValueChanged2 and its outline to the morph backend's contourPoints (on its thread),
// the end of an area to mesureValueEmitDone, a written closed surface to the morph backend's
// organ mesh and getOrganObjStatus(true), an automatic volume set's step to the comparison
// backend's autoVolumeStep, the end of every execute to isFreeVolumeFinished.
class freeAreaCommand;

void reportToBackends(freeAreaCommand& command);
