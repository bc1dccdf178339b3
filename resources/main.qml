import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Dialogs 1.3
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

    function tr(key) {
        var t = mainTexts[key]
        return t ? t : key
    }

    MainView3D {
        id: view3d
        anchors.fill: parent
        focus: true
    }

    ViewToolBar {
        id: toolBar
        anchors { left: parent.left; right: parent.right; bottom: statusLine.top }
        texts: mainWindow.mainTexts
        onOpenRequested: openDialog.open()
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

    FileDialog {
        id: openDialog
        objectName: "openDialog"
        title: mainWindow.tr("打开模型文件")
        selectMultiple: false
        selectExisting: true
        nameFilters: [mainWindow.tr("模型文件") + " (*.kiq)"]
        onAccepted: UIBackend.openFile(fileUrl.toString())
    }

    // Ctrl+O opens a scan; view shortcuts: 0 left side, 1 front, 2 right side.
    Shortcut { sequence: StandardKey.Open; onActivated: openDialog.open() }
    Shortcut { sequence: "0"; onActivated: toolBar.showView(0) }
    Shortcut { sequence: "1"; onActivated: toolBar.showView(1) }
    Shortcut { sequence: "2"; onActivated: toolBar.showView(2) }

    Connections {
        target: UIBackend
        function onModelOpened(path) { statusText.text = path }
    }

    Component.onDestruction: UIBackend.autoDeleteCurrentMesh()
}
