// Settings panel: UI language (stored at once, shown after a restart), watermark and its
// text, mosaic and snapshot switches of captures and recordings, the watermark's logo and
// the program's logo (a changed program logo shows after a restart, which is offered), and
// the reports' title (at most 6 characters), its colour and the reports' logo. 系统设置 (at
// the panel's foot) turns to the system page: the colour theme of the reference tables, the
// pen colour, the data storage folder (a folder dialog, or back to the default), the desktop
// lock, the remote-control tool, the log file and the update history (shown when the
// installation has one).
//
// Fixed geometry (the end-to-end tests click by it): rows from y 20, 320 wide from x 20;
// the watermark switch row spans y 151..195 (centre 173).
import QtQuick 2.15
import QtQuick.Dialogs 1.3
import UIBackend 1.0
import QelImg 1.0
import ".."

Item {
    id: settings
    property var texts: LanguagesSetting.languagesTransferFronFile("0-1")
    function tr(key) { return Texts.lookup(texts, key) }

    readonly property var languages: [
        { code: "zh-CN", name: "简体中文" },
        { code: "zh-HK", name: "繁體中文" },
        { code: "en-US", name: "English" }
    ]
    // The language shown now, and the one stored for the next start.
    property string languageAtStart: LanguagesSetting.loadedLanguage()
    property string chosenLanguage: LanguagesSetting.getSettingVersionValue("Language Mode", languageAtStart)
    property bool userWaterMarkLogo: ContrastAnalysis.isWaterMarkLogoExsits()
    property bool restartOffered: false
    // The reports' title and colour as stored.
    property var reportTitle: ContrastAnalysis.readTableTitlefromJson()
    // The title stored until the user types one is the Chinese default: the field then shows
    // it in the user's language (as the report pages do) and keeps it stored as it is.
    readonly property bool reportTitleIsDefault: reportTitle[0] === "颜值规划书"
    readonly property string reportTitleShown: reportTitleIsDefault ? tr("颜值规划书") : reportTitle[0]
    readonly property var reportColours: ["#24AEAF", "#2E6FD8", "#D8542E", "#8E44AD", "#333333"]
    function storeReportTitle(title, colour) {
        ContrastAnalysis.changeTableTitle2Json(title, colour)
        reportTitle = ContrastAnalysis.readTableTitlefromJson()
        ToolPanels.note("report title: " + reportTitle[0] + " " + reportTitle[1])
    }
    // The system page instead of the general one.
    property bool systemPage: false
    // The title colours of the two themes' reference tables (3-5.qml).
    readonly property var themeColours: ["#2d6a9f", "#a2673a"]
    property int theme: Number(LanguagesSetting.getSettingAppValue("Theme_Setting", "0"))
    readonly property var penColours: ["#00ff00", "#ff0000", "#ffff00", "#00bfff", "#ffffff"]
    property string penColour: LanguagesSetting.getColorForPen()
    property string dataPath: LanguagesSetting.getDataStoragePath()
    property bool desktopLocked: LanguagesSetting.isDsektopLocked()
    // "waterMark", "program" or "report": what the file dialog chooses.
    property string logoKind: ""

    // Where the report rows are (window pixels), for the log.
    function noteReportRows() {
        var f = reportTitleText.mapToItem(null, reportTitleText.width / 2, reportTitleText.height / 2)
        ToolPanels.note("report title field at: " + Math.round(f.x) + " " + Math.round(f.y))
        ToolPanels.note("report title field shows: " + (reportTitleText.text !== "" ? reportTitleText.text
                                                                                  : defaultTitleText.text))
    }
    function noteLanguages() {
        ToolPanels.note("settings language: " + chosenLanguage + " chosen, " + languageAtStart + " shown")
    }
    Component.onCompleted: {
        noteLanguages()
        Qt.callLater(noteReportRows)
        showLogos()
    }

    // The logos as the program uses them (the user's file when there is one, else the
    // program's own), drawn by the key-point picture display one after the other: the
    // watermark's logo, the reports' logo, the agency's logo.
    readonly property string pictureProvider:
        typeof FaceKeyPoints === "undefined" ? "" : FaceKeyPoints.imageProviderName() + "/"
    // The URL of picture `name` of the display (its normal or 4K form).
    function logoPicture(name) { return QelImg.img(pictureProvider + name) }
    property int logoPictures: 0
    function showLogos() {
        if (pictureProvider === "") return
        FaceKeyPoints.setWaterMarkLogo()
        waterMarkLogoPreview.source = logoPicture("waterMarkLogo" + (++logoPictures))
    }
    function logoShown(image, what) {
        if (image.status !== Image.Ready && image.status !== Image.Error) return false
        ToolPanels.note(what + " logo preview: " + image.sourceSize.width + " x " + image.sourceSize.height)
        return true
    }

    Connections {
        target: UIBackend
        function onIsRestartmeshdesk() { settings.restartOffered = true }
    }
    FileDialog {
        id: logoDialog
        title: settings.tr("选择图片")
        selectMultiple: false
        selectExisting: true
        nameFilters: [settings.tr("图片") + " (*.png *.jpg *.jpeg *.bmp *.PNG *.JPG *.JPEG *.BMP)"]
        onAccepted: {
            if (settings.logoKind === "waterMark") {
                ContrastAnalysis.copyImgFile2LocalForWaterMark(fileUrl.toString())
                settings.userWaterMarkLogo = ContrastAnalysis.isWaterMarkLogoExsits()
            } else if (settings.logoKind === "program") {
                ContrastAnalysis.copyImgFile2LocalForSoftWareLogo(fileUrl.toString())
            } else if (settings.logoKind === "report") {
                ContrastAnalysis.copyImgFile2LocalForAna(fileUrl.toString())
            }
            settings.showLogos()
        }
    }

    FileDialog {
        id: dataFolderDialog
        title: settings.tr("数据存储路径")
        selectFolder: true
        selectExisting: true
        onAccepted: {
            // The facade takes only an existing folder the user may write to.
            LanguagesSetting.setDataStoragePath(fileUrl.toString())
            settings.dataPath = LanguagesSetting.getDataStoragePath()
            ToolPanels.note("data storage path shown: " + settings.dataPath)
        }
    }

    component SectionTitle: Text {
        textFormat: Text.PlainText
        height: 20
        verticalAlignment: Text.AlignVCenter
        color: Theme.textHint
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.letterSpacing: 1
    }

    // A labelled on/off switch, 56 x 28, blue when on.
    component SettingSwitch: Item {
        id: sw
        property alias label: text.text
        property bool checked: false
        signal toggled(bool on)
        width: 320
        height: 44
        Text {
            textFormat: Text.PlainText
            id: text
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            color: "#e2e7ec"
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
        Rectangle {
            id: track
            objectName: sw.objectName + "Track"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: 56; height: 28; radius: 14
            color: sw.checked ? Theme.accentStrong : Theme.hover
            Rectangle {
                x: sw.checked ? parent.width - width - 3 : 3
                anchors.verticalCenter: parent.verticalCenter
                width: 22; height: 22; radius: 11
                color: "#f4f6f8"
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                sw.checked = !sw.checked
                sw.toggled(sw.checked)
            }
        }
    }

    Column {
        objectName: "generalSettingsPage"
        visible: !settings.systemPage
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        spacing: 10

        SectionTitle { text: settings.tr("语言") }
        Row {
            spacing: 8
            Repeater {
                model: settings.languages
                FrameButton {
                    objectName: "language_" + modelData.code
                    width: 100
                    text: modelData.name
                    checked: settings.chosenLanguage === modelData.code
                    onClicked: {
                        LanguagesSetting.setSettingVersionValue("Language Mode", modelData.code)
                        settings.chosenLanguage = LanguagesSetting.getSettingVersionValue("Language Mode", settings.languageAtStart)
                        settings.noteLanguages()
                    }
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "languageRestartNote"
            width: 320
            height: 36
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: settings.tr("重启后生效")
            color: settings.chosenLanguage !== settings.languageAtStart ? "#f0b35a" : Theme.textDisabled
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        Rectangle { width: 320; height: 1; color: Theme.divider }

        SettingSwitch {
            id: waterMark
            objectName: "waterMarkSwitch"
            label: settings.tr("水印")
            checked: LanguagesSetting.getWaterMarkFlag()
            onToggled: LanguagesSetting.setWaterMarkFlag(on)
        }
        SectionTitle { text: settings.tr("水印文字") }
        Rectangle {
            width: 320; height: 38; radius: 5
            color: Theme.editorBackground
            border.color: waterMarkText.activeFocus ? Theme.accent : Theme.borderField
            opacity: waterMark.checked ? 1.0 : 0.5
            TextInput {
                id: waterMarkText
                objectName: "waterMarkText"
                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                maximumLength: 40
                text: LanguagesSetting.getWaterMarkLebels()
                color: Theme.text
                selectByMouse: true
                font.family: Theme.fontFamily
                font.pixelSize: 15
                onEditingFinished: LanguagesSetting.setWaterMarkLebels(text)
            }
        }
        SectionTitle { text: settings.tr("水印标志") }
        Row {
            spacing: 8
            // The logo the watermark draws.
            Image {
                id: waterMarkLogoPreview
                objectName: "waterMarkLogoPreview"
                width: 38; height: 38
                fillMode: Image.PreserveAspectFit
                cache: false
                onStatusChanged: {
                    if (!settings.logoShown(this, "watermark")) return
                    FaceKeyPoints.setAnaLogo()
                    reportLogoPreview.source = settings.logoPicture("reportLogo" + settings.logoPictures)
                }
            }
            FrameButton {
                objectName: "waterMarkLogoChoose"
                width: 132
                text: settings.tr("选择图片")
                onClicked: {
                    settings.logoKind = "waterMark"
                    logoDialog.open()
                }
            }
            FrameButton {
                objectName: "waterMarkLogoDelete"
                width: 132
                text: settings.tr("删除")
                visible: settings.userWaterMarkLogo
                onClicked: {
                    ContrastAnalysis.deleteImgFile2LocalForWaterMarkLogo()
                    settings.userWaterMarkLogo = ContrastAnalysis.isWaterMarkLogoExsits()
                    settings.showLogos()
                }
            }
        }
        SettingSwitch {
            objectName: "mosaicSwitch"
            label: settings.tr("马赛克")
            checked: LanguagesSetting.getMosaicFlag()
            onToggled: LanguagesSetting.setMosaicFlag(on)
        }
        SettingSwitch {
            objectName: "snapshotSwitch"
            label: settings.tr("快照")
            checked: LanguagesSetting.getSnapshotFlag()
            onToggled: LanguagesSetting.setSnapshotFlag(on)
        }

        Rectangle { width: 320; height: 1; color: Theme.divider }

        SectionTitle { text: settings.tr("软件标志") }
        Row {
            spacing: 8
            FrameButton {
                objectName: "programLogoChoose"
                width: 156
                text: settings.tr("选择图片")
                onClicked: {
                    settings.logoKind = "program"
                    logoDialog.open()
                }
            }
            FrameButton {
                objectName: "programLogoDelete"
                width: 156
                text: settings.tr("删除")
                onClicked: ContrastAnalysis.deleteImgFile2LocalForSoftWareLogo()
            }
        }
        Row {
            spacing: 8
            visible: settings.restartOffered
            Text {
                textFormat: Text.PlainText
                width: 180; height: 34
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                text: settings.tr("重启后显示新的软件标志")
                color: "#f0b35a"
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            FrameButton {
                objectName: "programRestart"
                width: 132
                text: settings.tr("立即重启")
                onClicked: UIBackend.reStartmeshdesk()
            }
        }
    
        Rectangle { width: 320; height: 1; color: Theme.divider }

        SectionTitle { text: settings.tr("报告标题") }
        Rectangle {
            width: 320; height: 38; radius: 5
            color: Theme.editorBackground
            border.color: reportTitleText.activeFocus ? Theme.accent : Theme.borderField
            TextInput {
                id: reportTitleText
                objectName: "reportTitleText"
                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                maximumLength: 6
                text: settings.reportTitleIsDefault ? "" : settings.reportTitle[0]
                color: settings.reportTitle[1] !== "" ? settings.reportTitle[1] : Theme.text
                selectByMouse: true
                font.family: Theme.fontFamily
                font.pixelSize: 15
                onTextEdited: settings.storeReportTitle(text, settings.reportTitle[1])
                // The default title in the user's language until the user types one (it may
                // be longer than a typed title may be).
                Text {
                    textFormat: Text.PlainText
                    id: defaultTitleText
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                    visible: reportTitleText.text === "" && settings.reportTitleIsDefault
                    elide: Text.ElideRight
                    text: settings.reportTitleShown
                    color: reportTitleText.color
                    font: reportTitleText.font
                }
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: settings.reportColours
                Rectangle {
                    objectName: "reportColour" + index
                    width: 57; height: 30; radius: 4
                    color: modelData
                    border.width: settings.reportTitle[1] === modelData ? 3 : 1
                    border.color: settings.reportTitle[1] === modelData ? Theme.text : Theme.borderField
                    MouseArea {
                        anchors.fill: parent
                        onClicked: settings.storeReportTitle(reportTitleText.text !== "" || !settings.reportTitleIsDefault
                                                             ? reportTitleText.text : settings.reportTitle[0], modelData)
                    }
                    Component.onCompleted: Qt.callLater(function() {
                        var p = mapToItem(null, width / 2, height / 2)
                        ToolPanels.note("report colour " + index + " at: " + Math.round(p.x) + " " + Math.round(p.y))
                    })
                }
            }
        }
        Row {
            spacing: 8
            // The reports' logo (empty until one is chosen).
            Image {
                id: reportLogoPreview
                objectName: "reportLogoPreview"
                width: 38; height: 38
                fillMode: Image.PreserveAspectFit
                cache: false
                onStatusChanged: {
                    if (!settings.logoShown(this, "report")) return
                    FaceKeyPoints.setAgencyLogo()
                    agencyLogoPreview.source = settings.logoPicture("agencyLogo" + settings.logoPictures)
                }
            }
            FrameButton {
                objectName: "reportLogoChoose"
                width: 274
                text: settings.tr("报告标志")
                onClicked: {
                    settings.logoKind = "report"
                    logoDialog.open()
                }
            }
        }
        // The agency's logo of the client pictures ("AgencyLogo.png" in the data folder, else
        // the program's own).
        Row {
            spacing: 8
            Image {
                id: agencyLogoPreview
                objectName: "agencyLogoPreview"
                width: 38; height: 38
                fillMode: Image.PreserveAspectFit
                cache: false
                onStatusChanged: settings.logoShown(this, "agency")
            }
            Text {
                textFormat: Text.PlainText
                height: 38
                verticalAlignment: Text.AlignVCenter
                color: Theme.textHint
                font.family: Theme.fontFamily
                font.pixelSize: 13
                text: settings.tr("机构标志")
            }
        }
    }
    Column {
        objectName: "systemSettingsPage"
        visible: settings.systemPage
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        spacing: 10

        // The colour theme of the reference tables (面部分析 › 数据测量).
        SectionTitle { text: settings.tr("主题") }
        Row {
            spacing: 8
            Repeater {
                model: settings.themeColours
                Rectangle {
                    objectName: "themeChoice" + index
                    width: 156; height: 30; radius: 4
                    color: modelData
                    border.width: settings.theme === index ? 3 : 1
                    border.color: settings.theme === index ? Theme.text : Theme.borderField
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            LanguagesSetting.setSettingAppValue("Theme_Setting", index)
                            settings.theme = Number(LanguagesSetting.getSettingAppValue("Theme_Setting", "0"))
                            ToolPanels.note("theme: " + settings.theme)
                        }
                    }
                }
            }
        }

        SectionTitle { text: settings.tr("画笔颜色") }
        Row {
            spacing: 8
            Repeater {
                model: settings.penColours
                Rectangle {
                    objectName: "penColour" + index
                    width: 57; height: 30; radius: 4
                    color: modelData
                    border.width: settings.penColour === modelData ? 3 : 1
                    border.color: settings.penColour === modelData ? Theme.accent : Theme.borderField
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            LanguagesSetting.setColorForPen(modelData)
                            settings.penColour = LanguagesSetting.getColorForPen()
                            ToolPanels.note("pen colour: " + settings.penColour)
                        }
                    }
                }
            }
        }

        Rectangle { width: 320; height: 1; color: Theme.divider }

        SectionTitle { text: settings.tr("数据存储路径") }
        Text {
            textFormat: Text.PlainText
            objectName: "dataStoragePathText"
            width: 320
            elide: Text.ElideMiddle
            text: settings.dataPath
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "dataStoragePathChoose"
                width: 156
                text: settings.tr("更改路径")
                onClicked: {
                    ToolPanels.note("data storage dialog")
                    dataFolderDialog.open()
                }
            }
            FrameButton {
                objectName: "dataStoragePathDefault"
                width: 156
                text: settings.tr("恢复默认路径")
                onClicked: {
                    LanguagesSetting.setDefaultDataStoragePath()
                    settings.dataPath = LanguagesSetting.getDataStoragePath()
                    ToolPanels.note("data storage path shown: " + settings.dataPath)
                }
            }
        }

        Rectangle { width: 320; height: 1; color: Theme.divider }

        SettingSwitch {
            objectName: "desktopLockSwitch"
            label: settings.tr("锁定桌面")
            checked: settings.desktopLocked
            onToggled: {
                LanguagesSetting.setDsektopLocked(on)
                settings.desktopLocked = LanguagesSetting.isDsektopLocked()
                ToolPanels.note("desktop locked: " + settings.desktopLocked)
            }
        }
        Row {
            spacing: 8
            FrameButton {
                objectName: "remoteControlButton"
                width: 156
                text: settings.tr("远程控制")
                onClicked: {
                    ToolPanels.note("remote control: " + (LanguagesSetting.haveRemoteControl() ? "found" : "missing"))
                    LanguagesSetting.openRemoteControl()
                }
            }
            FrameButton {
                objectName: "openLogButton"
                width: 156
                text: settings.tr("查看日志")
                onClicked: LanguagesSetting.openEasyLogFile()
            }
        }
        FrameButton {
            objectName: "updateHistoryButton"
            width: 156
            visible: LanguagesSetting.haveUpdateHisory()
            text: settings.tr("更新历史")
            onClicked: LanguagesSetting.openUpdateHisory()
        }
    }

    FrameButton {
        objectName: "systemSettingsButton"
        anchors { left: parent.left; bottom: parent.bottom; margins: 20 }
        width: 320
        checked: settings.systemPage
        text: settings.systemPage ? settings.tr("常规设置") : settings.tr("系统设置")
        onClicked: {
            settings.systemPage = !settings.systemPage
            ToolPanels.note("settings page: " + (settings.systemPage ? "system" : "general"))
        }
    }
}
