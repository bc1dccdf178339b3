// A short message over the view (saved pictures and films): shown for `duration` ms. A
// failure the user must see (hold) stays until it is clicked away.
import QtQuick 2.15

Rectangle {
    id: alert
    objectName: "alertLabel"
    property int duration: 1500
    property alias text: label.text
    property bool held: false  // shown until clicked
    visible: false
    width: label.implicitWidth + 48
    height: label.implicitHeight + 28
    radius: 6
    color: "#e6202428"
    border.color: Theme.accentChecked

    function show(message) {
        label.text = message
        held = false
        visible = true
        hideTimer.restart()
        console.info("alert shown: " + message)
    }
    function hold(message) {
        label.text = message
        held = true
        visible = true
        hideTimer.stop()
        console.info("alert held: " + message)
    }
    function dismiss() {
        visible = false
        held = false
        console.info("alert dismissed")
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
    MouseArea {
        anchors.fill: parent
        enabled: alert.held
        onClicked: alert.dismiss()
    }
    Timer {
        id: hideTimer
        interval: alert.duration
        onTriggered: {
            alert.visible = false
            console.info("alert hidden")
        }
    }
}
