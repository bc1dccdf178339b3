// The magic hand of a simulation panel: while it is on, a left drag that starts on the
// model moves the region under the press (`radius` mm around it) with the hand, one
// undoable edit per drag, and the view does not turn. A pixel of drag moves the region one
// mm in the view as reset, less when zoomed in (the model's scale on screen). The wheel
// sets the radius (+1 below 10, otherwise x 1.1; x 0.9 downwards; kept within 5 and 250).
//
// While it is on and no drag runs, the pointer over the view previews the region a press
// would take: the faces of about one neighbour ring per 5 mm of the radius around the face
// under it (tinted until the next move, a press or the switch off).
//
// A press also asks for the point snapped to the model's outline near it (nothing within 9
// pixels of the background: the same point); when the answer differs from the press and
// the hand has not moved yet, the region is picked again at the snapped point.
//
// The panel calls switchOn() from its "魔术手" button (switching off is the panel's, as
// what follows depends on the panel) and press / drag / release / wheel / hover from its view-mouse
// handler; cutShort() from its tear-down ends a drag still running.
import QtQuick 2.15
import UIBackend 1.0

QtObject {
    id: hand
    property bool on: false
    property real radius: 40
    property bool hit: false
    property bool synced: false
    property int lastX: 0
    property int lastY: 0
    property int previewX: -100
    property int previewY: -100
    property int pressX: -1
    property int pressY: -1
    property bool moved: false
    // The drag in model units: pointer pixels times the model's scale on screen (1 in the
    // view as reset; zoomed in, a pixel covers less of the model), the rounding's rest
    // carried to the next step.
    property real modelScale: 1
    property real restX: 0
    property real restY: 0

    property var snap: Connections {
        target: AnaloguePlastic
        function onSendPt2Qml(x, y) {
            if (!hand.on || !hand.hit || hand.moved || (x === hand.pressX && y === hand.pressY)) return
            hand.hit = AnaloguePlastic.upDateMagicDeformateMode(x, y, Math.round(hand.radius))
            ToolPanels.note("magic hand snapped to the outline at (" + x + ", " + y + ")")
        }
    }

    // The last edit becomes part of the model before the hand starts; the undo stack and
    // the tools are emptied and one tool follows the pointer.
    function switchOn() {
        if (on) return
        if (!synced) {
            AnaloguePlastic.vertsSynchronization()
            synced = true
        }
        UndoBackends.clear()
        AnaloguePlastic.clear()
        AnaloguePlastic.activeMark(-1)
        AnaloguePlastic.oneKeyDeformationToolReady()
        on = true
        ToolPanels.note("magic hand on")
    }
    function switchOff() {
        if (!on) return
        cutShort()
        AnaloguePlastic.activeMark(-1)  // the preview goes with the hand
        previewX = -100
        on = false
        ToolPanels.note("magic hand off")
    }
    // True when the press hit the model (the drag then belongs to the hand).
    function press(x, y) {
        if (!on) return false
        hit = AnaloguePlastic.upDateMagicDeformateMode(x, y, Math.round(radius))
        lastX = x
        lastY = y
        pressX = x
        pressY = y
        moved = false
        modelScale = AnaloguePlastic.getModelScale()
        restX = 0
        restY = 0
        if (hit) AnaloguePlastic.autoAdsorptVert(x, y)
        return hit
    }
    function drag(x, y) {
        if (!on || !hit) return
        if (x === lastX && y === lastY) return
        var fx = (x - lastX) * modelScale + restX, fy = (y - lastY) * modelScale + restY
        var dx = Math.round(fx), dy = Math.round(fy)
        restX = fx - dx
        restY = fy - dy
        lastX = x
        lastY = y
        if (dx === 0 && dy === 0) return
        AnaloguePlastic.magicHandAction(dx, dy, false)
        moved = true
    }
    function release() {
        if (!on || !hit) return
        AnaloguePlastic.magicHandAction(0, 0, true)
        hit = false
        ToolPanels.note("magic hand drag applied (model scale " + modelScale.toFixed(3) + ")")
    }
    // True when the step was the hand's (it is on).
    function wheel(delta) {
        if (!on || delta === 0) return false
        var r = radius
        if (delta > 0) r = r < 10 ? r + 1 : r * 1.1
        else r = r * 0.9
        radius = Math.max(5, Math.min(250, r))
        return true
    }
    // Steps under 6 pixels keep the shown preview (each one is a pick of the view).
    function hover(x, y) {
        if (!on || hit) return
        if (Math.abs(x - previewX) < 6 && Math.abs(y - previewY) < 6) return
        previewX = x
        previewY = y
        AnaloguePlastic.setMorphSelectionColor(x, y, Math.max(1, Math.round(radius / 5)))
    }
    function cutShort() {
        if (on && hit) release()
    }
}
