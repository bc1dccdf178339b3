// The bottom tool bar of the main view: open a scan, save it as a new scan, the several-models panel, the view ids (left side, left 45°,
// front, right 45°, right side), the projection and the light, texture and grid switches.
// Above the bar's left end, over the view's lower-left corner, the turn pad: its arrows turn
// the shown models by one degree about the vertical (left, right) or the horizontal axis
// (up, down); its two fields turn them by a typed number of degrees (-90 to 90, Enter).
//
// The pad's middle cell is the swing ("自动旋转", its name shown while the pointer rests on
// it): the shown models, and the skull meshes with them, turn to and fro about the vertical
// axis until it is pressed again or a view or a turn is chosen.
//
// Fixed geometry of the turn pad (the end-to-end tests click by it), from the bar's top-left
// corner: the pad 116 x 148 at (12, -156); arrow cells 32 x 32 on a 36-pixel grid whose first
// cell lies at (18, -150): up (1, 0), left (0, 1), swing (1, 1), right (2, 1), down (1, 2); under the grid
// the horizontal and the vertical field, 50 x 28 each, at (18, -42) and (72, -42).
import QtQuick 2.15
import UIBackend 1.0

Rectangle {
    id: bar
    objectName: "viewToolBar"
    height: 44
    color: "#cc1c2024"
    property var texts: ({})
    signal openRequested()
    signal multiModelRequested()
    signal saveAsRequested()
    // Off while a save runs (UIBackend.isSaveThreadFinished(false)).
    property bool saveEnabled: true

    function tr(key) { return Texts.lookup(texts, key) }

    // A fixed view: the turntable stops first.
    property bool swinging: false
    function setSwing(on) {
        bar.swinging = on
        UIBackend.autoRotateView(on)
        ToolPanels.note("view swing: " + (on ? "on" : "off"))
    }
    function showView(id) {
        ToolPanels.note("view id: " + id)
        bar.swinging = false
        UIBackend.autoRotateView(false)
        UIBackend.setViewMode(id)
    }
    // A turn by whole degrees about the vertical (horizontal true) or the horizontal axis;
    // the turntable stops first.
    function turnView(horizontal, degrees) {
        if (isNaN(degrees) || degrees === 0) return
        bar.swinging = false
        UIBackend.autoRotateView(false)
        if (horizontal) UIBackend.setViewHorizIm(degrees)
        else UIBackend.setViewVertiIm(degrees)
    }

    Rectangle {
        id: turnPad
        objectName: "turnPad"
        x: 12
        y: -height - 8
        width: 116
        height: 148
        radius: 6
        color: "#991c2024"
        border.color: Theme.borderControl
        // Clicks between the cells stay on the pad (they do not reach the view).
        MouseArea { anchors.fill: parent }

        Grid {
            x: 6
            y: 6
            columns: 3
            spacing: 4
            Repeater {
                // Cells of the 3 x 3 grid in reading order; an empty entry leaves the cell free.
                model: [{}, { name: "turnUp", glyph: "\u25B2", horizontal: false, step: 1 }, {},
                        { name: "turnLeft", glyph: "\u25C0", horizontal: true, step: -1 },
                        { name: "swingButton", glyph: "\u21BB", swing: true },
                        { name: "turnRight", glyph: "\u25B6", horizontal: true, step: 1 },
                        {}, { name: "turnDown", glyph: "\u25BC", horizontal: false, step: -1 }, {}]
                Item {
                    width: 32
                    height: 32
                    // The swing's name shows over the cells right of it.
                    z: modelData.swing === true ? 1 : 0
                    BarButton {
                        id: cell
                        visible: modelData.name !== undefined
                        objectName: modelData.name !== undefined ? modelData.name : ""
                        width: 32
                        text: modelData.glyph !== undefined ? modelData.glyph : ""
                        checked: modelData.swing === true && bar.swinging
                        onClicked: {
                            if (modelData.swing === true) bar.setSwing(!bar.swinging)
                            else bar.turnView(modelData.horizontal, modelData.step)
                        }
                        // The swing's name while the pointer rests on it.
                        Rectangle {
                            visible: modelData.swing === true && cell.hovered
                            x: cell.width + 6
                            y: (cell.height - height) / 2
                            width: swingName.implicitWidth + 12
                            height: 24
                            radius: 4
                            color: "#ee1c2024"
                            Text {
                                textFormat: Text.PlainText
                                id: swingName
                                anchors.centerIn: parent
                                text: bar.tr("自动旋转")
                                color: Theme.textSoft
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
        Row {
            x: 6
            y: 6 + 3 * 32 + 2 * 4 + 4
            spacing: 4
            Repeater {
                model: [{ name: "turnHorizontalField", key: "水平", horizontal: true },
                        { name: "turnVerticalField", key: "垂直", horizontal: false }]
                Rectangle {
                    width: 50
                    height: 28
                    radius: 4
                    color: Theme.control
                    border.color: input.activeFocus ? Theme.accentChecked : Theme.borderControl
                    TextInput {
                        id: input
                        objectName: modelData.name
                        anchors { fill: parent; leftMargin: 4; rightMargin: 4 }
                        verticalAlignment: TextInput.AlignVCenter
                        horizontalAlignment: TextInput.AlignHCenter
                        color: Theme.textSoft
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        selectByMouse: true
                        validator: IntValidator { bottom: -90; top: 90 }
                        onAccepted: {
                            bar.turnView(modelData.horizontal, parseInt(text))
                            // Hand the keys back to the window's shortcuts.
                            focus = false
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: modelData.name + "Hint"
                        anchors.centerIn: parent
                        // A longer word of another language shrinks to the field.
                        width: parent.width - 6
                        horizontalAlignment: Text.AlignHCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 7
                        visible: input.text === "" && !input.activeFocus
                        text: bar.tr(modelData.key)
                        color: "#8a949c"
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    // Centred on the bar while it fits left of the save button; on a narrower bar (a tool
    // panel open beside the view) it moves left instead of running under that button.
    Row {
        objectName: "viewButtons"
        x: Math.max(0, Math.min((bar.width - width) / 2, saveAsButton.x - 12 - width))
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        BarButton { objectName: "openButton"; text: bar.tr("打开"); onClicked: bar.openRequested() }
        Item { width: 18; height: 1 }
        Repeater {
            model: [{ id: 0, key: "左侧面" }, { id: 6, key: "左斜45°" }, { id: 1, key: "正面" },
                    { id: 5, key: "右斜45°" }, { id: 2, key: "右侧面" }]
            BarButton {
                objectName: "viewButton" + modelData.id
                text: bar.tr(modelData.key)
                onClicked: bar.showView(modelData.id)
            }
        }
        Item { width: 18; height: 1 }
        BarButton {
            id: projectionButton
            objectName: "projectionButton"
            property bool orth: false
            text: bar.tr(orth ? "正交投影" : "透视投影")
            onClicked: {
                UIBackend.changeViewType()
                UIBackend.setJSMScale()
            }
        }
        BarButton {
            id: lightButton
            objectName: "lightButton"
            text: bar.tr("灯光")
            onClicked: UIBackend.reverse_render_option(0)
        }
        BarButton {
            id: textureButton
            objectName: "textureButton"
            text: bar.tr("纹理")
            checked: true
            onClicked: UIBackend.reverse_render_option(1)
        }
        BarButton {
            id: gridButton
            objectName: "gridButton"
            text: bar.tr("网格")
            onClicked: UIBackend.reverse_render_option(2)
        }

    }

    // The several-models panel, at a fixed place (the end-to-end tests click by it): 120 x 32
    // at the bar's right end, 16 pixels from the edge.
    BarButton {
        objectName: "multiModelButton"
        width: 120
        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        text: bar.tr("多模型")
        onClicked: bar.multiModelRequested()
    }
    // Save as, left of the several-models button (fixed: 96 wide, 144 in from the right
    // edge; the end-to-end tests click it there).
    BarButton {
        id: saveAsButton
        objectName: "saveAsButton"
        anchors { right: parent.right; rightMargin: 144; verticalCenter: parent.verticalCenter }
        width: 96
        text: bar.tr("另存为")
        enabled: bar.saveEnabled
        opacity: enabled ? 1.0 : 0.5
        onClicked: if (bar.saveEnabled) bar.saveAsRequested()
    }

    Connections {
        target: UIBackend
        function onGetViewType(isOrth) { projectionButton.orth = isOrth }
        function onGetLightType(isLight) { lightButton.checked = isLight }
        function onGetTexType(isTex) { textureButton.checked = isTex }
        function onGetGirdType(isGird) { gridButton.checked = isGird }
    }
}
