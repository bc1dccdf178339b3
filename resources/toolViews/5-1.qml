// "Skin Analysis": views of the current scan's texture (patches, pimples, wrinkles, the
// saturation channel, the blue channel), each computed from the texture as it was before the
// first view, "restore" to put the texture back, and the spot count of the last patch or
// pimple view. A texture wider than high cannot be analysed: the buttons are then disabled
// and a message says so. Closing the panel restores the texture.
//
// Fixed geometry (the end-to-end tests click by it): rows 320 wide from x 20, 34 high, one
// every 42 pixels from y 20 of the view: patches, pimples, wrinkles, saturation, blue
// channel, restore, the count, close.
import QtQuick 2.15
import UIBackend 1.0
import SkinAnalysis 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("5-1")
    property bool usable: SkinAnalysis.isEnable()
    property bool shown: false       // a view has changed the texture
    property string counting: ""     // "patches" or "pimples" while their count is awaited
    property int spotCount: -1
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function show(name) {
        if (!usable) return
        counting = (name === "detectPatches" || name === "detectPimples") ? name : ""
        if (counting === "") spotCount = -1
        SkinAnalysis[name]()
        shown = true
    }
    function restore() {
        if (shown) SkinAnalysis.restoreTexture()
        shown = false
        counting = ""
        spotCount = -1
    }

    Connections {
        target: UIBackend
        function onMesureValueChanged(x, is_extra) {
            if (view.counting !== "" && !is_extra) {
                view.spotCount = Math.round(x)
                view.counting = ""
            }
        }
    }
    Component.onCompleted: if (usable) UIBackend.detectSkinColor()
    Component.onDestruction: restore()

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        Repeater {
            model: [["detectPatches", "斑点"], ["detectPimples", "痘痘"], ["detectWrinkle", "皱纹"],
                    ["hsv_VImg", "饱和度"], ["test", "蓝色通道"]]
            FrameButton {
                objectName: modelData[0]
                width: 320
                enabled: view.usable
                text: view.tr(modelData[1])
                onClicked: view.show(modelData[0])
            }
        }
        FrameButton {
            objectName: "restoreTexture"
            width: 320
            enabled: view.usable
            text: view.tr("还原")
            onClicked: view.restore()
        }
        Item {
            width: 320
            height: 34
            Text {
                textFormat: Text.PlainText
                objectName: "spotCount"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                text: view.usable ? view.tr("数量") + " " + (view.spotCount >= 0 ? view.spotCount : "-")
                                  : view.tr("此模型的纹理不支持皮肤分析")
                wrapMode: Text.WordWrap
                color: view.usable ? Theme.textSoft : Theme.textCaution
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
        }
        FrameButton {
            objectName: "closeSkinAnalysis"
            width: 320
            text: view.tr("关闭")
            onClicked: view.closeRequested()
        }
    }
}
