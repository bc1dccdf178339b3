// "Face": face-part reshaping (resources/toolViews/SimulationPanel.qml). Closing the panel
// calls its tear-down with keep: true after "确定" keeps the reshaping.
import QtQuick 2.15
import UIBackend 1.0

SimulationPanel {
    id: view
    texts: LanguagesSetting.languagesTransferFronFile("2-1")
    builders: [
        { key: "下巴", builder: "chinDeformateReady" },
        { key: "去双下巴", builder: "eliminateDoubleChinDeformateReady" },
        { key: "额头", builder: "foreheadDeformateReady" },
        { key: "太阳穴", builder: "faceTempleDeformateReady" },
        { key: "泪沟", builder: "lacrimalGrooveDeformateReady" },
        { key: "苹果肌", builder: "appleMuscleDeformateReady" },
        { key: "丰苹果肌", builder: "plumpingAppleMuscleDeformateReady" },
        { key: "瘦脸", builder: "leanFaceDeformateReady" },
        { key: "瘦全脸", builder: "leanFullFaceDeformateReady" }
    ]
    function closeArguments() {
        var keep = view.keep
        return [keep]
    }
}
