// "Inject": pushes a round region of the face outwards along its mean normal until it holds
// a chosen volume.
//   inject      a press on the face picks the injection point (the region of the inject
//               radius around it is tinted); the mouse wheel over the view changes the
//               radius (x 1.1 or / 1.1, 10 to 60 mm) and re-picks at the same point; the
//               volume in ml and "应用" find the strength for that volume and apply it as
//               one undoable edit; the swept volume is shown below.
//   brightening "注射提亮" on keeps a snapshot of the texture; every injection then also
//               lightens the skin around the point by the strength of the slider below it
//               (0 to 1, 0.5 at start) and an undo brings the texture back; off drops it.
//   magic hand  while it is on, a left drag that starts on the face moves the region under
//               the press (40 mm around it) with the hand, one undoable edit per drag; the
//               view then does not turn. The wheel sets the hand's radius (5 to 250).
//   personality hand
//               "个性手" on: left strokes paint a closed region on the view ("freemask.bmp");
//               each released stroke selects the faces seen through it (tinted). Once the
//               region holds faces, "设计" makes it movable: a left drag that starts
//               anywhere on the view moves the region with the hand (its border blends
//               into the face over 15 rings), one undoable edit per drag. "个性手" again
//               ends it.
//
// Fixed geometry (the end-to-end tests click by it): title at y 10; hint at y 40; radius
// text at y 70 (lower when the hint takes two lines); the volume input 150 x 34 at (20, 110) and "应用" 150 x 34 at (180, 110);
// the swept volume at y 160; the magic-hand button 310 x 34 at (20, 200); messages at y 250;
// the brightening switch 310 x 34 at (20, 300) and its strength slider 310 x 34 at (20, 370)
// (its text at y 345); the before/after switch at (20, 460) (BeforeAfterSwitch.qml); the
// personality-hand switch 310 x 34 at (20, 520) and "设计" 310 x 34 at (20, 562).
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("2-5")
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property bool picked: false
    property int pickX: 0
    property int pickY: 0
    property real injectRadius: AnaloguePlastic.getInjectRadius()
    property real shownVolume: 0
    property var magic: MagicHand {}
    // The personality hand: "" off, "paint" while strokes paint its region, "design" while
    // drags move the region.
    property string handMode: ""
    property bool regionReady: false
    property bool handDragging: false
    property int handX: 0
    property int handY: 0
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }

    function pickAt(x, y) {
        // The current radius is passed on, so the pick keeps it.
        if (AnaloguePlastic.upDateInjectDeformateMode(x, y, Math.round(AnaloguePlastic.getInjectRadius()))) {
            view.picked = true
            view.pickX = x
            view.pickY = y
            view.injectRadius = AnaloguePlastic.getInjectRadius()
            message.text = ""
            ToolPanels.note("inject point picked at " + x + ", " + y)
            return true
        }
        return false
    }

    function applyVolume() {
        if (!view.picked) {
            message.text = tr("请先选择注射点")
            return
        }
        // A volume that is not a number from -100 to 100 ml: the field's reason, nothing applied.
        if (!volumeInput.acceptableInput) {
            message.text = volumeCheck.reasonFor(volumeInput.text)
            ToolPanels.note("inject volume refused: " + volumeInput.text)
            return
        }
        var ml = parseFloat(volumeInput.text)
        var strength = AnaloguePlastic.volumeDichotomies(ml)
        ToolPanels.note("inject strength " + strength + " for " + ml + " ml")
        if (strength === 0 && Math.abs(ml) * 1000 > 0.005) {
            message.text = tr("无法达到该注射量")
            return
        }
        message.text = ""
        AnaloguePlastic.deformateAction(strength, true, injectTexture.morphStyle)
    }

    // Switching the hand on drops the injection point; switching it off gives the injection
    // its tools back.
    function setMagicHand(on) {
        if (on === view.magic.on) return
        if (on) {
            view.setPersonalityHand(false)
            view.picked = false
            view.magic.switchOn()
        } else {
            view.magic.switchOff()
            AnaloguePlastic.oneKeyDeformationToolReady()
        }
    }

    // The personality hand works on the model's own vertices: the last injection becomes
    // part of the model first and the undo stack starts anew (as with the magic hand).
    function setPersonalityHand(on) {
        if (on === (view.handMode !== "")) return
        if (on) {
            if (view.magic.on) view.setMagicHand(false)
            if (!view.magic.synced) {
                AnaloguePlastic.vertsSynchronization()
                view.magic.synced = true
            }
            UndoBackends.clear()
            AnaloguePlastic.clear()
            AnaloguePlastic.activeMark(-1)
            view.picked = false
            view.regionReady = false
            view.handMode = "paint"
        } else {
            view.endHandDrag()
            view.handMode = ""
            view.regionReady = false
            maskCanvas.clear()
            MorphBackends.clearPickxy()  // a region preview still open ends
            UIBackend.cleanClip()
            AnaloguePlastic.activeMark(-1)
            AnaloguePlastic.oneKeyDeformationToolReady()
        }
        ToolPanels.note("personality hand " + (on ? "on" : "off"))
    }
    function designPersonalityHand() {
        if (view.handMode !== "paint" || !view.regionReady) return
        MorphBackends.clearPickxy()  // the region preview has handed its faces over
        UIBackend.cleanClip()
        maskCanvas.clear()
        AnaloguePlastic.personalityHandInit()
        view.handMode = "design"
        ToolPanels.note("personality hand design")
    }
    function endHandDrag() {
        if (!view.handDragging) return
        view.handDragging = false
        AnaloguePlastic.personalityHandAction(0, 0, true)
        ToolPanels.note("personality hand drag applied")
    }
    // Strokes and drags of the personality hand (device pixels of the view).
    property var personalityHandler: QtObject {
        function press(x, y) {
            if (view.handMode === "paint") {
                maskCanvas.begin(x, y)
                return true
            }
            view.handDragging = true
            view.handX = x
            view.handY = y
            // The press point snapped to the outline near it (the answer only logs here).
            AnaloguePlastic.autoAdsorptVert(x, y)
            return true
        }
        function drag(x, y) {
            if (view.handMode === "paint") {
                maskCanvas.extend(x, y)
                return
            }
            if (!view.handDragging) return
            var dx = x - view.handX, dy = y - view.handY
            if (dx === 0 && dy === 0) return
            AnaloguePlastic.personalityHandAction(dx, dy, false)
            view.handX = x
            view.handY = y
        }
        function release(x, y) {
            if (view.handMode === "paint") {
                maskCanvas.extend(x, y)
                if (maskCanvas.finish()) {
                    MorphBackends.freeFaceClip("freemask.bmp")
                    MorphBackends.selectVertByMouse("freemask.bmp")
                }
                return
            }
            view.endHandDrag()
        }
    }

    property var handler: QtObject {
        function press(x, y) {
            if (view.handMode !== "") return view.personalityHandler.press(x, y)
            if (!view.magic.on) {
                view.pickAt(x, y)
                return false  // a drag still turns the view
            }
            return view.magic.press(x, y)
        }
        function drag(x, y) {
            if (view.handMode !== "") view.personalityHandler.drag(x, y)
            else view.magic.drag(x, y)
        }
        function release(x, y) {
            if (view.handMode !== "") view.personalityHandler.release(x, y)
            else view.magic.release()
        }
        // The magic hand's preview of the region under the pointer.
        function hover(x, y) { view.magic.hover(x, y) }
        // A wheel step over the view: the radius of the active mode.
        function wheel(delta) {
            if (delta === 0 || view.handMode !== "") return false
            if (view.magic.wheel(delta)) return true
            AnaloguePlastic.setInjectRadius(delta > 0 ? 1 : -1)
            view.injectRadius = AnaloguePlastic.getInjectRadius()
            if (view.picked) view.pickAt(view.pickX, view.pickY)
            return true
        }
    }

    // After an undo, a redo or a cleared stack (the hands start with one) the volume shown is
    // that of the injection the model shows now, 0 when it shows none.
    Connections {
        target: UndoBackends
        function onAppliedChanged(applied) {
            var edit = AnaloguePlastic.shownFaceEdit()
            var injection = edit.style === 0 || edit.style === 1
            if (injection && !edit.measured) return  // just pushed: it shows its volume itself
            var volume = injection ? edit.volume : 0
            view.shownVolume = volume
            ToolPanels.note("inject volume shown " + volume.toFixed(3) + " ml")
        }
    }
    Connections {
        target: AnaloguePlastic
        function onCalculatePreVolumeforUI(volumeVal, edit) {
            // The render thread measures after the GUI has moved on: the measure of an edit
            // undone in the meantime is not what the model shows.
            if (UndoBackends.isUndone(edit)) {
                ToolPanels.note("inject volume of an undone edit dropped")
                return
            }
            view.shownVolume = volumeVal
            ToolPanels.note("inject volume shown " + volumeVal.toFixed(3) + " ml")
        }
        // The painted region's faces were read back (true when it caught any).
        function onIsSliderVisiable(flag) {
            if (view.handMode !== "paint") return
            view.regionReady = flag
            ToolPanels.note("personality region " + (flag ? "ready" : "empty"))
        }
    }

    Component.onCompleted: {
        AnaloguePlastic.clear()
        AnaloguePlastic.oneKeyDeformationToolReady()
        if (viewMouse) viewMouse.toolHandler = handler
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        view.magic.cutShort()  // a drag cut short
        view.endHandDrag()
        if (view.handMode !== "") {
            MorphBackends.clearPickxy()
            UIBackend.cleanClip()
        }
        AnaloguePlastic.activeMark(-1)  // the selection tint goes with the panel
    }

    Text {
        textFormat: Text.PlainText
        objectName: "injectTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("注射")
    }
    Text {
        textFormat: Text.PlainText
        id: hint
        objectName: "injectHint"
        x: 20
        y: 40
        width: 320
        wrapMode: Text.WordWrap
        color: Theme.textCaption
        font.family: Theme.fontFamily
        font.pixelSize: 13
        text: view.handMode === "paint" ? view.tr("在面部画出要移动的区域")
            : view.handMode === "design" ? view.tr("拖动鼠标移动该区域")
            : view.magic.on ? view.tr("拖动面部移动该区域") : view.tr("点击面部选择注射点") + "\n" + view.tr("滚轮调整半径")
    }
    Text {
        textFormat: Text.PlainText
        objectName: "injectRadiusText"
        x: 20
        // Below the hint, which takes two lines in some languages.
        y: Math.max(70, hint.y + hint.contentHeight + 6)
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        text: view.tr("半径") + ": " + (view.magic.on ? view.magic.radius : view.injectRadius).toFixed(1) + " mm"
    }
    Rectangle {
        x: 20
        y: 110
        width: 150
        height: 34
        radius: 5
        color: Theme.panelBackground
        border.color: !volumeInput.acceptableInput ? "#e05a4f"
                      : volumeInput.activeFocus ? Theme.accentFocus : Theme.border
        Text {
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            color: Theme.textCaption
            font.family: Theme.fontFamily
            font.pixelSize: 12
            text: view.tr("注射量(ml)")
        }
        TextInput {
            id: volumeInput
            objectName: "injectVolumeInput"
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            width: 50
            horizontalAlignment: TextInput.AlignRight
            text: "0.5"
            color: Theme.textSoft
            selectByMouse: true
            font.pixelSize: 14
            maximumLength: 8
            validator: NumberFieldValidator { id: volumeCheck; field: "injectVolume" }
            onAccepted: view.applyVolume()
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { volumeInput.forceActiveFocus(); volumeInput.selectAll() }
        }
    }
    FrameButton {
        objectName: "injectApply"
        x: 180
        y: 110
        width: 150
        accent: true
        enabled: !view.magic.on && view.handMode === ""
        text: view.tr("应用")
        onClicked: view.applyVolume()
    }
    Text {
        textFormat: Text.PlainText
        objectName: "injectShownVolume"
        x: 20
        y: 160
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        text: view.tr("体积") + ": " + view.shownVolume.toFixed(2) + " ml"
    }
    FrameButton {
        objectName: "magicHandButton"
        x: 20
        y: 200
        width: 310
        checked: view.magic.on
        text: view.tr("魔术手")
        onClicked: view.setMagicHand(!view.magic.on)
    }
    Text {
        textFormat: Text.PlainText
        id: message
        objectName: "injectMessage"
        x: 20
        y: 250
        width: 310
        wrapMode: Text.WordWrap
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
    BeforeAfterSwitch {
        id: beforeAfter
        x: 20
        y: 460
        texts: view.texts
    }
    FrameButton {
        objectName: "personalityHandButton"
        x: 20
        y: 520
        width: 310
        checked: view.handMode !== ""
        text: view.tr("个性手")
        onClicked: view.setPersonalityHand(view.handMode === "")
    }
    FrameButton {
        objectName: "personalityDesignButton"
        x: 20
        y: 562
        width: 310
        accent: true
        enabled: view.handMode === "paint" && view.regionReady
        checked: view.handMode === "design"
        text: view.tr("设计")
        onClicked: view.designPersonalityHand()
    }

    // The personality hand's region is painted on a canvas over the 3D view.
    MaskCanvas {
        id: maskCanvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.handMode === "paint"
        closedStrokes: true
        maskFile: "freemask.bmp"
    }

    // ---- the injection brightening: a texture record while the switch is on
    Item {
        id: injectTexture
        x: 20
        y: 300
        width: 310
        height: 110
        property bool on: false
        property real strength: 0.5
        // The face command's style of an injection: 1 carries the texture record along.
        property int morphStyle: on ? 1 : 0
        enabled: !view.magic.on && view.handMode === ""

        function setOn(wanted) {
            if (wanted === injectTexture.on) return
            if (wanted) {
                AnaloguePlastic.initTextureImgOriInject()
                if (!AnaloguePlastic.hasTextureImgOriInject()) {
                    ToolPanels.note("inject texture record not made")
                    return
                }
                AnaloguePlastic.setBeautyIntensity(injectTexture.strength)
                injectTexture.on = true
                // The region of a point already picked goes into the new record.
                if (view.picked) view.pickAt(view.pickX, view.pickY)
            } else {
                AnaloguePlastic.deleteTextureImgOriInject()
                injectTexture.on = false
            }
            ToolPanels.note("inject texture " + (injectTexture.on ? "on" : "off"))
        }
        function setStrength(value) {
            var v = Math.round(Math.max(0, Math.min(1, value)) * 100) / 100
            if (v === injectTexture.strength) return
            injectTexture.strength = v
            AnaloguePlastic.setBeautyIntensity(v)
        }

        FrameButton {
            objectName: "injectTextureSwitch"
            width: 310
            checked: injectTexture.on
            text: view.tr("注射提亮")
            onClicked: injectTexture.setOn(!injectTexture.on)
        }
        Text {
            textFormat: Text.PlainText
            objectName: "injectTextureStrengthText"
            y: 45
            color: injectTexture.on ? Theme.text : "#7c868f"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            text: view.tr("提亮强度") + ": " + injectTexture.strength.toFixed(2)
        }
        Item {
            id: strengthTrack
            objectName: "injectTextureSlider"
            y: 70
            width: 310
            height: 34
            enabled: injectTexture.on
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
                x: injectTexture.strength * (parent.width - width)
                color: strengthTrack.enabled ? Theme.accent : Theme.borderControl
            }
            MouseArea {
                anchors.fill: parent
                preventStealing: true
                onPressed: injectTexture.setStrength((mouse.x - 8) / (width - 16))
                onPositionChanged: if (pressed) injectTexture.setStrength((mouse.x - 8) / (width - 16))
                onReleased: ToolPanels.note("inject texture strength " + injectTexture.strength.toFixed(2))
            }
        }
    }
}
