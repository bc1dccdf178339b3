// A flat text button of the view's tool bar; `checked` marks a switch that is on.
import QtQuick 2.15

Rectangle {
    id: button
    property alias text: label.text
    property bool checked: false
    signal clicked()

    width: Math.max(64, label.implicitWidth + 24)
    height: 32
    radius: 4
    color: area.pressed ? "#3d6f9e" : (checked ? "#2f5477" : (area.containsMouse ? "#3a4148" : "#2a3036"))
    border.color: checked ? "#6fa8dc" : "#4a525a"

    Text {
        id: label
        anchors.centerIn: parent
        color: "#e8ecef"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
