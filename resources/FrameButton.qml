// A text button of the window frame (title bar, tool panels, message box).
import QtQuick 2.15

Rectangle {
    id: button
    property alias text: label.text
    property bool accent: false
    property bool checked: false
    property int fontSize: 14
    signal clicked()

    width: Math.max(84, label.implicitWidth + 28)
    height: 34
    radius: 5
    opacity: enabled ? 1.0 : 0.45
    color: area.pressed ? Theme.pressed
         : accent ? (area.containsMouse ? Theme.accent : Theme.accentStrong)
         : checked ? Theme.selected
         : area.containsMouse ? Theme.hover : Theme.surface
    border.color: accent ? Theme.accentFocus : Theme.border

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: button.fontSize
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
