#pragma once
// Tool-panel models: the lists of tools of the left tool bar's categories.
//
// A model is an XML file (the embedded ones under ":/qmlModel/", the user's own custom list
// "ToolPanelModelMain.xml" in the working folder):
//   <channel>
//       <item><name-cn/><name-hk/><name-us/><icon/><view>toolViews/1-1.qml</view></item> ...
//   </channel>
// A tool's view is a QML file among the embedded tool views ":/toolViews/". Only names made
// of [0-9A-Za-z_-] followed by ".qml" are ever turned into a URL: the custom list is
// writable by the user, and an item naming any other file ("file:///tmp/x.qml", "../x.qml")
// could run arbitrary QML. Such an item is kept in the list but shown disabled.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct ToolPanelItem {
    QString label;       // the label element of the UI language, else the item's first label
    QString firstLabel;  // text of the item's first child element (what the custom-list editor matches)
    QString icon;
    QString view;        // as written in the file
    QString id;          // tool id ("1-1"), empty when the view name is not a safe view name
    QString url;         // "qrc:/toolViews/<id>.qml" when the id is safe and the view exists, else empty
    bool faceOnly = false;  // the item holds <faceOnly/>: the tool works on face scans only
    bool enabled() const { return !url.isEmpty(); }
};

// A tool label as the program names it now: labels an earlier version stored in custom
// lists under another name (the English "Cephalome-trics") read as their current name
// ("Cephalometrics"), so that the editor and the panel still match those items. Any other
// label is returned as it is.
QString currentToolLabel(const QString& storedLabel);

// The tool id of a view value, or empty when it is not a safe embedded view name. Accepted:
// "toolViews/<name>.qml", "qrc:/toolViews/<name>.qml", ":/toolViews/<name>.qml" and
// "<name>.qml", where <name> is one or more of [0-9A-Za-z_-].
QString toolIdOfView(const QString& view);

// "qrc:/toolViews/<id>.qml" for a safe id (see toolIdOfView), else empty.
QString toolViewUrl(const QString& id);

// True when the embedded tool view of a safe id exists (":/toolViews/<id>.qml").
bool embeddedToolViewExists(const QString& id);

struct ToolPanelModelRead {
    QVector<ToolPanelItem> items;   // in file order
    bool parsed = false;            // false when the bytes are no XML document
    QStringList rejectedViews;      // views of items that were refused (unsafe names)
};

// Parses a model. `language` chooses the label element ("zh-CN" name-cn, "zh-HK" name-hk,
// anything else name-us); `viewExists(id)` says whether a tool view exists (default:
// embeddedToolViewExists).
ToolPanelModelRead parseToolPanelModel(const QByteArray& bytes, const QString& language,
                                       const std::function<bool(const QString&)>& viewExists = {});

// The items a scan of the body part shows: without the face-only ones for a chest scan.
QVector<ToolPanelItem> toolsForBodyPart(const QVector<ToolPanelItem>& items, bool chestScan);

// Reads and parses a model file (a resource path ":/..." or a file path). A missing or
// unreadable file gives an empty, unparsed result; refused views are logged.
ToolPanelModelRead readToolPanelModelFile(const QString& path, const QString& language,
                                          const std::function<bool(const QString&)>& viewExists = {});
