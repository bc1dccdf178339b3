// A short message over the view (saved pictures and films): shown for `duration` ms.
import QtQuick 2.15

Rectangle {
    id: alert
    objectName: "alertLabel"
    property int duration: 1500
    property alias text: label.text
    visible: false
    width: label.implicitWidth + 48
    height: label.implicitHeight + 28
    radius: 6
    color: "#e6202428"
    border.color: Theme.accentChecked

    function show(message) {
        label.text = message
        visible = true
        hideTimer.restart()
        console.info("alert shown: " + message)
    }

    Text {
        textFormat: Text.PlainText
        id: label
        objectName: "alertText"
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        color: Theme.textSoft
        font.family: Theme.fontFamily
        font.pixelSize: 18
    }
    Timer {
        id: hideTimer
        interval: alert.duration
        onTriggered: alert.visible = false
    }
}
