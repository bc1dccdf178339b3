// Chest landmarks: "开始定点" starts a placement of the five chest landmarks; each left click
// on the 3D view picks the landmark under it (ChestCommon.addKeyPoint), the prompt above
// the schematic says which landmark comes next (red) and which are placed (blue). The fifth
// click completes the placement, writes the scan's landmarks and turns it to the front
// view; Ctrl+Z takes the last click back.
//
// Fixed geometry (the end-to-end tests click by it): title at (20, 10), schematic 200 x 200
// at (20, 44), prompt text 300 x 60 at (20, 256), help text at (20, 324), "开始定点"
// 320 x 34 at (20, 400); below, at (20, 450), the 240 x 240 chest picture of the key-point
// display with the placed landmarks blue and the next one pink; "恢复定点" 320 x 34 at (20, 700)
// brings the last confirmed placement back and shows it (blue points on the view).
import QtQuick 2.15
import UIBackend 1.0
import ChestCommon 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("C1-1-1")
    property bool placing: false
    property int placed: 0
    property string tips: ""
    // The main view's mouse area (context property of the main window).
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function start() {
        ChestCommon.clearMarkPts()
        placed = 0
        placing = true
        tips = tr("请按照指示,用鼠标左键选取第一个关键点...")
        if (viewMouse) viewMouse.toolHandler = placeHandler
        FaceKeyPoints.chestMarkSelect(0)
        ToolPanels.note("chest placement started")
    }
    function stop() {
        placing = false
        if (viewMouse && viewMouse.toolHandler === placeHandler) viewMouse.toolHandler = null
    }

    property var placeHandler: QtObject {
        function press(x, y) {
            if (!view.placing) return false
            var ok = ChestCommon.addKeyPoint(x, y)
            ToolPanels.note("chest key point at " + x + "," + y + ": " + ok)
            return true
        }
        function drag(x, y) {}
        function release(x, y) {}
    }

    Connections {
        target: ChestCommon
        function onSendString2Tips(str) {
            view.tips = view.tr(str)
            // The prompts name the next landmark: count the placed ones from them.
            var order = ["二", "三", "四", "五"]
            for (var i = 0; i < order.length; ++i)
                if (str.indexOf("第" + order[i] + "个") >= 0) view.placed = i + 1
            if (str.indexOf("完毕") >= 0) view.placed = 5
            if (view.placed < 5) FaceKeyPoints.chestMarkSelect(view.placed)
            else FaceKeyPoints.setChestImg(4294967295)
            ToolPanels.note("chest tips: " + str.replace(/\n/g, " ").trim())
        }
        function onGMouseModeRestored() {
            view.stop()
            ToolPanels.note("chest placement complete")
        }
    }

    Component.onDestruction: stop()

    Text {
        textFormat: Text.PlainText
        objectName: "chestMarksTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("测量定点")
    }
    // Schematic of the torso: landmark 0 on the midline above, 1 and 2 the breasts, 3 and 4
    // below them (as seen from the front: landmark 1 on the viewer's left).
    Rectangle {
        x: 20
        y: 44
        width: 200
        height: 200
        radius: 12
        color: "#2a3038"
        border.color: Theme.border
        Repeater {
            model: [{ x: 100, y: 30 }, { x: 55, y: 100 }, { x: 145, y: 100 }, { x: 55, y: 160 }, { x: 145, y: 160 }]
            Rectangle {
                objectName: "chestSchematic" + index
                x: modelData.x - 7
                y: modelData.y - 7
                width: 14
                height: 14
                radius: 7
                color: index < view.placed ? Theme.accent : (index === view.placed && view.placing ? "#e04040" : Theme.textDisabled)
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "chestTips"
        x: 20
        y: 256
        width: 300
        height: 60
        wrapMode: Text.WordWrap
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 13
        text: view.tips
    }
    Text {
        textFormat: Text.PlainText
        x: 20
        y: 324
        width: 320
        wrapMode: Text.WordWrap
        color: Theme.textHint
        font.family: Theme.fontFamily
        font.pixelSize: 12
        text: view.tr("鼠标单击: 选点,示意图红点: 当前应选的点的位置,示意图蓝点: 已选过的点")
    }
    FrameButton {
        objectName: "chestStartMarks"
        x: 20
        y: 400
        width: 320
        accent: true
        text: view.tr("开始定点")
        onClicked: view.start()
    }
    // The last confirmed placement comes back (e.g. after a mirror moved the landmarks).
    FrameButton {
        objectName: "chestRestoreMarks"
        x: 20
        y: 700
        width: 320
        enabled: !view.placing
        text: view.tr("恢复定点")
        onClicked: {
            ChestCommon.restoreChestMarkPts()
            // The restored chest landmarks become the scan's landmarks, and are shown.
            ChestCommon.activeMark(-1)
            ChestCommon.activeMark(0)
            ToolPanels.note("chest landmarks restored")
        }
    }
    // The key-point display's chest picture (a new address asks the provider again).
    Image {
        id: chestPicture
        objectName: "chestPicture"
        x: 20
        y: 450
        width: 240
        height: 240
        cache: false
        smooth: false
        visible: view.placing
    }
    Connections {
        target: FaceKeyPoints
        function onCallQmlRefeshImg() { chestPicture.source = "image://chest/" + Math.random() }
    }
}
