// "Data Contrast": the facial-analysis overlays of two scans of the client side by side.
// Choosing a scan in the table opens the split view of the pair (earlier scan left); each
// option button then draws its analysis on both scans (ContrastAnalysis.faceAnalysisTwoMesh);
// pressing the chosen option again takes its analysis off (ContrastAnalysis.clearMarkerRender).
// Closing the panel ends the split view (LeftToolPlugIn.destructionForQml4_3).
//
// Option numbers: 0 V-Thirds, 1 H-Fifths, 2 Face, 3 Brows and eyes, 4 Nose, 5 Mouth,
// 6 Angle, 7 Aesthetic.
//
// Fixed geometry (the end-to-end tests click by it): the scan table at (20, 40); below it,
// from y = 40 + table height + 16, option buttons 150 x 34 in two columns at x 20 and x 180,
// one row every 42 pixels (option k in column k % 2, row k / 2), then the close button, then
// 预览 (preview of the comparison report) at x 20 and 打印 (print) at x 180.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("4-3")
    property int chosen: -1
    property bool paired: false
    property bool busy: false
    property var options: ["三庭", "五眼", "脸型", "眼睛", "鼻子", "嘴巴", "角度", "审美平面"]
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function pair(row) {
        chosen = -1
        paired = true
        ToolPanels.note("data contrast pair: " + row)
        MorphBackends.splitView(row)
    }
    function choose(option) {
        if (!paired) {
            scanTable.unavailable = tr("请先选择一个扫描")
            return
        }
        if (option === chosen) {
            chosen = -1
            ToolPanels.note("data contrast option cleared")
            ContrastAnalysis.clearMarkerRender()
            return
        }
        chosen = option
        ToolPanels.note("data contrast option: " + option)
        ContrastAnalysis.faceAnalysisTwoMesh(option)
    }
    // The comparison report of the pair: its pictures and data beside the installation's
    // page, then the page in the preview or handed to printing.
    function report(print) {
        if (!paired) {
            scanTable.unavailable = tr("请先选择一个扫描")
            return
        }
        ContrastAnalysis.faceAnalysisTwoMesh(-100)
        ContrastAnalysis.getComparedModeCaptureonSixView()
        var written = print ? ContrastAnalysis.printDiffModelsReport() : ContrastAnalysis.contarastDiffModelsData()
        ToolPanels.note("data contrast report: " + (print ? "print " : "preview ") + written)
        if (written && !print) reportPreview.showPage(ContrastAnalysis.reportPagePath(true))
    }

    Connections {
        target: ContrastAnalysis
        function onMultiModelOneScreenViewThreadFinishedStatus(threadStatus) { view.busy = !threadStatus }
    }

    Text {
        textFormat: Text.PlainText
        x: 20; y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("数据对比") + (view.busy ? "  " + view.tr("正在加载…") : "")
    }
    ScanTable {
        id: scanTable
        x: 20; y: 40
        texts: view.texts
        onChosen: view.pair(row)
    }
    Text {
        textFormat: Text.PlainText
        x: 20
        y: scanTable.y + scanTable.height + 2
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 12
        text: scanTable.unavailable
    }
    Repeater {
        model: view.options.length
        FrameButton {
            objectName: "dataContrastOption" + index
            x: 20 + (index % 2) * 160
            y: scanTable.y + scanTable.height + 16 + Math.floor(index / 2) * 42
            width: 150
            text: view.tr(view.options[index])
            checked: view.chosen === index
            onClicked: view.choose(index)
        }
    }
    FrameButton {
        objectName: "dataContrastClose"
        x: 20
        y: scanTable.y + scanTable.height + 16 + 4 * 42
        width: 310
        text: view.tr("关闭")
        onClicked: view.closeRequested()
    }
    FrameButton {
        objectName: "dataContrastPreview"
        x: 20
        y: scanTable.y + scanTable.height + 16 + 5 * 42
        width: 150
        text: view.tr("预览")
        onClicked: view.report(false)
    }
    FrameButton {
        objectName: "dataContrastPrint"
        x: 180
        y: scanTable.y + scanTable.height + 16 + 5 * 42
        width: 150
        text: view.tr("打印")
        onClicked: view.report(true)
    }
    ReportPreview {
        id: reportPreview
        closeText: view.tr("关闭")
    }
}
