// "Cross Contrast": the open scan and another scan of the same client compared in the
// five-view layout (one large view, four half-size views). Choose the other scan in the
// table, then:
//   点对比   point comparison: the pair registered inside the face region, both scans
//            overlaid, the nose key points; clicks on the view measure the distance between
//            the scans along the surface normal there (a drag previews it); 重新匹配 arms a
//            brush: the painted region is the one the pair is registered by again; 鼻梁深度
//            shows the distance between the scans along the depth axis through the nose
//            ridge, on the view and on the button; with 移动深度线 or 旋转深度线 on, left
//            drags on the view slide or turn that line and the depth follows;
//   线对比   line comparison: both scans cut by a plane through the nose tip, the earlier
//            scan's section magenta, the later one's green; 矢状面组 / 横断面组 / 冠状面组
//            choose the plane, a left drag on the view slides it, 显示模型 shows or hides
//            the scans beside their sections.
//   智能标注 (point mode) a switch: switched on, the distance between the scans is measured
//            along the normal at each nose key point and written, under a header naming the
//            client and both scans' notes, to 定点对比.txt in ORVEX on the Desktop; switched
//            off, nothing is written.
// The caption reads "1 -> 2" when the open scan is the earlier one, else "2 -> 1". Leaving
// a mode ends its view; closing the panel ends them all (LeftToolPlugIn.destructionForQml4_2).
//
// Fixed geometry (the end-to-end tests click by it): the scan table at (20, 40); below it,
// from y = 40 + table height + 16, rows 34 high one every 42 pixels: 点对比 (x 20) and 线对比
// (x 190), 150 wide; then, in line mode, 矢状面组 / 横断面组 / 冠状面组 at x 20, 127, 234
// (100 wide), then 显示模型 (320 wide); in point mode 重新匹配, 鼻梁深度 and 智能标注 (320 wide), and
// once the depth line shows, 移动深度线 and 旋转深度线; then the close button; then the implant
// export row.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("4-2")
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    // "", "point" or "line".
    property string mode: ""
    property int option: 1
    property bool busy: false
    property bool brushing: false
    property bool showMeshes: true
    property string caption: ""
    property string noseDepth: ""   // the last nose ridge depth between the scans ("" none)
    property bool rayShown: false   // the nose ridge depth line is on the view
    property string rayDrag: ""     // what a view drag does to that line: "", "move" or "turn"
    property bool autoLabel: false  // 智能标注: the key points' distances go to the text file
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
    function leaveMode() {
        if (mode === "point") {
            setBrushing(false)
            setRayDrag("")
            autoLabel = false
            MorphBackends.doCommandNoseLineParams(false)
            ContrastAnalysis.isClipLineforCrossMeshShow(false)
            ContrastAnalysis.clearClipLineforCrossMesh()
            ContrastAnalysis.bindDiffMeshCrossView(-1)
        } else if (mode === "line") {
            ContrastAnalysis.bindDiffMeshTripleView(-1)
        }
        if (viewMouse && (viewMouse.toolHandler === lineHandler || viewMouse.toolHandler === pointHandler
                          || viewMouse.toolHandler === brushHandler || viewMouse.toolHandler === rayHandler))
            viewMouse.toolHandler = null
        mode = ""
        rayShown = false
        caption = ""
        noseDepth = ""
    }
    function showPoint() {
        if (!requireScan()) return
        if (mode !== "point") leaveMode()
        mode = "point"
        ToolPanels.note("cross contrast point: " + chosenScan())
        ContrastAnalysis.bindDiffMeshCrossView(chosenScan())
        ContrastAnalysis.isClipLineforCrossMeshShow(true)
        ContrastAnalysis.showClipLineforCrossMesh()
        MorphBackends.initNoseKeyPtsinCrossView()
        if (viewMouse) viewMouse.toolHandler = pointHandler
    }
    function showLine(newOption) {
        if (!requireScan()) return
        if (newOption !== undefined) option = newOption
        if (mode !== "line") {
            leaveMode()
            mode = "line"
            ToolPanels.note("cross contrast line: " + chosenScan() + " option " + option)
            ContrastAnalysis.bindDiffMeshTripleView(chosenScan())
            ContrastAnalysis.crossMeshByLineSplitView(option)
            if (viewMouse) viewMouse.toolHandler = lineHandler
        } else {
            ToolPanels.note("cross contrast plane: " + option)
            ContrastAnalysis.setBasePtOfLineInCrossView(option)
        }
    }
    function setBrushing(on) {
        brushing = on
        if (on) rayDrag = ""
        if (!viewMouse) return
        if (on) viewMouse.toolHandler = brushHandler
        else if (viewMouse.toolHandler === brushHandler) viewMouse.toolHandler = mode === "point" ? pointHandler : null
        if (!on) maskCanvas.clear()
    }
    // The nose ridge depth line follows view drags: "move" slides it, "turn" turns it; ""
    // gives the view back to the point measuring.
    function setRayDrag(kind) {
        if (kind !== rayDrag) ToolPanels.note("cross ray drag: " + (kind === "" ? "none" : kind))
        rayDrag = kind
        if (!viewMouse) return
        if (kind !== "") {
            if (brushing) setBrushing(false)
            viewMouse.toolHandler = rayHandler
        } else if (viewMouse.toolHandler === rayHandler) {
            viewMouse.toolHandler = mode === "point" ? pointHandler : null
        }
    }

    Component.onDestruction: {
        // The point comparison's halved width (the views themselves end with the panel).
        if (mode === "point") ContrastAnalysis.bindDiffMeshCrossView(-1)
        if (viewMouse && (viewMouse.toolHandler === lineHandler || viewMouse.toolHandler === pointHandler
                          || viewMouse.toolHandler === brushHandler || viewMouse.toolHandler === rayHandler))
            viewMouse.toolHandler = null
    }
    Connections {
        target: UIBackend
        function onLengthValueChanged(x) {
            if (view.mode !== "point") return
            view.noseDepth = x.toFixed(2) + " mm"
            ToolPanels.note("cross nose depth: " + x.toFixed(2) + " (button: " + noseDepthButton.text + ")")
        }
    }
    Connections {
        target: ContrastAnalysis
        function onMultiModelOneScreenViewThreadFinishedStatus(threadStatus) { view.busy = !threadStatus }
        function onSetModelFinish(isFinish) {
            if (isFinish && view.mode !== "") view.caption = ContrastAnalysis.isJSMEarlier() ? "1 -> 2" : "2 -> 1"
        }
    }

    // Line mode: left drags slide the plane (device pixels).
    property var lineHandler: QtObject {
        property int lastX: 0
        property int lastY: 0
        function press(x, y) {
            lastX = x
            lastY = y
            return true
        }
        function drag(x, y) {
            ContrastAnalysis.moveBasePtOfLineInCrossView(x - lastX, y - lastY)
            lastX = x
            lastY = y
        }
        function release(x, y) {
            drag(x, y)
            ToolPanels.note("cross plane moved")
        }
    }
    // The nose ridge depth line: left drags slide or turn it (screen y grows downwards; the
    // line follows the hand); the depth on the view and on the button follows the line.
    property var rayHandler: QtObject {
        property int lastX: 0
        property int lastY: 0
        function press(x, y) {
            lastX = x
            lastY = y
            return true
        }
        function drag(x, y) {
            if (view.rayDrag === "turn")
                UIBackend.rotateRayLine(x - lastX, lastY - y)
            else
                UIBackend.moveRayLine(x - lastX, lastY - y)
            lastX = x
            lastY = y
        }
        function release(x, y) {
            drag(x, y)
            ToolPanels.note("cross ray line " + (view.rayDrag === "turn" ? "turned" : "moved"))
        }
    }
    // Point mode: the distance between the scans along the normal at the clicked point.
    property var pointHandler: QtObject {
        function press(x, y) {
            MorphBackends.prepareCrosslineParam(x, y, false)
            return true
        }
        function drag(x, y) { MorphBackends.prepareCrosslineParam(x, y, false) }
        function release(x, y) {
            MorphBackends.prepareCrosslineParam(x, y, true)
            ToolPanels.note("cross line kept")
        }
    }
    // The re-match brush: one stroke paints the region, its release registers the pair again.
    property var brushHandler: QtObject {
        function press(x, y) {
            maskCanvas.begin(x, y)
            return true
        }
        function drag(x, y) { maskCanvas.extend(x, y) }
        function release(x, y) {
            maskCanvas.extend(x, y)
            if (maskCanvas.finish()) {
                ToolPanels.note("cross contrast re-match")
                ContrastAnalysis.reMatchTwoMesh()
            }
            view.setBrushing(false)
        }
    }
    MaskCanvas {
        id: maskCanvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.brushing
        maskFile: "freemask.bmp"
    }

    Text {
        textFormat: Text.PlainText
        x: 20; y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("交叉对比") + (view.caption !== "" ? "  " + view.caption : "")
              + (view.busy ? "  " + view.tr("正在加载…") : "")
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
        Row {
            spacing: 20
            FrameButton {
                objectName: "crossPoint"
                width: 150
                text: view.tr("点对比")
                checked: view.mode === "point"
                enabled: !view.busy
                onClicked: view.showPoint()
            }
            FrameButton {
                objectName: "crossLine"
                width: 150
                text: view.tr("线对比")
                checked: view.mode === "line"
                enabled: !view.busy
                onClicked: view.showLine()
            }
        }
        Row {
            spacing: 7
            visible: view.mode === "line"
            Repeater {
                model: [["crossSagittal", "矢状面组"], ["crossTransverse", "横断面组"], ["crossCoronal", "冠状面组"]]
                FrameButton {
                    objectName: modelData[0]
                    width: 100
                    text: view.tr(modelData[1])
                    checked: view.option === index
                    onClicked: view.showLine(index)
                }
            }
        }
        FrameButton {
            objectName: "crossShowModel"
            width: 320
            visible: view.mode === "line"
            text: view.tr("显示模型")
            checked: view.showMeshes
            onClicked: {
                view.showMeshes = !view.showMeshes
                ContrastAnalysis.setCrossMeshByLineSplitViewShow(view.showMeshes)
            }
        }
        FrameButton {
            objectName: "crossReMatch"
            width: 320
            visible: view.mode === "point"
            enabled: !view.busy
            text: view.tr("重新匹配")
            checked: view.brushing
            onClicked: view.setBrushing(!view.brushing)
        }
        // The depth between the scans along the depth axis through the nose ridge (landmark 29).
        FrameButton {
            id: noseDepthButton
            objectName: "crossNoseDepth"
            width: 320
            visible: view.mode === "point"
            enabled: !view.busy
            text: view.tr("鼻梁深度") + (view.noseDepth !== "" ? "  " + view.noseDepth : "")
            onClicked: {
                view.noseDepth = ""
                view.setRayDrag("")
                ToolPanels.note("cross nose depth asked")
                MorphBackends.showClipLineforTwoMesh()
                view.rayShown = true
            }
        }
        // The automatic labelling: on, the nose key points are measured and written to the
        // text file; off, the measured lines are dropped and nothing is written.
        FrameButton {
            objectName: "crossAutoLabel"
            width: 320
            visible: view.mode === "point"
            enabled: !view.busy
            text: view.tr("智能标注")
            checked: view.autoLabel
            onClicked: {
                view.autoLabel = !view.autoLabel
                MorphBackends.doCommandNoseLineParams(view.autoLabel)
                ToolPanels.note("cross auto label: " + (view.autoLabel ? "on" : "off"))
            }
        }
        // View drags steer the depth line while one of these is on.
        FrameButton {
            objectName: "crossRayMove"
            width: 320
            visible: view.mode === "point" && view.rayShown
            enabled: !view.busy
            text: view.tr("移动深度线")
            checked: view.rayDrag === "move"
            onClicked: view.setRayDrag(view.rayDrag === "move" ? "" : "move")
        }
        FrameButton {
            objectName: "crossRayTurn"
            width: 320
            visible: view.mode === "point" && view.rayShown
            enabled: !view.busy
            text: view.tr("旋转深度线")
            checked: view.rayDrag === "turn"
            onClicked: view.setRayDrag(view.rayDrag === "turn" ? "" : "turn")
        }
        FrameButton {
            objectName: "crossClose"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
        // The implant (获取假体) row: it exports from the chosen scan and closes its organ
        // view when the panel goes.
        Loader {
            id: organRow
            objectName: "organRow"
            source: "OrganExportBar.qml"
            onLoaded: item.meshIndex = Qt.binding(function() { return view.chosenScan() })
        }
    }
}
