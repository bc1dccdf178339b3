// The program's message box inside the main window: a notice (OK) or a question (OK and
// Cancel) over a dimmed window. Return accepts, Escape cancels. Texts come from the
// callers, already in the user's language; the button texts from the "styles" zone. A
// question still open when another scan opens is dropped without an answer.
import QtQuick 2.15
import UIBackend 1.0

FocusScope {
    id: box
    objectName: "messageBox"
    anchors.fill: parent
    visible: false
    z: 1000

    property var texts: ({})
    property string title: ""
    property string text: ""
    property bool question: false
    property var acceptAction: null
    property var rejectAction: null

    function tr(key) { return Texts.lookup(texts, key) }
    // Shows a notice; `done` (optional) runs when it is dismissed.
    function inform(title, text, done) {
        show(title, text, false, done, null)
    }
    // Asks; `accepted` runs on OK, `rejected` (optional) on Cancel.
    function ask(title, text, accepted, rejected) {
        show(title, text, true, accepted, rejected)
    }
    function show(title, text, question, accepted, rejected) {
        box.title = title
        box.text = text
        box.question = question
        box.acceptAction = accepted ? accepted : null
        box.rejectAction = rejected ? rejected : null
        box.visible = true
        box.forceActiveFocus()
        ToolPanels.note("message box: " + text)
    }
    function finish(ok) {
        var action = ok ? box.acceptAction : box.rejectAction
        box.visible = false
        box.acceptAction = null
        box.rejectAction = null
        if (action) action()
    }

    // Another scan opens: a question asked about the last scan is dropped unanswered (its
    // actions would act on the new scan). A notice stays.
    Connections {
        target: MoreOpenBackends
        function onOtherScanOpening() {
            if (!box.visible || !box.question) return
            box.visible = false
            box.acceptAction = null
            box.rejectAction = null
            ToolPanels.note("message box question dropped: another scan opens")
        }
    }

    Keys.onReturnPressed: finish(true)
    Keys.onEnterPressed: finish(true)
    Keys.onEscapePressed: finish(false)

    Rectangle {
        anchors.fill: parent
        color: "#99000000"
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: {} }
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: 440
        height: Math.max(190, message.implicitHeight + 150)
        radius: 8
        color: Theme.dialogBackground
        border.color: Theme.borderField

        Text {
            textFormat: Text.PlainText
            id: heading
            anchors { left: parent.left; top: parent.top; leftMargin: 24; topMargin: 18 }
            text: box.title
            color: Theme.textSoft
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.bold: true
        }
        Text {
            textFormat: Text.PlainText
            id: message
            objectName: "messageText"
            anchors { left: parent.left; right: parent.right; top: heading.bottom; margins: 24 }
            text: box.text
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 15
            lineHeight: 1.2
        }
        Row {
            anchors { right: parent.right; bottom: parent.bottom; margins: 20 }
            spacing: 12
            FrameButton {
                objectName: "messageCancel"
                visible: box.question
                text: box.tr("取消")
                onClicked: box.finish(false)
            }
            FrameButton {
                objectName: "messageOk"
                accent: true
                text: box.tr("确定")
                onClicked: box.finish(true)
            }
        }
    }
}
