// "Morph": reshapes the surface of the open scan, each edit undoable.
//   sphere  press on the surface picks the centre; dragging up pulls the surface out,
//           dragging down pushes it in (100 pixels = the chosen strength), over a sphere
//           of the chosen radius; releasing applies it;
//   tube    left clicks add points along the surface, a right click ends the chain and
//           pushes the surface along it with the chosen strength.
//   point   a press on the surface picks the injection point; the vertices around it are
//           the panel's region;
//   smooth  smooths that region, as many passes as the strength rounded up (previewed,
//           then applied); without a region it says so;
//   laplace one Laplacian reshaping of that amount;
//   inject  one injection of the chosen strength (mm along the region's mean normal) at
//           the picked point; without a point it says so and does nothing.
// Radius and strength are set with the - / + buttons beside their values. Closing the
// panel (LeftToolPlugIn.destructionForQml1_3) forgets the point and frees the injection state.
//
// Fixed geometry (the end-to-end tests click by it): buttons 320 x 34 from x 20, one every
// 42 pixels from y 20 of the view: sphere, tube, radius row, strength row, close, smooth,
// laplace, inject, point; the rows hold "-" (60 wide at x 20) and "+" (60 wide at x 280)
// around the value.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("1-3")
    property string tool: ""
    property real radius: 40
    property real strength: 1
    property int y0: 0
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()
    signal alertRequested(string text)

    function tr(key) { return Texts.lookup(texts, key) }
    function choose(name) {
        MorphBackends.clearPickxy()
        view.tool = view.tool === name ? "" : name
        ToolPanels.note("morph tool: " + view.tool)
    }
    function morphsAt(y) { return view.strength * (view.y0 - y) / 100 }
    function passes() { return Math.ceil(view.strength) }

    property var handler: QtObject {
        function press(x, y) {
            if (view.tool === "sphere") {
                view.y0 = y
                MorphBackends.sphereMorph(x, y, view.radius, false, 0)
                return MorphBackends.pickxyNum() === 15
            }
            if (view.tool === "tube") {
                MorphBackends.tubeMorph(x, y, false, view.strength)
                return true
            }
            if (view.tool === "point") {
                var picked = MorphBackends.pickInjectPoint(x, y)
                ToolPanels.note("inject point " + (picked ? "picked" : "missed"))
                return true
            }
            return false
        }
        function pressRight(x, y) {
            if (view.tool !== "tube") return false
            MorphBackends.tubeMorph(x, y, true, view.strength)
            return true
        }
        function drag(x, y) {
            if (view.tool === "sphere" && MorphBackends.pickxyNum() === 15)
                MorphBackends.sphereMorph(x, y, view.radius, false, view.morphsAt(y))
        }
        function release(x, y) {
            if (view.tool === "sphere" && MorphBackends.pickxyNum() === 15) {
                MorphBackends.sphereMorph(x, y, view.radius, true, view.morphsAt(y))
                ToolPanels.note("sphere morph applied")
            }
        }
    }

    Component.onCompleted: {
        // The injection's deformation state lives with the panel (its tear-down deletes it);
        // each injection rebuilds it around the picked point.
        MorphBackends.clearInjectPoint()
        MorphBackends.newArapCls()
        MorphBackends.clearPickxy()
        if (viewMouse) viewMouse.toolHandler = handler
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        MorphBackends.clearPickxy()
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        Repeater {
            model: [{ name: "sphere", key: "球形塑形" }, { name: "tube", key: "管状塑形" }]
            FrameButton {
                objectName: "morph_" + modelData.name
                width: 320
                text: view.tr(modelData.key)
                checked: view.tool === modelData.name
                onClicked: view.choose(modelData.name)
            }
        }
        Repeater {
            model: [{ name: "radius", key: "半径", step: 5, low: 5, high: 100 },
                    { name: "strength", key: "强度", step: 0.5, low: 0.5, high: 5 }]
            Item {
                width: 320
                height: 34
                FrameButton {
                    objectName: "morphLess_" + modelData.name
                    width: 60
                    text: "-"
                    onClicked: view[modelData.name] = Math.max(modelData.low, view[modelData.name] - modelData.step)
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "morphValue_" + modelData.name
                    x: 70
                    width: 200
                    height: 34
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: view.tr(modelData.key) + " " + view[modelData.name]
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
                FrameButton {
                    objectName: "morphMore_" + modelData.name
                    x: 260
                    width: 60
                    text: "+"
                    onClicked: view[modelData.name] = Math.min(modelData.high, view[modelData.name] + modelData.step)
                }
            }
        }
        FrameButton {
            objectName: "morphClose"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
        FrameButton {
            objectName: "morph_smooth"
            width: 320
            text: view.tr("平滑")
            onClicked: {
                if (!MorphBackends.meshSmooth(view.passes(), false)) {
                    ToolPanels.note("mesh smooth: no region")
                    view.alertRequested(view.tr("未选择区域"))
                    return
                }
                MorphBackends.meshSmooth(view.passes(), true)
                ToolPanels.note("mesh smooth applied: " + view.passes())
            }
        }
        FrameButton {
            objectName: "morph_laplace"
            width: 320
            text: view.tr("拉普拉斯塑形")
            onClicked: {
                MorphBackends.laplacianTest(view.passes())
                ToolPanels.note("laplacian morph applied: " + view.passes())
            }
        }
        FrameButton {
            objectName: "morph_inject"
            width: 320
            text: view.tr("注射塑形")
            onClicked: {
                if (!MorphBackends.freeInjectMorph(view.strength)) {
                    ToolPanels.note("inject morph: no point")
                    view.alertRequested(view.tr("请先选择注射点"))
                    return
                }
                ToolPanels.note("inject morph pushed: " + view.strength)
            }
        }
        FrameButton {
            objectName: "morph_point"
            width: 320
            text: view.tr("注射点")
            checked: view.tool === "point"
            onClicked: view.choose("point")
        }
        Text {
            textFormat: Text.PlainText
            width: 320
            wrapMode: Text.WordWrap
            text: view.tool === "tube" ? view.tr("右键结束管状线")
                : view.tool === "sphere" ? view.tr("向上拖动拉出, 向下拖动压入")
                : view.tool === "point" ? view.tr("点击面部选择注射点") : ""
            color: Theme.textHint
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
}
