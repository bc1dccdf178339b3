/*
 * Feeds the list of analysis items, grouped in categories, to a Qt view, and keeps their check
 * marks across runs. categories_ holds every item, while items_ is a copy of the one category on
 * show. Edits go into items_, and commitCurrentItems() copies them back and saves the checked keys
 * to the config file. Saving, named selections and the export read categories_, so an edit counts
 * only once it is committed. The export runs the functions through runner_ and writes the checked
 * results to a text file.
 */
#include "alldataanalistmodel.h"

#include "core/system/atomicfilewrite.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "app/wiring/labeldelegate.h"
#include "core/io/exportnames.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"

#include <QDir>
#include <QJsonObject>

#include <easylogging++.h>

namespace {

const QString kItemTable = QStringLiteral(":/qmlModel/json/allDataAnaItems.json");
const QString kSelectionKey = QStringLiteral("allDataAnaItems");

// Inverse of the joining in checkedKeys(): "a;b" becomes the set {a, b}. Empty parts are kept, so
// an empty text gives a set with one empty string, which matches no named item.
QSet<QString> keySet(const QString& joined) {
    const QStringList parts = joined.split(';', Qt::KeepEmptyParts);
    return QSet<QString>(parts.begin(), parts.end());
}

std::string str(const QString& s) { return s.toStdString(); }

}  // namespace

// The order matters: the saved marks can only be applied once the categories exist, and items_ is
// copied last so that the first category shows up already marked.
AllDataAnaListModel::AllDataAnaListModel(QObject* parent)
    : QAbstractListModel(parent), runner_(&AllDataAnaListModel::runAnaFunctionByKey) {
    buildCategories();
    loadSettingTitles();
    applySavedSelection();
    beginResetModel();
    currentIndex_ = 0;
    items_ = categories_.isEmpty() ? QVector<AnalysisItem>() : categories_[0];
    endResetModel();
}

// The current selection and the named selections live in this one file, under different keys.
QString AllDataAnaListModel::configPath() { return getDataStorageDirectory() + QStringLiteral("/config.json"); }

void AllDataAnaListModel::buildCategories() {
    const QString mode = LanguagesSetting().getLanguagesTransferMode();
    // The suffix picks the language fields of the item table: with zh-HK the names come from
    // "name-hk" and the titles from "title-hk". Any mode other than the two Chinese ones reads the
    // "-en" fields.
    const QString suffix = mode == QLatin1String("zh-HK")   ? QStringLiteral("-hk")
                           : mode == QLatin1String("zh-CN") ? QStringLiteral("-cn")
                                                            : QStringLiteral("-en");
    const QString nameKey = "name" + suffix, titleKey = "title" + suffix, tooltipKey = "tooltip" + suffix;

    JsonDocumentCls doc;  // a document of its own: another thread may load into the shared one
    categoryNames_.clear();
    categories_.clear();
    if (!doc.loadJsonFile(kItemTable)) {
        LOG(ERROR) << "analysis items: the item table " << str(kItemTable) << " could not be read";
        // Both containers were cleared above, so after a failed read the model has no categories
        // and initListModel() refuses every index.
        return;
    }
    QStringList keys = doc.getKeys();
    // Sorting is by text, so a key "10" would come before "2". The resulting order defines the
    // category index passed to initListModel().
    keys.sort();
    const QJsonObject root = doc.copyObject();
    for (const QString& categoryKey : keys) {
        const QJsonObject category = root.value(categoryKey).toObject();
        // A category without a name in the current language is left out of both categoryNames_ and
        // categories_, which keeps the two in step.
        if (!category.contains(nameKey)) continue;
        categoryNames_ += category.value(nameKey).toString() + ";" + categoryKey + ";";
        QStringList itemKeys = category.keys();
        itemKeys.sort();
        Category list;
        for (const QString& itemKey : itemKeys) {
            // The category's own names sit beside its items in the same object, so these keys are
            // not items.
            if (itemKey.startsWith(QLatin1String("name-"))) continue;
            const QJsonObject item = category.value(itemKey).toObject();
            list.push_back({itemKey, item.value(titleKey).toString(), item.value(tooltipKey).toString(), QString(),
                            false});
        }
        categories_.push_back(list);
    }
}

