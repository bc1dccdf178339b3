// "Nose": face-part reshaping (resources/toolViews/SimulationPanel.qml) and, below it, the
// nose-highlight make-up (NoseHighlithsItem). Closing the panel calls its tear-down with
// (keep, false): true after "确定" keeps the reshaping.
//
// Fixed geometry (the end-to-end tests click by it), in view pixels of the panel's scrolled
// content (SimulationPanel.qml): the heading "鼻子高光" at (20, 510) below the before/after
// switch, the make-up panel at (10, 540) (resources/toolViews/MakeupPanel.qml).
import QtQuick 2.15
import ".."
import UIBackend 1.0

SimulationPanel {
    id: view
    texts: LanguagesSetting.languagesTransferFronFile("2-3")
    builders: [
        { key: "鼻尖", builder: "modifiedNoseApex" },
        { key: "鼻梁", builder: "modifiedNoseBridge" },
        { key: "鼻翼", builder: "modifiedNosewing" },
        { key: "鼻子大小", builder: "modifiedNoseSize" },
        { key: "鼻基底", builder: "modifiedNoseBase" },
        { key: "鼻子位置", builder: "modifiedNosePosition" }
    ]
    Text {
        textFormat: Text.PlainText
        x: 20
        y: 510
        width: 320
        height: 24
        text: view.tr("鼻子高光")
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
    NoseHighlithsItem {
        objectName: "noseHighlithsItem"
        x: 10
        y: 540
    }

    function closeArguments() {
        var keep = view.keep
        return [keep, false]
    }
}
