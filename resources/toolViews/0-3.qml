// The capture-and-film tool view: a picture of the view, a screen recording (start and
// stop), the automatic turntable film and the two output folders. Opening it removes old
// pictures and films when the disk is nearly full.
//
// Fixed geometry (the end-to-end tests click by it): buttons 32 high every 40 pixels from
// y 12 of the view, 12 pixels in from both sides; in order capture, record/stop,
// turntable film, picture folder, film folder. While the film runs, 12 pixels below them: its
// progress bar (8 high), the share done (16 high) and the cancel button (32 high), 8 pixels
// apart (the button from y 256); the cursor is busy over the window. Closing the panel while
// the film runs (its close button, another scan opened) cancels the film.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0
import ".."

Item {
    id: panel
    implicitWidth: 360
    implicitHeight: column.implicitHeight + 24 + (panel.filming ? filmSlot.height + 12 : 0)

    property var texts: LanguagesSetting.languagesTransferFronFile("main")
    property var msgs: LanguagesSetting.languagesTransferFronFile("msg")
    // Whether a screen recording runs: read from the facade whenever the panel shows, so
    // that a recording started before the panel was closed can still be stopped from it.
    property bool recording: UIBackend.isVideoRecording()
    property bool filming: false
    property real filmProgress: 0
    property int pollCount: 0

    function tr(key) { return Texts.lookup(texts, key) }
    function msg(key) { return Texts.lookup(msgs, key) }
    // A short message for the window to show over the view (1500 ms).
    signal alertRequested(string text)
    function alert(text) { alertRequested(text) }
    // Asks the frame to close the panel.
    signal closeRequested()

    // Stops a running turntable film without keeping it: the turning stops, the unfinished
    // file is removed. False when no film runs.
    function cancelFilm() {
        if (!panel.filming)
            return false
        turntablePoll.stop()
        UIBackend.cancelAutoVideo()
        panel.filming = false
        panel.filmProgress = 0
        return true
    }
    // The frame closes the panel (its close button, another scan opened): a running film
    // ends first, as its cancel button ends it.
    function panelClosing() {
        if (cancelFilm())
            ToolPanels.note("turntable film cancelled: the panel closes")
    }

    Component.onCompleted: {
        panel.recording = UIBackend.isVideoRecording()
        ToolPanels.note("recording panel: " + recordButton.text)
        if (visible) UIBackend.deleteOldMoviesandPic()
    }
    onVisibleChanged: {
        if (!visible) return
        panel.recording = UIBackend.isVideoRecording()
        ToolPanels.note("recording panel: " + recordButton.text)
        UIBackend.deleteOldMoviesandPic()
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8

        BarButton {
            objectName: "captureButton"
            width: parent.width
            text: panel.tr("截图")
            onClicked: if (!panel.filming) UIBackend.getRenderImageCapture()
        }
        BarButton {
            id: recordButton
            objectName: "recordButton"
            width: parent.width
            checked: panel.recording
            text: panel.recording ? panel.tr("停止录屏") : panel.tr("录屏")
            onClicked: {
                if (panel.filming)
                    return
                if (!panel.recording) {
                    UIBackend.videoRecorde(1.0)
                    panel.recording = UIBackend.isVideoRecording()
                } else {
                    UIBackend.videoRecorde(0.0)
                    panel.recording = UIBackend.isVideoRecording()
                    if (!panel.recording)
                        panel.alert(panel.msg("视频已经保存到系统视频目录"))
                }
            }
        }
        BarButton {
            objectName: "autoFilmButton"
            width: parent.width
            checked: panel.filming
            text: panel.tr("自动录制视频")
            onClicked: {
                if (panel.filming || panel.recording)
                    return
                panel.filming = true
                UIBackend.autoVideo(true)
                turntablePoll.start()
            }
        }
        BarButton {
            objectName: "openPicturesButton"
            width: parent.width
            text: panel.tr("打开图片目录")
            onClicked: UIBackend.openPicturesLocationFolder()
        }
        BarButton {
            objectName: "openMoviesButton"
            width: parent.width
            text: panel.tr("打开视频目录")
            onClicked: UIBackend.openMoviesLocationFolder()
        }
    }

    // Off while a film or a long task runs.
    Connections {
        target: UIBackend
        function onEnableToolPanelInMainQML(status) { column.enabled = status }
    }

    // The turntable film ends when the swing is back at the front.
    Timer {
        id: turntablePoll
        interval: 16
        repeat: true
        onTriggered: {
            if (++panel.pollCount % 12 == 0)
                panel.filmProgress = UIBackend.autoVideoProgress()
            if (!UIBackend.getJSMAutoRotateStaus())
                return
            stop()
            UIBackend.autoVideo(false)
            panel.filming = false
            panel.alert(panel.msg("视频已经保存到系统视频目录"))
        }
    }

    // Progress and cancel of the turntable film, under the buttons. The tool frame is off
    // while the film runs, so they belong to the window and are placed where the panel's
    // place for them is when the film starts.
    Item {
        id: filmSlot
        anchors { left: parent.left; right: parent.right; top: column.bottom; margins: 12 }
        height: filmState.implicitHeight
    }
    onFilmingChanged: {
        if (!filming) return
        var p = filmSlot.mapToItem(filmState.parent, 0, 0)
        filmState.x = p.x
        filmState.y = p.y
        filmState.width = filmSlot.width
        // The frame's close button, 8 pixels in from the panel's right edge and centred in
        // the 44 pixel header above the view.
        var c = panel.mapToItem(filmCloseGuard.parent, panel.width - 38, -37)
        filmCloseGuard.x = c.x
        filmCloseGuard.y = c.y
    }
    // The tool frame is off while the film runs; its close button still closes the panel:
    // the film is cancelled first and the user is told.
    MouseArea {
        id: filmCloseGuard
        objectName: "filmCloseGuard"
        parent: panel.Window.contentItem ? panel.Window.contentItem : panel
        z: 100002
        width: 30
        height: 30
        visible: panel.filming
        enabled: panel.filming
        cursorShape: Qt.ArrowCursor
        onClicked: {
            if (panel.cancelFilm())
                panel.alert(panel.msg("视频录制已取消"))
            panel.closeRequested()
        }
    }
    Column {
        id: filmState
        parent: panel.Window.contentItem ? panel.Window.contentItem : panel
        z: 100001
        visible: panel.filming
        spacing: 8
        Rectangle {
            objectName: "filmProgressBar"
            width: parent.width
            height: 8
            color: "#2b3440"
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, panel.filmProgress))
                height: parent.height
                color: "#3d8fd9"
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "filmProgressText"
            height: 16
            text: panel.tr("录制中") + " " + Math.round(100 * panel.filmProgress) + "%"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
        BarButton {
            objectName: "cancelFilmButton"
            width: parent.width
            text: panel.tr("取消录制")
            onClicked: {
                if (panel.cancelFilm())
                    panel.alert(panel.msg("视频录制已取消"))
            }
        }
    }

    // The busy cursor over the whole window while the film runs; clicks go through.
    MouseArea {
        parent: panel.Window.contentItem ? panel.Window.contentItem : panel
        anchors.fill: parent
        z: 100000
        visible: panel.filming
        enabled: panel.filming
        acceptedButtons: Qt.NoButton
        hoverEnabled: false
        cursorShape: Qt.BusyCursor
    }
}
