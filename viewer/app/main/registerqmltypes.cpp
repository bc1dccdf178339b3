/*
 * Keeps one table of what QML can use and registers its rows with Qt. A row pairs a module and a
 * name with the class's meta-object and a function that does the registration, so the table can be
 * read without registering anything. For a singleton, registering only records a callback: the
 * accessor runs when the engine first needs the object, and keep() then marks it as owned by C++.
 * registerQmlTypes walks the table and finally sees to it that the skull instance exists.
 */
#include "registerqmltypes.h"
#include "qelimagecls.h"

#include <QQmlEngine>
#include <QJSEngine>

#include "app/skin/skinanalysisbackendscls.h"
#include "app/skull/skullbackends.h"
#include "app/commands/undobackends.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/system/languagessetting.h"
#include "core/system/softwaretypecls.h"
#include "app/analysis/alldataanalistmodel.h"
#include "app/simulation/analogueplastic.h"
#include "app/analysis/beautyprescriptionbackens.h"
#include "app/chest/chestcommonbackends.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/lefttoolpluginbackends.h"
#include "app/wiring/numberfieldvalidator.h"
#include "app/simulation/maskpainter.h"
#include "app/scan/moreopenbackends.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/toolpanelframe.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/analysis/faceconstructionanalysis.h"
#include "render/scene/fborenderer.h"

// Declared here by hand, so the signature must match the definition in singletons.cpp.
bool skullBackendsExists();

namespace {
// The engine must never delete a program-wide instance.
template <class T>
QObject* keep(T* object) {
    // Qt gives the engine the object a singleton callback returns unless told otherwise; the
    // accessors keep the raw pointer, so a deletion would leave it dangling.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// The accessor is a template argument and not a parameter, so the callback needs no capture and
// can serve as a plain function pointer.
template <class T, T* (*Accessor)()>
void registerSingleton(const char* module, const char* qmlName) {
    qmlRegisterSingletonType<T>(module, 1, 0, qmlName,
                                [](QQmlEngine*, QJSEngine*) -> QObject* { return keep(Accessor()); });
}

// A table entry for the singleton `Accessor()` of class T as module.qmlName.
#define ORVEX_SINGLETON(T, ACCESSOR, MODULE, NAME) \
    QmlFacadeType { MODULE, NAME, &T::staticMetaObject, true, [] { registerSingleton<T, ACCESSOR>(MODULE, NAME); } }
// QML creates its own objects of such a class, so no accessor is involved. The lambda must stay
// without captures, because registerType is a plain function pointer.
#define ORVEX_INSTANTIABLE(T, MODULE, NAME) \
    QmlFacadeType { MODULE, NAME, &T::staticMetaObject, false, [] { qmlRegisterType<T>(MODULE, 1, 0, NAME); } }
}  // namespace

const std::vector<QmlFacadeType>& qmlFacadeTypes() {
    // Built on the first call and kept for good, so references handed out stay valid.
    static const std::vector<QmlFacadeType> types = {
        ORVEX_INSTANTIABLE(AllDataAnaListModel, "listModel", "AllDataAnaListModel"),
        ORVEX_INSTANTIABLE(MaskPainter, "UIBackend", "MaskPainter"),
        ORVEX_INSTANTIABLE(NumberFieldValidator, "UIBackend", "NumberFieldValidator"),
        QmlFacadeType{"SceneGraphRendering", "Renderer", &FboRenderer::staticMetaObject, false, registerRendererType},
        // getBackends makes the facade's one cursor connection on its first hand-out.
        ORVEX_SINGLETON(backends, getBackends, "UIBackend", "UIBackend"),
        ORVEX_SINGLETON(morphBackends, getMorphBackends, "UIBackend", "MorphBackends"),
        ORVEX_SINGLETON(MoreOpenBackends, getMoreOpenBackends, "UIBackend", "MoreOpenBackends"),
        ORVEX_SINGLETON(labelDelegate, getLabelDelegate, "UIBackend", "LabelDelegate"),
        ORVEX_SINGLETON(undoBackends, getUndoBackends, "UIBackend", "UndoBackends"),
        ORVEX_SINGLETON(AnaloguePlastic, getAnaloguePlastic, "UIBackend", "AnaloguePlastic"),
        ORVEX_SINGLETON(ContrastAnalysis, getContrastAnalysis, "UIBackend", "ContrastAnalysis"),
        ORVEX_SINGLETON(SkinAnalysisBackendsCls, getSkinAnalysis, "SkinAnalysis", "SkinAnalysis"),
        ORVEX_SINGLETON(BodyPartChooseBackends, getBodyPartChooseBackends, "BodyPartChoose", "BodyPartChoose"),
        ORVEX_SINGLETON(BeautyPrescriptionBackens, getBeautyPrescription, "UIBackend", "BeautyPrescription"),
        ORVEX_SINGLETON(ChestCommonBackends, getChestCommon, "ChestCommon", "ChestCommon"),
        ORVEX_SINGLETON(QELImageCls, getQELImage, "QelImg", "QelImg"),
        ORVEX_SINGLETON(SoftWareTypeCls, getSoftWareType, "SoftWareType", "SoftWareType"),
        ORVEX_SINGLETON(LanguagesSetting, getLanguagesSetting, "UIBackend", "LanguagesSetting"),
        ORVEX_SINGLETON(FaceConstructionAnalysis, getFaceConstructionAnalysis, "FaceAnalysis", "FaceAnalysis"),
        ORVEX_SINGLETON(CFaceKeyPointsDisplay, getFaceKeyPointsDisplay, "UIBackend", "FaceKeyPoints"),
        ORVEX_SINGLETON(LeftToolPlugInBackends, getLeftToolPlugIn, "UIBackend", "LeftToolPlugIn"),
        ORVEX_SINGLETON(ToolPanelFrame, getToolPanelFrame, "UIBackend", "ToolPanels"),
        ORVEX_SINGLETON(SkullBackends, getSkullBackends, "UIBackend", "SkullPlugIn"),
    };
    return types;
}

void registerQmlTypes() {
    // QML hands the tag flags to the saves of the plan backend as this type.
    qRegisterMetaType<QVector<bool>>("QVector<bool>");
    for (const QmlFacadeType& type : qmlFacadeTypes()) type.registerType();

    // Registration calls no accessor and gSkullBackends starts as nullptr, so without this line
    // the instance would be made only when something first asked for it.
    if (!skullBackendsExists()) getSkullBackends();
}
