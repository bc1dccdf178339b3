/*
 * Answers QML's questions about the tool bar by asking for the model files on each call, so no
 * tool list is kept here; the only state is the label language and the id of the open panel. A
 * category's items are filtered by body part and turned into variant maps, while the custom list
 * goes through unfiltered. The frame reports its panel through setOpenPanel, and endOpenPanel
 * relies on that report to learn whether its signal really closed the panel.
 */
#include "toolpanelframe.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <easylogging++.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/languagessetting.h"
#include "core/system/logpath.h"
#include "core/system/softwaretypecls.h"
#include "core/toolpanel/toolcategories.h"
#include "core/toolpanel/toolpanelmodel.h"

namespace {
// The string keys are the contract with QML. enabled() is evaluated here, so the map holds a
// snapshot and not a live value.
QVariantList toVariantList(const QVector<ToolPanelItem>& items) {
    QVariantList list;
    for (const ToolPanelItem& item : items) {
        QVariantMap m;
        m.insert(QStringLiteral("label"), item.label);
        m.insert(QStringLiteral("firstLabel"), item.firstLabel);
        m.insert(QStringLiteral("icon"), item.icon);
        m.insert(QStringLiteral("view"), item.view);
        m.insert(QStringLiteral("id"), item.id);
        m.insert(QStringLiteral("url"), item.url);
        m.insert(QStringLiteral("enabled"), item.enabled());
        list.push_back(m);
    }
    return list;
}
}  // namespace

ToolPanelFrame::ToolPanelFrame(QObject* parent) : QObject(parent) {
    language_ = LanguagesSetting().getLanguagesTransferMode();
}

QVariantList ToolPanelFrame::categories() const {
    ToolCategoryContext context;
    const SoftWareTypeCls* type = getSoftWareType();
    context.scanType = type->scanType();
    context.realTimeType = type->realTimeType();
    context.bodyPartCode = BodyPartChooseBackends::qelReconType();
    const QString language = language_;
    // The callback counts the tools a category would have after the body-part filter. It must
    // filter as tools() does, or the count would not match the list shown later.
    const QVector<ToolCategory> shown = visibleToolCategories(context, [&](const ToolCategory& c) {
        return toolsForBodyPart(readToolPanelModelFile(c.modelFile, language).items, context.bodyPartCode == 2).size();
    });
    QVariantList list;
    for (const ToolCategory& c : shown) {
        QVariantMap m;
        m.insert(QStringLiteral("key"), c.key);
        m.insert(QStringLiteral("custom"), c.custom);
        list.push_back(m);
    }
    return list;
}

QVariantList ToolPanelFrame::tools(const QString& categoryKey) const {
    for (const ToolCategory& c : allToolCategories()) {
        if (c.key != categoryKey) continue;
        // The custom category is answered before its modelFile is looked at, because its list lies
        // in the working folder.
        if (c.custom) return customTools();
        return toVariantList(toolsForBodyPart(readToolPanelModelFile(c.modelFile, language_).items,
                                              BodyPartChooseBackends::qelReconType() == 2));
    }
    LOG(WARNING) << "no tool category " << categoryKey.toStdString();
    return QVariantList();
}

QVariantList ToolPanelFrame::customTools() const {
    // Resolved against the working directory at call time, so a change of directory changes which
    // list is read.
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(kCustomModelFile));
    return toVariantList(readToolPanelModelFile(path, language_).items);
}

void ToolPanelFrame::note(const QString& text) { LOG(INFO) << text.toStdString(); }

void ToolPanelFrame::notePath(const QString& text, const QString& path) {
    LOG(INFO) << text.toStdString() << logPathStr(path);
}

void ToolPanelFrame::panelOpened(const QString& id, const QString& url) {
    LOG(INFO) << "tool panel opened: " << id.toStdString() << " " << url.toStdString();
}

void ToolPanelFrame::panelClosed(const QString& id, bool tearDownCalled) {
    LOG(INFO) << "tool panel closed: " << id.toStdString() << (tearDownCalled ? " (tear-down called)" : "");
}

QString ToolPanelFrame::endOpenPanel(const QString& why) {
    // Copied before the signal, because the handler clears openPanel_ through setOpenPanel and the
    // id is still needed for the return value.
    const QString id = openPanel_;
    if (id.isEmpty()) return QString();
    LOG(INFO) << "tool panel " << id.toStdString() << " ends before another scan opens (" << why.toStdString() << ")";
    emit openPanelEndRequested(why);
    // An empty openPanel_ after the emit is the proof of closing. If the view stayed open, or
    // nothing is connected, the id is still set and the result is empty.
    return openPanel_.isEmpty() ? id : QString();
}

bool ToolPanelFrame::ensureCustomModel(const QString& folder) {
    const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(kCustomModelFile));
    if (QFile::exists(path)) return true;
    // The early return above keeps a list the user already has; the default is copied only into a
    // folder without one.
    if (!QFile::copy(QString::fromLatin1(kDefaultCustomModel), path)) {
        LOG(WARNING) << "the default custom tool list could not be written to " << path.toStdString();
        return false;
    }
    // Resources are read-only; the copy must be writable by its owner.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

ToolPanelFrame* getToolPanelFrame() {
    static ToolPanelFrame* instance = new ToolPanelFrame;
    return instance;
}
