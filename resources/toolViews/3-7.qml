// "Data Analysis": the 53 analysis items of the open face scan. The panel lists the eight
// categories; the item table of the chosen one lies beside the tool frame (the window's
// allDataAna layer; the 3D view moves right and the bottom tool bar hides meanwhile).
// Hovering an item shows its measure on the 3D view; 导出 measures every item, writes the
// checked values to the desktop and lists them in the popup; 方案 lists the named
// selections (add, load, delete).
//
// Opening the panel reads the scan's stored soft-tissue landmarks; closing it clears the
// item overlay and puts the view back.
//
// Fixed geometry (the end-to-end tests click by it): category buttons 150 x 34 at x 20,
// one every 42 pixels from y 50; 导出 at (20, 400) and 方案 at (180, 400), 150 x 34. The
// table's top left on the screen is logged as "all data table at X,Y".
import QtQuick 2.15
import QtQuick.Window 2.15
import listModel 1.0
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("3-7")
    property var styleTexts: LanguagesSetting.languagesTransferFronFile("styles")
    property var mainTexts: LanguagesSetting.languagesTransferFronFile("main")
    property var categories: []   // [{ name, key }]
    property int category: 0
    property var table: null
    property var popup: null
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }
    function windowRoot() { return view.Window.window }

    function chooseCategory(index) {
        category = index
        itemList.initListModel(index)
        ToolPanels.note("all data category " + index + ": " + itemList.rowCount() + " items")
    }
    function exportValues() {
        itemList.doAllCheckedFunctions()
        popup.showValues(itemList.checkedTitles, itemList.checkedDataValues)
        ToolPanels.note("all data export: " + itemList.checkedTitles.length + " values")
    }
    function showSelections() {
        popup.showSelections(itemList.settingTitles)
        ToolPanels.note("all data selections: " + itemList.settingTitles.length)
    }
    // Where the popup's controls are on the screen (window coordinates).
    function noteAt(what, item, x, y) {
        var p = item.mapToItem(null, x, y)
        ToolPanels.note("all data " + what + " at " + Math.round(p.x) + "," + Math.round(p.y))
    }

    AllDataAnaListModel { id: itemList }

    Component {
        id: tableComponent
        AllDataAnaTable {
            model: itemList
            texts: view.styleTexts
            onHoveredChangedOnGridView: {
                itemList.allDataAnaFunction(functionName)
                ToolPanels.note("all data item shown: " + functionName)
            }
        }
    }
    Component {
        id: popupComponent
        Popup_AllDataAna {
            texts: view.styleTexts
            mainTexts: view.mainTexts
            onClickDeleteBtn: {
                itemList.deleteCheckedSetting(rows[row].title)
                view.showSelections()
            }
            onDoubleClickRow: {
                itemList.loadCheckedSetting(rows[row].title)
                view.chooseCategory(view.category)
                close()
            }
            onClickOkBtn: {
                itemList.addCheckedSetting(name)
                view.showSelections()
            }
            onOpened: {
                view.noteAt("first row", table, 200, 17)
                view.noteAt("name field", nameInput, nameInput.width / 2, nameInput.height / 2)
                view.noteAt("add button", addButton, addButton.width / 2, addButton.height / 2)
                ToolPanels.note("all data popup opened: step " + step + ", " + rows.length + " rows")
            }
        }
    }

    Component.onCompleted: {
        var parts = itemList.getCategory().split(";")
        var list = []
        for (var i = 0; i + 1 < parts.length; i += 2) list.push({ name: parts[i], key: parts[i + 1] })
        categories = list
        var root = windowRoot()
        if (root && root.allDataAnaLayer !== undefined) {
            root.allDataAna = true
            table = tableComponent.createObject(root.allDataAnaLayer, { "width": root.allDataAnaShowRendererWidth,
                                                                         "height": root.allDataAnaLayer.height })
            popup = popupComponent.createObject(root.contentItem)
            popup.x = Qt.binding(function() { return (root.width - popup.width) / 2 })
            popup.y = Qt.binding(function() { return (root.height - popup.height) / 2 })
        }
        FaceKeyPoints.readSoftTissueKeyPointUnshow()
        chooseCategory(0)
        if (table) {
            var at = table.mapToItem(null, 0, 0)
            ToolPanels.note("all data table at " + Math.round(at.x) + "," + Math.round(at.y))
        }
        var shown = [tr("数据分析")]
        for (var k = 0; k < categories.length; ++k) shown.push(categories[k].name)
        ToolPanels.note("all data texts: " + shown.join(" | "))
    }
    Component.onDestruction: {
        itemList.clearView()
        if (popup) popup.destroy()
        if (table) table.destroy()
        var root = windowRoot()
        if (root && root.allDataAna !== undefined) root.allDataAna = false
    }

    Text {
        textFormat: Text.PlainText
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("数据分析")
    }
    Repeater {
        model: view.categories
        FrameButton {
            objectName: "allDataCategory" + index
            x: 20
            y: 50 + 42 * index
            width: 150
            checked: view.category === index
            text: modelData.name
            onClicked: view.chooseCategory(index)
        }
    }
    FrameButton {
        objectName: "allDataExport"
        x: 20
        y: 400
        width: 150
        accent: true
        text: view.tr("导出")
        onClicked: view.exportValues()
    }
    FrameButton {
        objectName: "allDataSelections"
        x: 180
        y: 400
        width: 150
        text: view.tr("方案")
        onClicked: view.showSelections()
    }
}
