// The popup of the all-data analysis tool: the exported values (step 0) or the named
// selections (step 1). Modal, 600 x 820, dragged by its title, closed by Escape. Every
// request is confirmed before its signal, in a question card of the popup itself (a modal
// popup takes the input of everything under it, the window's message box included):
//   delete button of the current row (step 1)   clickDeleteBtn(row)
//   double click on a row (step 1)              doubleClickRow(row)
//   添加 with the name typed (step 1)            clickOkBtn(name)
import QtQuick 2.15
import QtQuick.Controls 2.15
import UIBackend 1.0

Popup {
    id: popup
    objectName: "popupAllDataAna"
    width: 600
    height: 820
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0

    property int step: 0
    property var rows: []       // [{ind, title, value}]
    property var texts: ({})    // "styles"
    property var mainTexts: ({})  // "main"
    // For the views that place or log the controls.
    property alias nameInput: nameField
    property alias addButton: addBtn
    property alias table: list
    property var pendingAction: null
    signal clickDeleteBtn(int row)
    signal doubleClickRow(int row)
    signal clickOkBtn(string name)

    function tr(key) { return Texts.lookup(texts, key) }
    function trMain(key) { return Texts.lookup(mainTexts, key) }
    // Shows the question card; OK (or Return) runs `action`, 取消 (or Escape) drops it.
    function confirm(question, action) {
        pendingAction = action
        questionText.text = trMain(question)
        questionCard.visible = true
        questionCard.forceActiveFocus()
        ToolPanels.note("all data confirm: " + question)
    }
    function answer(ok) {
        var action = ok ? pendingAction : null
        pendingAction = null
        questionCard.visible = false
        if (action) action()
    }
    // The values of an export (step 0) / the names of the selections (step 1).
    function showValues(titles, values) {
        var r = []
        for (var i = 0; i < titles.length; ++i) r.push({ ind: i + 1, title: titles[i], value: values[i] })
        rows = r
        step = 0
        open()
    }
    function showSelections(names) {
        var r = []
        for (var i = 0; i < names.length; ++i) r.push({ ind: i + 1, title: names[i], value: "" })
        rows = r
        step = 1
        nameField.text = ""
        open()
    }

    background: Rectangle { color: "#20262d"; border.color: Theme.border; radius: 6 }

    Item {
        anchors.fill: parent
        Text {
            textFormat: Text.PlainText
            id: heading
            objectName: "popupAllDataAnaTitle"
            x: 20
            y: 16
            color: Theme.text
            font.family: Theme.labelFontFamily
            font.pixelSize: 20
            text: popup.tr(popup.step === 0 ? "数据分析列表" : "方案配置")
        }
        MouseArea {
            // Dragging the title moves the popup.
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 56
            property point pressedAt
            onPressed: pressedAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                popup.x += mouse.x - pressedAt.x
                popup.y += mouse.y - pressedAt.y
            }
        }

        Row {
            id: header
            x: 20
            y: 64
            Repeater {
                model: [ { t: "序号", w: 112 }, { t: popup.step === 0 ? "项目" : "配置方案", w: 280 },
                         { t: popup.step === 0 ? "数值" : "", w: 150 } ]
                Rectangle {
                    width: modelData.w
                    height: 35
                    color: Theme.surface
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        color: Theme.textSecondary
                        font.family: Theme.labelFontFamily
                        font.pixelSize: 15
                        text: modelData.t === "" ? "" : popup.tr(modelData.t)
                    }
                }
            }
        }
        ListView {
            id: list
            objectName: "popupAllDataAnaList"
            x: 20
            y: header.y + 35
            width: 542
            height: (popup.step === 0 ? 672 : 552) - 35
            clip: true
            model: popup.rows
            currentIndex: -1
            delegate: Rectangle {
                width: 542
                height: 35
                color: ListView.isCurrentItem ? Theme.selected : index % 2 ? "#242a31" : "#20262d"
                Row {
                    Repeater {
                        model: [ { t: String(modelData.ind), w: 112 }, { t: modelData.title, w: 280 },
                                 { t: modelData.value, w: 150 } ]
                        Item {
                            width: modelData.w
                            height: 35
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                width: parent.width - 8
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                color: Theme.text
                                font.family: Theme.labelFontFamily
                                font.pixelSize: 15
                                text: modelData.t
                            }
                        }
                    }
                }
                Rectangle {
                    // The delete button of the current row (selections only).
                    objectName: "popupAllDataAnaDelete"
                    visible: popup.step === 1 && list.currentIndex === index
                    anchors { right: parent.right; rightMargin: 30; verticalCenter: parent.verticalCenter }
                    width: 60
                    height: 26
                    radius: 4
                    color: "#a33a3a"
                    z: 1
                    Text { textFormat: Text.PlainText; anchors.centerIn: parent; color: "white"; font.pixelSize: 14; text: "✕" }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            var row = index
                            popup.confirm("删除所选配置？", function() { popup.clickDeleteBtn(row) })
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    z: 0
                    onClicked: list.currentIndex = index
                    onDoubleClicked: {
                        if (popup.step !== 1) return
                        var row = index
                        popup.confirm("加载所选配置？", function() { popup.doubleClickRow(row) })
                    }
                }
            }
        }

        Row {
            // The bottom bar of step 1: a name and the two buttons.
            visible: popup.step === 1
            x: 20
            y: list.y + list.height + 30
            spacing: 12
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.text
                font.family: Theme.labelFontFamily
                font.pixelSize: 15
                text: popup.tr("方案名称:")
            }
            TextField {
                id: nameField
                objectName: "popupAllDataAnaName"
                width: 220
                selectByMouse: true
            }
            Button {
                text: popup.trMain("取消")
                onClicked: popup.close()
            }
            Button {
                id: addBtn
                objectName: "popupAllDataAnaAdd"
                text: popup.trMain("添加")
                enabled: nameField.text !== ""
                onClicked: {
                    var name = nameField.text
                    popup.confirm("添加当前配置？", function() { popup.clickOkBtn(name) })
                }
            }
        }

        Rectangle {
            // The question card over the popup's content.
            id: questionCard
            objectName: "popupAllDataAnaQuestion"
            visible: false
            anchors.fill: parent
            color: "#cc101418"
            focus: visible
            Keys.onReturnPressed: popup.answer(true)
            Keys.onEnterPressed: popup.answer(true)
            Keys.onEscapePressed: popup.answer(false)
            MouseArea { anchors.fill: parent }
            Rectangle {
                anchors.centerIn: parent
                width: 420
                height: 180
                radius: 8
                color: Theme.dialogBackground
                border.color: Theme.borderField
                Text {
                    textFormat: Text.PlainText
                    x: 24
                    y: 18
                    color: Theme.textSoft
                    font.family: Theme.labelFontFamily
                    font.pixelSize: 17
                    font.bold: true
                    text: popup.trMain("温馨提示")
                }
                Text {
                    textFormat: Text.PlainText
                    id: questionText
                    x: 24
                    y: 60
                    width: 372
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.labelFontFamily
                    font.pixelSize: 15
                }
                Row {
                    anchors { right: parent.right; bottom: parent.bottom; margins: 20 }
                    spacing: 12
                    Button { text: popup.trMain("取消"); onClicked: popup.answer(false) }
                    Button {
                        objectName: "popupAllDataAnaQuestionOk"
                        text: popup.trMain("确定")
                        onClicked: popup.answer(true)
                    }
                }
            }
        }
    }
}
