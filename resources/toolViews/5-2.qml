// "Texture Retouch": skin smoothing of the face, whitening / darkening of the texture with a
// slider, and spot removal by clicks on the face with a chosen radius (texture pixels).
// The whitening works from the texture as it was when the slider was first moved; the
// series ends (and the slider returns to 0) when another retouch runs or the panel closes.
//
// Fixed geometry (the end-to-end tests click by it): rows 320 wide from x 20, one every 42
// pixels from y 20 of the view: smoothing button, whitening label, whitening slider (track
// 320 x 34, -20 at its left end, +20 at its right end, 0 in the middle), spot switch, radius
// row ("-" 34 wide at the left, "+" 34 wide at the right), close.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("5-2")
    property int whitening: 0
    property bool whiteningSeries: false
    property bool spotMode: false
    property int spotRadius: 5
    readonly property int whiteningRange: 20
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function setWhitening(v) {
        v = Math.max(-whiteningRange, Math.min(whiteningRange, Math.round(v)))
        if (v === whitening && whiteningSeries) return
        whitening = v
        whiteningSeries = true
        UIBackend.textureCosmetologyWhiteSld(v)
    }
    // Another retouch changes the texture: the next whitening starts from it.
    function endWhitening() {
        if (whiteningSeries) UIBackend.textureCosmetologyWhiteSld(-10000)
        whiteningSeries = false
        whitening = 0
    }
    function setSpotMode(on) {
        spotMode = on
        if (on) {
            endWhitening()
            UIBackend.textureCosmetologyFreckle(spotRadius, 0, 0, null)
            if (viewMouse) viewMouse.toolHandler = handler
        } else if (viewMouse && viewMouse.toolHandler === handler) {
            viewMouse.toolHandler = null
            UIBackend.setMyCursor(viewMouse, "default", 0, 0)
        }
    }

    // Left-button presses on the view while spot removal is on (device pixels).
    property var handler: QtObject {
        function press(x, y) {
            UIBackend.textureCosmetologyFreckle(-10000, x, y, view.viewMouse)
            return true
        }
        function drag(x, y) {}
        function release(x, y) {}
    }

    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        if (whiteningSeries) UIBackend.textureCosmetologyWhiteSld(-10000)
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        FrameButton {
            objectName: "skinBuffing"
            width: 320
            text: view.tr("磨皮")
            onClicked: {
                view.endWhitening()
                UIBackend.skinBuffing(3, 1)
            }
        }
        Item {
            width: 320
            height: 34
            Text {
                textFormat: Text.PlainText
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                text: view.tr("美白")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            Text {
                textFormat: Text.PlainText
                objectName: "whiteningValue"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: view.whitening
                color: Theme.textSoft
                font.pixelSize: 14
            }
        }
        Rectangle {
            id: track
            objectName: "whiteningSlider"
            width: 320
            height: 34
            radius: 5
            color: Theme.fieldBackground
            border.color: Theme.border
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                width: parent.width - 20
                height: 4
                color: Theme.borderControl
            }
            Rectangle {
                width: 14
                height: 26
                radius: 3
                anchors.verticalCenter: parent.verticalCenter
                x: 10 + (view.whitening + view.whiteningRange) / (2 * view.whiteningRange) * (track.width - 20) - width / 2
                color: Theme.accentStrong
            }
            MouseArea {
                anchors.fill: parent
                function valueAt(mx) {
                    return (mx - 10) / (track.width - 20) * 2 * view.whiteningRange - view.whiteningRange
                }
                onPressed: view.setWhitening(valueAt(mouse.x))
                onPositionChanged: if (pressed) view.setWhitening(valueAt(mouse.x))
            }
        }
        FrameButton {
            objectName: "spotSwitch"
            width: 320
            text: view.tr("祛斑")
            checked: view.spotMode
            onClicked: view.setSpotMode(!view.spotMode)
        }
        Item {
            width: 320
            height: 34
            FrameButton {
                objectName: "spotRadiusDown"
                width: 34
                anchors.left: parent.left
                text: "-"
                onClicked: {
                    view.spotRadius = Math.max(1, view.spotRadius - 1)
                    UIBackend.textureCosmetologyFreckle(view.spotRadius, 0, 0, null)
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "spotRadius"
                anchors.centerIn: parent
                text: view.tr("祛斑半径") + " " + view.spotRadius
                color: Theme.textSoft
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            FrameButton {
                objectName: "spotRadiusUp"
                width: 34
                anchors.right: parent.right
                text: "+"
                onClicked: {
                    view.spotRadius = Math.min(30, view.spotRadius + 1)
                    UIBackend.textureCosmetologyFreckle(view.spotRadius, 0, 0, null)
                }
            }
        }
        FrameButton {
            objectName: "closeRetouch"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
    }
}
