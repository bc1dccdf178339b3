/*
 * Registers the program's C++ classes with QML under their module names. Two types can be
 * instantiated from QML; the others are singletons whose callback calls an accessor and marks the
 * returned object as owned by C++. The callbacks run when an engine first needs the singleton, not
 * during registration, so registering a class does not by itself create its instance.
 */
#include "main/registerqmltypes.h"
#include "main/qelimagecls.h"

#include <QQmlEngine>
#include <QJSEngine>

#include "backends/skinanalysisbackendscls.h"
#include "backends/skullbackends.h"
#include "command/undobackends.h"
#include "common/bodypartchoosebackends.h"
#include "common/languagessetting.h"
#include "common/softwaretypecls.h"
#include "handler/alldataanalistmodel.h"
#include "handler/analogueplastic.h"
#include "handler/beautyprescriptionbackens.h"
#include "handler/chestcommonbackends.h"
#include "handler/commonbackends.h"
#include "handler/contrastanalysis.h"
#include "handler/labeldelegate.h"
#include "handler/lefttoolpluginbackends.h"
#include "handler/maskpainter.h"
#include "handler/moreopenbackends.h"
#include "handler/morphbackends.h"
#include "handler/toolpanelframe.h"
#include "image_process/facekeypointsdisplay.h"
#include "handler/faceconstructionanalysis.h"
#include "render/fborenderer.h"

bool skullBackendsExists();

namespace {
// The engine must never delete a program-wide instance.
template <class T>
QObject* keep(T* object) {
    // A singleton object returned from a callback would otherwise belong to the engine and be
    // deleted with it, leaving the accessor with a dangling pointer. The ownership is set before
    // the engine receives the object.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// The accessor is a template argument, so the lambda captures nothing and each instantiation gets
// its own callback. For example, <undoBackends, getUndoBackends> with "UIBackend" and
// "UndoBackends" makes `UndoBackends` available after `import UIBackend 1.0`.
template <class T, T* (*Accessor)()>
void registerSingleton(const char* module, const char* qmlName) {
    qmlRegisterSingletonType<T>(module, 1, 0, qmlName,
                                [](QQmlEngine*, QJSEngine*) -> QObject* { return keep(Accessor()); });
}
void registerQelImg() { registerSingleton<QELImageCls, getQELImage>("QelImg", "QelImg"); }
void registerLanguagesSetting() {
    registerSingleton<LanguagesSetting, getLanguagesSetting>("UIBackend", "LanguagesSetting");
}
}  // namespace

void registerQmlTypes() {
    // Unlike the singletons, a type registered this way is created by QML itself, once for every
    // element written in a document.
    qmlRegisterType<AllDataAnaListModel>("listModel", 1, 0, "AllDataAnaListModel");
    qmlRegisterType<MaskPainter>("UIBackend", 1, 0, "MaskPainter");
    registerRendererType();

    // getBackends makes the facade's one cursor connection on its first hand-out.
    registerSingleton<backends, getBackends>("UIBackend", "UIBackend");
    registerSingleton<morphBackends, getMorphBackends>("UIBackend", "MorphBackends");
    registerSingleton<MoreOpenBackends, getMoreOpenBackends>("UIBackend", "MoreOpenBackends");
    registerSingleton<labelDelegate, getLabelDelegate>("UIBackend", "LabelDelegate");
    registerSingleton<undoBackends, getUndoBackends>("UIBackend", "UndoBackends");
    registerSingleton<AnaloguePlastic, getAnaloguePlastic>("UIBackend", "AnaloguePlastic");
    registerSingleton<ContrastAnalysis, getContrastAnalysis>("UIBackend", "ContrastAnalysis");
    registerSingleton<SkinAnalysisBackendsCls, getSkinAnalysis>("SkinAnalysis", "SkinAnalysis");
    registerSingleton<BodyPartChooseBackends, getBodyPartChooseBackends>("BodyPartChoose", "BodyPartChoose");
    // QML hands the tag flags to the saves of the plan backend as this type.
    qRegisterMetaType<QVector<bool>>("QVector<bool>");
    registerSingleton<BeautyPrescriptionBackens, getBeautyPrescription>("UIBackend", "BeautyPrescription");
    registerSingleton<ChestCommonBackends, getChestCommon>("ChestCommon", "ChestCommon");
    registerQelImg();
    registerSingleton<SoftWareTypeCls, getSoftWareType>("SoftWareType", "SoftWareType");
    registerLanguagesSetting();
    registerSingleton<FaceConstructionAnalysis, getFaceConstructionAnalysis>("FaceAnalysis", "FaceAnalysis");
    registerSingleton<CFaceKeyPointsDisplay, getFaceKeyPointsDisplay>("UIBackend", "FaceKeyPoints");
    registerSingleton<LeftToolPlugInBackends, getLeftToolPlugIn>("UIBackend", "LeftToolPlugIn");
    registerSingleton<ToolPanelFrame, getToolPanelFrame>("UIBackend", "ToolPanels");
    registerSingleton<SkullBackends, getSkullBackends>("UIBackend", "SkullPlugIn");

    // Registration only stores the callback, so the skull backend is requested here if it does not
    // exist yet. Otherwise it could stay uncreated until QML first used it.
    if (!skullBackendsExists()) getSkullBackends();
}
