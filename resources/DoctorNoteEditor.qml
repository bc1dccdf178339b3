// The doctor's note of the open scan: read from its side file when opened, saved there with
// 保存 (an empty note is not saved, so an existing note stays). Below it the suggestion of
// the scan's record (建议), read from the records when opened and stored with 保存 when it
// was changed. Neither text is ever logged. Opening it checks the network (the suggestion
// lives in the records, which a clinic may keep on a server): without one, a line under the
// title says so.
// The texts belong to the scan they were read for: when another scan opens, the editor
// closes without saving (nothing typed for the last scan reaches the new one). A note above
// the size limit is refused by 保存 (the editor stays open with the reason shown); one read
// from a side file above it is shown cut and read-only, with a notice under the title, and
// 保存 keeps the stored note (only the suggestion is stored).
import QtQuick 2.15
import UIBackend 1.0

Rectangle {
    id: editor
    objectName: "doctorNoteEditor"
    property var texts: ({})
    function tr(key) { return Texts.lookup(texts, key) }
    property string storedSuggestion: ""
    property var msgTexts: LanguagesSetting.languagesTransferFronFile("msg")
    property bool offline: false
    // The notice shown when the stored note was cut to the limit ("" otherwise).
    property string cutNotice: ""
    function open() {
        offline = false
        LanguagesSetting.checkNetWorkOnline()
        noteText.text = ContrastAnalysis.readDoctorsNote2Json()
        cutNotice = ContrastAnalysis.doctorNoteCutNotice()
        if (cutNotice !== "") ToolPanels.note("doctor note shown cut: " + noteText.length + " characters")
        storedSuggestion = ""
        suggestionText.text = ""
        ContrastAnalysis.getSuggestInfofromDB()
        visible = true
        noteText.forceActiveFocus()
        var save = saveButton.mapToItem(null, saveButton.width / 2, saveButton.height / 2)
        var suggestion = suggestionText.mapToItem(null, suggestionText.width / 2, suggestionText.height / 2)
        ToolPanels.note("doctor note suggestion at: " + Math.round(suggestion.x) + " " + Math.round(suggestion.y))
        ToolPanels.note("doctor note opened, save at: " + Math.round(save.x) + " " + Math.round(save.y))
    }
    // Another scan opens: the texts of the last one are dropped, nothing is saved.
    function dropForOtherScan() {
        if (!visible && noteText.length === 0 && suggestionText.length === 0) return
        var wasOpen = visible
        var dropped = noteText.length + " + " + suggestionText.length
        visible = false
        noteText.text = ""
        suggestionText.text = ""
        storedSuggestion = ""
        cutNotice = ""
        if (wasOpen) ToolPanels.note("doctor note closed: another scan opens (" + dropped + " characters not saved)")
    }
    Connections {
        target: MoreOpenBackends
        function onOtherScanOpening() { editor.dropForOtherScan() }
    }
    Connections {
        target: LanguagesSetting
        function onCheckOnlineSingal(host) {
            editor.offline = !host
            ToolPanels.note("doctor note network: " + (host ? "online" : "offline"))
        }
    }
    Connections {
        target: ContrastAnalysis
        function onGetSuggestsignal(suggestion) {
            editor.storedSuggestion = suggestion
            suggestionText.text = suggestion
        }
    }

    visible: false
    width: 520
    height: 378
    radius: 6
    color: Theme.barBackground
    border.color: Theme.borderField

    Text {
        textFormat: Text.PlainText
        x: 20; y: 14
        text: editor.tr("医生备注")
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }
    Text {
        textFormat: Text.PlainText
        objectName: "doctorNoteOffline"
        anchors { right: parent.right; rightMargin: 20 }
        y: 16
        visible: editor.offline
        text: Texts.lookup(editor.msgTexts, "网络连接失败,请检查网络设置")
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
    Text {
        textFormat: Text.PlainText
        objectName: "doctorNoteCutNotice"
        x: 20; y: 42
        width: parent.width - 40
        elide: Text.ElideRight
        visible: editor.cutNotice !== ""
        text: editor.cutNotice
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
    Rectangle {
        x: 20; y: 66
        width: parent.width - 40
        height: 150
        color: Theme.editorBackground
        border.color: noteText.activeFocus ? Theme.accent : Theme.borderField
        radius: 4
        clip: true
        TextEdit {
            textFormat: TextEdit.PlainText
            id: noteText
            objectName: "doctorNoteText"
            // A note shown cut is not saved back (its stored tail would be lost).
            readOnly: editor.cutNotice !== ""
            anchors { fill: parent; margins: 8 }
            wrapMode: TextEdit.Wrap
            color: Theme.text
            selectByMouse: true
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
    }
    Text {
        textFormat: Text.PlainText
        x: 20; y: 224
        text: editor.tr("建议")
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
    Rectangle {
        x: 20; y: 248
        width: parent.width - 40
        height: 68
        color: Theme.editorBackground
        border.color: suggestionText.activeFocus ? Theme.accent : Theme.borderField
        radius: 4
        clip: true
        TextEdit {
            textFormat: Text.PlainText
            id: suggestionText
            objectName: "doctorNoteSuggestion"
            anchors { fill: parent; margins: 8 }
            wrapMode: TextEdit.Wrap
            color: Theme.text
            selectByMouse: true
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
    }
    Row {
        anchors { right: parent.right; rightMargin: 20; bottom: parent.bottom; bottomMargin: 14 }
        spacing: 10
        FrameButton {
            id: saveButton
            objectName: "doctorNoteSave"
            width: 120
            text: editor.tr("保存")
            onClicked: {
                // Refused (above the limit) or not written: the editor stays open with the
                // texts as typed; the alert says why.
                if (editor.cutNotice === "" && !ContrastAnalysis.saveDoctorsNote2Json(noteText.text)) {
                    ToolPanels.note("doctor note not saved")
                    return
                }
                if (suggestionText.text !== editor.storedSuggestion) {
                    ContrastAnalysis.setSuggestInfotoDB(suggestionText.text)
                    ToolPanels.note("doctor note suggestion stored")
                }
                editor.visible = false
                ToolPanels.note("doctor note saved")
            }
        }
        FrameButton {
            objectName: "doctorNoteCancel"
            width: 120
            text: editor.tr("取消")
            onClicked: {
                editor.visible = false
                editor.cutNotice = ""
                ToolPanels.note("doctor note closed")
            }
        }
    }
}
