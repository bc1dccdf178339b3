// The description tags of the open scan: four groups (面部, 嘴部, 眼部, 鼻部) of check buttons,
// one per tag of the dictionary, checked where the scan record carries the tag; 保存 stores
// the four groups' changes.
//
// Fixed geometry (the end-to-end tests click by it): title at (20, 10); group g's caption at
// y 44 + 150 g, its buttons 100 x 34 from y 70 + 150 g, three in a row at x 20, 130, 240,
// one row every 40 px (tag i in column i % 3, row i / 3); 保存 at (20, 650), 150 x 34. A
// group without tags shows where tags are added instead of its buttons.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("6-3")
    property var groups: [{ key: "面部", name: "Face" }, { key: "嘴部", name: "Mouth" },
                          { key: "眼部", name: "Eyes" }, { key: "鼻部", name: "Nose" }]
    property var names: [[], [], [], []]
    property var flags: [[], [], [], []]
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function read() {
        BeautyPrescription.readAllDescriptionTags()
        BeautyPrescription.readArchiveDescriptionTags()
        var n = [], f = [], counts = []
        for (var g = 0; g < groups.length; ++g) {
            n.push(BeautyPrescription["readAllDescriptionTagson" + groups[g].name]())
            f.push(BeautyPrescription["readArchiveDescriptionTagson" + groups[g].name]())
            counts.push(n[g].length)
        }
        names = n
        flags = f
        ToolPanels.note("description tags: " + counts.join(" "))
        if (counts.join(" ") === "0 0 0 0") ToolPanels.note("description tags: none yet, added in the client management")
    }
    function toggle(g, i) {
        var f = flags.slice()
        var group = f[g].slice()
        group[i] = !group[i]
        f[g] = group
        flags = f
        ToolPanels.note("description tag " + g + " " + i + ": " + group[i])
    }
    function save() {
        for (var g = 0; g < groups.length; ++g)
            BeautyPrescription["saveArchiveDescriptionTagson" + groups[g].name](flags[g])
        ToolPanels.note("description tags saved")
    }

    Component.onCompleted: read()

    Text {
        textFormat: Text.PlainText
        objectName: "tagsTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("描述标签")
    }
    Repeater {
        model: view.groups.length
        Item {
            id: group
            property int g: index
            Text {
                textFormat: Text.PlainText
                x: 20
                y: 44 + 150 * group.g
                color: Theme.textLabel
                font.family: Theme.fontFamily
                font.pixelSize: 14
                text: view.tr(view.groups[group.g].key)
            }
            // A group without dictionary tags says where tags come from (the dictionary is
            // kept by the client management).
            Text {
                textFormat: Text.PlainText
                objectName: "tagsEmpty" + group.g
                visible: view.names[group.g].length === 0
                x: 20
                y: 70 + 150 * group.g
                width: 320
                wrapMode: Text.WordWrap
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
                text: view.tr("暂无标签，请在客户管理中添加描述标签")
            }
            Repeater {
                model: view.names[group.g].length
                FrameButton {
                    objectName: "tag" + group.g + "_" + index
                    x: 20 + (index % 3) * 110
                    y: 70 + 150 * group.g + Math.floor(index / 3) * 40
                    width: 100
                    text: view.names[group.g][index]
                    checked: view.flags[group.g][index] === true
                    onClicked: view.toggle(group.g, index)
                }
            }
        }
    }
    FrameButton {
        objectName: "tagsSave"
        x: 20
        y: 650
        width: 150
        text: view.tr("保存")
        onClicked: view.save()
    }
}
