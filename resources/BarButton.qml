// A flat text button of the view's tool bar; `checked` marks a switch that is on.
import QtQuick 2.15

Rectangle {
    id: button
    property alias text: label.text
    property bool checked: false
    // The pointer rests on the button.
    readonly property alias hovered: area.containsMouse
    signal clicked()

    width: Math.max(64, label.implicitWidth + 24)
    height: 32
    radius: 4
    color: area.pressed ? "#3d6f9e" : (checked ? Theme.selected : (area.containsMouse ? "#3a4148" : Theme.control))
    border.color: checked ? Theme.accentChecked : Theme.borderControl

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        color: Theme.textSoft
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
