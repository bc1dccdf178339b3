// "Eye": face-part reshaping (resources/toolViews/SimulationPanel.qml). Closing the panel
// calls its tear-down with (false, keep, false, false): keep is true after "确定" (the
// reshaping stays); the make-up texture flags are left false here.
// The landmark-plane button (320 x 34 at (20, 510)) opens the morph backend's plane view
// (split layout, separators) and shows the eye key points and the model cut by the two
// landmark planes in it; pressed again, or when the panel closes, it closes the view.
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
