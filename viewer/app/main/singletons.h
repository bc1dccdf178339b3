#pragma once
// Every program-wide instance's accessor, in one place. The app's QObject singletons are
// made in app/main/singletons.cpp (by static initialisation, or on first use where their
// header says so) and never deleted; each is declared beside its class (the facades need
// nothing of main/ to reach each other), and the render and core layers declare theirs in
// their own headers. The model hub keeps its own accessor, jsonHubs::getInstance().
#include "render/scene/rendersingletons.h"

#include "app/skin/skinanalysisbackendscls.h"   // getSkinAnalysis
#include "app/skull/skullbackends.h"             // getSkullBackends
#include "app/commands/undobackends.h"               // getUndoBackends
#include "app/simulation/analogueplastic.h"            // getAnaloguePlastic
#include "app/analysis/beautyprescriptionbackens.h"  // getBeautyPrescription
#include "app/chest/chestcommonbackends.h"        // getChestCommon
#include "app/scan/commonbackends.h"             // getBackends
#include "app/comparison/contrastanalysis.h"           // getContrastAnalysis
#include "app/analysis/faceconstructionanalysis.h"   // getFaceConstructionAnalysis
#include "app/wiring/labeldelegate.h"              // getLabelDelegate
#include "app/wiring/lefttoolpluginbackends.h"     // getLeftToolPlugIn
#include "app/scan/moreopenbackends.h"           // getMoreOpenBackends
#include "app/simulation/morphbackends.h"              // getMorphBackends
#include "app/wiring/toolpanelframe.h"             // getToolPanelFrame
#include "app/landmarks/facekeypointsdisplay.h" // getFaceKeyPointsDisplay
#include "qelimagecls.h"                   // getQELImage
