// The bottom tool bar of the main view: open a scan, save it as a new scan, the several-models panel, the view ids (left side, left 45°,
// front, right 45°, right side), the projection and the light, texture and grid switches.
import QtQuick 2.15
import UIBackend 1.0

Rectangle {
    id: bar
    objectName: "viewToolBar"
    height: 44
    color: "#cc1c2024"
    property var texts: ({})
    signal openRequested()
    signal multiModelRequested()
    signal saveAsRequested()
    // Off while a save runs (UIBackend.isSaveThreadFinished(false)).
    property bool saveEnabled: true

    function tr(key) {
        var t = texts[key]
        return t ? t : key
    }

    // A fixed view: the turntable stops first.
    function showView(id) {
        ToolPanels.note("view id: " + id)
        UIBackend.autoRotateView(false)
        UIBackend.setViewMode(id)
    }

    Row {
        anchors.centerIn: parent
        spacing: 6

        BarButton { objectName: "openButton"; text: bar.tr("打开"); onClicked: bar.openRequested() }
        Item { width: 18; height: 1 }
        Repeater {
            model: [{ id: 0, key: "左侧面" }, { id: 6, key: "左斜45°" }, { id: 1, key: "正面" },
                    { id: 5, key: "右斜45°" }, { id: 2, key: "右侧面" }]
            BarButton {
                objectName: "viewButton" + modelData.id
                text: bar.tr(modelData.key)
                onClicked: bar.showView(modelData.id)
            }
        }
        Item { width: 18; height: 1 }
        BarButton {
            id: projectionButton
            objectName: "projectionButton"
            property bool orth: false
            text: bar.tr(orth ? "正交投影" : "透视投影")
            onClicked: {
                UIBackend.changeViewType()
                UIBackend.setJSMScale()
            }
        }
        BarButton {
            id: lightButton
            objectName: "lightButton"
            text: bar.tr("灯光")
            onClicked: UIBackend.reverse_render_option(0)
        }
        BarButton {
            id: textureButton
            objectName: "textureButton"
            text: bar.tr("纹理")
            checked: true
            onClicked: UIBackend.reverse_render_option(1)
        }
        BarButton {
            id: gridButton
            objectName: "gridButton"
            text: bar.tr("网格")
            onClicked: UIBackend.reverse_render_option(2)
        }
    }

    // The several-models panel, at a fixed place (the end-to-end tests click by it): 120 x 32
    // at the bar's right end, 16 pixels from the edge.
    BarButton {
        objectName: "multiModelButton"
        width: 120
        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        text: bar.tr("多模型")
        onClicked: bar.multiModelRequested()
    }
    // Save as, left of the several-models button (fixed: 96 wide, 144 in from the right
    // edge; the end-to-end tests click it there).
    BarButton {
        objectName: "saveAsButton"
        anchors { right: parent.right; rightMargin: 144; verticalCenter: parent.verticalCenter }
        width: 96
        text: bar.tr("另存为")
        enabled: bar.saveEnabled
        opacity: enabled ? 1.0 : 0.5
        onClicked: if (bar.saveEnabled) bar.saveAsRequested()
    }

    Connections {
        target: UIBackend
        function onGetViewType(isOrth) { projectionButton.orth = isOrth }
        function onGetLightType(isLight) { lightButton.checked = isLight }
        function onGetTexType(isTex) { textureButton.checked = isTex }
        function onGetGirdType(isGird) { gridButton.checked = isGird }
    }
}