// Only adds marks, and never clears one: an item whose key is absent from the file keeps the state
// it has in memory.
void AllDataAnaListModel::applySavedSelection() {
    const QSet<QString> keys = keySet(JsonDocumentCls::instance().getVariant(configPath(), kSelectionKey).toString());
    for (Category& category : categories_)
        for (AnalysisItem& item : category)
            if (keys.contains(item.functionName)) item.isChecked = true;
}

QString AllDataAnaListModel::checkedKeys() const {
    QString joined;
    for (const Category& category : categories_)
        for (const AnalysisItem& item : category)
            if (item.isChecked) joined += item.functionName + ";";
    // Drops the trailing separator. With nothing checked the text is empty and chop() leaves it
    // so.
    joined.chop(1);
    return joined;
}

void AllDataAnaListModel::saveSelection() {
    if (!JsonDocumentCls::instance().setValue(configPath(), kSelectionKey, checkedKeys()))
        LOG(ERROR) << "analysis items: the selection could not be saved in " << str(configPath());
}

void AllDataAnaListModel::loadSettingTitles() {
    const QJsonValue value = JsonDocumentCls::instance().getValue(configPath(), settingsKey_);
    QStringList names = value.toObject().keys();
    names.sort();
    // With no named selections stored, the titles already in settingTitles_ stay.
    if (!names.isEmpty()) settingTitles_ = names;
}

void AllDataAnaListModel::commitCurrentItems() {
    // The index can lie outside when the item table gave no categories. The selection is saved
    // from categories_, so the copy back has to come first.
    if (currentIndex_ >= 0 && currentIndex_ < categories_.size()) categories_[currentIndex_] = items_;
    saveSelection();
}

// Requires a valid index, which the callers check. Unsaved changes in items_ are lost here because
// the category's stored copy replaces them.
void AllDataAnaListModel::showCategory(int index) {
    applySavedSelection();
    beginResetModel();
    currentIndex_ = index;
    items_ = categories_[index];
    endResetModel();
}

void AllDataAnaListModel::initListModel(int index) {
    if (index < 0 || index >= categories_.size()) {
        LOG(ERROR) << "analysis items: category " << index << " outside 0.." << categories_.size() - 1 << ", ignored";
        return;
    }
    showCategory(index);
}

// Applies `mark` to each item of the shown category only; the other categories keep their marks.
// The commit must precede showCategory(), which would otherwise overwrite the new marks with the
// old copy. Its model reset makes the view read all rows again.
void AllDataAnaListModel::setAllChecks(const std::function<bool(bool)>& mark) {
    int checked = 0;
    // The assignment's value is the new state, so one expression both sets the mark and counts it.
    for (AnalysisItem& item : items_) checked += (item.isChecked = mark(item.isChecked)) ? 1 : 0;
    commitCurrentItems();
    LOG(INFO) << "analysis items: category " << currentIndex_ << ": " << checked << " of " << items_.size()
              << " checked";
    if (currentIndex_ >= 0 && currentIndex_ < categories_.size()) showCategory(currentIndex_);
}

void AllDataAnaListModel::allChecked() { setAllChecks([](bool) { return true; }); }
void AllDataAnaListModel::reverseChecked() { setAllChecks([](bool on) { return !on; }); }
void AllDataAnaListModel::allUnChecked() { setAllChecks([](bool) { return false; }); }

void AllDataAnaListModel::allDataAnaFunction(QString funName) { runner_(funName, false); }

void AllDataAnaListModel::clearView() {
    if (markRender* marks = getMarkRender()) marks->clearOverlay();
    getRenderHubs()->redraw.store(true);
}

QString AllDataAnaListModel::exportFilePath(const QString& folder, const QString& clientName) {
    QString name = ExportNames::safeFileComponent(clientName);
    // A name that leaves nothing usable as a file name gives "analysis.txt".
    if (name.isEmpty()) name = QStringLiteral("analysis");
    return QDir(folder).filePath(name + QStringLiteral(".txt"));
}

// Needs checkedTitles_ filled beforehand, as the log takes its count from there. lastExportPath_
// names the file after a success and is empty after a failure.
bool AllDataAnaListModel::writeExport(const QByteArray& text) {
    const QString folder = ExportNames::desktopFolder() + QStringLiteral("/ORVEX");
    QString reason;
    bool ok = makeOwnerOnlyPath(folder);
    const QString path = exportFilePath(folder, jsonHubs::getInstance()->getClientName());
    // Skipped when the folder could not be made; `reason` then stays empty and the log line ends
    // after the folder.
    if (ok) ok = writeFileAtomically(path, text, &reason);
    if (!ok) {
        // The file name is the client's: the log names only the folder.
        LOG(ERROR) << "analysis items: the export could not be written into " << str(folder)
                   << (reason.isEmpty() ? std::string() : ": " + str(reason));
        emit getLabelDelegate()->labelAlert(userMessageText(writeFailureKey(folder)), 3000);
        lastExportPath_.clear();
        return false;
    }
    lastExportPath_ = path;
    LOG(INFO) << "analysis items: " << checkedTitles_.size() << " values exported";
    return true;
}

