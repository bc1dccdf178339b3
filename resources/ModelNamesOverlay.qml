// Scan names (their dates) over the views of several models: one per cell of the
// multi-view, the shown scan of the one-screen view, the two scans of the comparison
// views with the client's name and number under them (in the one-screen comparison with
// its column at an edge, only the scan that fills the view). Filled by the name signals of
// MoreOpenBackends; cleared by clear(), and when another scan opens (the names and the
// client's caption belong to the last scan's client).
import QtQuick 2.15
import UIBackend 1.0

Item {
    id: overlay
    objectName: "modelNamesOverlay"
    // The multi-view grid: names in model order, cells as the view lays them out.
    property var gridNames: []
    property var pairNames: []
    property string single: ""
    // The client of a two-scan comparison: name and customer number.
    property string client: ""
    // The one-screen comparison: whether its sides are swapped (交换), and which scan fills
    // the view alone while its column stands at an edge (-1 the right one, 1 the left one,
    // 0 both shown).
    property bool pairExchanged: false
    property int pairEdge: 0

    // A scan's date from its time stamp (an id or name ending in "yyyyMMddhhmmss"); other
    // names (an imported mesh's file name) as they are.
    function pretty(stamp) {
        var s = String(stamp)
        var t = s.slice(-14)
        if (!/^[0-9]{14}$/.test(t)) return s
        return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" + t.substr(10, 2)
    }
    function clear() {
        gridNames = []
        pairNames = []
        single = ""
        client = ""
        pairEdge = 0
        pairExchanged = false
    }
    // The names of a two-scan comparison and the client they belong to (the client's texts
    // are not logged, only their lengths).
    function showPair(vars) {
        pairNames = vars
        var name = ContrastAnalysis.getClientName(), number = ContrastAnalysis.getProjectNum()
        client = [name, number].filter(function(t) { return t }).join("  ")
        ToolPanels.note("comparison caption: " + name.length + " + " + number.length + " characters")
    }
    // The names of a two-scan comparison, when its panel has closed.
    function endPair() {
        if (pairNames.length === 0) return
        pairNames = []
        client = ""
        if (pairEdge !== 0) single = ""
        pairEdge = 0
        pairExchanged = false
        ToolPanels.note("comparison names cleared")
    }
    // The column of the one-screen comparison moved to val (0 left edge .. 1 right edge). At
    // an edge one scan fills the view and the caption names it alone: the scan left of the
    // column is the earlier one unless the sides are swapped.
    function followColumn(val) {
        if (pairNames.length === 0) return
        var edge = val <= 0 ? -1 : (val >= 1 ? 1 : 0)
        if (edge === pairEdge) return
        pairEdge = edge
        if (edge === 0) {
            single = ""
            ToolPanels.note("one-screen comparison caption: both scans")
            return
        }
        var earlierShown = (edge === 1) !== pairExchanged
        var openScanShown = earlierShown === ContrastAnalysis.isJSMEarlier()
        MoreOpenBackends.oneScreenViewInfoOnQml(!openScanShown)
        ToolPanels.note("one-screen comparison caption: " + (openScanShown ? "the open scan" : "the other scan"))
    }
    // Columns and rows of the grid for n models (as the multi-view lays them out).
    function columns(n) { return n <= 3 ? n : (n === 4 ? 2 : (n <= 6 ? 3 : 4)) }
    function rows(n) { return n <= 3 ? 1 : 2 }

    Repeater {
        model: overlay.gridNames.length
        Text {
            textFormat: Text.PlainText
            objectName: "modelName" + index
            property int cols: overlay.columns(overlay.gridNames.length)
            property int rws: overlay.rows(overlay.gridNames.length)
            // The view shows framebuffer row 0 at its top: models 0.. fill the upper row first.
            // Centred over its cell (the left edge lies under the tool bar).
            x: (index % cols + 0.5) * overlay.width / cols - implicitWidth / 2
            y: Math.floor(index / cols) * overlay.height / rws + 60
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 18
            text: overlay.pretty(overlay.gridNames[index])
        }
    }
    Repeater {
        model: overlay.pairNames.length
        Text {
            textFormat: Text.PlainText
            visible: overlay.pairEdge === 0
            x: (index + 0.5) * overlay.width / 2 - implicitWidth / 2
            y: 60
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 18
            text: overlay.pretty(overlay.pairNames[index])
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "comparisonClient"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 90
        visible: overlay.pairNames.length > 0 && overlay.client !== ""
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: overlay.client
    }
    Text {
        textFormat: Text.PlainText
        objectName: "modelCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 60
        visible: overlay.single !== ""
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 18
        text: overlay.pretty(overlay.single)
    }

    Connections {
        target: ContrastAnalysis
        function onOneScreenContrastWidthChanged(val) { overlay.followColumn(val) }
    }
    Connections {
        target: MoreOpenBackends
        function onOtherScanOpening() {
            if (overlay.gridNames.length === 0 && overlay.pairNames.length === 0 && overlay.single === ""
                    && overlay.client === "") return
            overlay.clear()
            ToolPanels.note("model names cleared: another scan opens")
        }
        function onModelsNameRenderinQml(vars) { overlay.clear(); overlay.gridNames = vars }
        function onModelNameRenderOneByOneinQml(vari, meshIndex) { overlay.single = String(vari) }
        function onContrastModelsNameRenderinQml(vars, exchange) {
            overlay.pairExchanged = exchange
            overlay.showPair(vars)
            // Swapped sides while one scan fills the view: the caption names the other one.
            var edge = overlay.pairEdge
            overlay.pairEdge = 0
            if (edge !== 0) overlay.followColumn(edge === 1 ? 1 : 0)
        }
        function onCrossModelsNameRenderinQml(vars, difColor) { overlay.showPair(vars) }
        function onModelNameRenderinQml(vars) {
            overlay.single = vars.length > 1 ? String(vars[0]) + "  " + overlay.pretty(vars[1]) : ""
        }
        function onOneScreenModelNameRenderinQml(vars, isSwitchOn) {
            overlay.single = vars.length > 1 ? String(isSwitchOn ? vars[0] : vars[1]) : ""
        }
    }
}
