// "Defect Analysis": the facial proportions of the open face scan. 分析 prepares the scan
// (the E-line and chin measures), runs the analysis and starts the defect view: five bars
// (facial shape, forehead, eyes, mouth, nose) with the part deviations and the suggestion
// texts as captions, and a radar chart of the six display scores (read again each time it
// is shown). 分析 again on the same scan keeps the chin front point of the first run.
//
// Fixed geometry (the end-to-end tests click by it): title at y 10, 分析 150 x 34 at
// (20, 40); bars from y 90, one every 44 pixels; the radar chart 320 x 320 at (10, 310).
// Each run is logged as "defect analysis: <caption> | ..." and "defect analysis scores: ...".
import QtQuick 2.15
import QtCharts 2.3
import UIBackend 1.0
import FaceAnalysis 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("3-8")
    property var suggestionTexts: LanguagesSetting.languagesTransferFronFile("faceConstructionAnalysis")
    property var scoreTexts: LanguagesSetting.languagesTransferFronFile("beautyScore")
    property var scoreKeys: ["脸型", "额头", "眼睛", "鼻子", "嘴巴", "结构"]
    property var bars: []      // [{ value, caption }] in the order shape, forehead, eyes, mouth, nose
    property bool analysed: false
    // The chin task ran for the scan shown (another scan opened measures it again).
    property bool chinMeasured: false
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function suggestion(key) { return Texts.lookup(suggestionTexts, key) }
    function scoreLabel(key) { return Texts.lookup(scoreTexts, key) }

    function analyse() {
        // The chin front point is measured once per scan (its task turns the scan to the
        // side); a later run of the same scan keeps it and measures only the E-line again.
        if (view.chinMeasured) {
            FaceAnalysis.setChinAnalysisFlag()
            ToolPanels.note("chin point kept for the defect analysis")
        } else {
            FaceAnalysis.pretreatment()
        }
        view.chinMeasured = true
        FaceAnalysis.totalFaceAnalysis()
        BeautyPrescription.defectAnalysisAnimationStart()
    }
    function showScores() {
        var scores = FaceAnalysis.getFaceAnalysisScore()
        scoreSeries.clear()
        for (var i = 0; i <= scores.length; ++i)
            scoreSeries.append(i % scores.length, Number(scores[i % scores.length]))
        ToolPanels.note("defect analysis scores: " + scores.join(" "))
    }

    Connections {
        target: UIBackend
        function onModelOpened(path) { view.chinMeasured = false }
    }
    Connections {
        target: BeautyPrescription
        function onDefectAnalysisAnimationStart() {
            var list = [
                { value: FaceAnalysis.getFacialShapeData(), caption: view.suggestion(FaceAnalysis.getFacialShapeIndex()) },
                { value: FaceAnalysis.getForeheadData(), caption: view.suggestion(FaceAnalysis.getForeheadIndex()) },
                { value: FaceAnalysis.getEyeData(), caption: view.suggestion(FaceAnalysis.getEyeIndex()) },
                { value: FaceAnalysis.getMouthData(), caption: view.suggestion(FaceAnalysis.getMouthIndex()) },
                { value: FaceAnalysis.getNoseData(), caption: view.suggestion(FaceAnalysis.getNoseIndex()) }
            ]
            view.bars = list
            var captions = []
            for (var i = 0; i < list.length; ++i) captions.push(list[i].caption)
            ToolPanels.note("defect analysis: " + captions.join(" | "))
            if (view.analysed) view.showScores()
            view.analysed = true
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "defectAnalysisTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("缺陷评估")
    }
    FrameButton {
        objectName: "defectAnalysisRun"
        x: 20
        y: 40
        width: 150
        text: view.tr("分析")
        onClicked: view.analyse()
    }
    Repeater {
        model: view.bars.length
        Item {
            x: 20
            y: 90 + index * 44
            width: 300
            height: 40
            Text {
                textFormat: Text.PlainText
                width: parent.width
                elide: Text.ElideRight
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                text: view.bars[index].caption
            }
            Rectangle {
                y: 20
                width: 300
                height: 12
                radius: 6
                color: Theme.borderCell
                Rectangle {
                    objectName: "defectBar" + index
                    height: parent.height
                    radius: 6
                    width: Math.min(1, Math.abs(view.bars[index].value)) * parent.width
                    color: view.bars[index].value < 0 ? "#4fa3e0" : "#e0a34f"
                }
            }
        }
    }
    PolarChartView {
        id: radar
        objectName: "defectRadar"
        x: 10
        y: 310
        width: 320
        height: 320
        visible: view.analysed
        antialiasing: true
        legend.visible: false
        backgroundColor: "transparent"
        onVisibleChanged: if (visible) view.showScores()
        CategoryAxis {
            id: angular
            min: 0
            max: 6
            labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
            labelsColor: Theme.text
            CategoryRange { label: view.scoreLabel(view.scoreKeys[0]); endValue: 0 }
            CategoryRange { label: view.scoreLabel(view.scoreKeys[1]); endValue: 1 }
            CategoryRange { label: view.scoreLabel(view.scoreKeys[2]); endValue: 2 }
            CategoryRange { label: view.scoreLabel(view.scoreKeys[3]); endValue: 3 }
            CategoryRange { label: view.scoreLabel(view.scoreKeys[4]); endValue: 4 }
            CategoryRange { label: view.scoreLabel(view.scoreKeys[5]); endValue: 5 }
        }
        ValueAxis {
            id: radial
            min: 0
            max: 5
            tickCount: 6
            labelsColor: Theme.text
        }
        LineSeries {
            id: scoreSeries
            axisAngular: angular
            axisRadial: radial
            color: "#e0a34f"
            width: 2
        }
    }
}
