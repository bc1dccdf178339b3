// The client's scans as a table for the comparison panels: number, date, tags and free text
// labels of every scan (ContrastAnalysis.meshListChanged, readModelMarkingfromJson; the
// scans taken together with the open one, ContrastAnalysis.getCurrentCollections, are
// tagged "同组") or, with
// `notes`, number and doctor's note (noteListChanged); the switch at the right of the title
// row turns between the two, and every scan table starts as the switch was left last
// (setting "isRemarksSwitchBtnOn"). The open scan's row is marked and cannot be chosen; another row is
// chosen only when its files are on this computer (localFilesDetectedonArchive), otherwise
// `unavailable` is shown. Clicking the title row toggles the date order and asks again.
// Resting the mouse on another scan's row for one second flashes that scan in the preview
// inset at the left of the view (ContrastAnalysis.meshPreview), when its files are here.
//
// Fixed geometry (the end-to-end tests click by it): 320 wide; title row 30 high at y 0 with
// the notes switch 56 x 22 at (258, 4); scan rows 32 high from y 30 in list order (newest
// first until the title is clicked).
import QtQuick 2.15
import UIBackend 1.0
import "scanlist.js" as ScanList

Item {
    id: table
    objectName: "scanTable"
    width: 320
    height: 30 + Math.max(1, rows.length) * 32

    property var texts: ({})
    property bool notes: LanguagesSetting.isRemarksSwitchBtnOn()
    property bool ascending: false
    property var rows: []
    property int currentRow: -1   // the open scan
    property int chosenRow: -1    // the scan chosen for the comparison
    property string unavailable: ""
    property int hoveredRow: -1   // the row the mouse rests on
    property var collection: []   // rows of the scans taken together with the open scan
    signal chosen(int row)

    function hover(row, inside) {
        if (inside) {
            hoveredRow = row
            previewTimer.restart()
        } else if (hoveredRow === row) {
            hoveredRow = -1
            previewTimer.stop()
        }
    }
    Timer {
        id: previewTimer
        interval: 1000
        onTriggered: {
            var row = table.hoveredRow
            if (row < 0 || row === table.currentRow) return
            if (!ContrastAnalysis.localFilesDetectedonArchive(String(row))) return
            ToolPanels.note("scan preview: " + row)
            ContrastAnalysis.meshPreview(row)
        }
    }

    function tr(key) { return Texts.lookup(texts, key) }
    // A scan's date from its time stamp (an id or name ending in "yyyyMMddhhmmss"); other
    // names (an imported mesh's file name) as they are.
    function pretty(stamp) {
        var s = String(stamp)
        var t = s.slice(-14)
        if (!/^[0-9]{14}$/.test(t)) return s
        return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" + t.substr(10, 2)
    }
    function refresh() {
        if (notes) ContrastAnalysis.requestMeshNotePageList(ascending)
        else ContrastAnalysis.requestMeshList(ascending)
    }
    function load(xml, oriIndex) {
        var parsed = ScanList.parseScanList(xml, notes ? ["ind", "Note"] : ["ind", "Id", "Tags"])
        // The free text labels of each scan (its side file), after its tags.
        if (!notes) {
            for (var i = 0; i < parsed.length; ++i)
                parsed[i].Labels = ContrastAnalysis.readModelMarkingfromJson(String(i)).join(", ")
        }
        // The open scan's collection: positions in the newest-first list.
        var together = []
        if (!notes) {
            var positions = ContrastAnalysis.getCurrentCollections()
            for (var p = 0; p < positions.length; ++p)
                together.push(ascending ? parsed.length - 1 - positions[p] : positions[p])
        }
        collection = together
        rows = parsed
        var r = parseInt(oriIndex, 10)
        currentRow = isNaN(r) ? -1 : r
        chosenRow = -1
        ToolPanels.note("scan table: " + rows.length + " rows, current " + currentRow)
        if (!notes) ToolPanels.note("scan table dates: " + rows.map(function(row) { return pretty(row.Id) }).join(", "))
        if (collection.length > 0)
            ToolPanels.note("scan table collection: " + collection.length + " of " + rows.length + " scans")
        if (notes) {
            var withNote = 0
            for (var k = 0; k < rows.length; ++k) if (rows[k].Note) ++withNote
            ToolPanels.note("scan table notes: " + withNote + " of " + rows.length + " scans with a note")
        }
    }
    function showNotes(on) {
        notes = on
        LanguagesSetting.setSettingAppValue("isRemarksSwitchBtnOn", on)
        ToolPanels.note("scan table shows " + (on ? "notes" : "dates and tags"))
        refresh()
    }
    function choose(row) {
        if (row === currentRow) return
        if (!ContrastAnalysis.localFilesDetectedonArchive(String(row))) {
            ToolPanels.note("scan not on this computer: " + row)
            unavailable = tr("该扫描的文件不在本机")
            return
        }
        unavailable = ""
        chosenRow = row
        ToolPanels.note("scan chosen: " + row)
        chosen(row)
    }

    Component.onCompleted: refresh()
    Connections {
        target: ContrastAnalysis
        function onMeshListChanged(meshXml, ori_index) { if (!table.notes) table.load(meshXml, ori_index) }
        function onNoteListChanged(modelXml, ori_index) { if (table.notes) table.load(modelXml, ori_index) }
    }

    Rectangle {
        objectName: "scanTableTitle"
        width: 320; height: 30
        color: Theme.surface
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 8
            Text { textFormat: Text.PlainText; width: 36; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 13; text: table.tr("序号") }
            Text {
                textFormat: Text.PlainText
                width: 130; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 13
                text: table.tr(table.notes ? "备注" : "日期") + (table.ascending ? " ▲" : " ▼")
            }
            Text {
                textFormat: Text.PlainText
                visible: !table.notes
                width: 120; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 13
                text: table.tr("标签")
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                table.ascending = !table.ascending
                table.refresh()
            }
        }
        // The switch between dates and tags and the doctor's notes of the scans.
        Rectangle {
            objectName: "scanTableNotesSwitch"
            x: 258; y: 4
            width: 56; height: 22
            radius: 4
            color: table.notes ? Theme.selected : (notesArea.containsMouse ? Theme.hover : "transparent")
            border.color: Theme.hover
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 12
                text: table.tr("备注")
            }
            MouseArea {
                id: notesArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: table.showNotes(!table.notes)
            }
        }
    }
    Column {
        y: 30
        Repeater {
            model: table.rows
            Rectangle {
                objectName: "scanRow" + index
                width: 320; height: 32
                color: index === table.chosenRow ? Theme.selected : (rowArea.containsMouse ? Theme.hover : Theme.rowBackground)
                border.color: Theme.hover
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    spacing: 8
                    Text { textFormat: Text.PlainText; width: 36; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 13; text: modelData.ind }
                    Text {
                        textFormat: Text.PlainText
                        width: table.notes ? 260 : 130
                        elide: Text.ElideRight
                        color: index === table.currentRow ? Theme.textStatus : Theme.text
                        font.family: Theme.fontFamily; font.pixelSize: 13
                        text: table.notes ? modelData.Note
                                          : table.pretty(modelData.Id) + (index === table.currentRow ? " *" : "")
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: !table.notes
                        width: 120
                        elide: Text.ElideRight
                        color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 13
                        text: table.notes ? "" : [index !== table.currentRow && table.collection.indexOf(index) >= 0
                                                  ? table.tr("同组") : "", modelData.Tags, modelData.Labels]
                                                 .filter(function(t) { return t }).join(" · ")
                    }
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: table.choose(index)
                    onContainsMouseChanged: table.hover(index, containsMouse)
                }
            }
        }
    }
}
