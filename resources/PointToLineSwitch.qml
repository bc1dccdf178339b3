// The point-to-line switch of the "Length" panel. While it is on, the 3D view shows the
// distance from the measured landmark (the nose tip on face scans) to the line through two
// others (forehead top and chin), with the four points, the two line pieces and the arrow
// with its value. A press near one of the points selects it (its number appears beside
// it) and dragging moves it over the surface while the measure follows; a press elsewhere
// turns the view as usual. Switching off, or closing the panel, removes the measure.
import QtQuick 2.15
import UIBackend 1.0
import SkinAnalysis 1.0

FrameButton {
    id: sw
    objectName: "pointToLineSwitch"
    property var texts: LanguagesSetting.languagesTransferFronFile("3-1")
    property bool active: false
    // The main view's mouse area (context property of the main window).
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property var previousHandler: null

    width: 200
    text: texts["点到线距离"] ? texts["点到线距离"] : "点到线距离"
    checked: active
    onClicked: setOn(!active)

    // keepHandler false (closing): the view's handler is emptied instead of handed back, as
    // the panel that owned it goes away too.
    function setOn(value, keepHandler) {
        if (value === active) return
        active = value
        if (active) {
            SkinAnalysis.showVerticalMeasure()
            if (viewMouse) {
                previousHandler = viewMouse.toolHandler
                viewMouse.toolHandler = handler
            }
        } else {
            if (viewMouse && viewMouse.toolHandler === handler)
                viewMouse.toolHandler = keepHandler === false ? null : previousHandler
            previousHandler = null
            SkinAnalysis.unShowVerticalMeasure()
            if (LabelDelegate) LabelDelegate.labelConstruction(0, 0, " ")
        }
        ToolPanels.note("point-to-line: " + (active ? "on" : "off"))
    }

    // Left-button presses, drags and releases on the view (device pixels).
    property var handler: QtObject {
        function press(x, y) { return SkinAnalysis.spPtSelect(x, y, false) }
        function drag(x, y) { SkinAnalysis.spPtSelect(x, y, true) }
        function release(x, y) { SkinAnalysis.releaseActivePt() }
    }

    Component.onCompleted: ToolPanels.note("point-to-line switch shown")
    Component.onDestruction: setOn(false, false)
}
