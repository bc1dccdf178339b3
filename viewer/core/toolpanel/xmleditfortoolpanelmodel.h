#pragma once
// Editor of the custom tool category "ToolPanelModelMain.xml" (in the working folder),
// which the QML tool panel reads as an XML list model:
//   <channel>
//       <item><name-cn/><name-hk/><name-us/><icon/><view/></item> ...
//   </channel>
// An editor lives for one operation: construct (loads the file), call addItem or
// deleteItem (each rewrites the whole file), destroy. The file is rewritten through a
// temporary file that replaces it only when complete, so a failed write leaves it intact.
#include <QString>
#include <memory>

class XmlEditforToolPanelModel {
public:
    static constexpr const char* kFileName = "ToolPanelModelMain.xml";

    // Loads `filePath` (default: "ToolPanelModelMain.xml" relative to the working folder).
    // A missing file is created empty; an empty or malformed file is logged and leaves the
    // editor without a root, so that no operation writes it.
    explicit XmlEditforToolPanelModel(const QString& filePath = QString::fromLatin1(kFileName));
    ~XmlEditforToolPanelModel();
    XmlEditforToolPanelModel(const XmlEditforToolPanelModel&) = delete;
    XmlEditforToolPanelModel& operator=(const XmlEditforToolPanelModel&) = delete;

    // Appends an item {label element, icon, view} and writes the file. The label element
    // is "name-hk" for language "zh-HK", "name-cn" for "zh-CN" and "name-us" otherwise.
    // False (file unchanged) without a root, when an item's first child already holds
    // `label`, or when the file cannot be written.
    bool addItem(const QString& label, const QString& icon, const QString& view, const QString& language);
    // The same with the UI language of the settings.
    bool addItem(const QString& label, const QString& icon, const QString& view);

    // Removes the first item whose first child element holds `label` and writes the file.
    // False (file unchanged) without a root, when the file has a single item (the last item
    // is never removed), when no item matches, or when the file cannot be written.
    bool deleteItem(const QString& label);

    // True when the file was read and parsed.
    bool isLoaded() const;

private:
    bool writeFile();
    struct Impl;
    std::unique_ptr<Impl> d;
};
