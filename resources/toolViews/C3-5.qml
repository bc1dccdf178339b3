// Chest data display: the dimension lines between the chest landmarks (front, left side,
// right side), the depth colour map and the contour lines of the open chest scan
// (ChestCommon.chestAnalysis with option 0 .. 4). With a second scan open for comparison,
// the two-model buttons show the dimension lines of both scans side by side
// (ChestCommon.chestAnalysisTwoMesh). Closing the panel removes the analysis and its labels.
//
// Fixed geometry (the end-to-end tests click by it): title at (20, 10), option buttons
// 150 x 34 in two columns at x 20 and x 180, one row every 42 pixels from y 44: option k in
// column k % 2, row k / 2 (正面, 左侧面, 右侧面, 深度色, 等高线); the two-model buttons from
// y 220 in the same way (正面, 左侧面, 右侧面).
import QtQuick 2.15
import UIBackend 1.0
import ChestCommon 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("C3-5")
    property var twoTexts: LanguagesSetting.languagesTransferFronFile("C4-3")
    property int chosen: -1
    property int chosenTwo: -1
    property bool hasSecond: ChestCommon.hasSecondModel()
    property var options: ["正面", "左侧面", "右侧面", "深度色", "等高线"]
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    // The second-level table first, then the view's own.
    function trTwo(key) { return Texts.lookup(twoTexts, key, tr(key)) }
    function choose(option) {
        chosen = option
        chosenTwo = -1
        ChestCommon.chestAnalysis(option)
        ToolPanels.note("chest analysis: " + option)
    }
    function chooseTwo(option) {
        chosenTwo = option
        chosen = -1
        ChestCommon.chestAnalysisTwoMesh(option)
        ToolPanels.note("chest two-model analysis: " + option)
    }

    // -100 as the unsigned argument: the labels go.
    Component.onDestruction: {
        ChestCommon.chestAnalysis(7)
        ChestCommon.chestAnalysis(4294967196)
    }

    Text {
        textFormat: Text.PlainText
        objectName: "chestDataTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("数据展示")
    }
    Repeater {
        model: view.options.length
        FrameButton {
            objectName: "chestAnalysis" + index
            x: 20 + (index % 2) * 160
            y: 44 + Math.floor(index / 2) * 42
            width: 150
            text: view.tr(view.options[index])
            checked: view.chosen === index
            onClicked: view.choose(index)
        }
    }
    Repeater {
        model: view.hasSecond ? 3 : 0
        FrameButton {
            objectName: "chestAnalysisTwo" + index
            x: 20 + (index % 2) * 160
            y: 220 + Math.floor(index / 2) * 42
            width: 150
            text: view.trTwo(view.options[index])
            checked: view.chosenTwo === index
            onClicked: view.chooseTwo(index)
        }
    }
}
