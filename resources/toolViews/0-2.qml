// The export tool view: the current scan as OBJ (with a baked texture) or STL into
// Desktop/ORVEXFiles, a printable shell of the typed wall thickness and the sagittal
// section print into Desktop/3dPrinter, and the two folders.
//
// Fixed geometry (the end-to-end tests click by it): rows 32 high every 40 pixels from
// y 12 of the view, 12 pixels in from both sides; in order OBJ, STL, wall thickness
// field, 3D print, section print, export folder, print folder, outline switch. The buttons
// are off while an export runs (isThreadFinished(false)). The outline switch shows the
// scan's open border (what a print closes with side walls) on the 3D view. The wall
// thickness field marks a text that is not a number from 1 to 10 (its validator, the range
// the facade checks); the print buttons hand the text on all the same, and the facade's
// refusal says why (the held alert), with nothing written.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: panel
    implicitWidth: 360
    implicitHeight: column.implicitHeight + 24

    property var texts: LanguagesSetting.languagesTransferFronFile("0-2")
    property var msgs: LanguagesSetting.languagesTransferFronFile("msg")
    property bool busy: false
    property bool outlineShown: false

    function tr(key) { return Texts.lookup(texts, key) }
    function msg(key) { return Texts.lookup(msgs, key) }
    signal alertRequested(string text)
    signal alertHeld(string text)  // a failure: shown until the user clicks it away

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8
        enabled: !panel.busy
        opacity: enabled ? 1.0 : 0.5

        BarButton {
            objectName: "exportObjButton"
            width: parent.width
            text: panel.tr("导出OBJ")
            onClicked: UIBackend.saveObjFile()
        }
        BarButton {
            objectName: "exportStlButton"
            width: parent.width
            text: panel.tr("导出STL")
            onClicked: UIBackend.saveStlFile()
        }
        Rectangle {
            width: parent.width
            height: 32
            radius: 4
            color: Theme.fieldBackground
            border.color: !thickness.acceptableInput ? "#e05a4f"
                          : thickness.activeFocus ? Theme.accentChecked : Theme.borderControl
            Text {
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                text: panel.tr("壁厚(mm)")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            TextInput {
                id: thickness
                objectName: "thicknessInput"
                anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                width: 120
                horizontalAlignment: TextInput.AlignRight
                text: "5"
                color: Theme.textSoft
                selectByMouse: true
                font.pixelSize: 14
                maximumLength: 16
                validator: NumberFieldValidator { field: "printThickness" }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: { thickness.forceActiveFocus(); thickness.selectAll() }
            }
        }
        BarButton {
            objectName: "print3DButton"
            width: parent.width
            text: panel.tr("3D打印")
            onClicked: UIBackend.printe3DMesh(thickness.text)
        }
        BarButton {
            objectName: "sectionPrintButton"
            width: parent.width
            text: panel.tr("矢状面打印")
            onClicked: UIBackend.printe3DVerticalSection(thickness.text)
        }
        BarButton {
            objectName: "openExportsButton"
            width: parent.width
            text: panel.tr("打开导出目录")
            onClicked: UIBackend.openExportFilesLocationFolder()
        }
        BarButton {
            objectName: "openPrintsButton"
            width: parent.width
            text: panel.tr("打开打印目录")
            onClicked: UIBackend.open3DPrintLocationFolder()
        }
        BarButton {
            objectName: "outlineSwitch"
            width: parent.width
            text: panel.tr("打印轮廓")
            checked: panel.outlineShown
            onClicked: {
                panel.outlineShown = !panel.outlineShown
                UIBackend.displayOutline(panel.outlineShown)
            }
        }
    }

    Connections {
        target: UIBackend
        function onIsThreadFinished(finished) { panel.busy = !finished }
        // A failed export names its reason where a written one names its file.
        function onExportFinished(ok, path) {
            if (ok) panel.alertRequested(panel.msg("导出成功"))
            else panel.alertHeld(panel.msg("导出失败") + (path !== "" ? "\n" + path : ""))
        }
    }
}
