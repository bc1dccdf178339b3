#pragma once
// The categories of the left tool bar and which of them a product variant shows. This is
// the one table that decides it; the QML tool bar shows what visibleToolCategories returns.
//
// Each category names its embedded tool-panel model (":/qmlModel/<file>"); the Custom
// category reads the user's "ToolPanelModelMain.xml" of the working folder instead. A
// category is shown when the variant and the body part allow it and its model holds at
// least one tool (the Custom category is always shown).
#include <QString>
#include <QVector>
#include <functional>

struct ToolCategory {
    QString key;        // text key of the "main" language zone ("基础工具" ...), also the id
    QString modelFile;  // ":/qmlModel/..." resource, empty for the Custom category
    bool custom = false;
};

// What decides which categories are offered: the product variant (SoftWareType) and the
// body part of the open scan (BodyPartChoose codes: 2 chest, 3 hip, other codes face).
struct ToolCategoryContext {
    bool scanType = false;       // scan station: the basic tools and the custom list only
    bool realTimeType = false;   // real-time frame: the same
    int bodyPartCode = 1;
};

// Every category in tool-bar order (ten).
const QVector<ToolCategory>& allToolCategories();

// The categories the context allows, in tool-bar order. `toolCount(category)` gives the
// number of tools of a category's model; categories with none are left out, except Custom.
QVector<ToolCategory> visibleToolCategories(const ToolCategoryContext& context,
                                            const std::function<int(const ToolCategory&)>& toolCount);
