// Shared body of the make-up panels (eyebrow, double eyelid, nose highlight): optional side
// buttons "右" / "左", a grid of picture icons, the overlay strength as Math.ceil(alpha * 10)
// with up / down buttons (0.1 .. 0.9 in steps of 0.1), and "确定" / "取消".
// The panel enables its pictures and alpha buttons only while the backend reports the
// texture as finished (AnaloguePlastic.setImageFinish).
//
// The owner supplies the backend calls as functions:
//   prepare(n, side)     a picture was chosen
//   process()            the alpha changed
//   save(keep)           keep (true) or drop (false) the shown picture
//   setAlpha(a), alpha() the overlay strength
//   extraFinish()        more work after OK / Cancel (may be empty)
//
// While a picture is shown (and the panel is visible), a left-button press on one of its key
// points in the 3D view takes that drag: the point follows the pointer over the model and,
// when let go, the backend re-warps the picture to it (setActiveIdForTexture, process()).
//
// Fixed geometry (the end-to-end tests click by it), relative to the panel: side buttons
// 150 x 34 at (0, 0) "右" and (170, 0) "左" when sided; the icon grid from y 44 (y 0 when not
// sided), 5 icons a row, 64 x 40 each, one every 68 x 44; below it the alpha row (34 high)
// and the OK / Cancel row (150 x 34 at x 0 and x 170).
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: panel

    property bool sided: true
    property int pictureCount: 0
    property string iconPrefix: ""      // "qrc:/images/makeup/eyebrow/L_" etc.
    property var prepare: function (n, side) {}
    property var process: function () {}
    property var save: function (keep) {}
    property var setAlpha: function (a) {}
    property var alpha: function () { return 0.5 }
    property var extraFinish: function () {}

    property int side: 0                // 0 none chosen, 1 right, 2 left
    property int shown: 0               // number of the picture on the model, 0 none
    property bool ready: true           // the backend's last setImageFinish
    property real alphaValue: 0.5
    property var styleTexts: LanguagesSetting.languagesTransferFronFile("styles")

    width: 340
    // Room below the OK / Cancel row for an owner's own controls.
    property real extraHeight: 0
    height: grid.y + grid.height + 10 + 34 + 10 + 34 + extraHeight

    function st(key) { return Texts.lookup(styleTexts, key) }
    function call(name, arg) {
        // Operations another part of the backend provides; absent ones are skipped.
        if (typeof AnaloguePlastic[name] === "function") {
            if (arg === undefined) AnaloguePlastic[name]()
            else AnaloguePlastic[name](arg)
        }
    }
    function resetBackend() {
        call("activeMark", -1)
        call("clear")
        call("restetCnt")
    }
    function chooseSide(s) {
        AnaloguePlastic.setEyeLeftOrRightFlag(s)
        if (panel.shown > 0) panel.save(false)
        panel.shown = 0
        panel.side = s
        call("clear")
        call("activeMark", -1)
        call("restetCnt")
        AnaloguePlastic.clearEyelidOrEyebrowPoint()
        ToolPanels.note("make-up side " + s)
    }
    function choosePicture(n) {
        panel.shown = n
        panel.prepare(n, panel.sided ? panel.side : 0)
        ToolPanels.note("make-up picture " + n)
    }
    function stepAlpha(d) {
        var a = Math.round((panel.alphaValue + d) * 10) / 10
        if (a < 0.1 || a > 0.9) return
        panel.alphaValue = a
        panel.setAlpha(a)
        panel.process()
        ToolPanels.note("make-up alpha " + a)
    }
    function finish(keep) {
        panel.save(keep)
        resetBackend()
        AnaloguePlastic.setEyeLeftOrRightFlag(0)
        AnaloguePlastic.clearEyelidOrEyebrowPoint()
        panel.extraFinish()
        panel.shown = 0
        panel.side = 0
        ToolPanels.note(keep ? "make-up kept" : "make-up dropped")
    }

    Component.onCompleted: panel.alphaValue = panel.alpha()

    // The key-point drag on the 3D view.
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    readonly property bool dragsKeyPoints: panel.visible && panel.shown > 0
    QtObject {
        id: keyPointHandler
        property bool active: false
        function press(x, y) {
            if (!panel.ready || UIBackend.faceMarkCoordSetSelect(x, y, false) < 0) return false
            AnaloguePlastic.setActiveIdForTexture()
            active = true
            return true
        }
        function drag(x, y) { if (active) UIBackend.faceMarkCoordSetSelect(x, y, true) }
        function release(x, y) {
            if (!active) return
            active = false
            AnaloguePlastic.setActiveIdForTexture()
            panel.process()
            ToolPanels.note("make-up key point moved")
        }
    }
    function takeKeyPointDrags(on) {
        if (!panel.viewMouse) return
        if (on) panel.viewMouse.toolHandler = keyPointHandler
        else if (panel.viewMouse.toolHandler === keyPointHandler) panel.viewMouse.toolHandler = null
    }
    onDragsKeyPointsChanged: takeKeyPointDrags(dragsKeyPoints)
    Component.onDestruction: takeKeyPointDrags(false)

    Connections {
        target: AnaloguePlastic
        function onSetImageFinish(isfinish) { panel.ready = isfinish }
    }

    Row {
        id: sides
        visible: panel.sided
        spacing: 20
        FrameButton {
            width: 150; height: 34
            text: panel.st("右")
            checked: panel.side === 1
            onClicked: panel.chooseSide(1)
        }
        FrameButton {
            width: 150; height: 34
            text: panel.st("左")
            checked: panel.side === 2
            onClicked: panel.chooseSide(2)
        }
    }

    Grid {
        id: grid
        y: panel.sided ? 44 : 0
        columns: 5
        spacing: 4
        Repeater {
            model: panel.pictureCount
            Rectangle {
                width: 64; height: 40
                radius: 4
                color: "#ecceba"
                border.width: panel.shown === index + 1 ? 2 : 0
                border.color: Theme.accent
                opacity: panel.ready ? 1.0 : 0.5
                Image {
                    anchors.fill: parent
                    anchors.margins: 3
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    source: panel.iconPrefix + (index + 1) + ".png"
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: panel.ready
                    onClicked: panel.choosePicture(index + 1)
                }
            }
        }
    }

    Row {
        id: alphaRow
        y: grid.y + grid.height + 10
        spacing: 10
        Text {
            textFormat: Text.PlainText
            width: 110; height: 34
            verticalAlignment: Text.AlignVCenter
            color: "white"
            font.pixelSize: 16
            text: "Alpha: " + Math.ceil(panel.alphaValue * 10)
        }
        FrameButton {
            width: 60; height: 34
            text: "▲"
            enabled: panel.ready
            onClicked: panel.stepAlpha(0.1)
        }
        FrameButton {
            width: 60; height: 34
            text: "▼"
            enabled: panel.ready
            onClicked: panel.stepAlpha(-0.1)
        }
    }

    Row {
        y: alphaRow.y + 44
        spacing: 20
        FrameButton {
            width: 150; height: 34
            text: panel.st("确定")
            onClicked: panel.finish(true)
        }
        FrameButton {
            width: 150; height: 34
            text: panel.st("取消")
            onClicked: panel.finish(false)
        }
    }
}
