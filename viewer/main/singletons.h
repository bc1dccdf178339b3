#pragma once
// Every program-wide instance's accessor, in one place. The app's QObject singletons are
// made in main/singletons.cpp (by static initialisation, or on first use where their
// header says so) and never deleted; each is declared beside its class (the facades need
// nothing of main/ to reach each other), and the render and core layers declare theirs in
// their own headers. The model hub keeps its own accessor, jsonHubs::getInstance().
#include "render/rendersingletons.h"

#include "backends/skinanalysisbackendscls.h"   // getSkinAnalysis
#include "backends/skullbackends.h"             // getSkullBackends
#include "command/undobackends.h"               // getUndoBackends
#include "handler/analogueplastic.h"            // getAnaloguePlastic
#include "handler/beautyprescriptionbackens.h"  // getBeautyPrescription
#include "handler/chestcommonbackends.h"        // getChestCommon
#include "handler/commonbackends.h"             // getBackends
#include "handler/contrastanalysis.h"           // getContrastAnalysis
#include "handler/faceconstructionanalysis.h"   // getFaceConstructionAnalysis
#include "handler/labeldelegate.h"              // getLabelDelegate
#include "handler/lefttoolpluginbackends.h"     // getLeftToolPlugIn
#include "handler/moreopenbackends.h"           // getMoreOpenBackends
#include "handler/morphbackends.h"              // getMorphBackends
#include "handler/toolpanelframe.h"             // getToolPanelFrame
#include "image_process/facekeypointsdisplay.h" // getFaceKeyPointsDisplay
#include "main/qelimagecls.h"                   // getQELImage
