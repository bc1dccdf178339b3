// Erasing a double-eyelid fold from the texture (the double-eyelid panel's erase mode).
// "擦除双眼皮" enters the mode (the saved border lines are shown, the borders read, the
// texture saved); in the mode it starts erasing ("选区擦除": every brush stroke on the view
// is saved as "freemask.bmp" and becomes one undoable erase). "绘制双眼皮边界" draws a border
// line ("画线"), "擦除双眼皮边界" erases border lines by clicking them ("擦除"). OK keeps the
// result, Cancel brings back the texture saved on entering; both empty the undo stack.
// The brush is a circle of radius 20, changed by the wheel (x 1.1 / x 0.9, rounded up but at
// least 1 smaller on a step down, 5 to 60); a stroke is painted twice the radius wide.
//
// Fixed geometry (the end-to-end tests click by it), relative to the bar: buttons 150 x 34
// in two columns (x 0 and x 170), rows every 44 pixels: "擦除双眼皮" (0, 0), "绘制双眼皮边界"
// (170, 0), "擦除双眼皮边界" (0, 44), "眼部放大" (170, 44: the enlarged eye region,
// EyeAreaCropView), OK (0, 88), Cancel (170, 88).
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0
import SkinAnalysis 1.0
import ".."

Item {
    id: bar
    objectName: "eyelidEraseBar"
    width: 320
    height: 122

    property var texts: LanguagesSetting.languagesTransferFronFile("2-2")
    property bool erasing: false        // inside the erase mode
    property string mouseMode: ""       // "画线", "选区擦除", "擦除" or ""
    property real brushRadius: 20
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property var stroke: []             // points of the stroke being drawn, device pixels

    function tr(key) { return Texts.lookup(texts, key) }
    // Teaching-line operations of the skin backend, only when it offers them.
    function lines(name) {
        if (typeof SkinAnalysis === "undefined" || typeof SkinAnalysis[name] !== "function") return false
        var args = Array.prototype.slice.call(arguments, 1)
        SkinAnalysis[name].apply(SkinAnalysis, args)
        return true
    }
    function setMode(m) {
        mouseMode = m
        canvas.clear()
        canvas.brushWidth = m === "画线" ? 3 : 2 * brushRadius
        if (viewMouse) {
            if (m !== "") viewMouse.toolHandler = handler
            else if (viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        }
        ToolPanels.note("eyelid erase mode: " + m)
    }
    function strokeList() {
        var l = [1, canvas.brushWidth, 0, 0, brushRadius, "#ff0000"]
        for (var i = 0; i + 1 < stroke.length; i += 2) l.push(Qt.point(stroke[i], stroke[i + 1]))
        return l
    }
    function eraseButton() {
        if (!erasing) {
            erasing = true
            lines("showTeachingLines", true, "eyelidBorder")
            AnaloguePlastic.setEyelidBorder()
            AnaloguePlastic.saveTexture()
            setMode("")
            ToolPanels.note("eyelid erase entered")
            return
        }
        lines("saveTeachingLines", "eyelidBorder", false)
        AnaloguePlastic.setEyelidBorder()
        lines("unShowTeachingLines", "eyelidBorder")
        setMode("选区擦除")
    }
    function finish(keep) {
        if (!erasing) return
        lines("saveTeachingLines", "eyelidBorder", false)
        lines("unShowTeachingLines", "eyelidBorder")
        if (typeof UndoBackends !== "undefined") UndoBackends.clear()
        if (keep) AnaloguePlastic.saveTexture()
        else AnaloguePlastic.cancelEraseEyelids()
        setMode("")
        erasing = false
        ToolPanels.note(keep ? "eyelid erase kept" : "eyelid erase cancelled")
    }
    function wheelStep(delta) {
        var r = Math.ceil(brushRadius * (delta > 0 ? 1.1 : 0.9))
        // Rounding up alone would stop a shrinking brush at 9: a step down takes at least 1.
        if (delta <= 0) r = Math.min(r, brushRadius - 1)
        brushRadius = Math.max(5, Math.min(60, r))
        if (mouseMode === "选区擦除") canvas.brushWidth = 2 * brushRadius
        ToolPanels.note("eyelid brush radius " + brushRadius)
    }

    Component.onDestruction: {
        if (cropView.visible) cropView.close()
        if (erasing) finish(false)
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
    }

    property var handler: QtObject {
        function press(x, y) {
            if (bar.mouseMode === "擦除") {
                if (bar.lines("erasingTheTeachingLineByMousePt", x, y, "eyelidBorder"))
                    bar.lines("eraseTheTeachingLineChoosed", "eyelidBorder")
                return true
            }
            bar.stroke = [x, y]
            canvas.clear()
            canvas.begin(x, y)
            return true
        }
        function drag(x, y) {
            if (bar.mouseMode === "擦除") return
            bar.stroke.push(x, y)
            canvas.extend(x, y)
        }
        function release(x, y) {
            if (bar.mouseMode === "擦除") return
            bar.stroke.push(x, y)
            canvas.extend(x, y)
            if (bar.mouseMode === "画线") {
                canvas.painting = false
                AnaloguePlastic.getEyelidBorder(bar.strokeList())
                bar.lines("drawLine", bar.strokeList(), "#00ff00", 2, "eyelidBorder")
                canvas.clear()
                ToolPanels.note("eyelid border drawn")
            } else if (bar.mouseMode === "选区擦除") {
                if (canvas.finish()) {
                    AnaloguePlastic.eraseDoubleEyelids("freemask.bmp", bar.strokeList())
                    ToolPanels.note("eyelid erase stroke")
                }
                canvas.clear()
            }
        }
        function wheel(delta) {
            if (bar.mouseMode !== "选区擦除") return false
            bar.wheelStep(delta)
            return true
        }
    }

    // The strokes are painted over the 3D view (not inside the panel).
    MaskCanvas {
        id: canvas
        parent: bar.viewMouse ? bar.viewMouse : bar
        anchors.fill: parent
        visible: bar.mouseMode === "选区擦除" || bar.mouseMode === "画线"
        maskFile: "freemask.bmp"
        brushWidth: 2 * bar.brushRadius
    }

    // The enlarged eye region, over the 3D view (in the window, right of the panels: the
    // panel clips what lies outside it).
    EyeAreaCropView {
        id: cropView
        parent: bar.viewMouse ? bar.viewMouse : (bar.Window.contentItem ? bar.Window.contentItem : bar)
        x: parent === bar ? 40 : parent.width - width - 40
        y: parent === bar ? 40 : 100
        z: 5
        texts: bar.texts
    }

    Grid {
        columns: 2
        columnSpacing: 20
        rowSpacing: 10
        FrameButton {
            objectName: "eyelidErase"
            width: 150; height: 34
            text: bar.tr("擦除双眼皮")
            checked: bar.mouseMode === "选区擦除"
            onClicked: bar.eraseButton()
        }
        FrameButton {
            objectName: "eyelidDrawBorder"
            width: 150; height: 34
            enabled: bar.erasing
            text: bar.tr("绘制双眼皮边界")
            checked: bar.mouseMode === "画线"
            onClicked: bar.setMode("画线")
        }
        FrameButton {
            objectName: "eyelidEraseBorder"
            width: 150; height: 34
            enabled: bar.erasing
            text: bar.tr("擦除双眼皮边界")
            checked: bar.mouseMode === "擦除"
            onClicked: bar.setMode("擦除")
        }
        FrameButton {
            objectName: "eyelidCropView"
            width: 150; height: 34
            text: bar.tr("眼部放大")
            checked: cropView.visible
            onClicked: cropView.visible ? cropView.close() : cropView.open()
        }
        FrameButton {
            objectName: "eyelidEraseOk"
            width: 150; height: 34
            enabled: bar.erasing
            text: bar.tr("确定")
            onClicked: bar.finish(true)
        }
        FrameButton {
            objectName: "eyelidEraseCancel"
            width: 150; height: 34
            enabled: bar.erasing
            text: bar.tr("取消")
            onClicked: bar.finish(false)
        }
    }
}
