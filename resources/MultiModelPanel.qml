// The "多模型" panel: lists the scans of the open client; the chosen ones (1 to 8) are
// shown side by side in the multi-view, "End" returns to the single view. In the
// one-screen mode (the mode switch in the title row) the chosen scans are shown one at a
// time instead: they change at the speed shown (views per second, from 1) unless paused,
// and previous / next step through them.
//
// Fixed geometry (the end-to-end tests click by it): 320 wide, anchored by the window
// above the view tool bar at the right edge; the info button (the open scan's client, date,
// doctor note and customer number over the view) 104 x 26 at (76, 8); the mode switch
// 120 x 26 at (184, 8); scan
// rows 36 high from y 48; in the one-screen mode a row of controls 30 high above the
// bottom row (speed -, speed +, pause, previous, next: 44 wide, one every 50 pixels from x 16); the Start
// and End buttons in the bottom row (y = height - 46), Start at x 16, End at x 168.
// When another scan opens the views end (MoreOpenBackends) and the panel closes with its list.
import QtQuick 2.15
import UIBackend 1.0

Rectangle {
    id: panel
    objectName: "multiModelPanel"
    width: 320
    height: 48 + Math.max(1, scans.length) * 36 + 60 + (oneScreen ? 40 : 0)
    radius: 6
    color: "#e61c2024"
    border.color: Theme.border
    visible: false

    property var texts: ({})
    property var scans: []
    property var chosen: ({})
    property bool shown: false
    property bool oneScreen: false  // one scan at a time instead of side by side
    property int speed: 1           // views per second in the one-screen mode
    property bool paused: true
    // The name overlay to clear when the multi-view ends.
    property var nameOverlay: null

    function tr(key) { return Texts.lookup(texts, key) }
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
        ToolPanels.note("multi-model scan " + index + (c[index] ? " chosen" : " left out"))
    }
    function start() {
        var list = chosenIndices()
        if (list.length < 1 || list.length > 8) return
        if (shown) return
        shown = true
        if (oneScreen) {
            ToolPanels.note("one-screen start: " + list.join(" "))
            ContrastAnalysis.setOneScreenViewSpeed(speed)
            ContrastAnalysis.setoneScreenViewSuspend(paused)
            ContrastAnalysis.oneScreenView(list)
            return
        }
        ToolPanels.note("multi-view start: " + list.join(" "))
        MoreOpenBackends.multiModelDisplay(list)
    }
    function end() {
        if (!shown) return
        shown = false
        if (oneScreen) {
            ToolPanels.note("one-screen end")
            MoreOpenBackends.multiModelunOneScreenView()
        } else {
            ToolPanels.note("multi-view end")
            MoreOpenBackends.multiModelunDisplay()
        }
        if (nameOverlay) nameOverlay.clear()
    }
    // Another scan opens: the views ended with the scan (MoreOpenBackends), the list and its
    // dates belong to the last scan's client; the panel closes (opened again, it lists the
    // new client's scans).
    function dropForOtherScan() {
        if (!visible && !shown && scans.length === 0) return
        shown = false
        scans = []
        chosen = ({})
        visible = false
        ToolPanels.note("multi-model panel closed: another scan opens")
    }
    Connections {
        target: MoreOpenBackends
        function onOtherScanOpening() { panel.dropForOtherScan() }
    }
    function setSpeed(value) {
        speed = Math.max(1, Math.min(10, value))
        ContrastAnalysis.setOneScreenViewSpeed(speed)
    }
    // The one-screen controls: 0 slower, 1 faster, 2 pause / play, 3 previous, 4 next.
    function control(index) {
        if (index === 0) setSpeed(speed - 1)
        else if (index === 1) setSpeed(speed + 1)
        else if (index === 2) setPaused(!paused)
        else if (index === 3 || index === 4) {
            ToolPanels.note("one-screen " + (index === 3 ? "previous" : "next"))
            ContrastAnalysis.changeOneScreenVisiableInd(index === 3)
        }
    }
    // The pause button shows the state the one-screen view took.
    function setPaused(on) {
        ContrastAnalysis.setoneScreenViewSuspend(on)
        paused = ContrastAnalysis.getoneScreenViewSuspend()
        ToolPanels.note("one-screen " + (paused ? "paused" : "playing"))
    }

    Text {
        textFormat: Text.PlainText
        x: 16; y: 12
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: panel.tr("多模型")
    }
    Rectangle {
        objectName: "multiModelMode"
        x: 184; y: 8
        width: 120; height: 26
        radius: 4
        color: modeArea.containsMouse ? Theme.hover : Theme.surface
        border.color: Theme.border
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 13
            text: panel.tr(panel.oneScreen ? "单屏显示" : "多模型显示")
        }
        MouseArea {
            id: modeArea
            anchors.fill: parent
            hoverEnabled: true
            enabled: !panel.shown
            onClicked: panel.oneScreen = !panel.oneScreen
        }
    }
    FrameButton {
        objectName: "multiModelInfo"
        x: 76; y: 8
        width: 104
        text: panel.tr("模型信息")
        onClicked: {
            ToolPanels.note("model info shown")
            MoreOpenBackends.dispalyModelInfoOnQml()
        }
    }
    Text {
        textFormat: Text.PlainText
        x: 16; y: 48
        visible: panel.scans.length === 0
        color: Theme.textMuted
        font.family: Theme.fontFamily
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
                color: panel.chosen[modelData.index] ? Theme.selected : (area.containsMouse ? Theme.hover : Theme.surface)
                border.color: Theme.border
                Text {
                    textFormat: Text.PlainText
                    anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                    color: Theme.text
                    font.family: Theme.fontFamily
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
        y: panel.height - 86
        spacing: 6
        visible: panel.oneScreen
        Repeater {
            // speed -, speed +, pause / play, previous, next
            model: ["−", "+", "", "◀", "▶"]
            Rectangle {
                objectName: "oneScreenControl" + index
                width: 44; height: 30
                radius: 4
                color: controlArea.containsMouse ? Theme.hover : Theme.surface
                border.color: Theme.border
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    text: index === 2 ? panel.tr(panel.paused ? "继续" : "暂停") : modelData
                }
                MouseArea { id: controlArea; anchors.fill: parent; hoverEnabled: true; onClicked: panel.control(index) }
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
            text: panel.tr("速度") + " " + panel.speed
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
