// "Data Display": the facial-analysis overlays of the open face scan. Each option button
// shows one analysis on the 3D view (UIBackend.faceAnalysis with the option number) and its
// picture in the top image; closing the panel clears the analysis display. Opening it
// measures the profile of the scan (options 9 and 10 show the results).
//
// Option numbers: 0 V-Thirds, 1 H-Fifths, 2 Face, 3 Eye, 4 Nose, 5 Mouth, 6 Angle, 7 Depth,
// 8 Contour, 9 Aesthetic, 10 Nasal Base.
//
// Fixed geometry (the end-to-end tests click by it): title at y 10 of the view, picture
// 160 x 192 at (20, 44), option buttons 150 x 34 in two columns at x 20 and x 180, one row
// every 42 pixels from y 250: option k in column k % 2, row k / 2, and beside 鼻基底 the
// orthographic profile switch (x 180, y 460); below them, at y 502,
// 预览 (preview of the analysis report) at x 20 and 打印 (print) at x 180. Below those, at
// (20, 548), the reference-value table of options 0, 1 and 6 (270 px wide, 240, 320 or
// 400 high; the key-point display draws it in the theme's colours); hidden for the others.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("3-5")
    property int chosen: -1
    property string gender: UIBackend.getModelGender() === "男" ? "男" : "女"
    property var options: [
        { key: "三庭", picture: "santing.png" }, { key: "五眼", picture: "wuyan.png" },
        { key: "脸型", picture: "yanjing.png" }, { key: "眼睛", picture: "meimao.png" },
        { key: "鼻子", picture: "bizi.png" }, { key: "嘴巴", picture: "zuiba.png" },
        { key: "角度", picture: "jiaodu.png" }, { key: "深度色", picture: "shendu.png" },
        { key: "等高线", picture: "dengaoxian.png" }, { key: "审美平面", picture: "shenmeipingmian.png" },
        { key: "鼻基底", picture: "bijidi.png" }
    ]
    // Title row and shaded rows of the reference tables, per theme ("Theme_Setting").
    property var tableThemes: [{ title: "#2d6a9f", item: "#3a4654" }, { title: "#a2673a", item: "#5b4b3e" }]
    property bool tableShown: false
    property bool profileOrtho: false
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function picture(name) { return "qrc:/images/dataMeasure/" + gender + "/" + name }

    function choose(option) {
        if (!UIBackend.faceAnalysis(option)) {
            message.text = tr("无扫描")
            return
        }
        message.text = ""
        chosen = option
        topImage.source = picture(options[option].picture)
        tableShown = option === 0 || option === 1 || option === 6
        if (tableShown) {
            var theme = tableThemes[LanguagesSetting.getSoftwareThemevalue() === 1 ? 1 : 0]
            FaceKeyPoints.setRightSideDataAnalysisTitleColor(theme.title)
            FaceKeyPoints.setRightSideDataAnalysisItemColor(theme.item)
            FaceKeyPoints.setReferenceImage(option)
        }
    }

    // The analysis report of the scan: its pictures and data beside the installation's page,
    // then the page in the preview or handed to printing.
    function report(print) {
        var written = print ? ContrastAnalysis.printReport() : ContrastAnalysis.anaFaceData()
        ToolPanels.note("data display report: " + (print ? "print " : "preview ") + written)
        if (written && !print) reportPreview.showPage(ContrastAnalysis.reportPagePath(false))
    }

    Component.onCompleted: {
        // The profile measures (nose measures, E-line) behind options 9 and 10.
        UIBackend.initAnaRickettsOffScreen()
        var shown = [tr("数据展示")]
        for (var i = 0; i < options.length; ++i) shown.push(tr(options[i].key))
        ToolPanels.note("data display texts: " + shown.join(" | "))
    }
    // Without the panel's own tear-down the analysis display is cleared here.
    Component.onDestruction: {
        if (typeof LeftToolPlugIn === "undefined" || typeof LeftToolPlugIn.destructionForQml3_5 !== "function")
            UIBackend.faceAnalysis(-100)
    }

    Text {
        textFormat: Text.PlainText
        objectName: "dataDisplayTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("数据展示")
    }
    Image {
        id: topImage
        x: 20
        y: 44
        width: 160
        height: 192
        fillMode: Image.PreserveAspectFit
        source: view.picture("front.png")
    }
    Text {
        textFormat: Text.PlainText
        id: message
        x: 190
        y: 120
        width: 140
        wrapMode: Text.WordWrap
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
    Repeater {
        model: view.options.length
        FrameButton {
            objectName: "analysisOption" + index
            x: 20 + (index % 2) * 160
            y: 250 + Math.floor(index / 2) * 42
            width: 150
            text: view.tr(view.options[index].key)
            checked: view.chosen === index
            onClicked: view.choose(index)
        }
    }
    // Beside 鼻基底: the profile true to scale. The profile is measured again and, once it is
    // drawn, the view shows it without perspective (off: with perspective again).
    FrameButton {
        objectName: "profileOrtho"
        x: 180
        y: 460
        width: 150
        text: view.tr("正交侧貌")
        checked: view.profileOrtho
        onClicked: {
            view.profileOrtho = !view.profileOrtho
            UIBackend.initAnaRickettsOffScreen()
            UIBackend.setViewType(view.profileOrtho)
            ToolPanels.note("profile projection: " + (view.profileOrtho ? "orthographic" : "perspective"))
        }
    }
    FrameButton {
        objectName: "dataDisplayPreview"
        x: 20
        y: 502
        width: 150
        text: view.tr("预览")
        onClicked: view.report(false)
    }
    FrameButton {
        objectName: "dataDisplayPrint"
        x: 180
        y: 502
        width: 150
        text: view.tr("打印")
        onClicked: view.report(true)
    }
    // The reference-value table (the display's provider; a new address asks it again).
    Image {
        id: referenceTable
        objectName: "referenceTable"
        x: 20
        y: 548
        cache: false
        smooth: false
        visible: view.tableShown
    }
    Connections {
        target: FaceKeyPoints
        function onCallQmlRefeshImg() {
            if (!view.tableShown) return
            referenceTable.source = "image://wuguan/" + Math.random()
            ToolPanels.note("reference table: option " + view.chosen)
        }
    }
    ReportPreview {
        id: reportPreview
        closeText: view.tr("关闭")
    }
}
