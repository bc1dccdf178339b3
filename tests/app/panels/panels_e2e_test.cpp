// End to end: on the real head scan, every tool panel this build has is opened and closed
// as a person would (its tool button, then the panel's close button); afterwards no view
// render is left and the view shows the plain scan again, pixel for pixel within 2 levels
// per channel (build/test-artifacts/teardown-*.png). No tear-down step is skipped for want of
// its hook, except the steps whose owners are later views (kPendingSteps).
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// Tear-down steps whose hooks belong to views not built yet: they log "skipped: no hook
// installed". A step that logs it and is not listed here is a hook the program forgot.
const QStringList kPendingSteps = {
    // region volumes and the comparison views
    "autoVolumeStop", "deleteAutoVolume", "deleteManualVolume", "startDeleteSplitViewThread",
    "startDeleteOneScreenViewThread", "deleteTextureFeatureMatch",
    // teaching lines and the free-hand mask of the skin analysis
    "saveTeachingLines eyelidBorder", "unShowTeachingLines eyelidBorder", "unShowTeachingLines lines",
    "deleteTeachingLines lines", "deleteFreemaskImg",
    // skull alignment
    "contrastViewForSkulls false", "clearMatchingPts", "deleteSkullMeshes"};

// Window pixels of the frame (ToolFrame.qml, TitleBar.qml fix them).
// The panel's close button, with the tool list open (rail 96 + list 224 + panel 360).
const QPoint kPanelClose(96 + 224 + 360 - 8 - 15, kTitleHeight + 22);

// The view right of the frame's panels: the same picture as `plain` within `tolerance`
// levels in every channel of every pixel.
ScreenCondition samePixels(const QImage& plain, int tolerance) {
    return {QString("the view matches the plain view within %1 per channel").arg(tolerance),
            [=](const QImage& image, QString& seen) {
                if (image.size() != plain.size()) {
                    seen = "the screen size changed";
                    return false;
                }
                const QRect box(image.width() / 2 - 240, image.height() / 2 - 300, 480, 600);
                int worst = 0;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x) {
                        const QRgb a = image.pixel(x, y), b = plain.pixel(x, y);
                        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))});
                    }
                seen = QString("largest channel difference %1").arg(worst);
                return worst <= tolerance;
            }};
}

// The ids of a "tool list <key>: ..." line after `from` (enabled tools only, in order),
// with their positions in the list.
QList<QPair<int, QString>> enabledTools(const QString& out, const QString& key, int from) {
    const int at = out.indexOf("tool list " + key + ":", from);
    QList<QPair<int, QString>> tools;
    if (at < 0) return tools;
    const int end = out.indexOf('\n', at);
    const QString line = out.mid(at, end < 0 ? -1 : end - at);
    const QStringList ids = line.section(':', 1).split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i < ids.size(); ++i)
        if (!ids[i].startsWith('!')) tools.append({i, ids[i]});
    return tools;
}

TEST(PanelTearDown, EveryPanelClosesToThePlainView) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString scan = testsupport::sharedDataDir() + "/head/head_scan.obj";
    ASSERT_TRUE(program.start({scan, "C0001", "K0001", "1", "transfer"}));
    ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!"));
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForFocus(window));
    QImage plain;
    ASSERT_TRUE(screen.waitForScreen("teardown-plain.png", showsSkin(60, 0.5), &plain));

    const QStringList categories = toolCategories(program);
    ASSERT_FALSE(categories.isEmpty());

    int panels = 0;
    for (int c = 0; c < categories.size(); ++c) {
        const QString key = categories[c];
        int from = program.mark();
        // Choose the category (retried: one click may not arrive).
        bool listed = false;
        for (int attempt = 0; attempt < 5 && !listed; ++attempt) {
            click(screen, categoryButton(c));
            listed = static_cast<bool>(program.waitForLine("tool list " + key + ":", from, 12000));
        }
        ASSERT_TRUE(listed) << key.toStdString();
        const auto tools = enabledTools(program.output(), key, from);
        for (const auto& tool : tools) {
            const QString id = tool.second;
            if (id == "0-1") continue;  // the settings panel, opened from the title bar
            SCOPED_TRACE(id.toStdString());
            from = program.mark();
            bool opened = false;
            for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
                click(screen, toolButton(tool.first));
                opened = static_cast<bool>(program.waitForLine("tool panel opened: " + id, from, 12000));
            }
            ASSERT_TRUE(opened);
            from = program.mark();
            bool closed = false;
            for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
                click(screen, kPanelClose);
                closed = static_cast<bool>(program.waitForLine("tool panel closed: " + id, from, 12000));
            }
            ASSERT_TRUE(closed);
            ++panels;
            const QString name = "destructionForQml" + QString(id).replace('-', '_');
            if (program.output().indexOf("tool panel closed: " + id + " (tear-down called)", from) >= 0) {
                ASSERT_TRUE(program.waitForLine("tear-down " + name + " done; view renders: []", from));
            }
            screen.xdo({"mousemove", "1900", "900"});  // no hover highlight in the picture
            EXPECT_TRUE(screen.waitForScreen("teardown-" + id + ".png", samePixels(plain, 2)))
                << "panel " << id.toStdString() << " left the view changed";
        }
    }
    EXPECT_GT(panels, 0) << "no tool panel found";
    const QRegularExpression skipped("tear-down step (.+) skipped: no hook installed");
    QStringList unexpected;
    for (auto it = skipped.globalMatch(program.output()); it.hasNext();) {
        const QString step = it.next().captured(1);
        std::printf("skipped tear-down step: %s\n", step.toUtf8().constData());
        if (!kPendingSteps.contains(step)) unexpected << step;
    }
    EXPECT_TRUE(unexpected.isEmpty()) << "tear-down steps without their hook: " << unexpected.join(", ").toStdString();
    EXPECT_TRUE(program.running());
}

}  // namespace
