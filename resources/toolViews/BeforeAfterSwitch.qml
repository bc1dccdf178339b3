// The before/after switch of the simulation panels: shows the edited model beside the scan
// as stored (AnaloguePlastic.morphView) and back. Its icon follows the backend's
// setMultiViewSwitchStatus: one frame for the single view, a large frame with four small
// ones for the five-view layout; a refused request leaves it on the single view.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Rectangle {
    id: control
    property var texts: ({})
    property bool multi: false
    function tr(key) { return Texts.lookup(texts, key) }
    function toggle() {
        ToolPanels.note("before/after switch: " + !control.multi)
        AnaloguePlastic.morphView(!control.multi)
    }

    objectName: "beforeAfterSwitch"
    width: 320
    height: 34
    radius: 5
    opacity: enabled ? 1.0 : 0.45
    color: area.pressed ? Theme.pressed : control.multi ? Theme.selected : area.containsMouse ? Theme.hover : Theme.surface
    border.color: Theme.border

    // The icon: 30 x 20 at the left.
    Item {
        id: icon
        objectName: "beforeAfterIcon"
        property bool multi: control.multi
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 20
        Rectangle {
            width: icon.multi ? 15 : 30
            height: 20
            color: "transparent"
            border.color: Theme.text
            border.width: 2
        }
        Repeater {
            model: icon.multi ? 4 : 0
            Rectangle {
                x: 15 + (index % 2) * 8
                y: Math.floor(index / 2) * 10
                width: 7
                height: 10
                color: "transparent"
                border.color: Theme.text
                border.width: 1
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: control.tr("术前术后对比")
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: control.toggle()
    }
    Connections {
        target: AnaloguePlastic
        function onSetMultiViewSwitchStatus(isMulti) {
            control.multi = isMulti
            ToolPanels.note("before/after switch icon: " + (isMulti ? "multi" : "single"))
        }
    }
}
