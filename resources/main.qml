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
    property var msgTexts: LanguagesSetting.languagesTransferFronFile("msg")
    property var styleTexts: LanguagesSetting.languagesTransferFronFile("styles")
    // The all-data analysis tool: its item table lies beside the tool frame; while it is
    // open the 3D view moves right by the table's width and the bottom tool bar hides.
    property bool allDataAna: false
    readonly property int allDataAnaShowRendererWidth: 740
    property alias allDataAnaLayer: allDataAnaLayerItem

    function tr(key) { return Texts.lookup(mainTexts, key) }
    function trMsg(key) { return Texts.lookup(msgTexts, key) }
    // Save as: a doctor is asked whether to sign the new scan (OK signs, Cancel saves
    // without a signature); anyone else confirms the save. A cut still pending is made
    // permanent before the save (saveAsNewScan).
    function askSaveAs() {
        if (UIBackend.isDoctorDuty())
            messageBox.ask(trMsg("温馨提示"), trMsg("是否签名确认?"),
                           function() { UIBackend.saveAsNewScan(true) },
                           function() { UIBackend.saveAsNewScan(false) })
        else
            messageBox.ask(trMsg("温馨提示"), trMsg("确定将模型另存为新模型吗?"),
                           function() { UIBackend.saveAsNewScan(false) })
    }
    // A short message over the view for 1500 ms.
    function showAlert(text) { alertLabel.show(text) }
    // The clip tool's events "deleteFaces" and "deleteFacesXml": OK removes the marked
    // faces for good, Cancel gives them back (the clip panel's tear-down either way).
    function confirmToolEvent(eventName) {
        if (eventName !== "deleteFaces" && eventName !== "deleteFacesXml") return
        messageBox.ask(trMsg("温馨提示"), trMsg("确定删除选中的区域吗?"),
                       function() { LeftToolPlugIn.destructionForQml1_2(true) },
                       function() { LeftToolPlugIn.destructionForQml1_2(false) })
    }

    // The 3D view fills the window; the frame (title bar, tool bar, panels) lies over its
    // edges, so the model stays centred on the screen. Two scans side by side (split,
    // colour-contrast and data-contrast views) take the part right of the tool panel.
    MainView3D {
        id: view3d
        objectName: "view3d"
        anchors.fill: parent
        anchors.leftMargin: mainWindow.allDataAna ? toolFrame.width + mainWindow.allDataAnaShowRendererWidth
                                                  : (UIBackend.splitLayout ? toolFrame.width : 0)
        onXChanged: ToolPanels.note("view laid out from column " + Math.round(x))
        focus: true
        topInset: titleBar.height
    }

    TitleBar {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        texts: mainWindow.mainTexts
        customerName: UIBackend.getCustomerName()
        onDoctorNoteClicked: doctorNote.open()
        onCustomerManagementClicked: UIBackend.returnToCMS()
        onSettingsClicked: toolFrame.openSettings()
        onMinimizeClicked: mainWindow.showMinimized()
        // While a film is recorded the question says that it will not be kept: the program
        // removes the unfinished recording as it ends (UIBackend.discardRecordingAtExit).
        onCloseClicked: messageBox.ask(mainWindow.trMsg("温馨提示"),
                                       mainWindow.trMsg(UIBackend.isVideoRecording() ? "正在录制视频，退出将不保存该视频。确定退出程序吗?"
                                                                                     : "确定退出程序吗?"),
                                       function() { Qt.quit() })
    }

    ToolFrame {
        id: toolFrame
        z: 1  // above the bars, so that its context menu does too
        anchors { left: parent.left; top: titleBar.bottom; bottom: statusLine.top }
        texts: mainWindow.mainTexts
        msgTexts: mainWindow.msgTexts
        settingsTexts: LanguagesSetting.languagesTransferFronFile("0-1")
        messageBox: messageBox
        onAlertRequested: mainWindow.showAlert(text)
        onAlertHeld: alertLabel.hold(text)
        onToolEventRequested: mainWindow.confirmToolEvent(eventName)
        // A comparison ends with its panel: its two scans' names go with it.
        onPanelClosed: modelNames.endPair()
    }

    Item {
        id: allDataAnaLayerItem
        objectName: "allDataAnaLayer"
        visible: mainWindow.allDataAna
        x: toolFrame.width
        y: titleBar.height
        width: mainWindow.allDataAnaShowRendererWidth
        height: mainWindow.height - 80
    }

    ViewToolBar {
        id: toolBar
        visible: !mainWindow.allDataAna
        anchors { left: toolFrame.right; right: parent.right; bottom: statusLine.top }
        texts: mainWindow.mainTexts
        onOpenRequested: openDialog.open()
        onSaveAsRequested: mainWindow.askSaveAs()
        onMultiModelRequested: multiModelPanel.visible ? (multiModelPanel.visible = false) : multiModelPanel.open()
    }

    ModelNamesOverlay {
        id: modelNames
        anchors.fill: parent
        anchors.leftMargin: view3d.anchors.leftMargin
        anchors.topMargin: titleBar.height
    }

    MultiModelPanel {
        id: multiModelPanel
        z: 2
        anchors { right: parent.right; rightMargin: 16; bottom: toolBar.top; bottomMargin: 8 }
        texts: mainWindow.mainTexts
        nameOverlay: modelNames
    }

    AlertLabel {
        id: alertLabel
        anchors.centerIn: parent
        z: 10
    }

    Rectangle {
        id: statusLine
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 28
        color: "#202428"
        Text {
            textFormat: Text.PlainText
            id: statusText
            objectName: "statusText"
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            color: "#d0d4d8"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            text: "ORVEX"
            onTextChanged: ToolPanels.notePath("status line: ", text)
        }
    }

    DoctorNoteEditor {
        id: doctorNote
        anchors.centerIn: parent
        z: 50
        texts: mainWindow.mainTexts
    }

    MessageBox {
        id: messageBox
        texts: mainWindow.styleTexts
    }

    FileDialog {
        id: openDialog
        objectName: "openDialog"
        title: mainWindow.tr("打开模型文件")
        selectMultiple: false
        selectExisting: true
        nameFilters: [mainWindow.tr("模型文件") + " (*.kiq *.obj *.stl *.ply *.OBJ *.STL *.PLY)",
                      mainWindow.tr("模型文件") + " (*.kiq)",
                      "OBJ (*.obj *.OBJ)", "STL (*.stl *.STL)", "PLY (*.ply *.PLY)"]
        onAccepted: UIBackend.openFile(fileUrl.toString())
    }

    // Ctrl+O opens a scan; view shortcuts: 0 left side, 1 front, 2 right side.
    Shortcut { sequence: StandardKey.Open; onActivated: openDialog.open() }
    Shortcut { sequence: "0"; onActivated: toolBar.showView(0) }
    Shortcut { sequence: "1"; onActivated: toolBar.showView(1) }
    Shortcut { sequence: "2"; onActivated: toolBar.showView(2) }
    // P: a high-resolution picture of the view into the Pictures folder.
    Shortcut { sequence: "P"; onActivated: UIBackend.getRenderImageCapture() }
    // B: the scan's bounding box with its axes, on and off.
    property bool boxShown: false
    Shortcut {
        sequence: "B"
        onActivated: {
            if (mainWindow.boxShown) UIBackend.closeBBox()
            else UIBackend.showBBox()
            mainWindow.boxShown = !mainWindow.boxShown
        }
    }
    // Alt+L: the program's log file in the desktop's viewer (also 设置 › 系统设置 › 查看日志).
    Shortcut { sequence: "Alt+L"; onActivated: LanguagesSetting.openEasyLogFile() }
    // Alt+T: reassign the texture weights (nothing to reassign in this program).
    Shortcut { sequence: "Alt+T"; onActivated: UIBackend.reassignTextureWeights() }
    Shortcut { sequence: "Ctrl+Z"; onActivated: UndoBackends.undo() }
    Shortcut { sequence: "Ctrl+Shift+Z"; onActivated: UndoBackends.redo() }

    Connections {
        target: UIBackend
        // Every route that opens a scan (Ctrl+O, a drop, a second start's hand-over, the
        // command line, the crash backup) ends in this one signal.
        function onModelOpened(path) {
            statusText.text = path
            titleBar.customerName = UIBackend.getCustomerName()
            ToolPanels.note("window shows the scan " + path + ", client \"" + titleBar.customerName + "\"")
        }
        function onEnableToolPanelInMainQML(status) { toolBar.enabled = status }
        // The landmark detection of an imported mesh ended well: offer to save it.
        function onSaveMeshToDisk() { mainWindow.askSaveAs() }
        function onIsSaveThreadFinished(finished) { toolBar.saveEnabled = finished }
        // The status line names the saved scan's model file; a failure says why.
        function onSaveAsFinished(ok, newId, path, problem) {
            if (ok) {
                titleBar.customerName = UIBackend.getCustomerName()
                statusText.text = path
            }
            messageBox.inform(mainWindow.trMsg("温馨提示"),
                              ok ? mainWindow.trMsg("模型另存为成功")
                                 : problem !== "" ? problem : mainWindow.trMsg("模型另存为失败"))
        }
        function onCaptureFinished(ok, path) {
            mainWindow.showAlert(ok ? mainWindow.trMsg("图片已保存到系统图片目录") : mainWindow.trMsg("截图失败"))
        }
    }

    Connections {
        target: FaceKeyPoints
        function onDoKeyPtsAdjustFailed(missingModel) {
            // A job cancelled by its panel's close or another scan: nothing failed to tell.
            if (FaceKeyPoints.failureWasCancelled()) return
            if (missingModel !== "")
                messageBox.inform(mainWindow.trMsg("温馨提示"), mainWindow.trMsg("未找到人脸关键点模型文件：") + missingModel)
            else
                messageBox.inform(mainWindow.trMsg("温馨提示"), mainWindow.trMsg("未能识别人脸关键点，请将模型转到正面后重试"))
        }
    }

    // The crash backup runs from the window's creation; a normal end removes its record.
    Component.onCompleted: UIBackend.autoSaveCurrentMesh()
    Component.onDestruction: UIBackend.autoDeleteCurrentMesh()
}
