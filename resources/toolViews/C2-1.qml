// Chest reshaping: the three presets prepare two reshaping tools at the breast landmarks
// (ChestCommon presets; the regions are shown), the strength slider (-50 .. 50) drives them
// (the surface follows while it moves, the edit is applied on release), 右 / 左 keep the
// right or the left breast's tool, and the lift raises the surface around landmark 1 at
// once. "魔术手" switches the magic hand on and off (MagicHand.qml): while it is on, a left
// drag that starts on the chest moves the region under the press with the hand and the
// wheel over the view sets its radius; a preset or the lift switches it off. Closing the
// panel keeps the applied edits.
//
// Fixed geometry (the end-to-end tests click by it), in view pixels: preset buttons
// 320 x 34 from (20, 20), one every 42 pixels (乳头矫正, 乳房上拉, 乳房收紧); the lift button
// 320 x 34 at (20, 146); the slider track 320 x 34 at (20, 230), its value
// -50 + 100 x (x - 20) / 320; side buttons 155 x 34 at y 280 (x 20 右, 185 左); the
// magic-hand button 320 x 34 at (20, 330) with the radius below it at y 372; messages at
// y 400; help text from y 430.
import QtQuick 2.15
import UIBackend 1.0
import ChestCommon 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("C2-1")
    property var presets: [
        { key: "乳头矫正", builder: "nippleCorrectionDeformationReady" },
        { key: "乳房上拉", builder: "chestUpDeformationReady" },
        { key: "乳房收紧", builder: "chestMidDeformationReady" }
    ]
    property string current: ""
    property int value: 0
    property bool dragging: false
    // The main view's mouse area (context property of the main window).
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property var magic: MagicHand {}
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function setMagicHand(on) {
        if (on === magic.on) return
        if (dragging) release()
        if (on) {
            // A preset's edit becomes part of the model before the hand empties the undo stack.
            if (current !== "") AnaloguePlastic.vertsSynchronization()
            current = ""
            value = 0
            magic.switchOn()
            return
        }
        magic.switchOff()
        AnaloguePlastic.clear()
        AnaloguePlastic.activeMark(-1)
    }
    function choose(entry) {
        setMagicHand(false)
        if (dragging) release()
        if (!ChestCommon.confirmCCFmiStatus()) {
            message.text = tr("请先定点")
            ToolPanels.note("chest preset refused: no chest landmarks")
            return
        }
        message.text = ""
        AnaloguePlastic.vertsSynchronization()
        current = entry.builder
        value = 0
        ChestCommon[entry.builder]()
        ToolPanels.note("chest preset: " + entry.builder)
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
        ToolPanels.note("chest preset applied: " + current + " " + value)
    }
    function lift() {
        setMagicHand(false)
        if (dragging) release()
        if (!ChestCommon.confirmCCFmiStatus()) {
            message.text = tr("请先定点")
            ToolPanels.note("chest lift refused: no chest landmarks")
            return
        }
        message.text = ""
        AnaloguePlastic.vertsSynchronization()
        AnaloguePlastic.clear()
        current = ""
        ChestCommon.applyarap()
        ToolPanels.note("chest lift applied")
    }

    // The view's mouse: the magic hand's drags and wheel steps while it is on.
    property var handler: QtObject {
        function press(x, y) { return view.magic.press(x, y) }
        function drag(x, y) { view.magic.drag(x, y) }
        function release(x, y) { view.magic.release() }
        // The magic hand's preview of the region under the pointer.
        function hover(x, y) { view.magic.hover(x, y) }
        function wheel(delta) { return view.magic.wheel(delta) }
    }

    Component.onCompleted: {
        AnaloguePlastic.setSelectedColor(0)
        if (viewMouse) viewMouse.toolHandler = handler
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        magic.cutShort()
        if (dragging) release()
        AnaloguePlastic.vertsSynchronization()
        AnaloguePlastic.clear()
        AnaloguePlastic.activeMark(-1)
    }

    Column {
        x: 20
        y: 20
        spacing: 8
        Repeater {
            model: view.presets
            FrameButton {
                objectName: "chestPreset_" + modelData.builder
                width: 320
                text: view.tr(modelData.key)
                checked: view.current === modelData.builder
                onClicked: view.choose(modelData)
            }
        }
        FrameButton {
            objectName: "chestLift"
            width: 320
            text: view.tr("乳房提升")
            onClicked: view.lift()
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "chestPresetValue"
        x: 20
        y: 200
        width: 320
        height: 24
        text: view.value
        color: view.current === "" ? Theme.textDisabled : Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
    Item {
        id: track
        objectName: "chestPresetSlider"
        x: 20
        y: 230
        width: 320
        height: 34
        enabled: view.current !== ""
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: Theme.border
        }
        Rectangle {
            width: 16
            height: 24
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
            x: (view.value + 50) / 100 * parent.width - width / 2
            color: track.enabled ? Theme.accent : Theme.borderControl
        }
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            onPressed: view.move(mouse.x)
            onPositionChanged: if (pressed) view.move(mouse.x)
            onReleased: view.release()
            onCanceled: view.release()
        }
    }
    Row {
        x: 20
        y: 280
        spacing: 10
        Repeater {
            model: [{ key: "右", lr: 1 }, { key: "左", lr: 2 }]
            FrameButton {
                objectName: "chestSide" + modelData.lr
                width: 155
                text: view.tr(modelData.key)
                enabled: view.current !== ""
                onClicked: {
                    AnaloguePlastic.isLeftOrRightOperate(modelData.lr)
                    ToolPanels.note("chest side: " + modelData.lr)
                }
            }
        }
    }
    FrameButton {
        objectName: "chestMagicHand"
        x: 20
        y: 330
        width: 320
        checked: view.magic.on
        text: view.tr("魔术手")
        onClicked: view.setMagicHand(!view.magic.on)
    }
    Text {
        textFormat: Text.PlainText
        objectName: "chestMagicRadius"
        x: 20
        y: 372
        width: 320
        visible: view.magic.on
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 13
        text: view.tr("半径") + ": " + view.magic.radius.toFixed(1) + " mm, " + view.tr("滚轮调整半径")
    }
    Text {
        textFormat: Text.PlainText
        id: message
        x: 20
        y: 400
        width: 320
        wrapMode: Text.WordWrap
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
    Text {
        textFormat: Text.PlainText
        x: 20
        y: 430
        width: 320
        wrapMode: Text.WordWrap
        color: Theme.textHint
        font.family: Theme.fontFamily
        font.pixelSize: 12
        text: view.tr("滑动条: 调节强度,右: 右胸操作,左: 左胸操作")
    }
}
