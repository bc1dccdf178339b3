import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0

Window {
    id: mainWindow
    objectName: "mainWindow"
    visible: true
    visibility: Window.Maximized
    // Cover the screen also where no window manager maximises (kiosk sessions, Xvfb).
    x: 0
    y: 0
    width: Screen.width
    height: LanguagesSetting.isDsektopLocked() ? Screen.height - 1 : Screen.height
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "black"
    title: "ORVEX"

    property var mainTexts: LanguagesSetting.languagesTransferFronFile("main")

    Item {
        id: view3d
        anchors.fill: parent

        Rectangle {
            id: renderer
            anchors.fill: parent
            color: "black"
        }

        MouseArea {
            id: glMouseArea
            objectName: "GLMouseAreaObject"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }

    Rectangle {
        id: statusLine
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 28
        color: "#202428"
        Text {
            id: statusText
            objectName: "statusText"
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            color: "#d0d4d8"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            text: "ORVEX"
        }
    }

    Component.onDestruction: UIBackend.autoDeleteCurrentMesh()
}
