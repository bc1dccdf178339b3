// "Beauty Score": a score of the client's face from the outside scoring service. Opening the
// view prepares the face picture (the current scan in front view). Before the first sending
// for a client the user confirms that the face picture leaves the clinic; without a
// configured service a message says why (none, not https, ...) and nothing is sent. While
// the job runs the tool panel is disabled; then the score and the service's comment (plain
// text) are shown, or the reason the run gave no score.
//
// Fixed geometry (the end-to-end tests click by it): rows 320 wide from x 20, 34 high, one
// every 42 pixels from y 20 of the view: score button, score, comment (two rows), close;
// the confirmation (while asked) below them from y 230: its text (two rows), then "agree"
// (row 7) and "cancel" (row 8).
import QtQuick 2.15
import UIBackend 1.0
import SkinAnalysis 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("beautyScore")
    property string score: ""
    property string comment: ""
    property string message: ""
    property bool asking: false
    property bool running: false
    signal closeRequested()
    // The view stays open when another scan opens: it forgets the shown score then (the
    // agreement and the prepared picture are the scan's and go with it).
    readonly property bool followsScan: true

    function tr(key) { return Texts.lookup(texts, key) }
    // A reason with the settings it lists ("Cpid, Salt") after its text, when it is the
    // reason of the settings as they stand.
    function reasonText(reason) {
        var names = SkinAnalysis.scoreBeautyConfigurationProblem() === reason
                ? SkinAnalysis.scoreBeautyConfigurationSettings() : ""
        return tr(reason) + (names !== "" ? " " + names : "")
    }
    function start() {
        asking = false
        running = true
        message = tr("评分中...")
        ToolPanels.note("beauty score: sending")
        SkinAnalysis.scoreBeauty()
    }
    function requestScore() {
        if (running) return
        var problem = SkinAnalysis.scoreBeautyConfigured() ? "" : SkinAnalysis.scoreBeautyConfigurationProblem()
        if (problem !== "") {
            message = reasonText(problem)
            ToolPanels.note(problem === "未配置评分服务，未发送任何内容。" ? "beauty score: no service configured"
                                                                : "beauty score: not sent, " + problem + " "
                                                                  + SkinAnalysis.scoreBeautyConfigurationSettings())
            return
        }
        if (SkinAnalysis.scoreBeautyNeedsConsent()) {
            asking = true
            ToolPanels.note("beauty score: asking for consent")
            return
        }
        start()
    }

    Connections {
        target: SkinAnalysis
        function onShowScoreBeautyInfoinRenderer(str) { view.comment = str }
        function onShowScoreBeautyScoreinRenderer(s) {
            view.score = s
            view.running = false
            view.message = ""
            ToolPanels.note("beauty score shown: " + s)
        }
        // After the score: why there is none (empty after a score).
        function onShowScoreBeautyFailure(reason) {
            if (reason === "") return
            view.message = view.reasonText(reason)
            ToolPanels.note("beauty score failed: " + reason)
        }
    }
    Connections {
        target: ToolPanels
        function onOpenPanelEndRequested(why) {
            view.score = ""
            view.comment = ""
            view.message = ""
            view.asking = false
            view.running = false
        }
    }
    // The face is captured when the user agrees (scoreBeauty), of the scan shown then.
    Component.onDestruction: SkinAnalysis.scoreBeautyDiscard()

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        FrameButton {
            objectName: "scoreBeauty"
            width: 320
            accent: true
            enabled: !view.running && !view.asking
            text: view.tr("评分")
            onClicked: view.requestScore()
        }
        Item {
            width: 320
            height: 34
            Text {
                textFormat: Text.PlainText
                objectName: "beautyScoreValue"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                text: view.tr("得分") + "  " + (view.score === "" ? "-" : view.tr(view.score))
                color: Theme.textSoft
                font.family: Theme.fontFamily
                font.pixelSize: 22
            }
        }
        Item {
            width: 320
            height: 76
            // The comment is the service's text: shown as it is, never as markup (an image
            // tag would make the program fetch an address of the service's choice).
            Text {
                textFormat: Text.PlainText
                objectName: "beautyScoreComment"
                anchors.fill: parent
                text: view.message !== "" ? view.message
                      : view.tr("点评") + "  " + (view.comment === "" ? "-" : view.tr(view.comment))
                wrapMode: Text.WordWrap
                color: view.message !== "" ? Theme.textCaution : Theme.textSoft
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
        }
        FrameButton {
            objectName: "closeBeautyScore"
            width: 320
            enabled: !view.running
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
    }

    Rectangle {
        objectName: "beautyScoreConsent"
        visible: view.asking
        x: 20
        y: 230
        width: 320
        height: 160
        color: Theme.dialogBackground
        border.color: Theme.textCaution
        radius: 5
        Text {
            textFormat: Text.PlainText
            x: 10
            y: 6
            width: 300
            height: 60
            text: view.tr("人脸照片将发送到外部评分服务，是否同意？")
            wrapMode: Text.WordWrap
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        FrameButton {
            objectName: "beautyScoreAgree"
            x: 0
            y: 74       // view row 7: y 20 + 42 × 7 = 314
            width: 320
            accent: true
            text: view.tr("同意并发送")
            onClicked: {
                SkinAnalysis.scoreBeautyConsent()
                // The picture is taken now, of the scan the user agreed for.
                SkinAnalysis.scoreBeautyImagePrepare("")
                view.start()
            }
        }
        FrameButton {
            objectName: "beautyScoreCancel"
            x: 0
            y: 116      // view row 8: 356
            width: 320
            text: view.tr("取消")
            onClicked: {
                view.asking = false
                ToolPanels.note("beauty score: not agreed, nothing sent")
            }
        }
    }
}
