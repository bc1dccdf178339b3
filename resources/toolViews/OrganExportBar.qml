// The organ (implant) export row of the cross-contrast panel: "获取假体" registers the chosen
// scan with the current one without a colour view (ContrastAnalysis.meshDiffView, no-view
// form), starts the export job (MorphBackends.getOrganObj) and shows the cross-view distance
// line. The row is busy until the volume command reports the written file
// (MorphBackends.getOrganObjStatus), which enters the organ view (organPanelView(true)), or
// until the job ends without a file (the job has told the user why). leave() closes the
// organ view, which also unloads the second scan; the panel calls it when it closes.
//
// The panel sets `meshIndex` (the chosen scan's position in the client's scan list, -1:
// none). Fixed geometry: the button 150 x 34 at (0, 0).
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: bar
    objectName: "organExportBar"
    width: 320
    height: 34

    property var texts: LanguagesSetting.languagesTransferFronFile("4-2")
    property int meshIndex: -1
    property bool busy: false       // an export runs
    property bool shown: false      // the organ view is shown

    function tr(key) { return Texts.lookup(texts, key) }
    function start() {
        if (busy || meshIndex < 0) return
        busy = true
        ToolPanels.note("organ export: scan " + meshIndex)
        ContrastAnalysis.meshDiffView(meshIndex, true)
        MorphBackends.getOrganObj()
        ContrastAnalysis.showClipLineforCrossMesh()
    }
    function leave() {
        if (!shown) return
        shown = false
        MorphBackends.organPanelView(false)
        ToolPanels.note("organ view closed")
    }

    Connections {
        target: MorphBackends
        function onGetOrganObjStatus(flag) {
            bar.busy = false
            if (flag) bar.shown = MorphBackends.organPanelView(true)
            ToolPanels.note("organ view: " + bar.shown)
        }
    }
    // A job that ends without a file sends no status: the row leaves its busy state then.
    Timer {
        interval: 250
        repeat: true
        running: bar.busy
        onTriggered: if (!MorphBackends.isOrganJobRunning()) bar.busy = false
    }
    Component.onDestruction: leave()

    BarButton {
        objectName: "organExportButton"
        width: 150
        height: 34
        text: bar.busy ? bar.tr("正在获取假体…") : bar.tr("获取假体")
        checked: bar.shown
        opacity: bar.busy || bar.meshIndex < 0 ? 0.5 : 1.0
        onClicked: bar.start()
    }
}
