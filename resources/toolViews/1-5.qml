// "Cephalometrics": the 32 soft-tissue landmarks of the scan. "读取" reads the stored points
// and shows them with their names; a press near a point on the main view selects it and a
// drag moves it along the surface; "重置" returns the points to where they were when first
// shown for this scan; "保存" writes them to the scan's side file. Closing the panel saves
// them too (its tear-down). "自动定位" places the 32 points automatically (face detection of
// the view, sections of the model) and shows them; the buttons wait while it runs.
// "全部激活" shows every shown point in the active state again.
//
// Fixed geometry (the end-to-end tests click by it): the title at y 20, then buttons
// 200 x 34 from x 20, one every 42 pixels from y 60 of the view: read, reset, save, close,
// auto, all active.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("1-5")
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    // True once the stored points are shown (dragging and reset need them).
    property bool shown: false
    // The automatic placement runs.
    property bool busy: false
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }

    // Press selects the nearest shown point, a drag moves the selected one (the view hands
    // in device pixels).
    property var pointHandler: QtObject {
        function press(x, y) {
            var i = UIBackend.faceMarkCoordSetSelect(x, y, false)
            ToolPanels.note("soft-tissue: selected " + i)
            return i >= 0
        }
        function drag(x, y) { UIBackend.faceMarkCoordSetSelect(x, y, true) }
        function release(x, y) { ToolPanels.note("soft-tissue: released") }
    }

    Connections {
        target: FaceKeyPoints
        function onStKptsReadDone() {
            view.shown = true
            if (view.viewMouse) view.viewMouse.toolHandler = view.pointHandler
            ToolPanels.note("soft-tissue: read done")
        }
        function onStKptsAutoInitDone() {
            view.busy = false
            view.shown = true
            if (view.viewMouse) view.viewMouse.toolHandler = view.pointHandler
            ToolPanels.note("soft-tissue: placed")
        }
        function onDoKeyPtsAdjustFailed() {
            view.busy = false
            ToolPanels.note("soft-tissue: placement failed")
        }
    }

    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === pointHandler) viewMouse.toolHandler = null
    }

    Text {
        textFormat: Text.PlainText
        x: 20
        y: 20
        text: view.tr("头影测量")
        color: "white"
        font.pixelSize: 16
    }

    Column {
        x: 20
        y: 60
        width: 200
        spacing: 8

        FrameButton {
            objectName: "softTissueRead"
            width: 200
            enabled: !view.busy
            text: view.tr("读取")
            onClicked: FaceKeyPoints.readSoftTissueKeyPoint()
        }
        FrameButton {
            objectName: "softTissueReset"
            width: 200
            enabled: view.shown && !view.busy
            text: view.tr("重置")
            onClicked: FaceKeyPoints.resetSoftTissueKeyPoint()
        }
        FrameButton {
            objectName: "softTissueSave"
            width: 200
            enabled: view.shown && !view.busy
            text: view.tr("保存")
            onClicked: {
                var ok = FaceKeyPoints.saveSoftTissueKpt(false)
                ToolPanels.note("soft-tissue: saved " + ok)
                if (ok) {
                    view.shown = false
                    if (view.viewMouse && view.viewMouse.toolHandler === view.pointHandler)
                        view.viewMouse.toolHandler = null
                }
            }
        }
        FrameButton {
            objectName: "softTissueClose"
            width: 200
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
        FrameButton {
            objectName: "softTissueAuto"
            width: 200
            enabled: !view.busy
            text: view.tr("自动定位")
            onClicked: {
                view.busy = true
                ToolPanels.note("soft-tissue: placement started")
                FaceKeyPoints.autoSoftTissueKeyPoint()
            }
        }
        FrameButton {
            objectName: "softTissueAllActive"
            width: 200
            enabled: view.shown && !view.busy
            text: view.tr("全部激活")
            onClicked: {
                ToolPanels.note("soft-tissue: all points active")
                FaceKeyPoints.activeKpt()
            }
        }
    }
}
