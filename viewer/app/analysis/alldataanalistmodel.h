#pragma once
// The list model of the all-data analysis tool (QML type "AllDataAnaListModel" of module
// "listModel" 1.0): the 53 analysis items in eight categories, which of them are checked,
// named selections of checked items, one item run on request (its overlay is drawn) and the
// export of all checked values to a text file on the desktop.
//
// Item table: the resource ":/qmlModel/json/allDataAnaItems.json", one object per category
// key ("name-cn", "name-hk", "name-en" and one member per item key with "title-*" and
// "tooltip-*"). Categories and items are ordered by their keys (code-unit order), so index 0
// is "AngleDataAna" and 7 "NoseDataAna". Titles and tooltips are taken in the UI language of
// the moment the model is made.
//
// Selection file: data folder + "/config.json", through the shared JsonDocumentCls (which
// keeps every other key of the file):
//   "allDataAnaItems"         the checked keys joined by ";" in category then item order
//   "allDataAnaItemsSetting"  { selection name: the same form }
// Check marks are written at once on every change.
//
// Export: desktop + "/ORVEX/" + the client's name as one safe file-name component + ".txt",
// one "title\tvalue" line per checked item in category order, UTF-8, written atomically; a
// failed write is logged and shown to the user.
//
// Threads: GUI thread only.
#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class AllDataAnaListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QStringList settingTitles READ getSettingTitles NOTIFY notifySettingTitlesSignal)
    Q_PROPERTY(QStringList checkedTitles READ getCheckedTitles CONSTANT)
    Q_PROPERTY(QStringList checkedDataValues READ getCheckedDataValues CONSTANT)
public:
    struct AnalysisItem {
        QString functionName;  // the item key ("upperCourt")
        QString title;
        QString tooltip;
        QString dataValue;     // last exported value text; empty before an export
        bool isChecked = false;
    };
    using Category = QVector<AnalysisItem>;
    enum Role { FunctionNameRole = 0, TitleRole, TooltipRole, DataValueRole, IsCheckedRole };
    static constexpr int kCategoryCount = 8;

    explicit AllDataAnaListModel(QObject* parent = nullptr);

    // Runs the item `key`: turns the view (front or side), measures and, unless silent,
    // installs the item's overlay. Returns the value text ("12.34mm", "56.78°", "1:1.50",
    // "0mm"); empty for an unknown key (nothing changes) or when the current model, its
    // landmarks or a needed soft-tissue point is missing (logged once, nothing drawn).
    static QString runAnaFunctionByKey(const QString& key, bool silent);

    // The export file for a client name: folder + one safe name component + ".txt"; a name
    // that reduces to nothing becomes "analysis".
    static QString exportFilePath(const QString& folder, const QString& clientName);

    // What runs an item (default runAnaFunctionByKey); tests replace it.
    using ItemRunner = std::function<QString(const QString& key, bool silent)>;
    void setItemRunner(ItemRunner runner) { runner_ = std::move(runner); }

    // ---- QML
    // Makes category `index` (0..7) the shown one; other values are ignored (logged).
    Q_INVOKABLE void initListModel(int index);
    // For each category in order: name, ";", key, ";".
    Q_INVOKABLE QString getCategory() const { return categoryNames_; }
    Q_INVOKABLE void allChecked();
    Q_INVOKABLE void reverseChecked();
    Q_INVOKABLE void allUnChecked();
    // Runs one item with its overlay (hover in the grid).
    Q_INVOKABLE void allDataAnaFunction(QString funName);
    // Empties the mark renderer's overlay and asks for a redraw.
    Q_INVOKABLE void clearView();
    // Runs every item silently, fills checkedTitles / checkedDataValues and writes the export.
    Q_INVOKABLE void doAllCheckedFunctions();
    Q_INVOKABLE void addCheckedSetting(QString titleName);
    Q_INVOKABLE void deleteCheckedSetting(QString titleName);
    Q_INVOKABLE void loadCheckedSetting(QString titleName);

    QStringList getSettingTitles() const { return settingTitles_; }
    QStringList getCheckedTitles() const;
    QStringList getCheckedDataValues() const;
    // The path of the last export (empty when none was written).
    QString lastExportPath() const { return lastExportPath_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void notifySettingTitlesSignal();

private:
    static QString configPath();
    void buildCategories();
    void applySavedSelection();
    void saveSelection();
    QString checkedKeys() const;
    void loadSettingTitles();
    void commitCurrentItems();
    void showCategory(int index);
    void setAllChecks(const std::function<bool(bool)>& mark);
    bool writeExport(const QByteArray& text);

    QVector<AnalysisItem> items_;
    QVector<Category> categories_;
    QStringList checkedTitles_;
    QStringList checkedDataValues_;
    QStringList settingTitles_;
    QString categoryNames_;
    int currentIndex_ = 0;
    const QString settingsKey_ = QStringLiteral("allDataAnaItemsSetting");
    QString lastExportPath_;
    ItemRunner runner_;
};
