// "Skull": jaw meshes beside the scan. Two pages.
//
// Page "Skull": load the upper and lower jaw and, right of the upper jaw's button, the skull
// ("导入颅骨", the bone; OBJ, STL or PLY; a refused file shows "导入文件有误"), right of the
// lower jaw's button the bone from a zip file of CT slices ("导入DICOM"; a refused zip shows
// why, held until clicked away), switch the
// active mesh, the lock switch of the mode "调整Skull" (unlocked:
// the active jaw's box with the scene axes is shown and a left drag in the main view turns
// the active jaw about its own origin, or moves it with "平移"), the lip line (its points
// can be dragged on the scan; "应用唇线" paints it into the mask image), and three opacity
// sliders (upper jaw, lower jaw, scan). In the default mouse mode the main view's drags turn
// the jaws with the scan.
//
// Below the sliders, the matching of the active mesh: "选点" clears the points and shows the
// split view where clicks add numbered point pairs: for a jaw the skull (or, without one,
// the scan) left and the jaw right; for the skull the scan left and the skull right. "配准"
// (enabled once both sides hold the same number of points, at least three) registers the
// jaw to the skull or the scan (the other jaw follows), or the skull to the scan (the jaws
// registered to it move with it), and shows the rotation vector and translation as six
// texts; "自动匹配" right of it refines the skull's place on the scan by its surface;
// "导出牙齿" and "导出颅骨" write STL or OBJ files (a failure shows "导出失败"); "对比" shows the scan with
// the jaws left of the split and the scan as read again right of it, and takes it away again.
//
// Page "NICP": template and target of the non-rigid registration: opening it makes the scan
// transparent and gives the meshes their colours; "Load Template", "Load Target"; "Start ICP"
// and "Point Alignment" (split view, clicks add point pairs), "Non-Static Handle" and
// "Static Handle" (clicks add moving or fixed handles); "Apply ICP" and "Morph" (once the pairs
// match); "NICP" (alpha and gamma fields, both above 0, after a morph); "Save Mesh" (after a
// morph) and "Save Handles"; the jobs show a busy indicator; the
// sliders "Template Transp" and "Target Transp" (0..100, from 90).
//
// Fixed geometry (the end-to-end tests click by it): the title at y 20, the page buttons
// 96 x 30 at (20, 56) and (124, 56), then buttons 200 x 34 from x 20, one every 42 pixels
// from y 100 of the view: upper jaw, lower jaw, switch, lock, move, lip line, apply lip
// line; the sliders below them.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Window 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("1-4")
    property var msgTexts: LanguagesSetting.languagesTransferFronFile("msg")
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property string page: "skull"
    property bool adjusting: false
    property bool moving: false
    property bool lipLine: false
    property int loadSlot: 1
    // Matching: the slot whose points are clicked (-1 none), the NICP click kind ("" none,
    // "moving", "static"), the transform texts and the export kind of the save dialog.
    property int matchSlot: -1
    property bool readyForMatch: false
    property string nicpPick: ""
    property var transformTexts: ["", "", "", "", "", ""]
    property string saveKind: ""
    property bool readyForNicp: false
    property bool morphed: false
    property bool comparing: false
    property bool busy: false
    signal closeRequested()
    signal alertRequested(string text)
    signal alertHeld(string text)  // a failure: shown until the user clicks it away

    function tr(key) { return Texts.lookup(texts, key) }
    function msg(key) { return Texts.lookup(msgTexts, key) }

    // ---------------------------------------------------------------- mouse handlers
    // Adjust mode: left drags turn (or move) the active jaw.
    property var adjustHandler: QtObject {
        property int lastX: 0
        property int lastY: 0
        function press(x, y) {
            lastX = x
            lastY = y
            return true
        }
        function drag(x, y) {
            if (view.moving)
                SkullPlugIn.moveMesh(x - lastX, y - lastY)
            else
                SkullPlugIn.rotateMesh(x - lastX, y - lastY)
            lastX = x
            lastY = y
        }
        function release(x, y) {}
    }
    // Lip line: a press near a point selects it, a drag moves it along the scan.
    property var lipHandler: QtObject {
        function press(x, y) { return SkullPlugIn.spPtSelect(x, y, false) }
        function drag(x, y) { SkullPlugIn.spPtSelect(x, y, true) }
        function release(x, y) { SkullPlugIn.releaseActivePt() }
    }
    // Matching: a left press adds a point in the split view (device pixels).
    property var matchHandler: QtObject {
        function press(x, y) {
            var r = Screen.devicePixelRatio
            var ok = view.matchSlot >= 0
                    ? SkullPlugIn.pick3DPtByMouse(Math.round(x * r), Math.round(y * r), view.matchSlot)
                    : SkullPlugIn.pick3DPtByMouse_NICP(Math.round(x * r), Math.round(y * r), view.nicpPick === "static")
            ToolPanels.note("skull: pick " + (ok ? "added" : "none"))
            return true
        }
        function drag(x, y) {}
        function release(x, y) {}
    }
    // The columns of the view (device pixels) this panel covers: the split views are laid
    // out right of them, where the clicks reach the view.
    function coveredWidth() {
        if (!viewMouse) return 0
        var edge = view.mapToItem(viewMouse, view.width, 0).x + 10
        return Math.max(0, Math.round(edge * Screen.devicePixelRatio))
    }
    function setMatching(on) {
        // A matching command still being built belongs to the pairing that ends here.
        SkullPlugIn.clear()
        if (on) {
            if (view.adjusting) view.setAdjusting(false)
            if (view.lipLine) view.setLipLine(false)
            var slot = SkullPlugIn.currentActiveMeshIndex()
            view.matchSlot = SkullPlugIn.hasMesh(slot) ? slot : 1
            // Every pairing starts afresh: the points of another pairing would count here.
            SkullPlugIn.clearMatchingPts()
            SkullPlugIn.setSplitInset(view.coveredWidth())
            SkullPlugIn.spiltViewForSkullPick(view.matchSlot)
        } else {
            view.matchSlot = -1
            SkullPlugIn.startSkullRender(true)
        }
        useHandler(matchHandler, on)
        view.readyForMatch = on && SkullPlugIn.isSkullReadForMatch(view.matchSlot)
        ToolPanels.note("skull: matching " + (on ? "on slot " + view.matchSlot : "off"))
    }
    function register() {
        var slot = view.matchSlot >= 0 ? view.matchSlot : SkullPlugIn.currentActiveMeshIndex()
        var ok = SkullPlugIn.registerSkull(slot)
        if (ok) {
            if (slot > 0) SkullPlugIn.rigidOneByOther(slot)
            SkullPlugIn.exportVecRT(slot)
            if (view.matchSlot >= 0) view.setMatching(false)
        } else {
            view.alertRequested(view.msg("配准失败"))
        }
        ToolPanels.note("skull: register " + (ok ? "ok" : "refused") + " slot " + slot)
    }
    function autoMatch() {
        var ok = SkullPlugIn.autoMatchingDicom2JSM()
        if (!ok) view.alertRequested(SkullPlugIn.hasMesh(0) ? SkullPlugIn.autoMatchProblem() : view.msg("请先导入颅骨"))
        ToolPanels.note("skull: auto match " + (ok ? "ok" : SkullPlugIn.hasMesh(0) ? "failed" : "refused"))
    }
    function setNicpPick(kind, clear) {
        if (clear) SkullPlugIn.clearMatchingPts()
        view.nicpPick = kind
        view.matchSlot = -1
        SkullPlugIn.setSplitInset(view.coveredWidth())
        SkullPlugIn.spiltViewForSkullPick_NICP(kind === "")
        useHandler(matchHandler, true)
        ToolPanels.note("skull: nicp pick " + (kind === "" ? "pairs" : kind))
    }
    function openSave(kind, filters) {
        view.saveKind = kind
        saveDialog.nameFilters = filters
        saveDialog.open()
        ToolPanels.note("skull: save dialog " + kind)
    }
    Connections {
        target: SkullPlugIn
        function onCheckMatchingPtsNum() {
            view.readyForMatch = view.matchSlot >= 0 && SkullPlugIn.isSkullReadForMatch(view.matchSlot)
        }
        function onCheckMatchingPtsNum_NICP() {
            view.readyForNicp = SkullPlugIn.isSkullReadForMatch_NICP()
            ToolPanels.note("skull: nicp pairs " + (view.readyForNicp ? "ready" : "not ready"))
        }
        function onRegisterSkull_NICPSuccess() {
            view.useHandler(view.matchHandler, false)
            view.nicpPick = ""
            view.readyForNicp = false
            ToolPanels.note("skull: nicp aligned")
        }
        // A refused CT zip says why (with the number of damaged slices or failing entries
        // where its text names one) and stays until it is clicked away.
        function onDicomLoadFinished(ok, refusal, count) {
            var text = ok ? "" : view.msg(refusal)
            if (text.indexOf("%1") >= 0) text = text.arg(count)
            ToolPanels.note("skull: dicom" + (ok ? " ok" : " refused: " + text))
            if (!ok) view.alertHeld(text)
        }
        function onMorphTest_NICPSuccess() {
            view.morphed = true
            ToolPanels.note("skull: nicp morphed")
        }
        function onDisplayVecRT(index, r0, r1, r2, t0, t1, t2) {
            view.transformTexts = [r0, r1, r2, t0, t1, t2]
            ToolPanels.note("skull: transform " + index + " " + view.transformTexts.join(" "))
        }
    }

    // The skull jobs run with the comparison backend's busy state (false while running).
    Connections {
        target: ContrastAnalysis
        function onMultiModelOneScreenViewThreadFinishedStatus(threadStatus) {
            view.busy = !threadStatus
            ToolPanels.note("skull: busy " + view.busy)
        }
    }
    BusyIndicator {
        objectName: "skullBusy"
        x: 180
        y: 20
        width: 32
        height: 32
        running: view.busy
        visible: view.busy
    }

    function useHandler(handler, on) {
        if (!viewMouse) return
        if (on)
            viewMouse.toolHandler = handler
        else if (viewMouse.toolHandler === handler)
            viewMouse.toolHandler = null
    }

    function setAdjusting(on) {
        if (on && view.lipLine) view.setLipLine(false)
        view.adjusting = on
        SkullPlugIn.showBBox(on)
        useHandler(adjustHandler, on)
        ToolPanels.note("skull: adjust " + (on ? "on" : "off"))
    }
    function setLipLine(on) {
        if (on && view.adjusting) view.setAdjusting(false)
        view.lipLine = on
        if (on)
            SkullPlugIn.doExtractLipLine()
        else
            SkullPlugIn.finishExtractLipLine()
        useHandler(lipHandler, on)
        ToolPanels.note("skull: lip line " + (on ? "on" : "off"))
    }
    // The lip line's closed outline into the mask image. The points come in the view's
    // device pixels with rows from the top, as the mask takes them.
    function paintLipLine() {
        var strokes = SkullPlugIn.get2DPtsfromLipLine()
        if (strokes.length === 0) return
        var s = strokes[0]
        maskCanvas.clear()
        maskCanvas.closedStrokes = s[2]
        maskCanvas.brushWidth = s[1]  // the outline's own width: the region is the lips'
        for (var i = 6; i < s.length; ++i) {
            if (i === 6)
                maskCanvas.begin(s[i].x, s[i].y)
            else
                maskCanvas.extend(s[i].x, s[i].y)
        }
        ToolPanels.note("skull: lip line painted " + (maskCanvas.finish() ? "saved" : "not saved"))
    }

    function openLoad(slot) {
        view.loadSlot = slot
        loadDialog.open()
        ToolPanels.note("skull: dialog " + slot)
    }

    FileDialog {
        id: loadDialog
        title: view.tr("导入模型")
        selectMultiple: false
        selectExisting: true
        nameFilters: [view.tr("模型文件") + " (*.obj *.stl *.ply *.OBJ *.STL *.PLY)"]
        onAccepted: {
            var ok = view.loadSlot === 0 ? SkullPlugIn.loadSkull(fileUrl) : SkullPlugIn.loadMesh(view.loadSlot, fileUrl)
            ToolPanels.note("skull: load " + view.loadSlot + (ok ? " ok" : " refused"))
            if (!ok) view.alertRequested(view.msg("导入文件有误") + "\n" + SkullPlugIn.loadProblem(fileUrl))
        }
    }

    // The bone from a zip file of CT slices: its surface at the bone level.
    FileDialog {
        id: dicomDialog
        title: view.tr("导入DICOM")
        selectMultiple: false
        selectExisting: true
        nameFilters: [view.tr("DICOM压缩包") + " (*.zip *.ZIP)"]
        onAccepted: {
            var started = SkullPlugIn.loadDicomForZip(fileUrl.toString())
            ToolPanels.note("skull: dicom" + (started ? " started" : " refused"))
            if (!started) view.alertHeld(view.msg("导入文件有误"))
        }
    }

    FileDialog {
        id: saveDialog
        title: view.tr("导出模型")
        selectMultiple: false
        selectExisting: false
        onAccepted: {
            var ok = false
            if (view.saveKind === "teeth") ok = SkullPlugIn.exportTeeth(fileUrl)
            else if (view.saveKind === "bone") ok = SkullPlugIn.exportBone(fileUrl)
            else if (view.saveKind === "nicpMesh") ok = SkullPlugIn.saveNicpMesh(fileUrl)
            else if (view.saveKind === "handles") ok = SkullPlugIn.saveHandles(fileUrl)
            ToolPanels.note("skull: save " + view.saveKind + (ok ? " ok" : " failed"))
            if (!ok) view.alertRequested(view.msg("导出失败"))
        }
    }

    MaskCanvas {
        id: maskCanvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: false
        closedStrokes: true
        maskFile: "freemask.bmp"
    }

    Text {
        textFormat: Text.PlainText
        x: 20
        y: 20
        text: view.tr("颅骨")
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }
    Row {
        x: 20
        y: 56
        spacing: 8
        FrameButton {
            objectName: "skullPageSkull"
            width: 96
            height: 30
            accent: view.page === "skull"
            text: view.tr("Skull")
            onClicked: {
                // Back from "NICP": the scan is drawn with the meshes again.
                if (view.page === "nicp") SkullPlugIn.startSkullRender(true)
                view.page = "skull"
                ToolPanels.note("skull: skull page")
            }
        }
        FrameButton {
            objectName: "skullPageNicp"
            width: 96
            height: 30
            accent: view.page === "nicp"
            text: "NICP"
            onClicked: {
                if (view.adjusting) view.setAdjusting(false)
                if (view.lipLine) view.setLipLine(false)
                view.page = "nicp"
            }
        }
    }

    // ---------------------------------------------------------------- page "Skull"
    Column {
        x: 20
        y: 100
        spacing: 8
        visible: view.page === "skull"
        Row {
            spacing: 8
            FrameButton {
                objectName: "skullLoadUpper"
                width: 200
                text: view.tr("导入上颌")
                onClicked: view.openLoad(1)
            }
            FrameButton {
                objectName: "skullLoadSkull"
                width: 112
                text: view.tr("导入颅骨")
                onClicked: view.openLoad(0)
            }
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "skullLoadLower"
                width: 200
                text: view.tr("导入下颌")
                onClicked: view.openLoad(2)
            }
            FrameButton {
                objectName: "skullLoadDicom"
                width: 112
                text: view.tr("导入DICOM")
                onClicked: {
                    dicomDialog.open()
                    ToolPanels.note("skull: dicom dialog")
                }
            }
        }
        FrameButton {
            objectName: "skullSwitch"
            width: 200
            text: view.tr("切换模型")
            onClicked: {
                SkullPlugIn.changeCurrentActiveMeshIndex()
                if (view.adjusting) SkullPlugIn.showBBox(true)
                ToolPanels.note("skull: switch " + SkullPlugIn.currentActiveMeshIndex())
            }
        }
        FrameButton {
            objectName: "skullAdjust"
            width: 200
            accent: view.adjusting
            text: view.tr("调整Skull")
            onClicked: view.setAdjusting(!view.adjusting)
        }
        FrameButton {
            objectName: "skullMove"
            width: 200
            enabled: view.adjusting
            accent: view.moving
            text: view.tr("平移")
            onClicked: view.moving = !view.moving
        }
        FrameButton {
            objectName: "skullLipLine"
            width: 200
            accent: view.lipLine
            text: view.tr("唇线")
            onClicked: view.setLipLine(!view.lipLine)
        }
        FrameButton {
            objectName: "skullLipPaint"
            width: 200
            enabled: view.lipLine
            text: view.tr("应用唇线")
            onClicked: view.paintLipLine()
        }
        Repeater {
            model: [{ key: "上颌透明度", slot: 1 }, { key: "下颌透明度", slot: 2 }, { key: "面部透明度", slot: -1 }]
            delegate: Column {
                width: 200
                Text {
                    textFormat: Text.PlainText
                    text: view.tr(modelData.key)
                    color: Theme.textSubtle
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
                Slider {
                    objectName: "skullAlpha" + modelData.slot
                    width: 200
                    from: 0
                    to: 100
                    value: 50
                    onMoved: {
                        if (modelData.slot < 0)
                            SkullPlugIn.setTransparentJSM(value * 0.01)
                        else
                            SkullPlugIn.setTransparent(modelData.slot, value * 0.01)
                    }
                }
            }
        }
        FrameButton {
            objectName: "skullMatch"
            width: 200
            accent: view.matchSlot >= 0
            text: view.tr("选点")
            onClicked: view.setMatching(view.matchSlot < 0)
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "skullRegister"
                width: 200
                enabled: view.readyForMatch
                text: view.tr("配准")
                onClicked: view.register()
                onEnabledChanged: ToolPanels.note("skull: register button " + (enabled ? "enabled" : "disabled"))
            }
            FrameButton {
                objectName: "skullAutoMatch"
                width: 112
                text: view.tr("自动匹配")
                onClicked: view.autoMatch()
            }
        }
        Grid {
            columns: 3
            spacing: 4
            Repeater {
                model: 6
                delegate: Text {
                    textFormat: Text.PlainText
                    objectName: "skullTransform" + index
                    width: 64
                    text: view.transformTexts[index]
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
        FrameButton {
            objectName: "skullExportTeeth"
            width: 200
            text: view.tr("导出牙齿")
            onClicked: view.openSave("teeth", ["STL (*.stl)", "OBJ (*.obj)"])
        }
        FrameButton {
            objectName: "skullExportBone"
            width: 200
            text: view.tr("导出颅骨")
            onClicked: view.openSave("bone", ["STL (*.stl)", "OBJ (*.obj)"])
        }
        FrameButton {
            objectName: "skullCompare"
            width: 200
            enabled: !view.busy
            accent: view.comparing
            text: view.tr("对比")
            onClicked: {
                view.comparing = !view.comparing
                if (view.comparing && view.matchSlot >= 0) view.setMatching(false)
                SkullPlugIn.contrastViewForSkulls(view.comparing)
                if (!view.comparing) SkullPlugIn.startSkullRender(true)
                ToolPanels.note("skull: comparison " + (view.comparing ? "on" : "off"))
            }
        }
    }

    // ---------------------------------------------------------------- page "NICP"
    Column {
        x: 20
        y: 100
        spacing: 8
        visible: view.page === "nicp"
        onVisibleChanged: {
            if (!visible) return
            SkullPlugIn.setTransparentJSM(0)
            SkullPlugIn.setMeshColors()
            // The template (slot 1) is the mesh the page moves; the meshes are drawn
            // without the scan.
            SkullPlugIn.setCurrentActiveMeshIndex(1)
            SkullPlugIn.startSkullRender_NICP(true)
            ToolPanels.note("skull: nicp page, active " + SkullPlugIn.currentActiveMeshIndex())
        }
        FrameButton {
            objectName: "nicpLoadTemplate"
            width: 200
            text: "Load Template"
            onClicked: view.openLoad(1)
        }
        FrameButton {
            objectName: "nicpLoadTarget"
            width: 200
            text: "Load Target"
            onClicked: view.openLoad(2)
        }
        FrameButton {
            objectName: "nicpStartIcp"
            width: 200
            text: "Start ICP"
            onClicked: view.setNicpPick("", true)
        }
        FrameButton {
            objectName: "nicpPointAlignment"
            width: 200
            text: "Point Alignment"
            onClicked: view.setNicpPick("", true)
        }
        FrameButton {
            objectName: "nicpApplyIcp"
            width: 200
            enabled: view.readyForNicp && !view.busy
            text: "Apply ICP"
            onClicked: SkullPlugIn.registerSkull_NICP()
        }
        FrameButton {
            objectName: "nicpMorph"
            width: 200
            enabled: view.readyForNicp && !view.busy
            text: "Morph"
            onClicked: SkullPlugIn.morphTest()
        }
        Row {
            spacing: 8
            // A weight that is not a number above 0 is marked (red border) and its reason shown
            // below, as the other number fields do; "NICP" waits for two weights it can take.
            TextField {
                id: alphaField
                color: Theme.textSoft
                objectName: "nicpAlphaValue"
                width: 96
                text: "10.0"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: NumberFieldValidator { id: alphaCheck; field: "nicpWeight" }
                background: Rectangle {
                    implicitWidth: 96
                    implicitHeight: 32
                    color: Theme.fieldBackground
                    border.width: alphaField.acceptableInput ? 1 : 2
                    border.color: !alphaField.acceptableInput ? "#e05a4f"
                                  : alphaField.activeFocus ? Theme.accentChecked : Theme.borderControl
                }
            }
            TextField {
                id: gammaField
                color: Theme.textSoft
                objectName: "nicpGammaValue"
                width: 96
                text: "1.0"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: NumberFieldValidator { id: gammaCheck; field: "nicpWeight" }
                background: Rectangle {
                    implicitWidth: 96
                    implicitHeight: 32
                    color: Theme.fieldBackground
                    border.width: gammaField.acceptableInput ? 1 : 2
                    border.color: !gammaField.acceptableInput ? "#e05a4f"
                                  : gammaField.activeFocus ? Theme.accentChecked : Theme.borderControl
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "nicpWeightReason"
            width: 200
            visible: text !== ""
            wrapMode: Text.Wrap
            color: "#e05a4f"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            text: !alphaField.acceptableInput ? alphaCheck.reasonFor(alphaField.text)
                  : !gammaField.acceptableInput ? gammaCheck.reasonFor(gammaField.text) : ""
            onTextChanged: if (text !== "") ToolPanels.note("skull: nicp weight refused: " + text)
        }
        FrameButton {
            objectName: "nicpStep"
            width: 200
            enabled: view.morphed && !view.busy && alphaField.acceptableInput && gammaField.acceptableInput
            text: "NICP"
            onClicked: SkullPlugIn.nicpTest(parseFloat(alphaField.text), parseFloat(gammaField.text))
        }
        FrameButton {
            objectName: "nicpMovingHandles"
            width: 200
            accent: view.nicpPick === "moving"
            text: "Non-Static Handle"
            onClicked: view.setNicpPick("moving", true)
        }
        FrameButton {
            objectName: "nicpStaticHandles"
            width: 200
            accent: view.nicpPick === "static"
            text: "Static Handle"
            onClicked: view.setNicpPick("static", false)
        }
        FrameButton {
            objectName: "nicpSaveMesh"
            width: 200
            enabled: view.morphed
            text: "Save Mesh"
            onClicked: view.openSave("nicpMesh", ["OBJ (*.obj)", "STL (*.stl)", "PLY (*.ply)"])
        }
        FrameButton {
            objectName: "nicpSaveHandles"
            width: 200
            text: "Save Handles"
            onClicked: view.openSave("handles", ["TXT (*.txt)"])
        }
        Repeater {
            model: [{ key: "Template Transp", slot: 1 }, { key: "Target Transp", slot: 2 }]
            delegate: Column {
                width: 200
                Text {
                    textFormat: Text.PlainText
                    text: modelData.key
                    color: Theme.textSubtle
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
                Slider {
                    objectName: "nicpAlpha" + modelData.slot
                    width: 200
                    from: 0
                    to: 100
                    value: 90
                    onMoved: SkullPlugIn.setTransparent(modelData.slot, value * 0.01)
                }
            }
        }
    }

    Component.onCompleted: ToolPanels.note("skull: panel shown")
    Component.onDestruction: {
        if (viewMouse && (viewMouse.toolHandler === adjustHandler || viewMouse.toolHandler === lipHandler
                          || viewMouse.toolHandler === matchHandler))
            viewMouse.toolHandler = null
        if (view.lipLine) SkullPlugIn.finishExtractLipLine()
        SkullPlugIn.showBBox(false)
    }
}
