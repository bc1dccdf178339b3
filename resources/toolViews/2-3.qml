// "Nose": face-part reshaping (resources/toolViews/SimulationPanel.qml). Closing the panel
// calls its tear-down with (keep, false): true after "确定" keeps the reshaping.
import QtQuick 2.15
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
    function closeArguments() {
        var keep = view.keep
        return [keep, false]
    }
}
