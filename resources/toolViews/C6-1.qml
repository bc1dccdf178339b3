// "Breast augmentation": the round prosthesis. "Round" loads the half ball onto chest
// landmark 2, "Application" pushes the chest out under it as one undoable step (the view is
// busy until the surface has changed), "Delete" removes the prosthesis. The lock switch
// turns the adjustment mode on: the prosthesis's box is shown and a left drag in the main
// view moves the prosthesis instead of turning the view; with "Turn prosthesis" on as well,
// the drag turns it about its own centre instead. In any mode the main view's drags and
// wheel turn and scale the prosthesis together with the model.
//
// Fixed geometry (the end-to-end tests click by it): the title at y 20, then buttons
// 200 x 34 from x 20, one every 42 pixels from y 60 of the view: round, application,
// delete, lock switch, turn switch.
import QtQuick 2.15
import UIBackend 1.0
import ChestCommon 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("C6-1")
    property bool busy: false
    property bool loaded: false
    property bool adjusting: false
    property bool turning: false
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }

    Connections {
        target: ChestCommon
        function onIschestProsImageDone(flag) {
            view.busy = !flag
            ToolPanels.note("prosthesis: " + (flag ? "applied" : "applying"))
        }
    }

    // Adjustment mode: left drags move the prosthesis.
    property var handler: QtObject {
        property int lastX: 0
        property int lastY: 0
        function press(x, y) {
            lastX = x
            lastY = y
            return true
        }
        function drag(x, y) {
            if (view.turning) ChestCommon.rotateMesh(x - lastX, y - lastY)
            else ChestCommon.moveMesh(x - lastX, y - lastY)
            lastX = x
            lastY = y
        }
        function release(x, y) {}
    }
    function setAdjusting(on) {
        view.adjusting = on
        ChestCommon.showCBBox(on)
        if (!viewMouse) return
        if (on)
            viewMouse.toolHandler = handler
        else if (viewMouse.toolHandler === handler)
            viewMouse.toolHandler = null
    }

    Text {
        textFormat: Text.PlainText
        x: 20
        y: 20
        text: view.tr("假体隆胸")
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }
    Column {
        x: 20
        y: 60
        spacing: 8
        FrameButton {
            objectName: "prosthesisRound"
            width: 200
            enabled: !view.busy
            text: view.tr("圆形")
            onClicked: {
                ChestCommon.loadLeftChestProsMesh()
                ChestCommon.loadRightChestProsMesh()
                view.loaded = true
                if (view.adjusting) ChestCommon.showCBBox(true)
                ToolPanels.note("prosthesis: loaded")
            }
        }
        FrameButton {
            objectName: "prosthesisApply"
            width: 200
            accent: true
            enabled: !view.busy && view.loaded
            text: view.tr("应用")
            onClicked: {
                ToolPanels.note("prosthesis: apply")
                ChestCommon.applyChestProthsis()
            }
        }
        FrameButton {
            objectName: "prosthesisDelete"
            width: 200
            enabled: !view.busy
            text: view.tr("删除")
            onClicked: {
                if (view.adjusting) view.setAdjusting(false)
                ChestCommon.deleteChestProsMesh()
                view.loaded = false
                ToolPanels.note("prosthesis: deleted")
            }
        }
        // The lock switch: a padlock, open while the adjustment mode is off.
        Rectangle {
            objectName: "prosthesisLock"
            width: 200
            height: 34
            radius: 5
            color: view.adjusting ? Theme.selected : lockArea.containsMouse ? Theme.hover : Theme.surface
            border.color: Theme.border
            Item {
                anchors.centerIn: parent
                width: 18
                height: 22
                Rectangle {
                    x: 3
                    y: view.adjusting ? 0 : -4
                    width: 12
                    height: 14
                    radius: 6
                    color: "transparent"
                    border.color: Theme.text
                    border.width: 2
                }
                Rectangle {
                    y: 9
                    width: 18
                    height: 13
                    radius: 2
                    color: Theme.text
                }
            }
            MouseArea {
                id: lockArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    view.setAdjusting(!view.adjusting)
                    ToolPanels.note("prosthesis: adjust " + (view.adjusting ? "on" : "off"))
                }
            }
        }
        // Turn instead of move in the adjustment mode.
        FrameButton {
            objectName: "prosthesisTurn"
            width: 200
            enabled: view.adjusting
            checked: view.turning
            text: view.tr("旋转假体")
            onClicked: {
                view.turning = !view.turning
                ToolPanels.note("prosthesis: turn " + (view.turning ? "on" : "off"))
            }
        }
    }

    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        ChestCommon.showCBBox(false)
        ChestCommon.deleteChestProsMesh()
    }
}
