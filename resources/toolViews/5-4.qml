// "Teaching": lines, measures, labels and regions drawn on the scan while explaining it to the
// client. Opening the view shows the saved lines of the scan; closing it hides them.
//
// Modes that take the view's left button (one at a time):
//   "line"      a stroke on the view becomes a line on the surface (chosen colour and width),
//               undoable (Ctrl+Z) and saved with the scan at once
//   "distance"  two clicks: the distance between them; "angle" and "planeAngle" three clicks:
//               the angle at the second (on the surface, or in the view plane); "project" two
//               clicks: the surface line between them in the view plane and its length
//   "choose"    a click chooses the line under it; "擦除" (enabled while a line is chosen)
//               then erases it (undoable)
//   "label"     a click anchors a text label there; its text is typed in the box that opens
//   "maskAdd", "maskCut"  a brush stroke adds to or cuts from the region mask, whose outline
//               is then shown on the surface
//   "ruler"     a press near a guide line drags it; elsewhere it adds a vertical line (left
//               button) or a horizontal one (right button)
// The measured value shows under the mode buttons.
//
// Fixed geometry (the end-to-end tests click by it): rows 320 wide from x 20, one every 42
// pixels from y 20 of the view: line, colours (four swatches 74 wide) , width ("-" 34 wide at
// the left, "+" at the right), distance, angle, plane angle, projected line, value, show /
// hide (half width each), save, choose / erase (half width each), signature / show the
// signature (half width each), label, mask add / cut (half width each), ruler, close.
//
// The signature dialog says whether a signature is kept (SkinAnalysis.signNameDisplay); the
// display button beside "签名" shows the kept signature over the view, or hides it.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0
import SkinAnalysis 1.0
import ".."

