// "Head Perimeter": the eight head landmarks and twelve surface measures between them.
// On opening, the head landmarks are taken from the face landmarks and shown with their
// planes; a press near one selects it and dragging moves it over the surface. "Measure"
// draws the twelve lines (the model turns to each line's view) and lists the values under
// their names (items 1 to 4 are whole perimeters: twice the half section measured); an
// item that could not be measured shows "-". "Export" appends the list to kWD_Data.txt in
// the data folder. Beside the buttons, the guide picture of the eight landmarks (the
// key-point picture display's plane-mode picture; the landmark pressed on the view is
// drawn pink) with 正面 and 侧面, which turn the model to the front or the side view.
//
// Fixed geometry (the end-to-end tests click by it): buttons 200 x 34 from x 20, one every
// 42 pixels from y 20 of the view: place landmarks, measure, export, close; the twelve
// rows below them, 24 pixels each; the guide picture 110 x 130 at (232, 20), 正面 and 侧面
// 52 x 26 at (232, 154) and (290, 154).
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("3-6")
    property var names: MorphBackends.toXmlModel()
    property var values: []
    property bool collecting: false
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function placeLandmarks() {
        UIBackend.kWDactiveMark(-2)
        UIBackend.kWDactiveMark(0)
        ToolPanels.note("head perimeter: landmarks placed")
    }
    function measure() {
        MorphBackends.kWDGetCrossDistance(-10000)
        view.values = []
        view.collecting = true
        ToolPanels.note("head perimeter: measuring")
        MorphBackends.kWDDataAna()
    }
    function shown(i) {
        if (i >= view.values.length) return ""
        var v = view.values[i]
        if (isNaN(v)) return "-"
        return (i < 4 ? 2 * v : v).toFixed(2) + " mm"
    }

    Connections {
        target: UIBackend
        function onMesureValueChanged(x, is_extra) {
            if (!view.collecting) return
            MorphBackends.kWDGetCrossDistance(x)
            var v = view.values.slice()
            v.push(x)
            view.values = v
            if (v.length >= 12) {
                view.collecting = false
                ToolPanels.note("head perimeter values: " + v.length)
            }
        }
    }

    // The guide picture: the display publishes it, the picture is asked for again.
    readonly property string pictureProvider: "image://" + FaceKeyPoints.imageProviderName() + "/"
    property int guideView: -1  // -1 the view as it is, 0 front, 1 side
    function turnGuide(k) {
        guideView = k
        FaceKeyPoints.setPlaneDiffImgAndViewDirection(k)
        ToolPanels.note("head perimeter guide view: " + k)
    }
    Connections {
        target: FaceKeyPoints
        function onCallQmlRefeshImg() { guide.source = view.pictureProvider + "headGuide" + Math.random() }
    }

    property var handler: QtObject {
        function press(x, y) {
            if (UIBackend.faceMarkSelect(1, x, y, false) === -100) return false
            // The pressed landmark pink in the guide (the view stays as it is).
            FaceKeyPoints.selectKeyPointOnPlaneMode(-1)
            ToolPanels.note("head perimeter guide: landmark selected")
            return true
        }
        function drag(x, y) { UIBackend.faceMarkSelect(1, x, y, true) }
        function release(x, y) {}
    }

    Component.onCompleted: {
        MorphBackends.clearPickxy()
        view.placeLandmarks()
        if (viewMouse) viewMouse.toolHandler = handler
        FaceKeyPoints.setPlaneDiffImgAndViewDirection(-1)
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        MorphBackends.clearPickxy()
        UIBackend.kWDactiveMark(-1)
    }

    Image {
        id: guide
        objectName: "headGuide"
        x: 232; y: 20
        width: 110; height: 130
        fillMode: Image.PreserveAspectFit
        cache: false
        onStatusChanged: if (status === Image.Ready)
            ToolPanels.note("head perimeter guide shown: " + sourceSize.width + " x " + sourceSize.height)
    }
    FrameButton {
        objectName: "headGuideFront"
        x: 232; y: 154
        width: 52; height: 26
        text: view.tr("正面")
        checked: view.guideView === 0
        onClicked: view.turnGuide(0)
    }
    FrameButton {
        objectName: "headGuideSide"
        x: 290; y: 154
        width: 52; height: 26
        text: view.tr("侧面")
        checked: view.guideView === 1
        onClicked: view.turnGuide(1)
    }
    Column {
        x: 20
        y: 20
        spacing: 8
        FrameButton {
            objectName: "headPlaceMarks"
            width: 200
            text: view.tr("放置头部标记点")
            onClicked: view.placeLandmarks()
        }
        FrameButton {
            objectName: "headMeasure"
            width: 200
            accent: true
            text: view.tr("测量")
            onClicked: view.measure()
        }
        FrameButton {
            objectName: "headExport"
            width: 200
            text: view.tr("导出")
            onClicked: {
                MorphBackends.exportData2TXTFile()
                ToolPanels.note("head perimeter: exported")
            }
        }
        FrameButton {
            objectName: "headClose"
            width: 200
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
        Column {
            spacing: 0
            Repeater {
                model: view.names
                Row {
                    height: 24
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        width: 250
                        height: 24
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        text: view.tr(modelData)
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "headValue" + index
                        width: 80
                        height: 24
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignRight
                        text: view.shown(index)
                        color: "#9fd3ff"
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
