// The left side of the main window: the category bar, the tool list of the chosen
// category and the tool panel, which shows one tool view ("qrc:/toolViews/<id>.qml") at a
// time. Categories and tools come from the singleton ToolPanels (embedded panel models in
// qmlModel/, the user's own list "ToolPanelModelMain.xml" for the Custom category).
//
// Closing a panel (its close button, another tool, the view's closeRequested signal, or
// another scan being opened) calls the view's panelClosing() when it defines one, unloads
// the view and then calls LeftToolPlugIn.destructionForQml<group>_<tool> when
// that method exists, with the view's closeArguments() when it defines them.
//
// Fixed geometry (the end-to-end tests click by it): category buttons 96 x 72 from y 8
// of the bar; tool buttons (tool list x 96..320) 48 high every 52 pixels from y 52.
import QtQuick 2.15
import UIBackend 1.0
import QelImg 1.0

Item {
    id: frame
    objectName: "toolFrame"
    width: rail.width + (toolList.visible ? toolList.width : 0) + (panel.visible ? panel.width : 0)

    property var texts: ({})
    property var msgTexts: ({})
    property var settingsTexts: ({})
    property var messageBox: null
    // A tool view asks the window to show a short message (its signal alertRequested).
    signal alertRequested(string text)
    // ... or a failure that stays until the user clicks it away (its signal alertHeld).
    signal alertHeld(string text)
    // A tool view raises an event the main window confirms (its signal toolEvent).
    signal toolEventRequested(string eventName)
    // A panel has closed (after its tear-down ran).
    signal panelClosed(string id)

    property var categories: ToolPanels.categories()
    property string currentCategory: ""
    property var currentTools: []
    property var customTools: []
    property string openId: ""
    property string openTitle: ""

    function tr(key) { return Texts.lookup(texts, key) }
    function trMsg(key) { return Texts.lookup(msgTexts, key) }

    function noteCategories() {
        var keys = []
        for (var i = 0; i < categories.length; ++i) keys.push(categories[i].key)
        ToolPanels.note("tool categories: " + keys.join(" "))
    }
    Component.onCompleted: noteCategories()
    onCategoriesChanged: noteCategories()

    function chooseCategory(key) {
        if (currentCategory === key) {
            currentCategory = ""
            currentTools = []
            ToolPanels.note("tool list : ")
            return
        }
        currentCategory = key
        refreshTools()
    }
    function refreshTools() {
        customTools = ToolPanels.customTools()
        currentTools = currentCategory === "" ? [] : ToolPanels.tools(currentCategory)
        var ids = []
        for (var i = 0; i < currentTools.length; ++i)
            ids.push((currentTools[i].enabled ? "" : "!") + (currentTools[i].id !== "" ? currentTools[i].id : currentTools[i].view))
        ToolPanels.note("tool list " + currentCategory + ": " + ids.join(" "))
    }
    function isCustomCategory(key) {
        for (var i = 0; i < categories.length; ++i)
            if (categories[i].key === key) return categories[i].custom
        return false
    }
    function customHolds(tool) {
        for (var i = 0; i < customTools.length; ++i)
            if (customTools[i].view === tool.view) return true
        return false
    }

    // Opens a tool's view in the panel (closing the one shown).
    function openTool(tool) {
        if (!tool.enabled || tool.url === "") return
        if (openId === tool.id) return
        openView(tool.id, tool.url, tool.label)
    }
    // The settings panel "0-1".
    function openSettings() {
        var title = settingsTexts["系统设置"] ? settingsTexts["系统设置"] : "系统设置"
        if (openId !== "0-1") openView("0-1", "qrc:/toolViews/0-1.qml", title)
    }
    function openView(id, url, title) {
        closePanel()
        openId = id
        openTitle = title
        viewLoader.setSource(url, { "objectName": "toolView" + id })
        ToolPanels.setOpenPanel(id)
        ToolPanels.panelOpened(id, url)
    }
    function closePanel() {
        if (openId === "") return
        var id = openId
        var item = viewLoader.item
        // A view ends its own running work first (its panelClosing, when it has one).
        if (item && typeof item.panelClosing === "function") item.panelClosing()
        var args = item && typeof item.closeArguments === "function" ? item.closeArguments() : []
        viewLoader.source = ""
        openId = ""
        openTitle = ""
        ToolPanels.setOpenPanel("")
        var name = "destructionForQml" + id.replace(/-/g, "_")
        var called = false
        if (typeof LeftToolPlugIn[name] === "function") {
            LeftToolPlugIn[name].apply(LeftToolPlugIn, args)
            called = true
        }
        ToolPanels.panelClosed(id, called)
        panelClosed(id)
    }

    function addToCustom(tool) {
        if (customHolds(tool)) {
            messageBox.inform(trMsg("温馨提示"), trMsg("该工具已在自定义中"))
            return
        }
        messageBox.ask(trMsg("温馨提示"), trMsg("确定将该工具添加到自定义吗?"), function() {
            UIBackend.addItem2MainPage(tool.label, tool.icon, tool.view)
            refreshTools()
        })
    }
    function removeFromCustom(tool) {
        messageBox.ask(trMsg("温馨提示"), trMsg("确定将该工具从自定义中移除吗?"), function() {
            // The item's own first label: items of the shipped list name it in simplified
            // Chinese whatever the UI language.
            UIBackend.deleteItem2MainPage(tool.firstLabel)
            refreshTools()
        })
    }

    Connections {
        target: UIBackend
        // The turntable film and other long jobs disable the tool bar and panels meanwhile.
        function onEnableToolPanelInMainQML(status) { frame.enabled = status }
        // A chest or hip scan offers other categories than a face scan. An open tool list
        // follows too: its category's tools for the new body part, or closed when the new
        // scan does not offer the category (a face tool never opens on a torso).
        function onModelOpened(path) {
            frame.categories = ToolPanels.categories()
            if (frame.currentCategory === "") return
            for (var i = 0; i < frame.categories.length; ++i)
                if (frame.categories[i].key === frame.currentCategory) {
                    frame.refreshTools()
                    return
                }
            frame.currentCategory = ""
            frame.currentTools = []
            ToolPanels.note("tool list : ")
        }
    }
    // Another scan is about to open: the open panel ends its work on the shown scan as its
    // close button ends it, before the scan changes (every opening route asks for this). A
    // view that follows the scan change itself (followsScan: it drops what it shows of the
    // scan on the same signal) stays open for the new scan.
    Connections {
        target: ToolPanels
        function onOpenPanelEndRequested(why) {
            var item = viewLoader.item
            if (item && item.followsScan === true) {
                ToolPanels.note("tool panel " + frame.openId + " stays open for the new scan")
                return
            }
            frame.closePanel()
        }
    }

    // ---------------------------------------------------------------- category bar
    Rectangle {
        id: rail
        objectName: "categoryBar"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 96
        color: "#1d2227"
        Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.divider }

        Column {
            y: 8
            Repeater {
                model: frame.categories
                delegate: Item {
                    objectName: "category_" + modelData.key
                    width: 96
                    height: 72
                    readonly property bool current: frame.currentCategory === modelData.key
                    Rectangle {
                        anchors { fill: parent; margins: 4 }
                        radius: 6
                        color: parent.current ? "#263b50" : (catArea.containsMouse ? Theme.rowBackground : "transparent")
                    }
                    Rectangle {
                        visible: parent.current
                        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; margins: 10 }
                        anchors.leftMargin: 0
                        width: 3
                        color: Theme.accent
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        width: 80
                        height: 44
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // Two lines at most, broken between words; a long word shrinks.
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        fontSizeMode: Text.Fit
                        minimumPixelSize: 11
                        text: frame.tr(modelData.key)
                        color: parent.current ? Theme.textBright : Theme.textSubtle
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.bold: parent.current
                    }
                    MouseArea {
                        id: catArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: frame.chooseCategory(modelData.key)
                    }
                }
            }
        }
    }

    // ---------------------------------------------------------------- tool list
    Rectangle {
        id: toolList
        objectName: "toolList"
        visible: frame.currentCategory !== ""
        anchors { left: rail.right; top: parent.top; bottom: parent.bottom }
        width: 224
        color: "#20262c"
        Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.divider }

        Text {
            textFormat: Text.PlainText
            id: listTitle
            anchors { left: parent.left; leftMargin: 18; top: parent.top; topMargin: 14 }
            text: frame.tr(frame.currentCategory)
            color: Theme.textHint
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.letterSpacing: 1
        }

        Column {
            y: 52
            spacing: 4
            Repeater {
                model: frame.currentTools
                delegate: Item {
                    id: toolItem
                    objectName: "tool_" + (modelData.id !== "" ? modelData.id : index)
                    width: 224
                    height: 48
                    readonly property bool open: frame.openId !== "" && frame.openId === modelData.id
                    Rectangle {
                        anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                        radius: 6
                        color: toolItem.open ? Theme.accentStrong
                             : (modelData.enabled && toolArea.containsMouse ? "#2c353e" : Theme.rowBackground)
                        border.color: toolItem.open ? Theme.accentFocus : "#323b44"
                        Rectangle {
                            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                            width: 8; height: 8; radius: 4
                            color: modelData.enabled ? (toolItem.open ? Theme.textBright : Theme.accent) : Theme.borderControl
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors { left: parent.left; leftMargin: 30; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            elide: Text.ElideRight
                            text: modelData.label !== "" ? modelData.label : modelData.view
                            color: modelData.enabled ? Theme.text : Theme.textDisabled
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                        }
                    }
                    MouseArea {
                        id: toolArea
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        cursorShape: modelData.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: {
                            if (mouse.button === Qt.RightButton) {
                                contextMenu.popupAt(toolArea, mouse.x, mouse.y, modelData,
                                                    frame.isCustomCategory(frame.currentCategory))
                            } else {
                                frame.openTool(modelData)
                            }
                        }
                    }
                }
            }
        }
    }

    // The context menu of a tool: one entry, "添加到自定义" or, in the Custom category,
    // "从自定义移除". It opens at the mouse; a click anywhere else closes it.
    MouseArea {
        id: menuCatcher
        visible: contextMenu.visible
        x: -10000; y: -10000; width: 20000; height: 20000
        z: 50
        acceptedButtons: Qt.AllButtons
        onPressed: contextMenu.visible = false
        onWheel: contextMenu.visible = false
    }
    Rectangle {
        id: contextMenu
        objectName: "toolContextMenu"
        property var tool: null
        property bool inCustom: false
        function popupAt(item, px, py, tool, inCustom) {
            contextMenu.tool = tool
            contextMenu.inCustom = inCustom
            var p = item.mapToItem(frame, px, py)
            contextMenu.x = p.x
            contextMenu.y = p.y
            contextMenu.visible = true
        }
        visible: false
        z: 51
        width: 200
        height: 46
        radius: 4
        color: "#2a3138"
        border.color: Theme.border
        Rectangle {
            objectName: "customMenuEntry"
            anchors { fill: parent; topMargin: 4; bottomMargin: 4; leftMargin: 1; rightMargin: 1 }
            color: entryArea.containsMouse ? Theme.accentStrong : "transparent"
            Text {
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                text: contextMenu.inCustom ? frame.tr("从自定义移除") : frame.tr("添加到自定义")
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            MouseArea {
                id: entryArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    contextMenu.visible = false
                    if (contextMenu.inCustom) frame.removeFromCustom(contextMenu.tool)
                    else frame.addToCustom(contextMenu.tool)
                }
            }
        }
    }

    // ---------------------------------------------------------------- tool panel
    Rectangle {
        id: panel
        objectName: "toolPanel"
        visible: frame.openId !== ""
        anchors { left: toolList.visible ? toolList.right : rail.right; top: parent.top; bottom: parent.bottom }
        width: 360
        color: Theme.panelBackground
        Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.divider }

        Rectangle {
            id: panelHeader
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 44
            color: "#242b32"
            Text {
                textFormat: Text.PlainText
                objectName: "panelTitle"
                anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
                text: frame.openTitle
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
            }
            // Undo and redo of the panel's edits (also Ctrl+Z and Ctrl+Shift+Z).
            Row {
                anchors { right: parent.right; rightMargin: 44; verticalCenter: parent.verticalCenter }
                spacing: 4
                Repeater {
                    model: [{ name: "undo", on: UndoBackends.canUndo }, { name: "redo", on: UndoBackends.canRedo }]
                    Image {
                        objectName: modelData.name + "Button"
                        width: 30; height: 30
                        fillMode: Image.Pad
                        readonly property string stateName: !modelData.on ? "Unable"
                            : (undoArea.pressed ? "Pushed" : (undoArea.containsMouse ? "Pushed" : "Enable"))
                        source: QelImg.qrcimg("icons/" + modelData.name + stateName)
                        MouseArea {
                            id: undoArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                if (modelData.name === "undo") UndoBackends.undo()
                                else UndoBackends.redo()
                            }
                        }
                    }
                }
            }
            Rectangle {
                objectName: "panelCloseButton"
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                width: 30; height: 30; radius: 4
                color: closeArea.containsMouse ? Theme.hover : "transparent"
                Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "✕"; color: Theme.textSecondary; font.pixelSize: 15 }
                MouseArea { id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: frame.closePanel() }
            }
        }
        Loader {
            id: viewLoader
            objectName: "toolViewLoader"
            anchors { left: parent.left; right: parent.right; top: panelHeader.bottom; bottom: parent.bottom }
            clip: true
            // Every loaded view starts with an empty undo stack of its own size.
            onLoaded: {
                var size = item && item.undo_size !== undefined ? item.undo_size : 51
                UndoBackends.clear(size)
            }
            onStatusChanged: {
                if (status !== Loader.Error) return
                ToolPanels.note("tool view failed to load: " + source)
                Qt.callLater(frame.closePanel)
            }
        }
        Connections {
            target: viewLoader.item
            ignoreUnknownSignals: true
            function onCloseRequested() { frame.closePanel() }
            function onAlertRequested(text) { frame.alertRequested(text) }
            function onAlertHeld(text) { frame.alertHeld(text) }
            function onToolEvent(eventName) { frame.toolEventRequested(eventName) }
        }
    }
}
