// "Volume": measures a region painted on the 3D view. With the paint switch on, left-button
// strokes paint on a mask canvas over the view (each released stroke writes
// "freemask.bmp"); with it off the view turns as usual. Then:
//   area            the surface area of the region (mm²; with a second scan both scans);
//   closed volume   the region closed by filling its rim (ml);
//   two-scan volume the volume between the region on this scan and on the second scan (ml);
//   record region   keeps the pose of the view and the painted region;
//   apply region    takes the kept pose again and measures the kept region with the last
//                   measure used, so the same part of the face is measured again.
// The last value is shown under the buttons. Below it, the difference map: choose another
// scan of the client in the table, then the map button colours this scan by the depth
// difference to the chosen one (colour bar beside it); the region where they differ is
// measured as a two-scan volume as soon as the map is drawn. The button again ends the map.
//
// Volume sets of the map: "auto volume" finds the regions where the two scans lie apart,
// shows each with its contour lines and measures it; every measured set is added to the
// volume list and labelled on the model. A click on the model picks the set under it; the
// distance under the mouse is shown beside it. A stroke painted on the map is measured as a
// two-scan volume; "add" puts it into the list with its view and region. A row restores
// its set or its view; its "x" deletes it; "clear all" empties the list.
//
// Fixed geometry (the end-to-end tests click by it): buttons 320 x 34 from x 20, one every
// 42 pixels from y 20 of the view: paint switch, clear, area, closed volume, two-scan volume,
// record region, apply region, close; the value below them at y 356; the scan table at
// (20, 390); the map button 320 x 34 at y = 390 + table height + 16; the colour bar 42 px
// under it; the auto-volume button 320 x 34 at y = map button + 84; "add" and "clear all"
// (156 x 34) 42 px under it; the volume list (rows 320 x 30) 42 px under those.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("3-4")
    property bool painting: false
    property bool painted: false
    // The measure last asked for: "area", "volume" or "twoScans".
    property string lastMeasure: "volume"
    property string valueText: ""
    property bool waiting: false
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property bool diffShown: false
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }

    // The volume list: kind "auto" (number: set number) or "manual" (number: record).
    property alias volumeRows: volumeModel
    property real lastMeasured: 0
    // The two-scan volume of the last stroke painted on the map (what "add" lists), kept
    // apart from later measurements (an activated set is measured too).
    property real strokeMeasured: 0
    property bool strokePending: false
    property bool autoRunning: false
    property bool autoShown: false
    property string shiftText: ""
    property int shiftX: 0
    property int shiftY: 0

    // The region is painted on the texture alone: texture on, light, grid and the fourth
    // switch off; the shown models go to the front view and are bound afresh.
    Component.onCompleted: {
        UIBackend.reverse_render_option(999)
        UIBackend.updatMeshData()
    }
    Component.onDestruction: {
        if (diffShown) ContrastAnalysis.meshDiffView(-1)
        if (viewMouse && (viewMouse.toolHandler === paintHandler || viewMouse.toolHandler === setHandler))
            viewMouse.toolHandler = null
        MorphBackends.clearPickxy()
        UIBackend.cleanClip()
    }

    function setPainting(on) {
        if (on === painting) return
        painting = on
        ToolPanels.note("volume paint: " + (on ? "on" : "off"))
        if (viewMouse) {
            if (on) viewMouse.toolHandler = paintHandler
            else if (viewMouse.toolHandler === paintHandler) viewMouse.toolHandler = autoShown ? setHandler : null
        }
    }
    function startAutoVolume() {
        if (!diffShown) {
            valueText = tr("请先显示差异图")
            return
        }
        for (var i = volumeModel.count - 1; i >= 0; --i)
            if (volumeModel.get(i).kind === "auto") volumeModel.remove(i)
        autoShown = true
        if (viewMouse && !painting) viewMouse.toolHandler = setHandler
        ToolPanels.note("auto volume started")
        ContrastAnalysis.autoVolume()
    }
    function addManual() {
        if (!painted || !diffShown) {
            valueText = tr("请先涂抹选区")
            return
        }
        var n = 0
        for (var i = 0; i < volumeModel.count; ++i) if (volumeModel.get(i).kind === "manual") ++n
        var v = Math.round(strokeMeasured * 100) / 100
        volumeModel.append({ kind: "manual", number: n, value: v })
        ContrastAnalysis.addLastSelectStatus()
        ToolPanels.note("manual volume added: " + n + " (" + v.toFixed(2) + ")")
    }
    function chooseRow(row) {
        var r = volumeModel.get(row)
        ToolPanels.note("volume row chosen: " + r.kind + " " + r.number)
        if (r.kind === "auto") ContrastAnalysis.activeCurrentAutoVolumeSet(r.number)
        else ContrastAnalysis.activeCurrentManualVolumeSet(r.number)
    }
    // Deletes a row; the later rows of its kind move down one index, as their sets do.
    function deleteRow(row) {
        var r = volumeModel.get(row)
        var kind = r.kind, number = r.number
        if (kind === "auto") ContrastAnalysis.deleteCurrentAutoVolumeSet(number)
        else ContrastAnalysis.deleteCurrentManualVolumeSet(number)
        volumeModel.remove(row)
        for (var i = 0; i < volumeModel.count; ++i) {
            var o = volumeModel.get(i)
            if (o.kind === kind && o.number > number) volumeModel.setProperty(i, "number", o.number - 1)
        }
        ToolPanels.note("volume row deleted: " + kind + " " + number)
    }
    function clearRows() {
        for (var i = volumeModel.count - 1; i >= 0; --i)
            if (volumeModel.get(i).kind === "manual") volumeModel.remove(i)
        ContrastAnalysis.clearSelection()
        ToolPanels.note("manual volumes cleared")
    }
    function clearRegion() {
        maskCanvas.clear()
        painted = false
        valueText = ""
        UIBackend.cleanClip()
        ToolPanels.note("volume region cleared")
    }
    function measure(kind) {
        if (!painted) {
            // Nothing to measure: the message replaces any value shown before.
            valueText = tr("请先涂抹选区")
            ToolPanels.note("volume measure refused: nothing painted (" + kind + ")")
            return
        }
        lastMeasure = kind
        waiting = true
        ToolPanels.note("volume measure: " + kind)
        if (kind === "area") MorphBackends.freeArea("freemask.bmp", false)
        else if (kind === "volume") MorphBackends.freeAreaVolume("freemask.bmp", false)
        else MorphBackends.freeVolume("freemask.bmp", false)
    }
    function recordRegion() {
        if (!painted) {
            valueText = tr("请先涂抹选区")
            return
        }
        MorphBackends.setRTCurrentModel2CachModel()
        MorphBackends.backupfreemaskbmp()
        ToolPanels.note("volume region recorded")
    }
    function applyRegion() {
        MorphBackends.getRTCurrentModel2CachModel()
        waiting = true
        ToolPanels.note("volume region applied: " + lastMeasure)
        // The kept region is measured with the measure last used.
        if (lastMeasure === "area") MorphBackends.applyAreafreemaskbmp(false)
        else if (lastMeasure === "twoScans") MorphBackends.applyfreemaskbmp()
        else MorphBackends.freeAreaVolume(MorphBackends.freeMaskBackupFile(), false)
    }
    function toggleDiffMap() {
        if (diffShown) {
            diffShown = false
            ToolPanels.note("difference map off")
            ContrastAnalysis.meshDiffView(-1)
            return
        }
        if (scanTable.chosenRow < 0) {
            scanTable.unavailable = tr("请先选择一个扫描")
            return
        }
        diffShown = true
        valueText = ""
        ToolPanels.note("difference map: " + scanTable.chosenRow)
        ContrastAnalysis.meshDiffView(scanTable.chosenRow)
    }
    // A volume that could not be measured comes as a value that is no number, one per cause:
    // its reason instead of a number (NaN: the region is seen from nowhere outside; minus
    // infinity: it covers no surface of a scan; infinity: its rims do not close).
    function volumeText(value) {
        if (isNaN(value)) return tr("从外面看不到")
        if (value === -Infinity) return tr("选区未覆盖模型表面")
        if (!isFinite(value)) return tr("未测量")
        return value.toFixed(2) + " ml"
    }
    function show(value) {
        if (!waiting) return
        if (!isFinite(value)) {
            valueText = volumeText(value)
            ToolPanels.note("volume value " + lastMeasure + ": not measured (" + value + "): " + valueText)
            return
        }
        var unit = lastMeasure === "area" ? " mm²" : " ml"
        valueText = value.toFixed(2) + unit
        ToolPanels.note("volume value " + lastMeasure + ": " + value.toFixed(4))
    }

    Connections {
        target: UIBackend
        function onMesureValueChanged(x, is_extra) {
            view.lastMeasured = x
            if (view.strokePending) {
                view.strokeMeasured = x
                view.strokePending = false
            }
            view.show(x)
        }
        function onIsFreeVolumeFinished(isFinished) { if (isFinished) view.waiting = false }
    }
    // The automatic mask of the difference map is written: measure the volume inside it.
    Connections {
        target: ContrastAnalysis
        function onAutoFreeMaskDone() {
            if (!view.diffShown) return
            view.lastMeasure = "twoScans"
            view.waiting = true
            ToolPanels.note("difference map mask written")
            MorphBackends.freeVolume("freemaskAuto.bmp", true)
        }
    }

    // The automatic sets: each measured set joins the list and gets its label's volume.
    Connections {
        target: ContrastAnalysis
        function onAutoVolumeStep(index) {
            var v = isFinite(view.lastMeasured) ? Math.round(view.lastMeasured * 100) / 100 : view.lastMeasured
            volumeModel.append({ kind: "auto", number: index, value: v })
            ToolPanels.note("auto volume set " + index + ": " + (isFinite(v) ? v.toFixed(2) : view.volumeText(v)))
            ContrastAnalysis.getAutoVolumeLabelInfo(index, v)
        }
        function onMultiModelOneScreenViewThreadFinishedStatus(done) {
            if (view.autoShown) view.autoRunning = !done
        }
    }

    // While sets are shown: a click picks the set under it, a drag turns the view, the
    // distance under the mouse is shown beside it (device pixels).
    property var setHandler: QtObject {
        property int startX: 0
        property int startY: 0
        property int lastX: 0
        property int lastY: 0
        function press(x, y) {
            startX = lastX = x
            startY = lastY = y
            return true
        }
        function drag(x, y) {
            var dx = x - lastX, dy = y - lastY
            if (Math.abs(dx) <= 1 && Math.abs(dy) <= 1) return
            UIBackend.rotate(dx, dy)
            lastX = x
            lastY = y
        }
        function release(x, y) {
            if (Math.abs(x - startX) > 3 || Math.abs(y - startY) > 3) return
            ToolPanels.note("auto volume click: " + x + "," + y)
            ContrastAnalysis.activeAutoVolumeSetByMouse(x, y)
        }
        function hover(x, y) {
            var d = ContrastAnalysis.showShiftValueInAutoVolume(x, y)
            view.shiftText = d === 0 ? "" : d.toFixed(2) + "mm"
            view.shiftX = x
            view.shiftY = y
        }
    }

    // Left-button strokes of the view while painting (device pixels).
    property var paintHandler: QtObject {
        function press(x, y) {
            maskCanvas.begin(x, y)
            return true
        }
        function drag(x, y) { maskCanvas.extend(x, y) }
        function release(x, y) {
            maskCanvas.extend(x, y)
            if (maskCanvas.finish()) {
                view.painted = true
                ToolPanels.note("volume region painted")
                // On the difference map a stroke is measured between the scans at once and
                // its view kept for "add".
                if (view.diffShown) {
                    view.lastMeasure = "twoScans"
                    view.waiting = true
                    view.strokePending = true
                    MorphBackends.freeVolume("freemask.bmp", false)
                    ContrastAnalysis.getCurrentSelectStatus()
                }
            }
        }
    }

    // The mask canvas lies over the 3D view (not inside the panel).
    MaskCanvas {
        id: maskCanvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.painting || view.painted
        maskFile: "freemask.bmp"
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        FrameButton {
            objectName: "volumePaint"
            width: 320
            text: view.tr("涂抹选区")
            checked: view.painting
            onClicked: view.setPainting(!view.painting)
        }
        FrameButton {
            objectName: "volumeClear"
            width: 320
            text: view.tr("清除选区")
            onClicked: view.clearRegion()
        }
        FrameButton {
            objectName: "volumeArea"
            width: 320
            text: view.tr("面积")
            checked: view.lastMeasure === "area" && view.valueText !== ""
            onClicked: view.measure("area")
        }
        FrameButton {
            objectName: "volumeClosed"
            width: 320
            text: view.tr("体积")
            checked: view.lastMeasure === "volume" && view.valueText !== ""
            onClicked: view.measure("volume")
        }
        FrameButton {
            objectName: "volumeTwoScans"
            width: 320
            text: view.tr("对比体积")
            checked: view.lastMeasure === "twoScans" && view.valueText !== ""
            onClicked: view.measure("twoScans")
        }
        FrameButton {
            objectName: "volumeRecord"
            width: 320
            text: view.tr("记录选区")
            onClicked: view.recordRegion()
        }
        FrameButton {
            objectName: "volumeApply"
            width: 320
            accent: true
            text: view.tr("应用选区")
            onClicked: view.applyRegion()
        }
        FrameButton {
            objectName: "volumeClose"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "volumeValue"
        x: 20
        y: 356
        width: 320
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 20
        text: view.valueText
    }
    ScanTable {
        id: scanTable
        x: 20; y: 390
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
    FrameButton {
        objectName: "volumeDiffMap"
        x: 20
        y: scanTable.y + scanTable.height + 16
        width: 320
        text: view.tr("差异图")
        checked: view.diffShown
        onClicked: view.toggleDiffMap()
    }
    // The colour bar of the map under its button: the later scan raised (left) to recessed
    // (right); the bar image's row 0 is the bar's first entry.
    Row {
        objectName: "volumeDiffLegend"
        x: 20
        y: scanTable.y + scanTable.height + 16 + 42
        spacing: 8
        visible: view.diffShown
        Text { textFormat: Text.PlainText; width: 48; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 12; text: view.tr("隆起") }
        Item {
            width: 200
            height: 16
            Image {
                anchors.centerIn: parent
                width: 16
                height: 200
                rotation: -90
                source: "qrc:/images/colorbarDatas.png"
                fillMode: Image.Stretch
                smooth: true
            }
        }
        Text { textFormat: Text.PlainText; width: 48; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 12; text: view.tr("凹陷") }
    }
    // The bar's scale under it: the distance between the scans that reaches each end and the
    // middle (0), in the view as it is (a zoom changes it), at the nose tip.
    property real barEndMm: 0
    Timer {
        interval: 500
        repeat: true
        triggeredOnStart: true
        running: view.diffShown
        onTriggered: {
            var mm = ContrastAnalysis.diffMapBarEndMm()
            if (Math.abs(mm - view.barEndMm) < 0.005) return
            view.barEndMm = mm
            ToolPanels.note("difference map scale: " + mm.toFixed(2) + " mm")
        }
    }
    Item {
        objectName: "volumeDiffScale"
        x: 20 + 48 + 8
        y: scanTable.y + scanTable.height + 16 + 42 + 18
        width: 200
        height: 14
        visible: view.diffShown && view.barEndMm > 0
        Text { textFormat: Text.PlainText; anchors.left: parent.left; color: Theme.textCaption; font.family: Theme.fontFamily; font.pixelSize: 11; text: "+" + view.barEndMm.toFixed(1) + " mm" }
        Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; color: Theme.textCaption; font.family: Theme.fontFamily; font.pixelSize: 11; text: "0" }
        Text { textFormat: Text.PlainText; anchors.right: parent.right; color: Theme.textCaption; font.family: Theme.fontFamily; font.pixelSize: 11; text: "-" + view.barEndMm.toFixed(1) + " mm" }
    }

    // The distance under the mouse, beside it.
    Text {
        textFormat: Text.PlainText
        parent: view.viewMouse ? view.viewMouse : view
        visible: view.shiftText !== ""
        x: view.shiftX / (view.viewMouse ? view.viewMouse.ratio : 1) + 16
        y: view.shiftY / (view.viewMouse ? view.viewMouse.ratio : 1) + 16
        color: "#ffff66"
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.shiftText
    }

    FrameButton {
        objectName: "volumeAuto"
        x: 20
        y: scanTable.y + scanTable.height + 16 + 84
        width: 320
        text: view.autoRunning ? view.tr("正在计算") : view.tr("自动体积")
        checked: view.autoShown
        onClicked: view.startAutoVolume()
    }
    Row {
        x: 20
        y: scanTable.y + scanTable.height + 16 + 126
        spacing: 8
        FrameButton {
            objectName: "volumeAdd"
            width: 156
            text: view.tr("添加")
            onClicked: view.addManual()
        }
        FrameButton {
            objectName: "volumeClearAll"
            width: 156
            text: view.tr("清空")
            onClicked: view.clearRows()
        }
    }
    ListModel { id: volumeModel }
    ListView {
        objectName: "volumeList"
        x: 20
        y: scanTable.y + scanTable.height + 16 + 168
        width: 320
        height: Math.min(count, 6) * 30
        clip: true
        model: volumeModel
        delegate: Rectangle {
            objectName: "volumeRow" + index
            width: 320
            height: 30
            color: rowArea.containsMouse ? "#2a3440" : "transparent"
            border.color: Theme.borderCell
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: view.chooseRow(index)
            }
            Text {
                textFormat: Text.PlainText
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                color: model.kind === "auto" ? "#66e0ff" : Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
                text: (index + 1) + "    " + view.volumeText(model.value)
            }
            Text {
                textFormat: Text.PlainText
                objectName: "volumeRowDelete"
                x: 290
                width: 30
                height: 30
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: "#f08080"
                font.pixelSize: 16
                text: "×"
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.deleteRow(index)
                }
            }
        }
    }
}
