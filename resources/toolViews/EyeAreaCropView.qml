// The enlarged eye region of the double-eyelid tools: one eye's piece of the scan's texture
// (side 0: the eye of landmarks 36 to 41, side 1: that of 42 to 47) in the key-point picture,
// brushed with a circle (radius 10 to start, the wheel scales it by 1.1 or 0.9, rounded up
// but at least 1 smaller on a step down, kept within 5 to 50). Each stroke is one step of the undo stack. open() prepares the crops
// and shows side 0; close() drops them. 原图 (at the picture's top right) turns to the same eye
// in the scan's texture file as saved, without this session's changes (FaceKeyPoints.
// setTxModelImage), and back; the brush rests while the saved texture shows.
import QtQuick 2.15
import UIBackend 1.0
import SkinAnalysis 1.0
import ".."

Rectangle {
    id: crop
    objectName: "eyeAreaCropView"
    visible: false
    width: 520
    height: 420
    color: Theme.fieldBackground
    border.color: Theme.border

    property var texts: ({})
    property int side: 0
    property real brushRadius: 10
    property bool stroking: false

    function tr(key) { return Texts.lookup(texts, key) }
    function open() {
        SkinAnalysis.actionDoubleEdgedEyelid()
        visible = true
        showSide(0)
    }
    property bool original: false
    function showSide(s) {
        side = s
        original = false
        SkinAnalysis.setEyeAreaImage(s)
        // A new address so that the picture is asked for again.
        picture.source = "image://wuguan/" + Math.random()
        ToolPanels.note("eye crop shown: " + s)
    }
    function showOriginal(on) {
        if (!on) {
            showSide(side)
            return
        }
        original = true
        FaceKeyPoints.setTxModelImage(side)
        picture.source = "image://wuguan/" + Math.random()
        ToolPanels.note("eye crop original shown: " + side)
    }
    function close() {
        if (stroking) SkinAnalysis.textureDoubleEyelidRemoveAction(0, 0, brushRadius, true)
        stroking = false
        SkinAnalysis.deleteDoubleEdgedEyelid()
        visible = false
        ToolPanels.note("eye crop closed")
    }
    function wheelStep(delta) {
        var r = Math.ceil(brushRadius * (delta > 0 ? 1.1 : 0.9))
        // Rounding up alone would stop a shrinking brush at 9: a step down takes at least 1.
        if (delta <= 0) r = Math.min(r, brushRadius - 1)
        brushRadius = Math.max(5, Math.min(50, r))
    }

    Image {
        id: picture
        objectName: "eyeAreaPicture"
        x: 10
        y: 10
        width: 500
        height: 350
        fillMode: Image.PreserveAspectFit
        cache: false
        // Picture pixels under a point of the item (the picture is scaled to fit).
        function pictureX(mx) { return (mx - (width - paintedWidth) / 2) * sourceSize.width / Math.max(1, paintedWidth) }
        function pictureY(my) { return (my - (height - paintedHeight) / 2) * sourceSize.height / Math.max(1, paintedHeight) }
        Rectangle {
            id: brush
            visible: area.containsMouse
            width: 2 * crop.brushRadius
            height: width
            radius: width / 2
            color: "transparent"
            border.color: "white"
            x: area.mouseX - width / 2
            y: area.mouseY - height / 2
        }
        onStatusChanged: {
            if (status === Image.Ready)
                ToolPanels.note("eye crop picture: " + sourceSize.width + " x " + sourceSize.height)
        }
        MouseArea {
            id: area
            anchors.fill: parent
            enabled: !crop.original
            hoverEnabled: true
            onPositionChanged: {
                if (!pressed) return
                crop.stroking = true
                SkinAnalysis.textureDoubleEyelidRemoveAction(Math.round(picture.pictureX(mouse.x)),
                                                             Math.round(picture.pictureY(mouse.y)), crop.brushRadius)
            }
            onReleased: {
                SkinAnalysis.textureDoubleEyelidRemoveAction(Math.round(picture.pictureX(mouse.x)),
                                                             Math.round(picture.pictureY(mouse.y)), crop.brushRadius, true)
                crop.stroking = false
            }
            onWheel: crop.wheelStep(wheel.angleDelta.y)
        }
    }
    FrameButton {
        objectName: "eyeCropOriginal"
        x: parent.width - width - 14
        y: 14
        width: 84
        text: crop.tr("原图")
        checked: crop.original
        onClicked: crop.showOriginal(!crop.original)
    }
    Row {
        x: 10
        y: 372
        spacing: 10
        FrameButton { objectName: "eyeCropLeft"; width: 160; text: crop.tr("左眼"); checked: crop.side === 0; onClicked: crop.showSide(0) }
        FrameButton { objectName: "eyeCropRight"; width: 160; text: crop.tr("右眼"); checked: crop.side === 1; onClicked: crop.showSide(1) }
        FrameButton { objectName: "eyeCropClose"; width: 160; text: crop.tr("关闭"); onClicked: crop.close() }
    }
}
