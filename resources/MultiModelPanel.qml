// The "多模型" panel: lists the scans of the open client; the chosen ones (1 to 8) are
// shown side by side in the multi-view, "End" returns to the single view.
//
// Fixed geometry (the end-to-end tests click by it): 320 wide, anchored by the window
// above the view tool bar at the right edge; scan rows 36 high from y 48; the Start and
// End buttons in the bottom row (y = height - 46), Start at x 16, End at x 168; the info
// button (the open scan's client, date, doctor note and customer number over the view) in
// the title row at x 200, y 8.
import QtQuick 2.15
import UIBackend 1.0

Rectangle {
    id: panel
    objectName: "multiModelPanel"
    width: 320
    height: 48 + Math.max(1, scans.length) * 36 + 60
    radius: 6
    color: "#e61c2024"
    border.color: "#46505a"
    visible: false

    property var texts: ({})
    property var scans: []
    property var chosen: ({})
    property bool shown: false
    // The name overlay to clear when the multi-view ends.
    property var nameOverlay: null

    function tr(key) {
        var t = texts[key]
        return t ? t : key
    }
    // "yyyyMMddhhmmss" as "yyyy-MM-dd hh:mm:ss".
    function pretty(stamp) {
        var s = String(stamp)
        if (s.length !== 14) return s
        return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) + ":"
               + s.substr(10, 2) + ":" + s.substr(12, 2)
    }
    function open() {
        scans = MoreOpenBackends.clientScans()
        chosen = ({})
        visible = true
    }
    function chosenIndices() {
        var out = []
        for (var i = 0; i < scans.length; ++i)
            if (chosen[scans[i].index]) out.push(scans[i].index)
        return out
    }
    function toggle(index) {
        var c = chosen
        c[index] = !c[index]
        chosen = c
        chosenChanged()
    }
    function start() {
        var list = chosenIndices()
        if (list.length < 1 || list.length > 8) return
        if (shown) return
        shown = true
        ToolPanels.note("multi-view start: " + list.join(" "))
        MoreOpenBackends.multiModelDisplay(list)
    }
    function end() {
        if (!shown) return
        shown = false
        ToolPanels.note("multi-view end")
        MoreOpenBackends.multiModelunDisplay()
        if (nameOverlay) nameOverlay.clear()
    }

    Text {
        x: 16; y: 12
        color: "#eef2f5"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 16
        text: panel.tr("多模型")
    }
    FrameButton {
        objectName: "multiModelInfo"
        x: 200; y: 8
        width: 104
        text: panel.tr("模型信息")
        onClicked: {
            ToolPanels.note("model info shown")
            MoreOpenBackends.dispalyModelInfoOnQml()
        }
    }
    Text {
        x: 16; y: 48
        visible: panel.scans.length === 0
        color: "#c0c6cc"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        text: panel.tr("该客户没有扫描")
    }
    Column {
        x: 16; y: 48
        Repeater {
            model: panel.scans
            Rectangle {
                objectName: "multiModelScan" + index
                width: 288; height: 34
                radius: 4
                color: panel.chosen[modelData.index] ? "#2f5477" : (area.containsMouse ? "#3a434c" : "#2c333a")
                border.color: "#46505a"
                Text {
                    anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                    color: "#eef2f5"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    text: (panel.chosen[modelData.index] ? "☑ " : "☐ ")
                          + panel.pretty(modelData.name)
                          + (modelData.current ? "  *" : "")
                }
                MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: panel.toggle(modelData.index) }
            }
        }
    }
    Row {
        x: 16
        y: panel.height - 46
        spacing: 16
        FrameButton {
            objectName: "multiModelStart"
            width: 136
            accent: true
            text: panel.tr("开始多模型显示")
            enabled: !panel.shown && panel.chosenIndices().length >= 1 && panel.chosenIndices().length <= 8
            onClicked: panel.start()
        }
        FrameButton {
            objectName: "multiModelEnd"
            width: 136
            text: panel.tr("结束多模型显示")
            enabled: panel.shown
            onClicked: panel.end()
        }
    }
}
