// The grid of the analysis items of one category: one check button per row of `model` (an
// AllDataAnaListModel). A click toggles the item (written at once through the model's
// isChecked role); hovering a button reports its item key (hoveredChangedOnGridView), so
// that the view can show the item's measure; below the grid, 全选 / 反选 / 不选 check, invert
// or uncheck the whole category.
//
// Fixed geometry (the end-to-end tests click by it): cells 370 x 80 from the table's top
// left, two per row; the button 220 x 48 centred in its cell; the three buttons 120 x 40 at
// x 20, 160, 300 and 60 above the table's bottom.
import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    id: table
    objectName: "allDataAnaTable"
    property var model: null
    property var texts: ({})  // the "styles" language table
    signal hoveredChangedOnGridView(string functionName)

    function tr(key) { return Texts.lookup(texts, key) }

    Rectangle { anchors.fill: parent; color: "#1b2026"; opacity: 0.96 }

    GridView {
        id: grid
        objectName: "allDataAnaGrid"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: buttons.top; bottomMargin: 20 }
        cellWidth: 370
        cellHeight: 80
        clip: true
        interactive: false
        model: table.model
        delegate: Item {
            width: 370
            height: 80
            Rectangle {
                objectName: "allDataAnaItem_" + functionName
                width: 220
                height: 48
                anchors.centerIn: parent
                radius: 6
                color: area.pressed ? "#24507d" : isChecked ? "#2f6fb0" : area.containsMouse ? "#34404c" : "#262d35"
                border.color: "#3c4854"
                Image {
                    id: box
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    source: "qrc:/images/icons/rectCheckBox" + (isChecked ? "On" : "Off") + ".png"
                }
                Text {
                    textFormat: Text.PlainText
                    anchors { left: box.right; leftMargin: 10; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    elide: Text.ElideRight
                    color: "white"
                    font.family: Theme.labelFontFamily
                    font.pixelSize: 18
                    font.letterSpacing: 2
                    text: title
                }
                ToolTip.visible: area.containsMouse && tooltip !== ""
                ToolTip.delay: 600
                ToolTip.text: tooltip
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: model.isChecked = !model.isChecked
                    onContainsMouseChanged: if (containsMouse) table.hoveredChangedOnGridView(functionName)
                }
            }
        }
    }

    Row {
        id: buttons
        x: 20
        anchors { bottom: parent.bottom; bottomMargin: 60 }
        spacing: 20
        Repeater {
            model: [ { key: "全选", op: "all" }, { key: "反选", op: "reverse" }, { key: "不选", op: "none" } ]
            Rectangle {
                objectName: "allDataAnaCheck_" + modelData.op
                width: 120
                height: 40
                radius: 5
                color: checkArea.pressed ? Theme.pressed : checkArea.containsMouse ? Theme.hover : Theme.surface
                border.color: Theme.border
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    color: Theme.text
                    font.family: Theme.labelFontFamily
                    font.pixelSize: 16
                    text: table.tr(modelData.key)
                }
                MouseArea {
                    id: checkArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        if (!table.model) return
                        if (modelData.op === "all") table.model.allChecked()
                        else if (modelData.op === "reverse") table.model.reverseChecked()
                        else table.model.allUnChecked()
                    }
                }
            }
        }
    }
}
