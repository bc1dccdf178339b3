// The main 3D view: the renderer item, its mouse area (turn with the left button, pan with
// the right or middle button, zoom with the wheel, pick with a double click; a chest
// prosthesis turns and scales along, the skull meshes turn along), the drop
// area that opens a dropped model file, the label layer and the frame-rate label.
// A tool view may set `mouseArea.toolHandler` to an object with press(x, y), drag(x, y) and
// release(x, y) taking view coordinates in device pixels: when press returns true the
// tool owns that left-button drag and the view does not turn. An optional pressRight(x, y)
// that returns true takes a right-button click (the view then does not pan); an optional
// wheel(delta) that returns true takes a wheel step (the view then does not zoom); an
// optional hover(x, y) receives the moves without a button.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0
import SceneGraphRendering 1.0
import ChestCommon 1.0

Item {
    id: root
    property alias renderer: renderer
    property alias mouseArea: glMouseArea
    property alias labelLayer: labelLayer

    Renderer {
        id: renderer
        objectName: "renderer"
        anchors.fill: parent
    }

    MouseArea {
        id: glMouseArea
        objectName: "GLMouseAreaObject"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
        property int lastX: 0
        property int lastY: 0
        property int mode: 0  // 1 turning, 2 panning, 3 a tool's drag
        property var toolHandler: null
        // Moves without a button reach a tool whose handler has hover(x, y).
        hoverEnabled: toolHandler !== null && typeof toolHandler.hover === "function"
        property var labelLayer: root.labelLayer
        readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

        onPressed: {
            // A press on the view ends the typing in a text field of a panel: the view's
            // keys (P, B, 0, 1, 2) act again instead of typing into it.
            glMouseArea.forceActiveFocus()
            lastX = mouse.x
            lastY = mouse.y
            mode = mouse.button === Qt.LeftButton ? 1 : 2
            if (mode === 1 && toolHandler && toolHandler.press(Math.round(mouse.x * ratio), Math.round(mouse.y * ratio))) {
                mode = 3
                return
            }
            // A tool may take right-button clicks too (they then do not pan).
            if (mouse.button === Qt.RightButton && toolHandler && typeof toolHandler.pressRight === "function"
                    && toolHandler.pressRight(Math.round(mouse.x * ratio), Math.round(mouse.y * ratio))) {
                mode = 0
                return
            }
            UIBackend.setMyCursor(glMouseArea, mode === 1 ? "旋转" : "移动", -1, -1)
        }
        // Deltas go out in screen directions (x right, y down). The view shows world y
        // downwards, so the model follows the hand.
        onPositionChanged: {
            var dx = Math.round(mouse.x - lastX)
            var dy = Math.round(mouse.y - lastY)
            if (mode === 0 && !pressed) {
                if (toolHandler && typeof toolHandler.hover === "function")
                    toolHandler.hover(Math.round(mouse.x * ratio), Math.round(mouse.y * ratio))
                return
            }
            if (mode === 3) {
                if (toolHandler)
                    toolHandler.drag(Math.round(mouse.x * ratio), Math.round(mouse.y * ratio))
                return
            }
            if (mode === 1) {
                // Moves of one pixel do not turn: keep them until the drag adds up.
                if (Math.abs(dx) <= 1 && Math.abs(dy) <= 1)
                    return
                UIBackend.rotate(dx, dy)
                // A chest prosthesis and the skull meshes turn with the model, the scans of
                // the multi-view too.
                ChestCommon.rotate(dx, dy)
                SkullPlugIn.rotate(dx, dy)
                if (MoreOpenBackends.multiViewShown()) MoreOpenBackends.rotate(dx, dy)
            } else if (mode === 2) {
                UIBackend.camMove(dx, dy)
            }
            lastX = mouse.x
            lastY = mouse.y
        }
        onReleased: {
            if (mode === 3 && toolHandler)
                toolHandler.release(Math.round(mouse.x * ratio), Math.round(mouse.y * ratio))
            mode = 0
            UIBackend.setMyCursor(glMouseArea, "default")
        }
        onDoubleClicked: UIBackend.mousePick(mouse.x, mouse.y)
        // A wheel step towards the user shows the model smaller. A tool view whose handler
        // has wheel(delta) returning true takes the step instead (delta > 0 away from the user).
        onWheel: {
            if (toolHandler && typeof toolHandler.wheel === "function" && toolHandler.wheel(wheel.angleDelta.y))
                return
            UIBackend.resize(wheel.angleDelta.y > 0 ? -1 : 1)
            // A chest prosthesis scales with the model (orthographic view), the scans of the
            // multi-view too.
            ChestCommon.resize(wheel.angleDelta.y < 0 ? 1 : -1)
            if (MoreOpenBackends.multiViewShown()) MoreOpenBackends.resize(wheel.angleDelta.y > 0 ? -1 : 1)
        }
    }

    LabelLayer {
        id: labelLayer
        objectName: "labelLayer"
        anchors.fill: parent
    }

    DropArea {
        id: dropArea
        objectName: "modelDropArea"
        anchors.fill: parent
        onDropped: {
            if (drop.hasUrls && drop.urls.length === 1)
                UIBackend.openFile(drop.urls[0].toString())
        }
    }

    // Height of the window's title bar over the view's top edge.
    property int topInset: 0
    // The snapshot button (top right, left of the frame-rate label, below the title bar),
    // shown while the setting "snapshot" is on.
    property bool snapshotOn: LanguagesSetting.getSnapshotFlag()
    Connections {
        target: LanguagesSetting
        function onSwitchSnapshot(flag) { root.snapshotOn = flag }
    }
    BarButton {
        id: snapshotButton
        objectName: "snapshotButton"
        visible: root.snapshotOn
        anchors { right: parent.right; top: parent.top; rightMargin: 100; topMargin: root.topInset + 10 }
        property var texts: LanguagesSetting.languagesTransferFronFile("main")
        text: texts["快照"] ? texts["快照"] : "快照"
        onClicked: UIBackend.saveSnapshot()
    }

    Text {
        textFormat: Text.PlainText
        id: fpsLabel
        objectName: "fpsLabel"
        anchors { right: parent.right; top: parent.top; rightMargin: 16; topMargin: 66 }
        color: Theme.textStatus
        font.family: Theme.fontFamily
        font.pixelSize: 14
        text: "fps: " + renderer.fps
    }
}
