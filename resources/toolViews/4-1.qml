// "Split Contrast": the open scan beside another scan of the same client. Choose the other
// scan in the table, then:
//   split        the two scans side by side, the earlier on the left;
//   area         the split view with a painted region measured on both scans (strokes on
//                the view paint it; each released stroke measures it again);
//   one screen   both scans in one view, split by a vertical column: the earlier scan left
//                of it; dragging on the view or the width slider moves the column; with
//                the column at an edge one scan fills the view and the caption names it;
//   exchange     swaps the sides of the one-screen view;
//   colour       the split view with the earlier scan coloured by the depth difference to
//                the later one; hovering the left half shows the distance under the mouse.
//   capture      a 4096 × 2160 picture of the split view into the Pictures folder, or six
//                of them in six views (only while the split view shows).
//   front        both scans turned to the front, once the other scan is loaded.
// Closing the panel ends the views (LeftToolPlugIn.destructionForQml4_1).
//
// Fixed geometry (the end-to-end tests click by it): the scan table at (20, 40); below it,
// from y = 40 + table height + 16, buttons 320 x 34 one every 42 pixels: split, area, one
// screen, exchange, close, colour contrast, capture, six-view capture, to the front; the
// width slider 320 wide under them.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("4-1")
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    // "", "split", "area", "oneScreen" or "colorContrast".
    property string mode: ""
    property bool busy: false
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function chosenScan() { return scanTable.chosenRow }
    function requireScan() {
        if (chosenScan() < 0) {
            scanTable.unavailable = tr("请先选择一个扫描")
            return false
        }
        return true
    }
    function endViews() {
        if (mode === "split" || mode === "area") MorphBackends.splitView(-1)
        if (mode === "oneScreen") MorphBackends.oneScreenContrastView(-1)
        if (mode === "colorContrast") ContrastAnalysis.colorContrast(-1)
        setPainting(false)
        mode = ""
    }
    function showSplit() {
        if (!requireScan()) return
        if (mode === "oneScreen") endViews()
        setPainting(false)
        mode = "split"
        ToolPanels.note("comparison split: " + chosenScan())
        MorphBackends.splitView(chosenScan())
    }
    function showArea() {
        if (!requireScan()) return
        if (mode !== "split" && mode !== "area") {
            if (mode === "oneScreen") endViews()
            MorphBackends.splitView(chosenScan())
        }
        mode = "area"
        ToolPanels.note("comparison area: " + chosenScan())
        MorphBackends.areaContrastView()
        setPainting(true)
    }
    function showColorContrast() {
        if (!requireScan()) return
        // From the split view the halved width stays; the one-screen view ends first.
        if (mode === "oneScreen") endViews()
        setPainting(false)
        mode = "colorContrast"
        ToolPanels.note("comparison colour contrast: " + chosenScan())
        ContrastAnalysis.colorContrast(chosenScan())
    }
    function showOneScreen() {
        if (!requireScan()) return
        if (mode === "split" || mode === "area" || mode === "colorContrast") endViews()
        mode = "oneScreen"
        ToolPanels.note("comparison one screen: " + chosenScan())
        MorphBackends.oneScreenContrastView(chosenScan())
        if (viewMouse) viewMouse.toolHandler = dragHandler
    }
    function setPainting(on) {
        if (!viewMouse) return
        if (on) viewMouse.toolHandler = paintHandler
        else if (viewMouse.toolHandler === paintHandler) viewMouse.toolHandler = null
        if (!on) maskCanvas.clear()
    }

    Component.onDestruction: {
        if (mode === "colorContrast") ContrastAnalysis.getDepthInScreen(-1, -1)
        if (viewMouse && (viewMouse.toolHandler === paintHandler || viewMouse.toolHandler === dragHandler))
            viewMouse.toolHandler = null
    }
    Connections {
        target: ContrastAnalysis
        function onMultiModelOneScreenViewThreadFinishedStatus(threadStatus) { view.busy = !threadStatus }
        function onOneScreenContrastWidthChanged(val) { widthSlider.value = val * 100 - 50 }
    }

    // Left-button drags on the view move the one-screen split column (device pixels).
    property var dragHandler: QtObject {
        property int lastX: 0
        property int lastY: 0
        function press(x, y) {
            if (view.mode !== "oneScreen") return false
            lastX = x
            lastY = y
            return true
        }
        function drag(x, y) {
            ContrastAnalysis.moveContrastPlane(x - lastX, y - lastY)
            lastX = x
            lastY = y
        }
        function release(x, y) {
            drag(x, y)
            ToolPanels.note("one-screen column: " + ContrastAnalysis.getOneScreenContrastWidth())
        }
    }
    // Left-button strokes paint the region of the area comparison.
    property var paintHandler: QtObject {
        function press(x, y) {
            maskCanvas.begin(x, y)
            return true
        }
        function drag(x, y) { maskCanvas.extend(x, y) }
        function release(x, y) {
            maskCanvas.extend(x, y)
            if (maskCanvas.finish()) MorphBackends.freeArea("freemask.bmp", true)
        }
    }
    // The distance label of the colour contrast follows the mouse over the view.
    MouseArea {
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.mode === "colorContrast"
        acceptedButtons: Qt.NoButton
        hoverEnabled: true
        readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        property string shown: ""
        function show(text) {
            if (text === shown) return
            shown = text
            if (text !== "") ToolPanels.note("colour contrast label: " + text)
        }
        onPositionChanged: show(ContrastAnalysis.getDepthInScreen(Math.round(mouse.x * ratio), Math.round(mouse.y * ratio)))
        onExited: show(ContrastAnalysis.getDepthInScreen(-1, -1))
        onVisibleChanged: if (!visible) show(ContrastAnalysis.getDepthInScreen(-1, -1))
    }
    MaskCanvas {
        id: maskCanvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.mode === "area"
        maskFile: "freemask.bmp"
    }

    Text {
        textFormat: Text.PlainText
        x: 20; y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("分屏对比") + (view.busy ? "  " + view.tr("正在加载…") : "")
    }
    ScanTable {
        id: scanTable
        x: 20; y: 40
        texts: view.texts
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
    Column {
        x: 20
        y: scanTable.y + scanTable.height + 16
        width: 320
        spacing: 8
        FrameButton {
            objectName: "contrastSplit"
            width: 320
            text: view.tr("分屏对比")
            checked: view.mode === "split"
            onClicked: view.showSplit()
        }
        FrameButton {
            objectName: "contrastArea"
            width: 320
            text: view.tr("面积对比")
            checked: view.mode === "area"
            onClicked: view.showArea()
        }
        FrameButton {
            objectName: "contrastOneScreen"
            width: 320
            text: view.tr("单屏对比")
            checked: view.mode === "oneScreen"
            onClicked: view.showOneScreen()
        }
        FrameButton {
            objectName: "contrastExchange"
            width: 320
            text: view.tr("交换")
            enabled: view.mode === "oneScreen"
            onClicked: MoreOpenBackends.oneScreenContrastViewExchange()
        }
        FrameButton {
            objectName: "contrastClose"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
        FrameButton {
            objectName: "contrastColor"
            width: 320
            text: view.tr("色差对比")
            checked: view.mode === "colorContrast"
            onClicked: view.showColorContrast()
        }
        FrameButton {
            objectName: "contrastCapture"
            width: 320
            text: view.tr("截图")
            enabled: view.mode === "split" && !view.busy
            onClicked: {
                ToolPanels.note("comparison capture")
                ContrastAnalysis.getSplitViewSingleCapture()
            }
        }
        FrameButton {
            objectName: "contrastSixViewCapture"
            width: 320
            text: view.tr("六视图截图")
            enabled: view.mode === "split" && !view.busy
            onClicked: {
                ToolPanels.note("comparison six-view capture")
                ContrastAnalysis.getSplitViewMultiCapture()
            }
        }
        // Both scans turned to the front (once the other scan is loaded with its texture).
        FrameButton {
            objectName: "contrastFront"
            width: 320
            text: view.tr("转到正面")
            enabled: view.mode !== ""
            onClicked: {
                ToolPanels.note("comparison to the front")
                UIBackend.updatMeshDataThr()
            }
        }
        // The width slider, -50..50 (the column at (value + 50) % of the view width).
        Rectangle {
            id: widthSlider
            objectName: "contrastWidth"
            property real value: 0
            width: 320; height: 24
            visible: view.mode === "oneScreen"
            color: "transparent"
            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 4; radius: 2; color: Theme.border }
            Rectangle {
                width: 14; height: 20; radius: 3
                anchors.verticalCenter: parent.verticalCenter
                x: (widthSlider.value + 50) / 100 * (widthSlider.width - width)
                color: Theme.accent
            }
            MouseArea {
                anchors.fill: parent
                function setFrom(mx) {
                    widthSlider.value = Math.max(-50, Math.min(50, mx / width * 100 - 50))
                    ContrastAnalysis.setOneScreenContrastWidth((widthSlider.value + 50) / 100)
                }
                onPressed: setFrom(mouse.x)
                onPositionChanged: setFrom(mouse.x)
            }
        }
    }
}
