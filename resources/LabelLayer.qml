// Text laid over the 3D view on request of the program (LabelDelegate): the single label of
// the active landmark, the numbered value labels, the fading alert, the status text and the
// separator lines of split views. Positions arrive in device pixels of the view.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0

Item {
    id: layer
    objectName: "labelLayer"
    property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    property real textRatio: 1
    property var texts: LanguagesSetting.languagesTransferFronFile("main")
    // Read by tests and tools: the single label's text ("" when hidden) and the multi labels.
    readonly property string singleText: single.visible ? single.text : ""
    readonly property int multiCount: multiModel.count

    function tr(key) { return Texts.lookup(texts, key) }
    function blank(t) { return t === undefined || t === null || String(t).trim() === "" }

    function showSingle(x, y, t) {
        if (blank(t)) {
            single.visible = false
            return
        }
        single.text = t
        single.x = x / ratio
        single.y = y / ratio
        single.visible = true
    }
    // Removes every multi label, then one label per "x;y;text;" triple.
    // A volume set's label: its value, or why it has none ("nan": seen from nowhere outside,
    // "-inf": the region covers no surface, "inf": not measured).
    function labelText(t) {
        if (t === "nan" || t === "-nan") return tr("从外面看不到")
        if (t === "-inf") return tr("选区未覆盖模型表面")
        if (t === "inf") return tr("未测量")
        return t
    }
    function buildMulti(s) {
        multiModel.clear()
        if (blank(s))
            return
        var f = String(s).split(";")
        for (var i = 0; i + 2 < f.length; i += 3)
            multiModel.append({ px: Number(f[i]) / ratio, py: Number(f[i + 1]) / ratio, label: labelText(f[i + 2]) })
    }
    // A label placed by the user at view coordinates (logical pixels).
    function addUserLabel(x, y, t) {
        multiModel.append({ px: x, py: y, label: t })
    }
    function moveMulti(s) {
        var f = String(s).split(";")
        for (var i = 0; 2 * i + 1 < f.length && i < multiModel.count; ++i) {
            if (f[2 * i] === "" || f[2 * i + 1] === "")
                break
            multiModel.setProperty(i, "px", Number(f[2 * i]) / ratio)
            multiModel.setProperty(i, "py", Number(f[2 * i + 1]) / ratio)
        }
    }

    component ScreenLabel: Text {
        textFormat: Text.PlainText
        property bool hovered: hover.containsMouse
        color: hovered ? "#944c53" : "white"
        font.family: Theme.labelFontFamily
        font.pixelSize: (hovered ? 20 : 16) * layer.textRatio
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
    }

    ScreenLabel {
        id: single
        objectName: "activeMarkLabel"
        visible: false
    }

    ListModel { id: multiModel }
    Repeater {
        model: multiModel
        ScreenLabel {
            objectName: "multiLabel" + index
            x: model.px
            y: model.py
            text: model.label
        }
    }

    Text {
        textFormat: Text.PlainText
        id: alert
        objectName: "labelAlert"
        anchors.centerIn: parent
        // A long message (the English texts) wraps inside the view instead of running off
        // both edges.
        width: parent.width - 80
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        visible: false
        color: "#86BAD7"
        font.family: Theme.labelFontFamily
        font.pixelSize: 40
        Timer { id: alertTimer; onTriggered: alert.visible = false }
    }

    Text {
        textFormat: Text.PlainText
        id: stateLabel
        objectName: "GStateLabelObject"
        anchors { left: parent.left; bottom: parent.bottom; leftMargin: 12; bottomMargin: 8 }
        color: "white"
        font.family: Theme.labelFontFamily
        font.pixelSize: 14
    }

    Item {
        id: separator
        objectName: "viewSeparator"
        anchors.fill: parent
        property int type: 0
        Rectangle {
            visible: separator.type >= 1
            x: parent.width / 2; width: 1; height: parent.height; color: "white"
        }
        Rectangle {
            visible: separator.type === 2
            x: parent.width * 3 / 4; width: 1; height: parent.height; color: "grey"
        }
        Rectangle {
            visible: separator.type === 2
            x: parent.width / 2; y: parent.height / 2; width: parent.width / 2; height: 1; color: "#40ffffff"
        }
        Text {
            textFormat: Text.PlainText
            visible: separator.type === 2
            x: parent.width / 2 + 12; y: 12; color: "white"; font.pixelSize: 16; text: layer.tr("之后")
        }
        Text {
            textFormat: Text.PlainText
            visible: separator.type === 2
            x: 12; y: 12; color: "white"; font.pixelSize: 16; text: layer.tr("之前")
        }
    }

    Connections {
        target: LabelDelegate
        function onLabelConstruction(x, y, qtext) { layer.showSingle(x, y, qtext) }
        function onLabelLSTXTConstruction(x, y, qtext) { layer.showSingle(x, y, layer.blank(qtext) ? qtext : layer.tr(qtext)) }
        function onLabelMovement(x, y) {
            single.x = x / layer.ratio
            single.y = y / layer.ratio
        }
        function onMultiLableConstruction(s) { layer.buildMulti(s) }
        function onMultiLableMove(s) { layer.moveMulti(s) }
        function onLabelAlert(qtext, fadeTime) {
            console.info("alert shown: " + qtext)
            alert.text = qtext
            alert.visible = true
            alertTimer.interval = fadeTime
            alertTimer.restart()
        }
        function onSendStatesLable(qtext) { stateLabel.text = qtext }
        function onDrawLinesAndLebels(type) {
            separator.type = type
            if (typeof UIBackend.setSnapshotImageLine === "function")
                UIBackend.setSnapshotImageLine(type)
        }
    }
}
