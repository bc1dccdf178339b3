// "Eye": face-part reshaping (resources/toolViews/SimulationPanel.qml). Closing the panel
// calls its tear-down with (false, keep, false, false): keep is true after "确定" (the
// reshaping stays); the make-up texture flags are left false here.
import QtQuick 2.15
import UIBackend 1.0

SimulationPanel {
    id: view
    texts: LanguagesSetting.languagesTransferFronFile("2-2")
    builders: [
        { key: "开外眼角", builder: "externalCanthusDeformateReady" },
        { key: "开内眼角", builder: "innerCanthusDeformateReady" },
        { key: "提眼角", builder: "liftCanthiDeformateReady" },
        { key: "大眼", builder: "enlargeEyesDeformateReady" },
        { key: "眼睛高度", builder: "modifiedEyeHeight" },
        { key: "眼距", builder: "modifiedEyeDistance" },
        { key: "眼角倾斜", builder: "slantingEyes" },
        { key: "眉间", builder: "modifiedMidEyesball" }
    ]
    function closeArguments() {
        var keep = view.keep
        return [false, keep, false, false]
    }
}
