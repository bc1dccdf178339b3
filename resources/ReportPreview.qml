// The preview of a report page of the installation (the page the program's report material
// sits beside), in a window of its own over the main window. The web view is loaded from
// ReportWebView.qml, so that a program built without the web engine only misses the page.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0

Window {
    id: preview
    property string closeText: "关闭"
    property string page: ""
    width: 1280
    height: 900
    color: "white"
    title: "ORVEX Report"
    flags: Qt.Window

    // Shows the page at `path` (a local file), read afresh.
    function showPage(path) {
        if (path === "") {
            ToolPanels.note("report preview: no page for this language")
            return
        }
        page = ""
        page = "file://" + path
        visible = true
        raise()
        ToolPanels.note("report preview opened: " + path)
    }

    Loader {
        id: web
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        source: preview.visible ? "ReportWebView.qml" : ""
        onLoaded: item.url = Qt.binding(function() { return preview.page })
        onStatusChanged: if (status === Loader.Error) ToolPanels.note("report preview: no web view in this build")
    }
    Rectangle {
        id: bar
        width: parent.width
        height: 44
        color: Theme.barBackground
        FrameButton {
            objectName: "reportPreviewClose"
            x: parent.width - width - 8
            y: 5
            width: 120
            text: preview.closeText
            onClicked: {
                preview.visible = false
                ToolPanels.note("report preview closed")
            }
        }
    }
}
