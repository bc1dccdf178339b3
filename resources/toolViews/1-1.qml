// "Measuring Point": shows the landmarks of the open face scan on the 3D view and lets the
// user move them. A press near a shown landmark selects it (its number appears beside it),
// dragging moves it over the surface, "Save" writes the landmarks into the scan's file.
// With the label switch on, a click on the face puts a text label there; "Reset" clears the
// labels. Below: the mirrors of the model about the mirror plane (left half, right half,
// none); the mirror-plane view (the model beside its cut by the plane), in which left drags
// move the plane or, with "Turn plane" on, turn it, and "Save plane" stores it; the front
// tilt of the face frame (- / + one degree).
//
// Fixed geometry (the end-to-end tests click by it): buttons 320 x 34 from x 20, one every
// 42 pixels from y 20 of the view: the five groups, the label switch, "Reset", "Save",
// "Close", the mirror row (three buttons 100 wide at x 20, 130 and 240), the plane view
// switch, "Turn plane", the plane row ("Save plane" and "Reset plane", 155 wide at x 20 and
// 185), the tilt row ("-" 60 wide at x 20, "+" at x 280).
// Below them, at (60, 610), the 240 x 240 key-point picture of the active group (none
// before a group is chosen), its selected landmark pink, the gender it is drawn for in its
// lower edge; right of it, at (302, 610), "Details" (54 x 28) switches the picture to the face
// with its eight detail points and back. Below the picture, at (20, 860),
// "Detect landmarks" (320 x 34): the landmarks found again from a face detection of the
// view; disabled while it runs (a failure is told by the main window). Below it, at y 902,
// three buttons 100 wide at x 20, 130 and 240: "Orthographic front" (a switch: the front
// view without perspective for placing landmarks; off, or closing the view, brings the
// earlier projection back), "Restore landmarks" (the landmarks as the scan's file holds
// them, the moves since it was opened undone) and "Front point" (a switch: one green point
// in front of the face, from the eyes and the mouth, in place of the landmarks). While no group is chosen, the picture's place
// (20, 610) tells the state of the scan's landmarks (none yet / imported, not yet
// confirmed) and the number of the landmark being moved.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("1-1")
    property bool labelMode: false
    property int labelCount: 0
    property bool planeView: false
    property bool turnPlane: false
    property real tilt: 0
    property int lastX: 0
    property int lastY: 0
    // The main view's mouse area (context property of the main window) and its label layer.
    property var viewMouse: typeof GMouse !== "undefined" ? GMouse : null
    property var labelLayer: viewMouse ? viewMouse.labelLayer : null
    // The active landmark group (-1 none) whose key-point picture is shown.
    property int group: -1
    // The picture shows the face's eight detail points instead of the group's landmarks.
    property bool details: false
    // A landmark detection runs (started here, not ended yet).
    property bool detecting: false
    // The orthographic front view for placing landmarks is on.
    property bool frontOrtho: false
    // The point in front of the face is shown in place of the landmarks.
    property bool facePoint: false
    // The landmark being moved (-1 none) and what the scan's landmarks are.
    property int activeLandmark: -1
    property string landmarkState: ""
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    // What the panel says of the scan's landmarks: none placed yet (the first four slots
    // empty), imported and not yet confirmed (a detection or a save confirms them), or fine.
    function refreshLandmarkState() {
        var state = ""
        if (!UIBackend.isJSMHasInitKpts()) state = "无初始关键点"
        else if (UIBackend.isJSMThirdParty() && !UIBackend.isJSMKeyPtsLocated()) state = "关键点未确认"
        view.landmarkState = state
        ToolPanels.note("landmark state: " + (state === "" ? "placed" : state))
    }
    function setFacePoint(on) {
        view.facePoint = on
        if (on) UIBackend.draw3DPoint()
        else UIBackend.activeMark(view.group >= 0 ? view.group : -100)
        ToolPanels.note("face front point: " + (on ? "shown" : "hidden"))
    }
    function setFrontOrtho(on) {
        if (on === view.frontOrtho) return
        view.frontOrtho = on
        if (on) UIBackend.initViewType4Activemark()
        else UIBackend.restoreViewType()
        ToolPanels.note("landmark front view: " + (on ? "orthographic" : "restored"))
    }

    // The main view's left-button presses while this view is open (device pixels).
    property var handler: QtObject {
        function press(x, y) {
            if (view.planeView) {
                view.lastX = x
                view.lastY = y
                return true
            }
            // No landmark to take while the front point is shown in their place.
            if (view.facePoint) return false
            if (view.labelMode) {
                if (UIBackend.addLabel(x, y) && view.labelLayer) {
                    view.labelCount += 1
                    var r = view.viewMouse ? view.viewMouse.ratio : 1
                    view.labelLayer.addUserLabel(x / r, y / r, view.tr("标签") + " " + view.labelCount)
                }
                return true
            }
            var selected = UIBackend.faceMarkCoordSelect(x, y, false) !== -100
            if (selected) {
                // The landmark in hand turns pink and its number shows in the panel.
                UIBackend.setActiveIDforMark()
                view.activeLandmark = UIBackend.chestMarkIdx()
                ToolPanels.note("landmark selected: " + view.activeLandmark)
            }
            if (selected && view.group >= 0) FaceKeyPoints.faceMarkSelect(view.group)
            return selected
        }
        function drag(x, y) {
            if (view.planeView) {
                // Screen y grows downwards; the plane follows the hand.
                if (view.turnPlane)
                    UIBackend.rotatePlane(x - view.lastX, view.lastY - y)
                else
                    UIBackend.movePlane(x - view.lastX, view.lastY - y)
                view.lastX = x
                view.lastY = y
                return
            }
            UIBackend.faceMarkCoordSelect(x, y, true)
        }
        function release(x, y) {
            if (view.planeView) return
            UIBackend.releaseActiveId()
            view.activeLandmark = -1
        }
    }

    Component.onCompleted: {
        view.tilt = MorphBackends.getXAxisValue()
        MorphBackends.loadMirrorPlane()
        UIBackend.activeMark(-100)
        if (viewMouse) viewMouse.toolHandler = handler
        view.refreshLandmarkState()
    }
    Component.onDestruction: {
        if (viewMouse && viewMouse.toolHandler === handler) viewMouse.toolHandler = null
        if (view.planeView) MorphBackends.adjustPlaineSplitView(false)
        view.setFrontOrtho(false)
        UIBackend.activeMark(-1)
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        Repeater {
            model: [{ g: 0, key: "轮廓" }, { g: 1, key: "右眉眼" }, { g: 2, key: "左眉眼" },
                    { g: 3, key: "鼻子" }, { g: 4, key: "嘴巴" }]
            FrameButton {
                objectName: "markGroup" + modelData.g
                width: 320
                text: view.tr(modelData.key)
                onClicked: {
                    view.facePoint = false
                    UIBackend.activeMark(modelData.g)
                    view.group = modelData.g
                    view.details = false
                    FaceKeyPoints.setWuguanImg(modelData.g)
                }
            }
        }
        FrameButton {
            objectName: "labelSwitch"
            width: 320
            text: view.tr("标签")
            checked: view.labelMode
            onClicked: view.labelMode = !view.labelMode
        }
        FrameButton {
            objectName: "resetLabels"
            width: 320
            text: view.tr("重置")
            onClicked: {
                UIBackend.resetLabels()
                view.labelCount = 0
            }
        }
        FrameButton {
            objectName: "saveMarks"
            width: 320
            accent: true
            text: view.tr("保存")
            onClicked: UIBackend.updateKIQtoDisk()
        }
        FrameButton {
            objectName: "closeMarks"
            width: 320
            text: view.tr("关闭")
            onClicked: {
                UIBackend.activeMark(-1)
                view.group = -1
                view.closeRequested()
            }
        }
        Item {
            width: 320
            height: 34
            Repeater {
                model: [{ name: "left", key: "左镜像" }, { name: "right", key: "右镜像" }, { name: "none", key: "取消镜像" }]
                FrameButton {
                    objectName: "mirror_" + modelData.name
                    x: index * 110
                    width: 100
                    text: view.tr(modelData.key)
                    onClicked: {
                        if (modelData.name === "left") MorphBackends.leftMirrors()
                        else if (modelData.name === "right") MorphBackends.rightMirrors()
                        else MorphBackends.noMirrors()
                        ToolPanels.note("mirror: " + modelData.name)
                    }
                }
            }
        }
        FrameButton {
            objectName: "planeView"
            width: 320
            text: view.tr("镜像平面")
            checked: view.planeView
            onClicked: {
                view.planeView = !view.planeView
                MorphBackends.adjustPlaineSplitView(view.planeView)
                ToolPanels.note("plane view: " + view.planeView)
            }
        }
        FrameButton {
            objectName: "turnPlane"
            width: 320
            text: view.tr("旋转平面")
            checked: view.turnPlane
            onClicked: view.turnPlane = !view.turnPlane
        }
        Item {
            width: 320
            height: 34
            FrameButton {
                objectName: "savePlane"
                width: 155
                text: view.tr("保存平面")
                onClicked: MorphBackends.saveMirrorPlane()
            }
            // Back to the plane through landmark 30 across the face frame (not yet saved).
            FrameButton {
                objectName: "resetPlane"
                x: 165
                width: 155
                text: view.tr("重置平面")
                onClicked: {
                    MorphBackends.reSettingMirrorPlane()
                    ToolPanels.note("mirror plane reset")
                }
            }
        }
        Item {
            width: 320
            height: 34
            FrameButton {
                objectName: "tiltLess"
                width: 60
                text: "-"
                onClicked: {
                    view.tilt = view.tilt - 1
                    MorphBackends.setXAxisValue(view.tilt)
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "tiltValue"
                x: 70
                width: 180
                height: 34
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: view.tr("正面倾角") + " " + view.tilt.toFixed(0) + "°"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            FrameButton {
                objectName: "tiltMore"
                x: 260
                width: 60
                text: "+"
                onClicked: {
                    view.tilt = view.tilt + 1
                    MorphBackends.setXAxisValue(view.tilt)
                }
            }
        }
    }

    // The key-point picture (the display's provider; a new address asks it again).
    Image {
        id: keyPointPicture
        objectName: "keyPointPicture"
        x: 60
        y: 610
        width: 240
        height: 240
        cache: false
        smooth: false
        visible: view.group >= 0
    }
    // The pictures are drawn for the client's gender: say which (in the picture's lower edge).
    Text {
        textFormat: Text.PlainText
        objectName: "keyPointGender"
        x: 60
        y: 830
        width: 240
        horizontalAlignment: Text.AlignHCenter
        visible: view.group >= 0
        color: Theme.textCaption
        font.family: Theme.fontFamily
        font.pixelSize: 13
        text: view.group >= 0 ? view.tr("性别") + ": " + view.tr(MorphBackends.modelGender() === "male" ? "男" : "女") : ""
    }
    // Beside the picture: the face picture with the eight detail points, and back.
    FrameButton {
        objectName: "keyPointDetails"
        x: 302
        y: 610
        width: 54
        height: 28
        fontSize: 12
        visible: view.group >= 0
        checked: view.details
        text: view.tr("细节")
        onClicked: {
            view.details = !view.details
            if (view.details) FaceKeyPoints.setWuguanImgLD()
            else FaceKeyPoints.faceMarkSelect(view.group)
        }
    }
    Connections {
        target: FaceKeyPoints
        function onCallQmlRefeshImg() {
            keyPointPicture.source = "image://wuguan/" + Math.random()
            ToolPanels.note(view.details ? "key-point picture: details" : "key-point picture: group " + view.group)
        }
    }

    FrameButton {
        objectName: "autoLandmarks"
        x: 20
        y: 860
        width: 320
        enabled: !view.detecting
        text: view.tr("自动识别关键点")
        onClicked: {
            view.detecting = true
            ToolPanels.note("landmarks: detection started")
            MorphBackends.activeAutoFaceMarkPtsAdjust()
        }
    }
    Connections {
        target: FaceKeyPoints
        function onDoKeyPtsAdjustFailed() { view.detecting = false }
    }
    Row {
        x: 20
        y: 902
        spacing: 10
        FrameButton {
            objectName: "frontOrtho"
            width: 100
            fontSize: 13
            text: view.tr("正交正面")
            checked: view.frontOrtho
            onClicked: view.setFrontOrtho(!view.frontOrtho)
        }
        FrameButton {
            objectName: "restoreMarks"
            width: 100
            fontSize: 13
            text: view.tr("恢复关键点")
            onClicked: {
                UIBackend.restoreFaceMarkPts()
                // The shown landmarks drawn afresh (the one moved last is no longer pink).
                if (!view.facePoint) UIBackend.activeMark(view.group >= 0 ? view.group : -100)
                view.refreshLandmarkState()
                ToolPanels.note("landmarks restored")
            }
        }
        FrameButton {
            objectName: "facePoint"
            width: 100
            fontSize: 13
            text: view.tr("面前点")
            checked: view.facePoint
            onClicked: view.setFacePoint(!view.facePoint)
        }
    }
    // In the picture's place while no group is chosen.
    Text {
        textFormat: Text.PlainText
        objectName: "landmarkState"
        x: 20
        y: 610
        width: 320
        visible: view.group < 0
        wrapMode: Text.WordWrap
        color: view.activeLandmark >= 0 ? Theme.text : Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 13
        text: view.activeLandmark >= 0 ? view.tr("选中关键点") + " " + view.activeLandmark : view.tr(view.landmarkState)
    }

    Connections {
        target: UIBackend
        function onEnableToolPanelInMainQML(status) {
            if (status && view.detecting) {
                view.detecting = false
                ToolPanels.note("landmarks: detection ended")
                view.refreshLandmarkState()
            }
        }
    }
}
