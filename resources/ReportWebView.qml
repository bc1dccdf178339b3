// The web view of the report preview (ReportPreview.qml).
import QtQuick 2.15
import QtWebEngine 1.10
import UIBackend 1.0

WebEngineView {
    settings.localContentCanAccessFileUrls: true
    settings.localContentCanAccessRemoteUrls: false
    onLoadingChanged: {
        if (loadRequest.status === WebEngineView.LoadSucceededStatus)
            ToolPanels.note("report page shown: " + loadRequest.url)
        else if (loadRequest.status === WebEngineView.LoadFailedStatus)
            ToolPanels.note("report page failed: " + loadRequest.url + " " + loadRequest.errorString)
    }
}
