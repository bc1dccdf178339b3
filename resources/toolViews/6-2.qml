// The treatment plan of the open scan: one text per area (面部, 鼻部, 嘴部, 眼部 on face
// scans; 胸部 on chest scans), read from the scan's side file when the panel opens and when
// an area is chosen; 保存 writes the chosen area's text and says so. While the panel is open an overlay shows every
// non-empty plan text at the right of the view, each joined by a line to the point of the
// model its area's label points at (the backend's view positions: the projection's rows, which
// this view shows from its top). The client's gender, as the scan's side file holds it, stands
// at the right of the title.
//
// Fixed geometry (the end-to-end tests click by it): title at (20, 10); area buttons
// 100 x 34 at x 20, 130, 240, rows at y 44 and 86 (area k in column k % 3, row k / 3); the
// text field 320 x 200 at (20, 136); 保存 at (20, 352), 150 x 34.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0
import BodyPartChoose 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("6-2")
    property var areas: BodyPartChoose.isChestType
        ? [{ key: "胸部", name: "Chest" }]
        : [{ key: "面部", name: "Face" }, { key: "鼻部", name: "Nose" }, { key: "嘴部", name: "Mouth" },
           { key: "眼部", name: "Eye" }]
    property int chosen: 0
    // The saved text of each area (index as in areas), for the overlay.
    property var planTexts: []
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function readArea(k) { return BeautyPrescription["read" + areas[k].name + "Presc2Json"]() }
    function readAll() {
        var t = []
        for (var k = 0; k < areas.length; ++k) t.push(readArea(k))
        planTexts = t
    }
    function choose(k) {
        chosen = k
        editor.text = readArea(k)
        ToolPanels.note("plan area: " + areas[k].name + " (" + editor.text.length + " characters)")
    }
    function save() {
        BeautyPrescription["save" + areas[chosen].name + "Presc2Json"](editor.text)
        readAll()
        if (readArea(chosen) === editor.text) ContrastAnalysis.sendAlertInformation2Qml(tr("方案已保存"), 1500)
        ToolPanels.note("plan saved: " + areas[chosen].name + " (" + readArea(chosen).length + " characters)")
    }
    function labelPoint(k) { return BeautyPrescription["get" + areas[k].name + "PrescPos"]() }

    // The client's gender of the side file ("男", "女"; empty when the scan has no client).
    property string clientGender: BeautyPrescription.readGenderFromJson()
    Component.onCompleted: {
        readAll()
        choose(0)
        ToolPanels.note("plan client gender: " + (clientGender === "" ? "none" : clientGender))
    }

    Text {
        textFormat: Text.PlainText
        objectName: "planTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("治疗方案")
    }
    Text {
        textFormat: Text.PlainText
        objectName: "planClientGender"
        x: 340 - width  // right-aligned with the text field
        y: 12
        visible: view.clientGender !== ""
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 14
        text: view.tr("性别") + ": " + view.tr(view.clientGender)
    }
    Repeater {
        model: view.areas.length
        FrameButton {
            objectName: "planArea" + index
            x: 20 + (index % 3) * 110
            y: 44 + Math.floor(index / 3) * 42
            width: 100
            text: view.tr(view.areas[index].key)
            checked: view.chosen === index
            onClicked: view.choose(index)
        }
    }
    Rectangle {
        x: 20
        y: 136
        width: 320
        height: 200
        color: Theme.fieldBackground
        border.color: editor.activeFocus ? Theme.accentFocus : Theme.border
        radius: 4
        TextEdit {
            textFormat: TextEdit.PlainText
            id: editor
            objectName: "planText"
            anchors.fill: parent
            anchors.margins: 8
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: TextEdit.Wrap
            selectByMouse: true
        }
        MouseArea {
            anchors.fill: parent
            onPressed: { editor.forceActiveFocus(); mouse.accepted = false }
        }
    }
    FrameButton {
        objectName: "planSave"
        x: 20
        y: 352
        width: 150
        text: view.tr("保存")
        onClicked: view.save()
    }

    // The plan overlay over the view: the labels at the right, stacked; a line from each to
    // its point. The points follow the model (asked again a few times a second).
    Item {
        id: overlay
        parent: view.Window.window ? view.Window.window.contentItem : view
        anchors.fill: parent
        property var points: []
        function refresh() {
            var p = []
            for (var k = 0; k < view.areas.length; ++k) p.push(view.labelPoint(k))
            points = p
        }
        Timer {
            interval: 250
            running: true
            repeat: true
            triggeredOnStart: true
            onTriggered: overlay.refresh()
        }
        Repeater {
            model: view.areas.length
            Item {
                id: entry
                property string planText: index < view.planTexts.length ? view.planTexts[index] : ""
                property var point: index < overlay.points.length ? overlay.points[index] : Qt.point(-1, -1)
                property bool pointed: point.x >= 0 && point.y >= 0
                visible: planText.length > 0
                anchors.fill: parent
                Rectangle {
                    id: box
                    objectName: "planLabel" + index
                    x: overlay.width - 300
                    y: 140 + index * 90
                    width: 260
                    height: Math.min(80, label.implicitHeight + 12)
                    radius: 4
                    color: "#cc1e2328"
                    border.color: Theme.accentFocus
                    Text {
                        textFormat: Text.PlainText
                        id: label
                        anchors.fill: parent
                        anchors.margins: 6
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        text: view.tr(view.areas[index].key) + ": " + entry.planText
                    }
                }
                // The line from the label's left edge to the point.
                Rectangle {
                    property real x0: box.x
                    property real y0: box.y + box.height / 2
                    property real x1: entry.point.x
                    property real y1: entry.point.y
                    visible: entry.pointed
                    x: x0
                    y: y0 - 1
                    width: Math.sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0))
                    height: 2
                    color: Theme.accentFocus
                    transformOrigin: Item.Left
                    rotation: Math.atan2(y1 - y0, x1 - x0) * 180 / Math.PI
                }
            }
        }
    }
}
