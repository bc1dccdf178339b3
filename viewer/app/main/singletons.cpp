// The program-wide QObject singletons that exist before main runs, created here in this
// order by static initialisation, and their accessors. None is ever deleted.
#include "singletons.h"

#include <QCoreApplication>
#include <QString>
#include <mutex>
#include <QPoint>
#include <QVector>

#include "app/skin/skinanalysisbackendscls.h"
#include "app/skull/skullbackends.h"
#include "app/commands/undobackends.h"
#include "app/simulation/analogueplastic.h"
#include "app/analysis/beautyprescriptionbackens.h"
#include "app/chest/chestcommonbackends.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/lefttoolpluginbackends.h"
#include "app/scan/moreopenbackends.h"
#include "app/simulation/morphbackends.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/analysis/faceconstructionanalysis.h"

namespace {
// The slot is filled only once the constructor has returned, so a T constructor must not reach its
// own accessor: it would find nullptr and start another T.
template <class T>
T* created(T*& slot) {
    if (!slot) slot = new T;
    return slot;
}

// Static storage is zeroed before these initialisers run, so created() sees nullptr. If an earlier
// constructor has already asked for a later instance through its accessor, that initialiser finds
// the slot filled and keeps the object.
labelDelegate* gLabelDelegate = created(gLabelDelegate);
morphBackends* gMorphBackends = created(gMorphBackends);
backends* gBackends = created(gBackends);
CFaceKeyPointsDisplay* gFaceKeyPoints = created(gFaceKeyPoints);
AnaloguePlastic* gAnaloguePlastic = created(gAnaloguePlastic);
ContrastAnalysis* gContrastAnalysis = created(gContrastAnalysis);
SkinAnalysisBackendsCls* gSkinAnalysis = created(gSkinAnalysis);
ChestCommonBackends* gChestCommon = created(gChestCommon);
BeautyPrescriptionBackens* gBeautyPrescription = created(gBeautyPrescription);
MoreOpenBackends* gMoreOpen = created(gMoreOpen);
LeftToolPlugInBackends* gLeftToolPlugIn = created(gLeftToolPlugIn);

// Created on first use.
undoBackends* gUndoBackends = nullptr;
// A constant nullptr is in place before the constructors above run, so an instance requested
// during static initialisation is not overwritten.
FaceConstructionAnalysis* gFaceAnalysis = nullptr;
SkullBackends* gSkullBackends = nullptr;
}  // namespace

labelDelegate* getLabelDelegate() { return created(gLabelDelegate); }
morphBackends* getMorphBackends() { return created(gMorphBackends); }
backends* getBackends() {
    backends* b = created(gBackends);
    // Done at hand-out and not at creation, because gBackends is made before main; code that uses
    // gBackends directly makes no connection.
    b->connectCursorOnce();
    return b;
}
CFaceKeyPointsDisplay* getFaceKeyPointsDisplay() { return created(gFaceKeyPoints); }
AnaloguePlastic* getAnaloguePlastic() { return created(gAnaloguePlastic); }
ContrastAnalysis* getContrastAnalysis() { return created(gContrastAnalysis); }
SkinAnalysisBackendsCls* getSkinAnalysis() { return created(gSkinAnalysis); }
ChestCommonBackends* getChestCommon() { return created(gChestCommon); }
BeautyPrescriptionBackens* getBeautyPrescription() { return created(gBeautyPrescription); }
MoreOpenBackends* getMoreOpenBackends() { return created(gMoreOpen); }
LeftToolPlugInBackends* getLeftToolPlugIn() { return created(gLeftToolPlugIn); }
undoBackends* getUndoBackends() {
    // Created on first use; the stack belongs to the GUI thread whichever thread asks first.
    static std::once_flag once;
    // Other threads that ask meanwhile wait here until the object is made and moved, so the
    // pointer returned below is complete.
    std::call_once(once, [] {
        // A QObject belongs to the thread that creates it, and only that thread may push it to
        // another; both steps therefore stay in this one call. Without an application object it
        // remains on the calling thread.
        undoBackends* u = created(gUndoBackends);
        if (QCoreApplication* app = QCoreApplication::instance())
            if (u->thread() != app->thread()) u->moveToThread(app->thread());
    });
    return gUndoBackends;
}
FaceConstructionAnalysis* getFaceConstructionAnalysis() { return created(gFaceAnalysis); }
SkullBackends* getSkullBackends() { return created(gSkullBackends); }
// Must not go through created(), which would make the instance and so give true every time.
bool skullBackendsExists() { return gSkullBackends != nullptr; }
