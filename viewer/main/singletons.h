#pragma once
// Every program-wide instance's accessor, in one place. The app's QObject singletons below
// are made in main/singletons.cpp (by static initialisation, or on first use where it says
// so) and never deleted; the render and core layers declare theirs in their own headers,
// included here. The model hub keeps its own accessor, jsonHubs::getInstance().
#include "render/rendersingletons.h"

class AnaloguePlastic;
class BeautyPrescriptionBackens;
class CFaceKeyPointsDisplay;
class ChestCommonBackends;
class ContrastAnalysis;
class FaceConstructionAnalysis;
class LeftToolPlugInBackends;
class MoreOpenBackends;
class QELImageCls;
class SkinAnalysisBackendsCls;
class SkullBackends;
class ToolPanelFrame;
class backends;
class labelDelegate;
class morphBackends;
class undoBackends;

AnaloguePlastic* getAnaloguePlastic();
BeautyPrescriptionBackens* getBeautyPrescription();
// Makes the cursor connection on first hand-out.
backends* getBackends();
ChestCommonBackends* getChestCommon();
ContrastAnalysis* getContrastAnalysis();
// Made on first use.
FaceConstructionAnalysis* getFaceConstructionAnalysis();
CFaceKeyPointsDisplay* getFaceKeyPointsDisplay();
labelDelegate* getLabelDelegate();
LeftToolPlugInBackends* getLeftToolPlugIn();
MoreOpenBackends* getMoreOpenBackends();
morphBackends* getMorphBackends();
// Made on first use (GUI thread).
QELImageCls* getQELImage();
SkinAnalysisBackendsCls* getSkinAnalysis();
// Made on first use.
SkullBackends* getSkullBackends();
// Made on first use (GUI thread).
ToolPanelFrame* getToolPanelFrame();
// Made on first use.
undoBackends* getUndoBackends();
