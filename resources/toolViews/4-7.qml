// "Texture Track": skin features matched between two scans of the client, shown as arrows
// coloured by their length over the earlier scan (left of the split view).
// Choosing a scan in the table opens the split view of the pair. 左侧 / 右侧 match the left
// or right cheek; a closed stroke painted on the view with the left button marks a region
// that 匹配 matches; 动画 lets the arrows grow. Hovering over an arrow's start shows its length.
// Closing the panel ends the split view and deletes the match
// (LeftToolPlugIn.destructionForQml4_7).
//
// Fixed geometry (the end-to-end tests click by it): the scan table at (20, 40); below it,
// from y = 40 + table height + 16, buttons 150 x 34 in two columns at x 20 and x 180, one
// row every 42 pixels (left, right, match, animate), then the close button.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("4-7")
    property bool paired: false
    property bool busy: false
    property bool painted: false
    property string probed: ""  // the length shown by the last hover ("" none)
    property var actions: ["左侧", "右侧", "匹配", "动画"]
    // The main view's mouse area (context property of the main window).
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function pair(row) {
        paired = true
        ToolPanels.note("texture track pair: " + row)
        AnaloguePlastic.bindDiffMeshTextureFeatureMatching(row)
    }
    function act(k) {
        if (!paired) {
            scanTable.unavailable = tr("请先选择一个扫描")
            return
        }
        ToolPanels.note("texture track action: " + k)
        if (k === 0) AnaloguePlastic.textureFeatureLeftInit()
        else if (k === 1) AnaloguePlastic.textureFeatureRightInit()
        else if (k === 2) {
            if (!painted) {
                scanTable.unavailable = tr("请先涂抹匹配区域")
                return
            }
            AnaloguePlastic.textureFeatureMatch()
            maskCanvas.clear()
            painted = false
        } else AnaloguePlastic.textureFeatureAnimation()
    }

    Component.onCompleted: {
        AnaloguePlastic.drawFeatureMatchPts()
        if (viewMouse) viewMouse.toolHandler = trackHandler
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === trackHandler) viewMouse.toolHandler = null
        // The length label of the last hover goes with the panel.
        if (probed !== "" && typeof LabelDelegate !== "undefined" && LabelDelegate)
            LabelDelegate.labelConstruction(0, 0, " ")
    }

    // Left-button strokes paint the match region (once a pair is shown); hovering probes
    // the arrows (device pixels).
    property var trackHandler: QtObject {
        function press(x, y) {
            if (!view.paired) return false
            maskCanvas.begin(x, y)
            return true
        }
        function drag(x, y) { maskCanvas.extend(x, y) }
        function release(x, y) {
            maskCanvas.extend(x, y)
            if (maskCanvas.finish()) view.painted = true
        }
        function hover(x, y) {
            var length = AnaloguePlastic.getNearestMatchVal(x, y)
            var shown = length > 0 ? length.toFixed(2) + "mm" : ""
            if (shown === view.probed) return
            view.probed = shown
            if (shown !== "") ToolPanels.note("texture track probe: " + shown + " at " + x + " " + y)
        }
    }

    MaskCanvas {
        id: maskCanvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.paired
        closedStrokes: true
        maskFile: "freemask.bmp"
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
        text: view.tr("纹理追踪") + (view.busy ? "  " + view.tr("正在加载…") : "")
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
        model: view.actions.length
        FrameButton {
            objectName: "textureTrackAction" + index
            x: 20 + (index % 2) * 160
            y: scanTable.y + scanTable.height + 16 + Math.floor(index / 2) * 42
            width: 150
            text: view.tr(view.actions[index])
            onClicked: view.act(index)
        }
    }
    FrameButton {
        objectName: "textureTrackClose"
        x: 20
        y: scanTable.y + scanTable.height + 16 + 2 * 42
        width: 310
        text: view.tr("关闭")
        onClicked: view.closeRequested()
    }
}
