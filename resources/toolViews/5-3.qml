// "Texture Beauty": undoable retouches of the face texture (each one step of the undo stack,
// undone with the bar's undo button or Ctrl+Z). Opening the view runs the skin detection that
// blemish removal needs. One click each: whitening, smoothing, blemish removal. Modes that take
// the view's left button (one at a time): freckle clicks; magic sticker (the first click picks
// the source skin, every later click covers a disc of the chosen radius with it); wrinkle brush
// (each stroke painted on the view becomes one retouch of the painted region, brightened or
// smoothed with the chosen intensity).
//
// Fixed geometry (the end-to-end tests click by it): rows 320 wide from x 20, one every 42
// pixels from y 20 of the view: whitening, smoothing, blemishes, freckle switch, magic sticker
// switch, sticker radius row ("-" 34 wide at the left, "+" at the right), wrinkle brush switch,
// style row (brighten left half, smooth right half), intensity slider (0 at the left end of
// its track, 1 at the right), close.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("5-3")
    property string mode: ""            // "freckle", "sticker", "wrinkle" or ""
    property bool stickerSourceSet: false
    property int stickerRadius: 20      // device pixels of the view
    property int wrinkleStyle: 0        // 0 brighten, 1 smooth
    property real intensity: 0.8
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function setMode(m) {
        mode = (mode === m) ? "" : m
        canvas.clear()
        if (mode === "sticker") stickerSourceSet = false
        if (viewMouse) {
            if (mode !== "") viewMouse.toolHandler = handler
            else if (viewMouse.toolHandler === handler) {
                viewMouse.toolHandler = null
                UIBackend.setMyCursor(viewMouse, "default", 0, 0)
            }
        }
        ToolPanels.note("texture beauty mode: " + mode)
    }
    function retouch(type) {
        AnaloguePlastic.textureProcessAction(type)
        ToolPanels.note("texture beauty retouch " + type)
    }

    Component.onCompleted: UIBackend.detectSkinColor()
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
    }

    // Left-button input on the view while a mode is on (device pixels).
    property var handler: QtObject {
        function press(x, y) {
            if (view.mode === "freckle") {
                AnaloguePlastic.textureFreckleRemoveAction(x, y)
            } else if (view.mode === "sticker") {
                if (!view.stickerSourceSet) {
                    AnaloguePlastic.textureMagicAction("freemask.bmp", x, y, 0)
                    view.stickerSourceSet = true
                } else {
                    canvas.clear()
                    canvas.brushWidth = 2 * view.stickerRadius
                    canvas.begin(x, y)
                    canvas.extend(x + 1, y)
                    if (canvas.finish())
                        AnaloguePlastic.textureMagicAction("freemask.bmp", x, y, view.stickerRadius)
                    canvas.clear()
                }
            } else if (view.mode === "wrinkle") {
                canvas.clear()
                canvas.brushWidth = 30
                canvas.begin(x, y)
            }
            return true
        }
        function drag(x, y) {
            if (view.mode === "wrinkle") canvas.extend(x, y)
        }
        function release(x, y) {
            if (view.mode !== "wrinkle") return
            canvas.extend(x, y)
            if (canvas.finish())
                AnaloguePlastic.wrinklesRemoveAction("freemask.bmp", view.wrinkleStyle, view.intensity)
            canvas.clear()
        }
    }

    // The strokes are painted over the 3D view (not inside the panel).
    MaskCanvas {
        id: canvas
        parent: view.viewMouse ? view.viewMouse : view
        anchors.fill: parent
        visible: view.mode === "wrinkle" || view.mode === "sticker"
        maskFile: "freemask.bmp"
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        FrameButton {
            objectName: "beautyWhitening"
            width: 320
            text: view.tr("一键美白")
            onClicked: view.retouch(0)
        }
        FrameButton {
            objectName: "beautySmoothing"
            width: 320
            text: view.tr("一键磨皮")
            onClicked: view.retouch(1)
        }
        FrameButton {
            objectName: "beautyBlemishes"
            width: 320
            text: view.tr("一键祛痘")
            onClicked: view.retouch(2)
        }
        FrameButton {
            objectName: "beautyFreckle"
            width: 320
            text: view.tr("点击祛斑")
            checked: view.mode === "freckle"
            onClicked: view.setMode("freckle")
        }
        FrameButton {
            objectName: "beautySticker"
            width: 320
            text: view.mode === "sticker" && !view.stickerSourceSet ? view.tr("点选取皮处") : view.tr("魔术贴")
            checked: view.mode === "sticker"
            onClicked: view.setMode("sticker")
        }
        Item {
            width: 320
            height: 34
            FrameButton {
                objectName: "stickerRadiusDown"
                width: 34
                anchors.left: parent.left
                text: "-"
                onClicked: view.stickerRadius = Math.max(5, view.stickerRadius - 5)
            }
            Text {
                textFormat: Text.PlainText
                objectName: "stickerRadius"
                anchors.centerIn: parent
                text: view.tr("魔术贴半径") + " " + view.stickerRadius
                color: Theme.textSoft
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            FrameButton {
                objectName: "stickerRadiusUp"
                width: 34
                anchors.right: parent.right
                text: "+"
                onClicked: view.stickerRadius = Math.min(80, view.stickerRadius + 5)
            }
        }
        FrameButton {
            objectName: "beautyWrinkle"
            width: 320
            text: view.tr("去皱画笔")
            checked: view.mode === "wrinkle"
            onClicked: view.setMode("wrinkle")
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "wrinkleBrighten"
                width: 156
                text: view.tr("提亮")
                checked: view.wrinkleStyle === 0
                onClicked: view.wrinkleStyle = 0
            }
            FrameButton {
                objectName: "wrinkleSmooth"
                width: 156
                text: view.tr("平滑")
                checked: view.wrinkleStyle === 1
                onClicked: view.wrinkleStyle = 1
            }
        }
        Rectangle {
            id: track
            objectName: "wrinkleIntensity"
            width: 320
            height: 34
            radius: 5
            color: Theme.fieldBackground
            border.color: Theme.border
            Text {
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                text: view.tr("强度") + " " + Math.round(view.intensity * 100)
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 12
                z: 1
            }
            Rectangle {
                width: 14
                height: 26
                radius: 3
                anchors.verticalCenter: parent.verticalCenter
                x: 10 + view.intensity * (track.width - 20) - width / 2
                color: Theme.accentStrong
            }
            MouseArea {
                anchors.fill: parent
                function setAt(mx) { view.intensity = Math.max(0, Math.min(1, (mx - 10) / (track.width - 20))) }
                onPressed: setAt(mouse.x)
                onPositionChanged: if (pressed) setAt(mouse.x)
            }
        }
        FrameButton {
            objectName: "closeBeauty"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
    }
}
