#pragma once
// The left tool bar's data for QML (singleton "ToolPanels" of module "UIBackend" 1.0): the
// categories the product variant shows, the tools of each category with their labels in
// the UI language, and whether each tool's view can be opened.
//
// Tool views are the embedded files ":/toolViews/<id>.qml"; a tool whose view does not
// exist, or whose view value is not a safe view name (see core/toolpanel/toolpanelmodel.h), is
// listed with enabled = false and never loaded. The Custom category is the user's
// "ToolPanelModelMain.xml" in the working folder, read afresh by every customTools call.
#include <QObject>
#include <QString>
#include <QVariantList>

#include "render/scene/rendersingletons.h"

class ToolPanelFrame : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kCustomModelFile = "ToolPanelModelMain.xml";
    static constexpr const char* kDefaultCustomModel = ":/qmlModel/ToolPanelModelMain.xml";

    explicit ToolPanelFrame(QObject* parent = nullptr);

    // The shown categories in tool-bar order: maps {key, custom}. `key` is the "main" zone
    // text of the category.
    Q_INVOKABLE QVariantList categories() const;
    // The tools of a category (by key): maps {label, firstLabel, icon, view, id, url,
    // enabled}; the Custom category gives customTools().
    Q_INVOKABLE QVariantList tools(const QString& categoryKey) const;
    // The tools of "ToolPanelModelMain.xml" in the working folder.
    Q_INVOKABLE QVariantList customTools() const;
    // A line of the frame's own into the program log (tool lists shown, questions asked).
    Q_INVOKABLE void note(const QString& text);
    // The same with a file path after the text, written as the log writes paths (a client's
    // folder as "<client>").
    Q_INVOKABLE void notePath(const QString& text, const QString& path);
    // Log lines for opening and closing a tool panel.
    Q_INVOKABLE void panelOpened(const QString& id, const QString& url);
    Q_INVOKABLE void panelClosed(const QString& id, bool tearDownCalled);

    // Another scan is about to be opened (GUI thread): the frame closes the open panel the way
    // its close button does (the view's panelClosing, then its tear-down) before this
    // returns, unless the view follows the scan change itself (it stays open); `why` names
    // the opening route in the log. Nothing when no panel is open. The panel's id when one
    // was closed, else empty.
    QString endOpenPanel(const QString& why);
    // The frame tells which panel it shows (empty: none).
    Q_INVOKABLE void setOpenPanel(const QString& id) { openPanel_ = id; }
    QString openPanel() const { return openPanel_; }

signals:
    // Asks the frame to close its open panel now (a direct connection: the close has run
    // when the emit returns).
    void openPanelEndRequested(QString why);

public:
    // The UI language the labels are read in (fixed when the object is made).
    QString language() const { return language_; }
    void setLanguage(const QString& language) { language_ = language; }

    // Puts the default custom list into `folder` when it holds no "ToolPanelModelMain.xml".
    // Returns whether the file exists afterwards.
    static bool ensureCustomModel(const QString& folder);

private:
    QString language_;
    QString openPanel_;
};

// The program's one instance (app/main/singletons.cpp); made on first use (GUI thread).
ToolPanelFrame* getToolPanelFrame();
