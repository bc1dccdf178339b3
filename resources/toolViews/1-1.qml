// "Measuring Point": shows the landmarks of the open face scan on the 3D view and lets the
// user move them. A press near a shown landmark selects it (its number appears beside it),
// dragging moves it over the surface, "Save" writes the landmarks into the scan's file.
// With the label switch on, a click on the face puts a text label there; "Reset" clears the
// labels.
//
// Fixed geometry (the end-to-end tests click by it): buttons 320 x 34 from x 20, one every
// 42 pixels from y 20 of the view: the five groups, the label switch, "Reset", "Save",
// "Close".
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("1-1")
    property bool labelMode: false
    property int labelCount: 0
    // The main view's mouse area (context property of the main window) and its label layer.
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property var labelLayer: viewMouse ? viewMouse.labelLayer : null
    signal closeRequested()

    function tr(key) {
        var t = texts[key]
        return t ? t : key
    }

    // The main view's left-button presses while this view is open (device pixels).
    property var handler: QtObject {
        function press(x, y) {
            if (view.labelMode) {
                if (UIBackend.addLabel(x, y) && view.labelLayer) {
                    view.labelCount += 1
                    var r = view.viewMouse ? view.viewMouse.ratio : 1
                    view.labelLayer.addUserLabel(x / r, y / r, view.tr("标签") + " " + view.labelCount)
                }
                return true
            }
            return UIBackend.faceMarkCoordSelect(x, y, false) !== -100
        }
        function drag(x, y) { UIBackend.faceMarkCoordSelect(x, y, true) }
        function release(x, y) { UIBackend.releaseActiveId() }
    }

    Component.onCompleted: {
        UIBackend.activeMark(-100)
        if (viewMouse) viewMouse.toolHandler = handler
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        UIBackend.activeMark(-1)
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        Repeater {
            model: [{ g: 0, key: "轮廓" }, { g: 1, key: "右眉眼" }, { g: 2, key: "左眉眼" },
                    { g: 3, key: "鼻子" }, { g: 4, key: "嘴巴" }]
            FrameButton {
                objectName: "markGroup" + modelData.g
                width: 320
                text: view.tr(modelData.key)
                onClicked: UIBackend.activeMark(modelData.g)
            }
        }
        FrameButton {
            objectName: "labelSwitch"
            width: 320
            text: view.tr("标签")
            checked: view.labelMode
            onClicked: view.labelMode = !view.labelMode
        }
        FrameButton {
            objectName: "resetLabels"
            width: 320
            text: view.tr("重置")
            onClicked: {
                UIBackend.resetLabels()
                view.labelCount = 0
            }
        }
        FrameButton {
            objectName: "saveMarks"
            width: 320
            accent: true
            text: view.tr("保存")
            onClicked: UIBackend.updateKIQtoDisk()
        }
        FrameButton {
            objectName: "closeMarks"
            width: 320
            text: view.tr("关闭")
            onClicked: {
                UIBackend.activeMark(-1)
                view.closeRequested()
            }
        }
    }
}
