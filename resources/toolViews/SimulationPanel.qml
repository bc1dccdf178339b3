// The body of the face-part reshaping panels ("Face", "Eye", "Nose", "Mouth"): one button per
// reshaping, the strength slider (-50 .. 50; the surface follows while it moves and the edit
// is applied on release), the side buttons and "确定" / "取消", which close the panel keeping
// or dropping the reshaping.
//
// Fixed geometry (the end-to-end tests click by it), in view pixels: reshaping buttons
// 155 x 34 in two columns at x 20 and 185, one row every 42 pixels from y 20 (in list order,
// left column first in each row); the slider track 320 x 34 at (20, 310), its value
// -50 + 100 x (x - 20) / 320; side buttons 100 x 34 at y 360 (x 20 右, 130 左, 240 双侧);
// "确定" 155 x 34 at (20, 410), "取消" at (185, 410); the before/after switch 320 x 34 at
// (20, 460) (BeforeAfterSwitch.qml).
//
// Once a reshaping is chosen its marks show on the model; a mark dragged on the 3D view moves
// to the vertex under the pointer and, on release, the reshaping's tools follow the moved
// marks (the drag logs "simulation mark moved").
//
// The panel's content scrolls vertically (mouse wheel, or a drag where no control takes it)
// when it is taller than the tool panel; a view's own controls (its children) are placed
// below the switch in the same scrolled content, in the same view pixels. At the top of the
// scroll the positions above are window positions; `scrollTo(y, h)` brings the content rows
// y .. y + h into sight and logs "tool view scroll: <content y>".
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: panel

    // Set by the view: its section of the language tables and its reshapings
    // [{ key: text key, builder: AnaloguePlastic invokable }].
    property var texts: ({})
    property var builders: []
    property string current: ""
    property int value: 0
    property bool dragging: false
    // Whether "确定" was pressed (the view passes it to its tear-down).
    property bool keep: false
    // The before/after view is shown (the switch's state), and a view of the panel that
    // shares the split layout is open (the switch is then disabled).
    property alias multiView: beforeAfter.multi
    property bool splitViewOpen: false
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    // After an undo or a redo the strength shown is that of the reshaping the model shows
    // now, 0 when it shows none (a drag in progress keeps its own).
    Connections {
        target: UndoBackends
        function onAppliedChanged(applied) {
            if (panel.dragging) return
            var edit = AnaloguePlastic.shownFaceEdit()
            var v = edit.value !== undefined ? Math.round(edit.value) : 0
            if (v === panel.value) return
            panel.value = v
            ToolPanels.note("simulation strength shown: " + v)
        }
    }
    function choose(entry) {
        if (dragging) release()
        current = entry.builder
        value = 0
        AnaloguePlastic[entry.builder]()
        AnaloguePlastic.activeMark(0)
        ToolPanels.note("simulation builder: " + entry.builder)
    }
    function valueAt(x) {
        return Math.max(-50, Math.min(50, Math.round(-50 + 100 * x / track.width)))
    }
    function move(x) {
        if (current === "") return
        dragging = true
        value = valueAt(x)
        AnaloguePlastic.deformateAction(value, false, 0)
    }
    function release() {
        if (current === "" || !dragging) return
        dragging = false
        AnaloguePlastic.deformateAction(value, true, 0)
        ToolPanels.note("simulation applied: " + current + " " + value)
    }
    function side(lr) {
        if (current === "") return
        AnaloguePlastic.isLeftOrRightOperate(lr)
        ToolPanels.note("simulation side: " + lr)
    }
    function finish(keepIt) {
        if (dragging) release()
        // Dropped: the reshaping's tools and marks go and the model faces the front.
        if (!keepIt) AnaloguePlastic.clearPoint()
        keep = keepIt
        closeRequested()
    }

    Component.onCompleted: AnaloguePlastic.setSelectedColor(0)

    // Dragging a simulation mark (mark type 3) on the 3D view.
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    readonly property bool dragsMarks: panel.visible && panel.current !== ""
    QtObject {
        id: markHandler
        property bool active: false
        function press(x, y) {
            active = UIBackend.faceMarkSelect1(3, x, y, false) >= 0
            return active
        }
        function drag(x, y) { if (active) UIBackend.faceMarkSelect1(3, x, y, true) }
        function release(x, y) {
            if (!active) return
            active = false
            UIBackend.releaseActiveId()
            AnaloguePlastic.upDateFaceDeformateMode()
            AnaloguePlastic.activeMark(0)
            ToolPanels.note("simulation mark moved")
        }
    }
    function takeMarkDrags(on) {
        if (!panel.viewMouse) return
        if (on && panel.viewMouse.toolHandler === null) panel.viewMouse.toolHandler = markHandler
        else if (!on && panel.viewMouse.toolHandler === markHandler) panel.viewMouse.toolHandler = null
    }
    onDragsMarksChanged: takeMarkDrags(dragsMarks)
    Component.onDestruction: takeMarkDrags(false)

    // The view's own controls go into the scrolled content.
    default property alias extras: body.data
    function scrollTo(y, h) {
        var top = Math.max(0, Math.min(y + h + 10 - scroller.height, y - 10))
        scroller.contentY = Math.max(0, Math.min(top, scroller.contentHeight - scroller.height))
        ToolPanels.note("tool view scroll: " + Math.round(scroller.contentY))
    }

    Flickable {
        id: scroller
        objectName: "simulationScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: body.childrenRect.y + body.childrenRect.height + 20
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Item {
            id: body
            width: scroller.width
            height: scroller.contentHeight

            Grid {
                x: 20
                y: 20
                columns: 2
                columnSpacing: 10
                rowSpacing: 8
                Repeater {
                    model: panel.builders
                    FrameButton {
                        objectName: "simulation_" + modelData.builder
                        width: 155
                        text: panel.tr(modelData.key)
                        checked: panel.current === modelData.builder
                        onClicked: panel.choose(modelData)
                    }
                }
            }

            Text {
                textFormat: Text.PlainText
                objectName: "simulationValue"
                x: 20
                y: 280
                width: 320
                height: 24
                text: panel.tr("强度") + " " + panel.value
                color: panel.current === "" ? Theme.textDisabled : Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            Item {
                id: track
                objectName: "simulationSlider"
                x: 20
                y: 310
                width: 320
                height: 34
                enabled: panel.current !== ""
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Theme.border
                }
                Rectangle {
                    x: parent.width / 2 - 1
                    anchors.verticalCenter: parent.verticalCenter
                    width: 2
                    height: 14
                    color: Theme.textHint
                }
                Rectangle {
                    width: 16
                    height: 24
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    x: (panel.value + 50) / 100 * parent.width - width / 2
                    color: track.enabled ? Theme.accent : Theme.borderControl
                }
                MouseArea {
                    anchors.fill: parent
                    preventStealing: true
                    onPressed: panel.move(mouse.x)
                    onPositionChanged: if (pressed) panel.move(mouse.x)
                    onReleased: panel.release()
                    onCanceled: panel.release()
                }
            }

            Row {
                x: 20
                y: 360
                spacing: 10
                Repeater {
                    model: [{ key: "右", lr: 1 }, { key: "左", lr: 2 }, { key: "双侧", lr: 0 }]
                    FrameButton {
                        objectName: "simulationSide" + modelData.lr
                        width: 100
                        text: panel.tr(modelData.key)
                        enabled: panel.current !== ""
                        onClicked: panel.side(modelData.lr)
                    }
                }
            }
            Row {
                x: 20
                y: 410
                spacing: 10
                FrameButton {
                    objectName: "simulationOk"
                    width: 155
                    accent: true
                    text: panel.tr("确定")
                    onClicked: panel.finish(true)
                }
                FrameButton {
                    objectName: "simulationCancel"
                    width: 155
                    text: panel.tr("取消")
                    onClicked: panel.finish(false)
                }
            }
            BeforeAfterSwitch {
                id: beforeAfter
                x: 20
                y: 460
                texts: panel.texts
                enabled: !panel.splitViewOpen
            }
        }
    }
    // Where the scrolled content stands, at the right edge while it is taller than the panel.
    Rectangle {
        objectName: "simulationScrollBar"
        visible: scroller.contentHeight > scroller.height
        x: parent.width - 7
        y: scroller.visibleArea.yPosition * scroller.height
        width: 4
        height: scroller.visibleArea.heightRatio * scroller.height
        radius: 2
        color: Theme.textDisabled
    }
}
