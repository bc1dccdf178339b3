/*
 * Turns a tool-panel XML file into a list of tools. readToolPanelModelFile loads the bytes and
 * logs problems, parseToolPanelModel builds one entry per item, and toolIdOfView and toolViewUrl
 * stand between the view text of the file and the URL that is loaded. An entry gets a URL only
 * when its name passes the pattern and the view is found, and that URL is what makes it enabled.
 */
#include "toolpanelmodel.h"

#include <utility>

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>

#include <easylogging++.h>

QString toolIdOfView(const QString& view) {
    // The anchors and a character set without "/" and "." keep other paths out:
    // "qrc:/toolViews/1-1.qml" and "1-1.qml" both give "1-1", "toolViews/../x.qml" gives an empty
    // id.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:qrc)?:/toolViews/|toolViews/)?([0-9A-Za-z_-]+)\\.qml$"));
    const QRegularExpressionMatch m = pattern.match(view);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString toolViewUrl(const QString& id) {
    static const QRegularExpression safe(QStringLiteral("^[0-9A-Za-z_-]+$"));
    return safe.match(id).hasMatch() ? QStringLiteral("qrc:/toolViews/") + id + QStringLiteral(".qml") : QString();
}

// QFile finds resources under ":/", while the URL for QML starts with "qrc:/". The id is checked
// first, so a refused one never reaches the file test.
bool embeddedToolViewExists(const QString& id) {
    return !toolViewUrl(id).isEmpty() && QFile::exists(QStringLiteral(":/toolViews/") + id + QStringLiteral(".qml"));
}

namespace {
QString labelElementFor(const QString& language) {
    if (language == QLatin1String("zh-CN")) return QStringLiteral("name-cn");
    if (language == QLatin1String("zh-HK")) return QStringLiteral("name-hk");
    return QStringLiteral("name-us");
}
}  // namespace

QString currentToolLabel(const QString& storedLabel) {
    // Stored name -> current name, for every label the program renamed.
    static const std::pair<const char*, const char*> kRenamed[] = {
        {"Cephalome-trics", "Cephalometrics"},
    };
    for (const auto& [stored, current] : kRenamed)
        if (storedLabel == QLatin1String(stored)) return QString::fromLatin1(current);
    return storedLabel;
}

ToolPanelModelRead parseToolPanelModel(const QByteArray& bytes, const QString& language,
                                       const std::function<bool(const QString&)>& viewExists) {
    ToolPanelModelRead result;
    QDomDocument document;
    // `parsed` stays false here, which lets a caller tell broken XML from a valid model without
    // items.
    if (!document.setContent(bytes)) return result;
    result.parsed = true;
    const QString labelName = labelElementFor(language);
    const QDomElement root = document.documentElement();
    for (QDomElement e = root.firstChildElement(QStringLiteral("item")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("item"))) {
        ToolPanelItem item;
        item.firstLabel = currentToolLabel(e.firstChildElement().text());
        const QDomElement own = e.firstChildElement(labelName);
        // The fallback serves items with a single label: one added under "zh-CN" has no name-us
        // and shows its Chinese text in English. An element that is present but empty gives an
        // empty label.
        item.label = own.isNull() ? item.firstLabel : currentToolLabel(own.text());
        item.icon = e.firstChildElement(QStringLiteral("icon")).text().trimmed();
        item.view = e.firstChildElement(QStringLiteral("view")).text().trimmed();
        item.id = toolIdOfView(item.view);
        item.faceOnly = !e.firstChildElement(QStringLiteral("faceOnly")).isNull();
        // Only a refused name is listed in rejectedViews; a well-formed name whose view does not
        // exist just leaves the URL empty. Both items stay in the list, disabled.
        if (item.id.isEmpty()) {
            result.rejectedViews.push_back(item.view);
        } else if (viewExists ? viewExists(item.id) : embeddedToolViewExists(item.id)) {
            item.url = toolViewUrl(item.id);
        }
        result.items.push_back(item);
    }
    return result;
}

QVector<ToolPanelItem> toolsForBodyPart(const QVector<ToolPanelItem>& items, bool chestScan) {
    QVector<ToolPanelItem> shown;
    for (const ToolPanelItem& item : items)
        if (!(chestScan && item.faceOnly)) shown.push_back(item);
    return shown;
}

ToolPanelModelRead readToolPanelModelFile(const QString& path, const QString& language,
                                          const std::function<bool(const QString&)>& viewExists) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return ToolPanelModelRead();
    const ToolPanelModelRead result = parseToolPanelModel(file.readAll(), language, viewExists);
    if (!result.parsed) LOG(WARNING) << "tool panel model is no XML document: " << path.toStdString();
    for (const QString& view : result.rejectedViews)
        LOG(WARNING) << "tool panel model " << path.toStdString() << ": view \"" << view.toStdString()
                     << "\" is no embedded tool view name; the tool is shown disabled";
    return result;
}
