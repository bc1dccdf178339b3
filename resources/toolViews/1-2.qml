// "Mesh Clip": clears the clip shape, shows the faces around the nose tip as a selection,
// and removes the faces the clip tools marked for good (after the main window's question;
// OK removes them and saves the scan as a new scan, Cancel gives them back).
//
// Fixed geometry (the end-to-end tests click by it): buttons 320 x 34 from x 20, one every
// 42 pixels from y 20 of the view: clear clip, nose selection switch, remove, close.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("1-2")
    property bool selectionShown: false
    signal closeRequested()
    // The main window asks for confirmation of a tool event ("deleteFaces").
    signal toolEvent(string eventName)

    function tr(key) {
        var t = texts[key]
        return t ? t : key
    }

    Component.onDestruction: if (selectionShown) UIBackend.renderSelection(false)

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
    }
}
