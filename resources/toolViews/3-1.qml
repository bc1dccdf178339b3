// "Length": measuring on the 3D view. One tool at a time:
//   angle          three clicks (the middle one is the vertex); the angle is shown;
//   surface line   left clicks add points along the surface, a right click ends the line;
//                  a drag from a first point draws one line from the press to the release;
//   keep lines     switch: new lines are added to the earlier ones instead of replacing them;
//   ellipse        drag from the centre: the area of the ellipse over the surface;
//   polygon        clicks add corners (at most 15), a right click closes it: its area;
//   rectangle      drag from one corner to the other: its area;
//   point to line  switch: the distance from the nose tip to the line through forehead top
//                  and chin, its points dragged over the surface.
//   surface angle  three clicks (the middle one is the vertex): the angle at the middle
//                  point between the surface points picked, drawn as a line over the surface.
//   surface trace  clicks add points to a line drawn over the surface; choosing the tool
//                  again, another tool or closing the panel removes it.
// Each tool shows its last value beside its button. The edits of the area tools can be
// undone (undo stack of 7).
//
// Fixed geometry (the end-to-end tests click by it): buttons 200 x 34 from x 20, one every
// 42 pixels from y 20 of the view: angle, surface line, keep lines, ellipse, polygon,
// rectangle, close, point to line, surface angle, surface trace; the values 120 wide at
// x 230 beside them.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property int undo_size: 7
    property var texts: LanguagesSetting.languagesTransferFronFile("3-1")
    property string tool: ""
    property bool keepLines: false
    property var values: ({})
    // The next point (0, 1, 2) of the surface angle.
    property int anglePoint: 0
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    // Pixels of the view per 1/100 world unit at the start zoom (camera 7 units away,
    // 16 degree field of view), for the ellipse radii.
    function radiusOf(pixels) {
        var h = viewMouse ? viewMouse.height * viewMouse.ratio : 1080
        return Math.abs(pixels) * 196.7 / h
    }
    // The tools whose line the clip renderer draws over the surface.
    function drawsOnSurface(name) { return name === "surfaceAngle" || name === "trace" }
    function choose(name) {
        // The drawn angle or trace goes away; a new trace starts anew.
        if (drawsOnSurface(view.tool) || drawsOnSurface(name)) UIBackend.cleanClip()
        view.anglePoint = 0
        MorphBackends.clearPickxy()
        if (name !== "line") MorphBackends.clearSurfacelinePtsSet()
        view.tool = view.tool === name ? "" : name
        ToolPanels.note("measure tool: " + view.tool)
    }
    function show(value) {
        if (view.tool === "") return
        // The surface angle comes as the angle minus 180 degrees.
        if (view.tool === "surfaceAngle" && value < 0) value += 180
        var unit = view.tool === "angle" || view.tool === "surfaceAngle" ? "°" : (view.tool === "line" ? " mm" : " mm²")
        var v = view.values
        v[view.tool] = value.toFixed(2) + unit
        view.values = v
        ToolPanels.note("measure " + view.tool + ": " + value.toFixed(2))
    }

    Connections {
        target: UIBackend
        function onMesureValueChanged(x, is_extra) { view.show(x) }
    }

    property int x0: 0
    property int y0: 0
    property var handler: QtObject {
        function press(x, y) {
            switch (view.tool) {
            case "angle": MorphBackends.angleArea(x, y, false); return true
            case "line":
                view.x0 = x
                view.y0 = y
                MorphBackends.lineArea(x, y, false)
                return true
            case "ellipse":
                view.x0 = x
                view.y0 = y
                MorphBackends.ellipseArea(x, y, 1, 1, false)
                return true
            case "polygon": MorphBackends.polygonArea(x, y, false); return true
            case "rectangle": MorphBackends.rectangleArea(x, y, false); return true
            case "surfaceAngle":
                // A click off the model does not count.
                if (UIBackend.angleSelect(x, y, view.anglePoint)) view.anglePoint = (view.anglePoint + 1) % 3
                return true
            case "trace":
                UIBackend.lineSelect(x, y)
                ToolPanels.note("measure trace point")
                return true
            }
            return false
        }
        function pressRight(x, y) {
            switch (view.tool) {
            case "line": MorphBackends.lineArea(x, y, true); return true
            case "polygon": MorphBackends.polygonArea(x, y, true); return true
            }
            return false
        }
        function drag(x, y) {
            if (view.tool === "ellipse") {
                if (MorphBackends.pickxyNum() === 15)
                    MorphBackends.ellipseArea(x, y, view.radiusOf(x - view.x0), view.radiusOf(y - view.y0), false)
            } else if (view.tool === "rectangle") {
                MorphBackends.rectangleArea(x, y, false)
            }
        }
        function release(x, y) {
            if (view.tool === "ellipse") {
                if (MorphBackends.pickxyNum() === 15)
                    MorphBackends.ellipseArea(x, y, view.radiusOf(x - view.x0), view.radiusOf(y - view.y0), true)
            } else if (view.tool === "rectangle") {
                MorphBackends.rectangleArea(x, y, true)
            } else if (view.tool === "line" && MorphBackends.pickxyNum() === 15
                       && Math.abs(x - view.x0) + Math.abs(y - view.y0) > 8) {
                // A drag from the first point: one surface line from the press to the release.
                MorphBackends.kWDCaculateCrossDistance(view.x0, view.y0, x, y)
            }
        }
    }

    Component.onCompleted: {
        MorphBackends.clearPickxy()
        if (viewMouse) viewMouse.toolHandler = handler
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        if (drawsOnSurface(view.tool)) UIBackend.cleanClip()
        MorphBackends.clearPickxy()
        MorphBackends.setLineDistanceFlag(false)
    }

    Column {
        x: 20
        y: 20
        spacing: 8
        Repeater {
            model: [{ name: "angle", key: "角度" }, { name: "line", key: "表面线" }, { name: "keep", key: "保留线段" },
                    { name: "ellipse", key: "椭圆面积" }, { name: "polygon", key: "多边形面积" },
                    { name: "rectangle", key: "矩形面积" }]
            Row {
                spacing: 10
                FrameButton {
                    objectName: "measure_" + modelData.name
                    width: 200
                    text: view.tr(modelData.key)
                    checked: modelData.name === "keep" ? view.keepLines : view.tool === modelData.name
                    onClicked: {
                        if (modelData.name === "keep") {
                            view.keepLines = !view.keepLines
                            MorphBackends.setLineDistanceFlag(view.keepLines)
                        } else {
                            view.choose(modelData.name)
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "measureValue_" + modelData.name
                    width: 120
                    height: 34
                    verticalAlignment: Text.AlignVCenter
                    text: view.values[modelData.name] !== undefined ? view.values[modelData.name] : ""
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
            }
        }
        FrameButton {
            objectName: "measureClose"
            width: 200
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
        PointToLineSwitch {}
        Repeater {
            model: [{ name: "surfaceAngle", key: "表面角度" }, { name: "trace", key: "表面描线" }]
            Row {
                spacing: 10
                FrameButton {
                    objectName: "measure_" + modelData.name
                    width: 200
                    text: view.tr(modelData.key)
                    checked: view.tool === modelData.name
                    onClicked: view.choose(modelData.name)
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "measureValue_" + modelData.name
                    width: 120
                    height: 34
                    verticalAlignment: Text.AlignVCenter
                    text: view.values[modelData.name] !== undefined ? view.values[modelData.name] : ""
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            width: 320
            wrapMode: Text.WordWrap
            text: view.tool === "line" ? view.tr("右键结束表面线")
                : view.tool === "polygon" ? view.tr("右键闭合多边形") : ""
            color: Theme.textHint
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
}
