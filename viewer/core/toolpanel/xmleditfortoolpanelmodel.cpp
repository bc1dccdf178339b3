/*
 * Edits the user's custom tool list as a DOM tree held in memory. The constructor loads the file
 * once; addItem and deleteItem then change the tree and have writeFile save the whole document.
 * When saving fails, the added item is taken out again or the deleted one put back, so tree and
 * file hold the same items. A null root marks a list that could not be loaded, and both edits
 * refuse to work on it.
 */
#include "xmleditfortoolpanelmodel.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QTextStream>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"
#include "core/system/languagessetting.h"
#include "toolpanelmodel.h"

struct XmlEditforToolPanelModel::Impl {
    QString filePath;
    QDomDocument document;
    // A handle into `document`, not a copy: what is appended here is what writeFile saves.
    QDomElement root;  // null when the file could not be read or parsed
    QByteArray declaration;  // the file's XML declaration as read, empty without one
};

namespace {
// The leading "<?xml ...?>" of `bytes`, or empty.
QByteArray xmlDeclaration(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml")) return QByteArray();
    const int end = bytes.indexOf("?>");
    return end < 0 ? QByteArray() : bytes.left(end + 2);
}
}  // namespace

XmlEditforToolPanelModel::XmlEditforToolPanelModel(const QString& filePath) : d(new Impl) {
    d->filePath = filePath;
    QFile file(filePath);
    // A missing file is created empty; an existing one is only read.
    if (!file.exists() && !createOwnerOnlyFileIfMissing(filePath)) {
        LOG(INFO) << "ToolPanelModelMain open file failed.";
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LOG(INFO) << "ToolPanelModelMain open file failed.";
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const bool parsed = d->document.setContent(bytes);
    // A file just created empty ends here too, since it has no root element; the object then stays
    // unloaded and edits return false.
    if (!parsed) {
        LOG(INFO) << "ToolPanelModelMain setContent failed.";
        return;
    }
    d->root = d->document.documentElement();
    d->declaration = xmlDeclaration(bytes);
}

XmlEditforToolPanelModel::~XmlEditforToolPanelModel() = default;

bool XmlEditforToolPanelModel::isLoaded() const { return !d->root.isNull(); }

namespace {
// A label stored under an earlier name matches its current name.
bool itemMatches(const QDomElement& item, const QString& label) {
    // The first child element is taken whatever its name, so an item is found by the label it was
    // stored with, in whichever language. `label` itself is not converted and must be the current
    // name.
    return currentToolLabel(item.firstChildElement().text()) == label;
}

QDomElement textElement(QDomDocument& document, const QString& name, const QString& text) {
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(text));
    return element;
}
}  // namespace

bool XmlEditforToolPanelModel::addItem(const QString& label, const QString& icon, const QString& view) {
    return addItem(label, icon, view, LanguagesSetting().getLanguagesTransferMode());
}

// False means not loaded, a label already in the list, or a failed write; the caller cannot tell
// which.
bool XmlEditforToolPanelModel::addItem(const QString& label, const QString& icon, const QString& view,
                                       const QString& language) {
    if (d->root.isNull()) return false;
    const QDomNodeList items = d->document.elementsByTagName(QStringLiteral("item"));
    for (int i = 0; i < items.count(); ++i)
        if (itemMatches(items.at(i).toElement(), label)) return false;

    // Must agree with labelElementFor in toolpanelmodel.cpp, or the panel would look for the label
    // under another element name.
    const QString labelName = language == QLatin1String("zh-HK")   ? QStringLiteral("name-hk")
                              : language == QLatin1String("zh-CN") ? QStringLiteral("name-cn")
                                                                   : QStringLiteral("name-us");
    QDomElement item = d->document.createElement(QStringLiteral("item"));
    item.appendChild(textElement(d->document, labelName, label));
    item.appendChild(textElement(d->document, QStringLiteral("icon"), icon));
    item.appendChild(textElement(d->document, QStringLiteral("view"), view));
    d->root.appendChild(item);
    if (writeFile()) return true;
    // Without this the item would stay in memory only, and a second try would be refused as a
    // duplicate.
    d->root.removeChild(item);
    return false;
}

bool XmlEditforToolPanelModel::deleteItem(const QString& label) {
    if (d->root.isNull()) return false;
    const QDomNodeList items = d->document.elementsByTagName(QStringLiteral("item"));
    if (items.count() == 1) return false;  // the last item stays
    for (int i = 0; i < items.count(); ++i) {
        QDomElement item = items.at(i).toElement();
        // Only the first match is removed, as the function returns after it whether or not the
        // write succeeds.
        if (!itemMatches(item, label)) continue;
        QDomNode parent = item.parentNode();
        // Read before the removal, because a node taken out of the tree has no siblings.
        QDomNode next = item.nextSibling();
        parent.removeChild(item);
        if (writeFile()) return true;
        parent.insertBefore(item, next);
        return false;
    }
    return false;
}

bool XmlEditforToolPanelModel::writeFile() {
    // Four blanks per level, in the encoding the XML declaration names (UTF-8 without one);
    // the declaration is written back unchanged.
    QByteArray bytes;
    {
        // The inner block ends the stream and the buffer before `bytes` is changed below.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream stream(&buffer);
        stream.setCodec("UTF-8");
        d->document.save(stream, 4, QDomNode::EncodingFromDocument);
        stream.flush();
    }
    // The DOM writes the declaration in its own quoting; put the file's own back.
    const QByteArray written = xmlDeclaration(bytes);
    // The replaced length is that of the declaration just written, which may differ from the
    // stored one. If either is empty, the bytes stay as the DOM wrote them.
    if (!d->declaration.isEmpty() && !written.isEmpty()) bytes.replace(0, written.size(), d->declaration);
    QString error;
    if (!writeFileAtomically(d->filePath, bytes, &error)) {
        LOG(ERROR) << "ToolPanelModelMain write failed: " << error.toStdString();
        return false;
    }
    return true;
}