void AllDataAnaListModel::doAllCheckedFunctions() {
    checkedTitles_.clear();
    checkedDataValues_.clear();
    QByteArray text;
    for (Category& category : categories_) {
        for (AnalysisItem& item : category) {
            // Every item is run, checked or not, so each dataValue is renewed; the check mark
            // decides only what is exported.
            item.dataValue = runner_(item.functionName, true);
            if (!item.isChecked) continue;
            checkedTitles_ << item.title;
            checkedDataValues_ << item.dataValue;
            // One UTF-8 line per item: title, tab, value.
            text += (item.title + QLatin1Char('\t') + item.dataValue + QLatin1Char('\n')).toUtf8();
        }
    }
    writeExport(text);
}

// Stores the checked keys of all categories under the title, in the same joined form as the
// current selection, so loadCheckedSetting() can split them again.
void AllDataAnaListModel::addCheckedSetting(QString titleName) {
    settingTitles_ << titleName;
    if (!JsonDocumentCls::instance().setSubValue(configPath(), settingsKey_, titleName, checkedKeys()))
        LOG(ERROR) << "analysis items: the named selection could not be saved in " << str(configPath());
}

void AllDataAnaListModel::deleteCheckedSetting(QString titleName) {
    settingTitles_.removeOne(titleName);
    JsonDocumentCls::instance().removeSubValue(configPath(), settingsKey_, titleName);
}

void AllDataAnaListModel::loadCheckedSetting(QString titleName) {
    const QSet<QString> keys =
        keySet(JsonDocumentCls::instance().getSubValue(configPath(), settingsKey_, titleName).toString());
    // Unlike applySavedSelection(), this replaces the marks: items not in the named selection are
    // unchecked. The rows on show are a separate copy and take the new marks from categories_ at
    // the next initListModel().
    for (Category& category : categories_)
        for (AnalysisItem& item : category) item.isChecked = keys.contains(item.functionName);
    saveSelection();
}

QStringList AllDataAnaListModel::getCheckedTitles() const {
    // Titles and values are paired by position, so neither list is handed out when their lengths
    // differ.
    return checkedTitles_.size() == checkedDataValues_.size() ? checkedTitles_ : QStringList();
}

QStringList AllDataAnaListModel::getCheckedDataValues() const {
    return checkedTitles_.size() == checkedDataValues_.size() ? checkedDataValues_ : QStringList();
}

int AllDataAnaListModel::rowCount(const QModelIndex&) const { return items_.size(); }

QVariant AllDataAnaListModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= items_.size()) return {};
    const AnalysisItem& item = items_[index.row()];
    switch (role) {
    case FunctionNameRole: return item.functionName;
    case TitleRole: return item.title;
    case TooltipRole: return item.tooltip;
    case IsCheckedRole: return item.isChecked;
    default: return {};
    }
}

bool AllDataAnaListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (index.row() < 0 || index.row() >= items_.size()) return false;
    AnalysisItem& item = items_[index.row()];
    switch (role) {
    case FunctionNameRole: item.functionName = value.toString(); break;
    case TitleRole: item.title = value.toString(); break;
    case TooltipRole: item.tooltip = value.toString(); break;
    case IsCheckedRole:
        item.isChecked = value.toBool();
        LOG(INFO) << "analysis item " << str(item.functionName) << (item.isChecked ? " checked" : " unchecked");
        break;
    default: break;
    }
    emit dataChanged(index, index, {role});
    // Each edit is saved at once, so ticking a single box already rewrites the stored selection.
    commitCurrentItems();
    return true;
}

QHash<int, QByteArray> AllDataAnaListModel::roleNames() const {
    return {{FunctionNameRole, "functionName"},
            {TitleRole, "title"},
            {TooltipRole, "tooltip"},
            {DataValueRole, "dataValue"},
            {IsCheckedRole, "isChecked"}};
}
