// "Mesh Clip": clears the clip shape, shows the faces around the nose tip as a selection,
// and removes the faces the clip tools marked for good (after the main window's question;
// OK removes them and saves the scan as a new scan, Cancel gives them back).
//
// Trimming: with the mouse mode "修剪" (the trim switch) left-button strokes paint on a mask
// canvas over the 3D view; each released stroke writes "freemask.bmp" and previews the trim
// of the painted region, "Enter", "Return" or "Del" applies it (undo with Ctrl+Z). The
// right button still pans the view.
//
// Fixed geometry (the end-to-end tests click by it): buttons 320 x 34 from x 20, one every
// 42 pixels from y 20 of the view: clear clip, nose selection switch, remove, close, trim
// switch.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("1-2")
    property bool selectionShown: false
    // The view's mouse mode: "修剪" while strokes paint the trim mask, "" otherwise.
    property string mouseMode: ""
    readonly property bool trimming: mouseMode === "修剪"
    // The main view's mouse area (context property of the main window).
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()
    // The main window asks for confirmation of a tool event ("deleteFaces").
    signal toolEvent(string eventName)

    function tr(key) { return Texts.lookup(texts, key) }

    Component.onDestruction: {
        if (selectionShown) UIBackend.renderSelection(false)
        if (viewMouse && viewMouse.toolHandler === trimHandler) viewMouse.toolHandler = null
    }

    function setTrimming(on) {
        if (on === trimming) return
        mouseMode = on ? "修剪" : ""
        ToolPanels.note("mouse mode: " + mouseMode)
        maskCanvas.clear()
        if (on) {
            if (viewMouse) viewMouse.toolHandler = trimHandler
        } else {
            if (viewMouse && viewMouse.toolHandler === trimHandler) viewMouse.toolHandler = null
            MorphBackends.clearPickxy()
            UIBackend.cleanClip()
        }
    }
    function applyTrim() {
        if (!trimming) return
        MorphBackends.freeFaceClip("freemask.bmp", true)
        maskCanvas.clear()
    }

    // Left-button strokes of the view while trimming (device pixels).
    property var trimHandler: QtObject {
        function press(x, y) {
            maskCanvas.begin(x, y)
            return true
        }
        function drag(x, y) { maskCanvas.extend(x, y) }
        function release(x, y) {
            maskCanvas.extend(x, y)
            if (maskCanvas.finish()) MorphBackends.freeFaceClip("freemask.bmp")
        }
    }

    // The mask canvas lies over the 3D view (not inside the panel).
    MaskCanvas {
        id: maskCanvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.trimming
        maskFile: "freemask.bmp"
    }

    // The keys are the message box's while it asks (it holds the focus then).
    function asking(item) {
        for (var i = item; i; i = i.parent)
            if (i.objectName === "messageBox" && i.visible) return true
        return false
    }
    readonly property bool keysFree: view.trimming && !view.asking(view.Window.activeFocusItem)
    Shortcut { sequence: "Enter"; enabled: view.keysFree; onActivated: view.applyTrim() }
    Shortcut { sequence: "Return"; enabled: view.keysFree; onActivated: view.applyTrim() }
    Shortcut { sequence: "Del"; enabled: view.keysFree; onActivated: view.applyTrim() }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        FrameButton {
            objectName: "clearClip"
            width: 320
            text: view.tr("清除裁剪")
            onClicked: UIBackend.cleanClip()
        }
        FrameButton {
            objectName: "noseSelection"
            width: 320
            text: view.tr("鼻部选区")
            checked: view.selectionShown
            onClicked: {
                view.selectionShown = !view.selectionShown
                UIBackend.renderSelection(view.selectionShown)
            }
        }
        FrameButton {
            objectName: "removeSelection"
            width: 320
            accent: true
            text: view.tr("删除选中区域")
            onClicked: view.toolEvent("deleteFaces")
        }
        FrameButton {
            objectName: "closeClip"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
        FrameButton {
            objectName: "trimSwitch"
            width: 320
            text: view.tr("修剪")
            checked: view.trimming
            onClicked: view.setTrimming(!view.trimming)
        }
    }
}
