#include "toolcategories.h"

namespace {
enum Shown : unsigned {
    Face = 1u,        // face scans of the full program
    Chest = 2u,       // chest scans
    Hip = 4u,         // hip scans
    Station = 8u,     // scan station and real-time variants
};

struct Row {
    const char* key;
    const char* modelFile;
    unsigned shown;
};

// Tool-bar order. The scan station and the real-time variant only offer the basic tools
// and the user's own list; chest and hip scans get their body tools instead of the face
// tools, and chest scans the plan tools (the treatment plan has a chest area).
const Row kRows[] = {
    {"基础工具", ":/qmlModel/ToolPanelModelBasic.xml", Face | Chest | Hip | Station},
    {"面部分析", ":/qmlModel/ToolPanelModelFaceAnalysis.xml", Face},
    {"模拟整形", ":/qmlModel/ToolPanelModelSimulation.xml", Face},
    {"对比分析", ":/qmlModel/ToolPanelModelContrast.xml", Face | Chest | Hip},
    {"皮肤分析", ":/qmlModel/ToolPanelModelSkin.xml", Face},
    {"颅骨对齐", ":/qmlModel/ToolPanelModelSkull.xml", Face},
    {"胸部工具", ":/qmlModel/ToolPanelModelChest.xml", Chest},
    {"臀部工具", ":/qmlModel/ToolPanelModelHip.xml", Hip},
    {"方案设计", ":/qmlModel/ToolPanelModelPlan.xml", Face | Chest},
    {"自定义", "", Face | Chest | Hip | Station},
};
}  // namespace

const QVector<ToolCategory>& allToolCategories() {
    static const QVector<ToolCategory> all = [] {
        QVector<ToolCategory> v;
        for (const Row& r : kRows)
            v.push_back({QString::fromUtf8(r.key), QString::fromUtf8(r.modelFile), *r.modelFile == '\0'});
        return v;
    }();
    return all;
}

QVector<ToolCategory> visibleToolCategories(const ToolCategoryContext& context,
                                            const std::function<int(const ToolCategory&)>& toolCount) {
    unsigned need = Face;
    if (context.scanType || context.realTimeType) need = Station;
    else if (context.bodyPartCode == 2) need = Chest;
    else if (context.bodyPartCode == 3) need = Hip;

    QVector<ToolCategory> shown;
    int i = 0;
    for (const Row& r : kRows) {
        const ToolCategory& c = allToolCategories()[i++];
        if (!(r.shown & need)) continue;
        if (!c.custom && toolCount && toolCount(c) <= 0) continue;
        shown.push_back(c);
    }
    return shown;
}
