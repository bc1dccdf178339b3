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
    color: area.pressed ? "#2b6ea8"
         : accent ? (area.containsMouse ? "#3b8fd6" : "#2f7fc4")
         : checked ? "#2f5477"
         : area.containsMouse ? "#3a434c" : "#2c333a"
    border.color: accent ? "#4f9fe0" : "#46505a"

    Text {
        id: label
        anchors.centerIn: parent
        color: "#eef2f5"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: button.fontSize
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
