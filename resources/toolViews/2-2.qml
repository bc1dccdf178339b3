// "Eye": face-part reshaping (resources/toolViews/SimulationPanel.qml) and, below it, the
// eyebrow and double-eyelid make-up (EyeBrowItem, DoubleEyelidItem): the buttons "眉毛" and
// "双眼皮" show one of the two; switching drops a picture the other still shows. Closing the
// panel calls its tear-down with (false, keep, false, false): keep is true after "确定" (the
// reshaping stays); the make-up texture flags are left false here.
// The landmark-plane button (320 x 34 at (20, 510)) opens the morph backend's plane view
// (split layout, separators) and shows the eye key points and the model cut by the two
// landmark planes in it; pressed again, or when the panel closes, it closes the view.
//
// Fixed geometry (the end-to-end tests click by it), in view pixels of the panel's scrolled
// content (SimulationPanel.qml; at 1920 x 1080 all of it shows without scrolling): "眉毛" and
// "双眼皮" 155 x 34 at (20, 560) and (185, 560); the make-up panel shown at (10, 604)
// (resources/toolViews/MakeupPanel.qml). Choosing one of the two scrolls the make-up panel
// into sight when the tool panel is too short for it.
import QtQuick 2.15
import UIBackend 1.0
import ".."

SimulationPanel {
    id: view
    texts: LanguagesSetting.languagesTransferFronFile("2-2")
    builders: [
        { key: "开外眼角", builder: "externalCanthusDeformateReady" },
        { key: "开内眼角", builder: "innerCanthusDeformateReady" },
        { key: "提眼角", builder: "liftCanthiDeformateReady" },
        { key: "大眼", builder: "enlargeEyesDeformateReady" },
        { key: "眼睛高度", builder: "modifiedEyeHeight" },
        { key: "眼距", builder: "modifiedEyeDistance" },
        { key: "眼角倾斜", builder: "slantingEyes" },
        { key: "眉间", builder: "modifiedMidEyesball" }
    ]
    property string makeup: "eyebrow"   // the make-up panel shown: "eyebrow" or "eyelid"

    function showMakeup(which) {
        view.scrollTo(560, 604 + (which === "eyebrow" ? eyebrow.height : eyelid.height) - 560)
        if (view.makeup === which) return
        var other = view.makeup === "eyebrow" ? eyebrow : view.makeup === "eyelid" ? eyelid : null
        if (other && other.shown > 0) other.finish(false)
        view.makeup = which
        ToolPanels.note("make-up panel: " + which)
    }

    Row {
        x: 20
        y: 560
        spacing: 10
        FrameButton {
            objectName: "makeupEyebrow"
            width: 155
            text: view.tr("眉毛")
            checked: view.makeup === "eyebrow"
            onClicked: view.showMakeup("eyebrow")
        }
        FrameButton {
            objectName: "makeupDoubleEyelid"
            width: 155
            text: view.tr("双眼皮")
            checked: view.makeup === "eyelid"
            onClicked: view.showMakeup("eyelid")
        }
    }
    EyeBrowItem {
        id: eyebrow
        objectName: "eyeBrowItem"
        x: 10
        y: 604
        visible: view.makeup === "eyebrow"
    }
    DoubleEyelidItem {
        id: eyelid
        objectName: "doubleEyelidItem"
        x: 10
        y: 604
        visible: view.makeup === "eyelid"
    }

    function closeArguments() {
        var keep = view.keep
        return [false, keep, false, false]
    }
    splitViewOpen: view.landmarkPlanes
    property bool landmarkPlanes: false
    function setLandmarkPlanes(on) {
        if (on === view.landmarkPlanes) return
        if (on) {
            MorphBackends.adjustPlaineSplitView(true)
            AnaloguePlastic.initLDKeyPts()
            // The planes' key points are the simulation marks, drawn in the key-point style.
            AnaloguePlastic.processAPFmi()
            AnaloguePlastic.activeMark(0)
            AnaloguePlastic.viewPlanebyLDKeyPts()
        } else {
            MorphBackends.adjustPlaineSplitView(false)
        }
        view.landmarkPlanes = on
        ToolPanels.note("landmark planes: " + on)
    }
    Component.onDestruction: if (view.landmarkPlanes) MorphBackends.adjustPlaineSplitView(false)
    FrameButton {
        objectName: "landmarkPlaneButton"
        x: 20
        y: 510
        width: 320
        text: view.tr("标志点平面")
        checked: view.landmarkPlanes
        enabled: !view.multiView
        onClicked: view.setLandmarkPlanes(!view.landmarkPlanes)
    }
}
