// The title bar of the main window: the agency's own logo ("AgencyLogo.png" of the data
// folder) or the program's mark, the current customer, and the buttons for the doctor's
// note of the open scan, the client-management program, the settings panel, minimising and
// closing.
import QtQuick 2.15
import UIBackend 1.0

Rectangle {
    id: bar
    objectName: "titleBar"
    height: 56
    color: "#1a1f24"

    property var texts: ({})
    property string customerName: ""
    signal doctorNoteClicked()
    signal customerManagementClicked()
    signal settingsClicked()
    signal minimizeClicked()
    signal closeClicked()

    function tr(key) { return Texts.lookup(texts, key) }

    readonly property bool agencyLogo: UIBackend.isAgencyLogoExsits()

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Theme.divider
    }

    Item {
        id: logoArea
        anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
        width: bar.agencyLogo ? agency.width : mark.width
        height: 40
        Image {
            id: agency
            objectName: "agencyLogo"
            visible: bar.agencyLogo
            height: 40
            fillMode: Image.PreserveAspectFit
            sourceSize.height: 80
            source: bar.agencyLogo ? "file://" + LanguagesSetting.getDataStoragePath() + "/AgencyLogo.png" : ""
        }
        Row {
            id: mark
            objectName: "programMark"
            visible: !bar.agencyLogo
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Rectangle {
                width: 30; height: 30; radius: 15
                anchors.verticalCenter: parent.verticalCenter
                color: "transparent"
                border.color: Theme.accent
                border.width: 3
                Rectangle { anchors.centerIn: parent; width: 12; height: 12; radius: 6; color: Theme.accent }
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "ORVEX"
                color: Theme.textSoft
                font.family: Theme.fontFamily
                font.pixelSize: 22
                font.bold: true
                font.letterSpacing: 3
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "customerText"
        anchors { left: logoArea.right; leftMargin: 36; verticalCenter: parent.verticalCenter }
        visible: bar.customerName.length > 0
        text: bar.tr("当前客户") + ":  " + bar.customerName
        color: Theme.textLabel
        font.family: Theme.fontFamily
        font.pixelSize: 15
    }

    Row {
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 10
        FrameButton {
            objectName: "doctorNoteButton"
            text: bar.tr("医生备注")
            onClicked: bar.doctorNoteClicked()
        }
        FrameButton {
            objectName: "customerManagementButton"
            text: bar.tr("客户管理")
            onClicked: bar.customerManagementClicked()
        }
        FrameButton {
            objectName: "settingsButton"
            text: bar.tr("设置")
            onClicked: bar.settingsClicked()
        }
        Item { width: 8; height: 1 }
        FrameButton {
            objectName: "minimizeButton"
            width: 44
            text: "—"
            onClicked: bar.minimizeClicked()
        }
        FrameButton {
            objectName: "closeButton"
            width: 44
            text: "✕"
            onClicked: bar.closeClicked()
        }
    }
}