Item {
    id: view
    objectName: "teachingView"

    property var texts: LanguagesSetting.languagesTransferFronFile("5-4")
    property string mode: ""
    property string lineColour: "#ff0000"
    property int lineWidth: 3
    property bool linesShown: true
    property bool rulerShown: false
    property string valueText: ""
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    property var stroke: []             // device pixels of the stroke or clicks being made
    property int rulerDragged: -1       // index of the dragged guide line's orientation entry
    property var rulerLines: []
    property point labelBox: Qt.point(0, 0)
    property bool signatureKept: false     // a signature is stored with the scan
    property bool signatureShown: false    // and it is shown over the view
    property int chosenLine: -1            // the line "选择" chose for "擦除" (-1 none)
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function setMode(m) {
        mode = (mode === m) ? "" : m
        chosenLine = -1
        stroke = []
        canvas.clear()
        canvas.cutting = mode === "maskCut"
        canvas.brushWidth = (mode === "maskAdd" || mode === "maskCut") ? 30 : lineWidth
        if (viewMouse) {
            if (mode !== "") viewMouse.toolHandler = handler
            else if (viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        }
        ToolPanels.note("teaching mode: " + mode)
    }
    // A stroke list as the skin backend takes it: six stroke parameters, then the points.
    function strokeList() {
        var l = [1, lineWidth, 0, 0, lineWidth, lineColour]
        for (var i = 0; i + 1 < stroke.length; i += 2) l.push(Qt.point(stroke[i], stroke[i + 1]))
        return l
    }
    // Shown: the lines as saved with the scan, read afresh from its file.
    function showLines(on) {
        linesShown = on
        if (on) {
            SkinAnalysis.showTeachingLines(false, "lines")
            SkinAnalysis.loadTeachingLines("lines")
        } else {
            SkinAnalysis.unShowTeachingLines("lines")
        }
        ToolPanels.note("teaching lines " + (on ? "shown" : "hidden"))
    }
    function measureClick(x, y) {
        stroke.push(x, y)
        var points = stroke.length / 2
        var list = strokeList()
        if (mode === "distance" && points === 2) SkinAnalysis.drawEuclideanLine(list)
        else if (mode === "angle" && points === 3) SkinAnalysis.drawAngle(list)
        else if (mode === "planeAngle" && points === 3) SkinAnalysis.drawPlaneAngle(list)
        else if (mode === "project" && points === 2) SkinAnalysis.drawProjectLine(list)
        else return
        stroke = []
        ToolPanels.note("teaching measure " + mode)
    }
    function readRuler() { rulerLines = SkinAnalysis.readRulerLines() }
    function writeRuler(list) {
        SkinAnalysis.writeRulerLines(list)
        readRuler()
    }
    // The labels as the backend sends them: anchor x, y (device pixels), box x, y, text.
    function rebuildLabels(s) {
        labelModel.clear()
        var f = String(s).split(";")
        for (var i = 0; i + 4 < f.length; i += 5)
            labelModel.append({ ax: Number(f[i]) / ratio, ay: Number(f[i + 1]) / ratio, bx: Number(f[i + 2]),
                                by: Number(f[i + 3]), label: decodeURIComponent(f[i + 4]) })
    }
    function moveLabels(s) {
        var f = String(s).split(";")
        for (var i = 0; 2 * i + 1 < f.length && i < labelModel.count; ++i) {
            if (f[2 * i] === "") break
            labelModel.setProperty(i, "ax", Number(f[2 * i]) / ratio)
            labelModel.setProperty(i, "ay", Number(f[2 * i + 1]) / ratio)
        }
    }
    function finishLabel(accept) {
        if (accept && labelInput.text !== "") {
            SkinAnalysis.saveTxtinTxtLabelFrees(labelBox, labelBox, labelInput.text)
        } else {
            SkinAnalysis.deleteTxtinTxtLabelFrees(labelBox)
        }
        SkinAnalysis.saveTxtLabelFrees()
        SkinAnalysis.showTxtLabelFrees()
        labelEditor.visible = false
        // The hidden box lets go of the keys: Ctrl+Z undoes the panel's edits again instead
        // of the box's typing.
        labelInput.focus = false
        ToolPanels.note("teaching label " + (accept ? "saved" : "dropped"))
    }

    // The display button's side of signNameDisplay: whether a signature is kept.
    function signatureState(isShow) {
        signatureKept = isShow
        if (!isShow) signatureShown = false
        signatureView.strokes = signatureShown ? SkinAnalysis.getSignNameData() : []
        ToolPanels.note("signature " + (isShow ? "kept" : "none"))
    }
    function showSignature(on) {
        signatureShown = on && signatureKept
        signatureView.strokes = signatureShown ? SkinAnalysis.getSignNameData() : []
        ToolPanels.note("signature " + (signatureShown ? "shown" : "hidden"))
    }

    Component.onCompleted: {
        // The signature kept with the scan, for the dialog and the display button.
        SkinAnalysis.resetsignNameTeachingLines()
        signatureKept = SkinAnalysis.getSignNameData().length > 0
        showLines(true)
        SkinAnalysis.showTxtLabelFrees()
        readRuler()
    }
    Component.onDestruction: {
        // A line command still being built goes with the panel.
        SkinAnalysis.clear()
        SkinAnalysis.unShowTeachingLines("lines")
        SkinAnalysis.unShowMarkRender()
        SkinAnalysis.deleteTxtLabelFrees()
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
    }

    Connections {
        target: UIBackend
        function onMesureValueChanged(x, is_extra) {
            if (view.mode === "angle" || view.mode === "planeAngle") view.valueText = x.toFixed(2) + "°"
            else view.valueText = x.toFixed(2) + " mm"
        }
    }
    Connections {
        target: SkinAnalysis
        function onMultiTxtLabelFreereConstruction(s) { view.rebuildLabels(s) }
        function onMultiTxtLabelFreeMove(s) { view.moveLabels(s) }
        function onSignNameDisplay(isShow) { view.signatureState(isShow) }
    }

    // Left-button input on the view while a mode is on (device pixels).
    property var handler: QtObject {
        function press(x, y) {
            var m = view.mode
            if (m === "line" || m === "maskAdd" || m === "maskCut") {
                view.stroke = [x, y]
                canvas.clear()
                canvas.begin(x, y)
            } else if (m === "distance" || m === "angle" || m === "planeAngle" || m === "project") {
                view.measureClick(x, y)
            } else if (m === "choose") {
                SkinAnalysis.erasingTheTeachingLineByMousePt(x, y, "lines")
                view.chosenLine = SkinAnalysis.choosedLineIndex()
                ToolPanels.note("teaching line chosen: " + view.chosenLine)
            } else if (m === "label") {
                view.labelBox = Qt.point(Math.round(x / view.ratio) + 60, Math.round(y / view.ratio) - 60)
                SkinAnalysis.createTxtLabelFreePos(Qt.point(x, y), view.labelBox)
                labelInput.text = ""
                labelEditor.visible = true
                labelInput.forceActiveFocus()
                ToolPanels.note("teaching label box open")
            } else if (m === "ruler") {
                var i = SkinAnalysis.findnearestRulerLine(x / view.ratio, y / view.ratio, 6)
                if (i >= 0) {
                    view.rulerDragged = i
                } else {
                    var l = view.rulerLines.slice()
                    l.push(1, Math.round(x / view.ratio))
                    view.writeRuler(l)
                }
            }
            return true
        }
        function pressRight(x, y) {
            if (view.mode !== "ruler") return false
            var l = view.rulerLines.slice()
            l.push(2, Math.round(y / view.ratio))
            view.writeRuler(l)
            return true
        }
        function drag(x, y) {
            var m = view.mode
            if (m === "line" || m === "maskAdd" || m === "maskCut") {
                view.stroke.push(x, y)
                canvas.extend(x, y)
            } else if (m === "ruler" && view.rulerDragged >= 0) {
                var l = view.rulerLines.slice()
                l[view.rulerDragged + 1] = Math.round((l[view.rulerDragged] === 1 ? x : y) / view.ratio)
                view.rulerLines = l
            }
        }
        function release(x, y) {
            var m = view.mode
            if (m === "ruler") {
                if (view.rulerDragged >= 0) view.writeRuler(view.rulerLines)
                view.rulerDragged = -1
                return
            }
            if (m !== "line" && m !== "maskAdd" && m !== "maskCut") return
            view.stroke.push(x, y)
            canvas.extend(x, y)
            if (m === "line") {
                canvas.painting = false
                SkinAnalysis.drawLine(view.strokeList(), view.lineColour, view.lineWidth, "lines")
                ToolPanels.note("teaching line drawn")
            } else if (canvas.finish()) {
                SkinAnalysis.mixFreemaskImg(m === "maskAdd")
                SkinAnalysis.displayEdgeLineByFreeMaskImg()
                ToolPanels.note("teaching region " + (m === "maskAdd" ? "added" : "cut"))
            }
            canvas.clear()
            view.stroke = []
        }
    }

    // Strokes, labels and guide lines are shown over the 3D view (not inside the panel).
    MaskCanvas {
        id: canvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.mode === "line" || view.mode === "maskAdd" || view.mode === "maskCut"
        maskFile: "secondFreemask.bmp"
        strokeColor: view.mode === "line" ? view.lineColour : Qt.rgba(1, 0.1, 0.1, 0.4)
    }
    Item {
        id: overlay
        objectName: "teachingOverlay"
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent

        ListModel { id: labelModel }
        Repeater {
            model: labelModel
            Item {
                objectName: "teachingLabel" + index
                property string labelText: model.label
                Rectangle {  // leader line from the anchor to the box
                    x: model.ax
                    y: model.ay
                    width: Math.sqrt(Math.pow(model.bx - model.ax, 2) + Math.pow(model.by - model.ay, 2))
                    height: 1
                    color: "white"
                    transformOrigin: Item.TopLeft
                    rotation: Math.atan2(model.by - model.ay, model.bx - model.ax) * 180 / Math.PI
                }
                Rectangle {
                    x: model.bx
                    y: model.by - height / 2
                    width: labelText.implicitWidth + 12
                    height: labelText.implicitHeight + 6
                    color: "#b0202830"
                    border.color: "white"
                    Text {
                        textFormat: Text.PlainText
                        id: labelText
                        anchors.centerIn: parent
                        text: model.label
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                    }
                }
            }
        }
        Repeater {
            model: view.rulerShown ? view.rulerLines.length / 2 : 0
            Rectangle {
                objectName: "rulerLine" + index
                property bool vertical: view.rulerLines[2 * index] === 1
                property int position: view.rulerLines[2 * index + 1]
                x: vertical ? position : 0
                y: vertical ? 0 : position
                width: vertical ? 1 : overlay.width
                height: vertical ? overlay.height : 1
                color: "#40c0ff"
            }
        }
        // The kept signature, shown by the display button at the lower right of the view
        // (the strokes in the dialog's pad coordinates).
        Canvas {
            id: signatureView
            objectName: "teachingSignatureView"
            property var strokes: []
            visible: view.signatureShown
            width: 300
            height: 170
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            onStrokesChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = "white"
                ctx.lineWidth = 2
                for (var i = 0; i < strokes.length; ++i) {
                    var s = strokes[i]
                    if (!s || s.length === 0) continue
                    ctx.beginPath()
                    ctx.moveTo(s[0].x, s[0].y)
                    for (var k = 1; k < s.length; ++k) ctx.lineTo(s[k].x, s[k].y)
                    ctx.stroke()
                }
            }
        }
        Rectangle {
            id: labelEditor
            objectName: "teachingLabelEditor"
            visible: false
            x: view.labelBox.x
            y: view.labelBox.y - height / 2
            width: 220
            height: 34
            color: Theme.surface
            border.color: "white"
            TextInput {
                id: labelInput
                anchors.fill: parent
                anchors.margins: 8
                color: "white"
                font.pixelSize: 14
                onAccepted: view.finishLabel(true)
                Keys.onEscapePressed: view.finishLabel(false)
            }
        }
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        FrameButton {
            objectName: "teachingLine"
            width: 320
            text: view.tr("画线")
            checked: view.mode === "line"
            onClicked: view.setMode("line")
        }
        Row {
            spacing: 8
            Repeater {
                model: ["#ff0000", "#00ff00", "#2f7fff", "#ffffff"]
                Rectangle {
                    objectName: "teachingColour" + index
                    width: 74
                    height: 34
                    radius: 5
                    color: modelData
                    border.width: view.lineColour === modelData ? 3 : 1
                    border.color: view.lineColour === modelData ? Theme.text : Theme.border
                    MouseArea {
                        anchors.fill: parent
                        onClicked: view.lineColour = modelData
                    }
                }
            }
        }
        Item {
            width: 320
            height: 34
            FrameButton {
                objectName: "teachingWidthDown"
                width: 34
                anchors.left: parent.left
                text: "-"
                onClicked: view.lineWidth = Math.max(1, view.lineWidth - 1)
            }
            Text {
                textFormat: Text.PlainText
                objectName: "teachingWidth"
                anchors.centerIn: parent
                text: view.tr("线宽") + " " + view.lineWidth
                color: Theme.textSoft
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            FrameButton {
                objectName: "teachingWidthUp"
                width: 34
                anchors.right: parent.right
                text: "+"
                onClicked: view.lineWidth = Math.min(10, view.lineWidth + 1)
            }
        }
        FrameButton {
            objectName: "teachingDistance"
            width: 320
            text: view.tr("距离")
            checked: view.mode === "distance"
            onClicked: view.setMode("distance")
        }
        FrameButton {
            objectName: "teachingAngle"
            width: 320
            text: view.tr("角度")
            checked: view.mode === "angle"
            onClicked: view.setMode("angle")
        }
        FrameButton {
            objectName: "teachingPlaneAngle"
            width: 320
            text: view.tr("平面角度")
            checked: view.mode === "planeAngle"
            onClicked: view.setMode("planeAngle")
        }
        FrameButton {
            objectName: "teachingProject"
            width: 320
            text: view.tr("投影线")
            checked: view.mode === "project"
            onClicked: view.setMode("project")
        }
        Text {
            textFormat: Text.PlainText
            objectName: "teachingValue"
            width: 320
            height: 34
            verticalAlignment: Text.AlignVCenter
            text: view.tr("测量值") + ": " + view.valueText
            color: Theme.textSoft
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "teachingShow"
                width: 156
                text: view.tr("显示")
                checked: view.linesShown
                onClicked: view.showLines(true)
            }
            FrameButton {
                objectName: "teachingHide"
                width: 156
                text: view.tr("隐藏")
                checked: !view.linesShown
                onClicked: view.showLines(false)
            }
        }
        FrameButton {
            objectName: "teachingSave"
            width: 320
            text: view.tr("保存")
            onClicked: {
                SkinAnalysis.saveTeachingLines("lines", false)
                ToolPanels.note("teaching lines saved")
            }
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "teachingChoose"
                width: 156
                text: view.tr("选择")
                checked: view.mode === "choose"
                onClicked: view.setMode("choose")
            }
            FrameButton {
                objectName: "teachingErase"
                width: 156
                text: view.tr("擦除")
                enabled: view.chosenLine >= 0
                onClicked: {
                    SkinAnalysis.eraseTheTeachingLineChoosed("lines")
                    view.chosenLine = -1
                    ToolPanels.note("teaching line erased")
                }
            }
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "teachingSignature"
                width: 156
                text: view.tr("签名")
                onClicked: signature.open()
            }
            FrameButton {
                objectName: "teachingSignatureShow"
                width: 156
                enabled: view.signatureKept
                checked: view.signatureShown
                text: view.signatureShown ? view.tr("隐藏签名") : view.tr("显示签名")
                onClicked: view.showSignature(!view.signatureShown)
            }
        }
        FrameButton {
            objectName: "teachingLabel"
            width: 320
            text: view.tr("文字标注")
            checked: view.mode === "label"
            onClicked: view.setMode("label")
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "teachingMaskAdd"
                width: 156
                text: view.tr("选区添加")
                checked: view.mode === "maskAdd"
                onClicked: view.setMode("maskAdd")
            }
            FrameButton {
                objectName: "teachingMaskCut"
                width: 156
                text: view.tr("选区剪切")
                checked: view.mode === "maskCut"
                onClicked: view.setMode("maskCut")
            }
        }
        FrameButton {
            objectName: "teachingRuler"
            width: 320
            text: view.tr("标尺")
            checked: view.mode === "ruler"
            onClicked: {
                view.setMode("ruler")
                view.rulerShown = view.mode === "ruler" || view.rulerLines.length > 0
            }
        }
        FrameButton {
            objectName: "closeTeaching"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
    }

    // The doctor's signature: strokes drawn in the box are kept with the scan.
    Rectangle {
        id: signature
        objectName: "teachingSignatureDialog"
        visible: false
        x: 20
        y: 20
        width: 320
        height: 260
        color: Theme.fieldBackground
        border.color: Theme.border
        z: 10
        property var current: []
        property var strokes: []
        property string scanState: ""
        function open() {
            // The open scan's stored signature, never strokes kept from before.
            SkinAnalysis.resetsignNameTeachingLines()
            strokes = SkinAnalysis.getSignNameData()
            // What the doctor signs: an original scan or one derived from it, and whether a
            // doctor has confirmed it.
            scanState = (SkinAnalysis.isMeshOriginals() ? view.tr("派生扫描") : view.tr("原始扫描")) + " · " +
                        (SkinAnalysis.isDoctorConfirmedMesh() ? view.tr("医生已确认") : view.tr("医生未确认"))
            visible = true
            pad.requestPaint()
        }
        Text {
            textFormat: Text.PlainText
            x: 10; y: 8
            text: view.tr("签名")
            color: Theme.textSoft
            font.pixelSize: 14
        }
        Text {
            textFormat: Text.PlainText
            objectName: "signatureScanState"
            x: 80; y: 8
            width: 230
            horizontalAlignment: Text.AlignRight
            text: signature.scanState
            color: Theme.textSoft
            font.pixelSize: 12
        }
        Canvas {
            id: pad
            x: 10; y: 30
            width: 300; height: 170
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = Theme.surface
                ctx.fillRect(0, 0, width, height)
                ctx.strokeStyle = "white"
                ctx.lineWidth = 2
                var all = signature.strokes.concat([signature.current])
                for (var i = 0; i < all.length; ++i) {
                    var s = all[i]
                    if (!s || s.length === 0) continue
                    ctx.beginPath()
                    ctx.moveTo(s[0].x, s[0].y)
                    for (var k = 1; k < s.length; ++k) ctx.lineTo(s[k].x, s[k].y)
                    ctx.stroke()
                }
            }
            MouseArea {
                anchors.fill: parent
                onPressed: { signature.current = [Qt.point(mouse.x, mouse.y)]; pad.requestPaint() }
                onPositionChanged: { signature.current.push(Qt.point(mouse.x, mouse.y)); pad.requestPaint() }
                onReleased: {
                    var l = [0, 0, 0, 0, 0, 0].concat(signature.current)
                    SkinAnalysis.drawLine(l)
                    signature.strokes.push(signature.current)
                    signature.current = []
                    pad.requestPaint()
                }
            }
        }
        Row {
            x: 10; y: 212
            spacing: 8
            FrameButton {
                objectName: "signatureSave"
                width: 96
                text: view.tr("保存")
                onClicked: {
                    SkinAnalysis.saveTeachingLines("signName", false)
                    SkinAnalysis.signNameDisplay(signature.strokes.length > 0)
                    signature.visible = false
                }
            }
            FrameButton {
                objectName: "signatureClear"
                width: 96
                text: view.tr("清除")
                onClicked: {
                    SkinAnalysis.deleteTeachingLinesInJson("signName")
                    SkinAnalysis.deleteTeachingLines("signName")
                    SkinAnalysis.signNameDisplay(false)
                    signature.strokes = []
                    pad.requestPaint()
                }
            }
            FrameButton {
                objectName: "signatureCancel"
                width: 96
                text: view.tr("取消")
                onClicked: {
                    SkinAnalysis.resetsignNameTeachingLines()
                    signature.visible = false
                }
            }
        }
    }
}
