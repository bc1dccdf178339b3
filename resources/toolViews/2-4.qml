// "Mouth": face-part reshaping (resources/toolViews/SimulationPanel.qml). Closing the panel
// calls its tear-down with keep: true after "确定" keeps the reshaping.
import QtQuick 2.15
import UIBackend 1.0

SimulationPanel {
    id: view
    texts: LanguagesSetting.languagesTransferFronFile("2-4")
    builders: [
        { key: "拉唇", builder: "pullLips" },
        { key: "瘪嘴", builder: "sunkenFlews" },
        { key: "人中", builder: "fixedPhiltrum" },
        { key: "嘴角上扬", builder: "liftCornersofMouth" },
        { key: "唇厚度", builder: "adjustFlewsThickness" },
        { key: "唇线", builder: "modifiedLabialLine" },
        { key: "嘴唇高度", builder: "modifiedMouthHeight" },
        { key: "嘴巴位置", builder: "modifiedMouthPosition" },
        { key: "嘴巴宽度", builder: "modifiedMouthWidth" },
        { key: "龅牙", builder: "modifiedTeethProtrusion" },
        { key: "地包天", builder: "modifiedUnderbite" },
        { key: "丰唇", builder: "enhanceLipsDeformateReady" }
    ]
    function closeArguments() {
        var keep = view.keep
        return [keep]
    }
}
