// The "Morph" panel and the mirrors and plane view of "Measuring Point" end to end on the
// installed program with the real head in scan axes: a sphere dragged out on the nose
// changes the picture only around the nose, Ctrl+Z gives the first picture back, a left
// mirror followed by "no mirror" gives the picture before the mirror back, and the plane
// view shows the model's cut by the mirror plane beside it, also after "重置平面".
// Pictures: build/test-artifacts/morph-*.png.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <QFile>
#include <QImage>
#include <QRect>
#include <QRegularExpression>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/io/modelstream.h"
#include "core/mesh/meshoperationcls.h"
#include "support/artifactkeys.h"
#include "support/prismvolume.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The frame's first category and its tools "Measuring Point" (first) and "Morph" (seventh),
// one every 52 pixels from y 132; panel buttons 320 wide from x 340, one every 42 pixels
// (centres at y 137 + 42 row).
const glm::vec2 kMeasuringPointTool(208, 132);
const glm::vec2 kMorphTool(208, 132 + 6 * 52);
glm::vec2 panelButton(int row, float x = 500.0f) { return glm::vec2(x, 137 + 42 * row); }
constexpr int kSphereRow = 0;
constexpr int kMirrorRow = 9;      // in "Measuring Point": left at x 390, none at x 610
constexpr int kPlaneViewRow = 10;  // the plane-view switch
// Where the pointer rests while pictures are taken: off the model and every control.
const glm::vec2 kRest(1500, 1000);
// The 3D view right of the panel; the fps label in its top right corner changes by itself
// and is left out of every comparison.
constexpr int kViewLeft = 700;
QRect fpsLabel(const QImage& shot) { return QRect(shot.width() - 140, 50, 140, 50); }

void moveTo(const Screen& screen, glm::vec2 at) {
    screen.xdo({"mousemove", "--sync", QString::number(int(std::lround(at.x))), QString::number(int(std::lround(at.y)))});
}

struct Change {
    int changed = 0;          // view pixels whose grey level differs by more than 8
    double farthest = 0.0;    // the largest distance of such a pixel from `centre`
    double within2 = 1.0;     // share of the view's pixels within 2 grey levels
    int over2 = 0;            // view pixels off by more than 2 grey levels
};
Change compare(const QImage& a, const QImage& b, glm::vec2 centre) {
    Change c;
    if (a.isNull() || a.size() != b.size()) return {1 << 30, 1e9, 0.0, 1 << 30};
    const QRect skip = fpsLabel(a);
    long total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = kViewLeft; x < a.width(); ++x) {
            if (skip.contains(x, y)) continue;
            const int d = std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            ++total;
            c.over2 += d > 2;
            if (d > 8) {
                ++c.changed;
                c.farthest = std::max(c.farthest, double(glm::distance(glm::vec2(x, y), centre)));
            }
        }
    c.within2 = total ? 1.0 - double(c.over2) / total : 1.0;
    return c;
}

// Pixels of `area` in a strong red (the cut outline of the plane view).
int redPixels(const QImage& shot, QRect area) {
    area = area.intersected(shot.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    return n;
}

// Pixels of `area` in a neutral grey between 30 and 140 (the half-transparent plane over
// the black background).
int greyPixels(const QImage& shot, QRect area) {
    area = area.intersected(shot.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)}), hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            n += hi - lo <= 6 && lo >= 30 && hi <= 140;
        }
    return n;
}

// A screenshot (saved as `name`) once the program has logged "view settled" after `from`
// (the scene drew every change made before it) and the view equals the shot before it
// (nothing is still being drawn), and `done` holds for it; the last shot when the limit
// passes.
// `firstShot`, when given, receives the first screenshot after the "view settled" line.
QImage settledShot(const Screen& screen, Program& program, int from, const QString& name,
                   const std::function<bool(const QImage&)>& done, QImage* firstShot = nullptr) {
    program.waitForSettled(from);
    QImage last;
    return screenUntil(screen, name, [&](const QImage& s) {
        if (firstShot && firstShot->isNull()) *firstShot = s;
        const bool still = !last.isNull() && compare(last, s, glm::vec2(0.0f)).over2 == 0;
        last = s;
        return still && done(s);
    });
}

// Writes the pixels where `a` and `b` differ by more than 2 grey levels (white on black) to
// build/test-artifacts/`name`, for a person to see where a comparison failed.
void saveDifference(const QImage& a, const QImage& b, const QString& name) {
    if (a.isNull() || a.size() != b.size()) return;
    QImage d(a.size(), QImage::Format_RGB32);
    d.fill(Qt::black);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 2) d.setPixel(x, y, qRgb(255, 255, 255));
    d.save(testsupport::artifactsDir() + "/" + name);
}

bool ctrlZ(const Screen& screen, Program& program, const QString& window, int* from) {
    return keyUntil(screen, program, window, "ctrl+z", "undo stack: undone, 0 applied", 4000, 15, from);
}

class MorphPanelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = missingPrerequisite();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        ORVEX_REQUIRE_SHARED_DATA();
        head = headscan::read();
        ASSERT_TRUE(head.has_value());
        ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
        program = std::make_unique<Program>(screen);
        window = headscan::startOnImportedHead(screen, *program);
        ASSERT_FALSE(window.isEmpty());
        const QSize view = screen.windowSize(window);
        nose = headscan::project(head->snapped[30], headscan::frontMatrix(head->height), view);
    }
    void openPanel(glm::vec2 tool, const QString& id) {
        ASSERT_FALSE(openToolList(screen, *program, kBasicCategory,
                                  QString::fromUtf8("基础工具"))
                         .isEmpty());
        ASSERT_TRUE(clickUntil(screen, *program, tool, "tool panel opened: " + id));
    }

    std::optional<headscan::HeadScan> head;
    Screen screen;
    std::unique_ptr<Program> program;
    QString window;
    glm::vec2 nose{0.0f};
};

}  // namespace

TEST_F(MorphPanelEndToEnd, SphereOnTheNoseUndoAndMirrors) {
    Program& p = *program;
    ASSERT_NO_FATAL_FAILURE(openPanel(kMorphTool, "1-3"));
    EXPECT_TRUE(p.waitForLine("newArapCls: the injection state is made", 0)) << "the injection's state with the panel";
    ASSERT_TRUE(clickUntil(screen, p, panelButton(kSphereRow), "morph tool: sphere"));
    moveTo(screen, kRest);
    int from = p.mark();
    const QImage before = settledShot(screen, p, 0, "morph-before.png", [](const QImage&) { return true; });

    // Drag up 100 pixels from the nose tip: the sphere of radius 40 pulled out with strength 1.
    bool pushed = false;
    for (int attempt = 0; attempt < 10 && !pushed; ++attempt) {
        from = p.mark();
        moveTo(screen, nose);
        screen.xdo({"mousedown", "1"});
        if (!p.waitForText("sphereMorph: centre vertex", 8000, from)) {
            screen.xdo({"mouseup", "1"});
            continue;
        }
        for (int i = 1; i <= 10; ++i) moveTo(screen, nose - glm::vec2(0.0f, 10.0f * i));
        screen.xdo({"mouseup", "1"});
        pushed = p.waitForText("measurement gesture ended: command pushed", 30000, from);
    }
    ASSERT_TRUE(pushed) << "no sphere morph pushed: " << p.tail().toStdString();
    ASSERT_TRUE(p.waitForLine("sphereMorphCommand: ", from));
    moveTo(screen, kRest);
    const QImage morphed = settledShot(screen, p, from, "morph-sphere.png",
                                       [&](const QImage& s) { return compare(before, s, nose).changed > 200; });
    const Change byMorph = compare(before, morphed, nose);
    std::printf("sphere: %d pixels changed, farthest %.0f px from the nose\n", byMorph.changed, byMorph.farthest);
    EXPECT_GT(byMorph.changed, 200) << "the nose changed";
    EXPECT_LT(byMorph.farthest, 200.0) << "only around the nose";

    // Ctrl+Z: the first picture again.
    ASSERT_TRUE(ctrlZ(screen, p, window, &from)) << "Ctrl+Z did not undo";
    moveTo(screen, kRest);
    QImage firstUndone;
    const QImage restored = settledShot(
        screen, p, from, "morph-undone.png", [&](const QImage& s) { return compare(before, s, nose).over2 == 0; },
        &firstUndone);
    const Change byUndo = compare(before, restored, nose);
    saveDifference(before, restored, "morph-undone-difference.png");
    std::printf("undo: %d view pixels off by more than 2 grey levels (%d in the first shot after it settled)\n",
                byUndo.over2, compare(before, firstUndone, nose).over2);
    EXPECT_EQ(byUndo.over2, 0) << "see morph-undone-difference.png";

    // Left mirror, then none, in "Measuring Point". The panel's opening redraws the view: the
    // picture to come back to is the one after that redraw (an earlier "view settled" line
    // would let a shot taken while the redraw is still coming stand for it).
    from = p.mark();
    ASSERT_NO_FATAL_FAILURE(openPanel(kMeasuringPointTool, "1-1"));
    moveTo(screen, kRest);
    const QImage beforeMirror = settledShot(screen, p, from, "morph-before-mirror.png", [](const QImage&) { return true; });
    from = p.mark();
    ASSERT_TRUE(clickUntil(screen, p, panelButton(kMirrorRow, 390), "mirror left: ", 15000, 5, &from));
    moveTo(screen, kRest);
    const QImage mirrored = settledShot(screen, p, from, "morph-mirror-left.png",
                                        [&](const QImage& s) { return compare(beforeMirror, s, nose).changed > 200; });
    EXPECT_GT(compare(beforeMirror, mirrored, nose).changed, 200) << "the left mirror changed the picture";
    ASSERT_TRUE(clickUntil(screen, p, panelButton(kMirrorRow, 610), "mirror removed: ", 15000, 5, &from));
    moveTo(screen, kRest);
    const QImage unmirrored = settledShot(screen, p, from, "morph-mirror-none.png", [&](const QImage& s) {
        return compare(beforeMirror, s, nose).over2 == 0;
    });
    saveDifference(beforeMirror, unmirrored, "morph-mirror-difference.png");
    const Change byMirror = compare(beforeMirror, unmirrored, nose);
    std::printf("mirror and back: %d view pixels off by more than 2 grey levels\n", byMirror.over2);
    EXPECT_EQ(byMirror.over2, 0) << "see morph-mirror-difference.png";

    // The plane view: the view is split, the model in its full-height left part (under the
    // panels here) and, on the right, four quarter views (front, top, two sides) with the
    // cut of the mirror plane drawn in red. The plane through the nose tip across the
    // lateral axis is seen edge-on from the front: a vertical red line through the nose.
    ASSERT_TRUE(clickUntil(screen, p, panelButton(kPlaneViewRow), "mirror plane view shown", 15000, 5, &from));
    moveTo(screen, kRest);
    const QSize window = unmirrored.size();
    const int w = window.width() / 2, h = window.height();
    const QRect front(w, 0, w / 2, h / 2), top(w + w / 2, 0, w / 2, h / 2), side1(w, h / 2, w / 2, h / 2),
        side2(w + w / 2, h / 2, w / 2, h / 2);
    const QImage plane = settledShot(screen, p, from, "morph-plane-view.png",
                                     [&](const QImage& s) { return redPixels(s, front) > 100; });
    // The nose in the front quarter: the full view's projection with the sub-view's aspect,
    // halved, moved into the quarter.
    const glm::vec2 noseThere =
        glm::vec2(front.topLeft().x(), front.topLeft().y()) +
        0.5f * headscan::project(head->snapped[30], headscan::frontMatrix(head->height), QSize(w, h));
    std::vector<int> xs;
    for (int y = front.top(); y <= front.bottom(); ++y)
        for (int x = front.left(); x <= front.right(); ++x)
            if (redPixels(plane, QRect(x, y, 1, 1))) xs.push_back(x);
    ASSERT_GT(xs.size(), 100u) << "no cut line in the front quarter (morph-plane-view.png)";
    std::nth_element(xs.begin(), xs.begin() + long(xs.size() / 2), xs.end());
    const int lineX = xs[xs.size() / 2];
    const long offLine = std::count_if(xs.begin(), xs.end(), [&](int x) { return std::abs(x - lineX) > 4; });
    std::printf("plane view: front cut line at x %d (nose at %.0f), %zu red pixels, %ld off the line; red in the "
                "top %d, sides %d and %d\n",
                lineX, noseThere.x, xs.size(), offLine, redPixels(plane, top), redPixels(plane, side1),
                redPixels(plane, side2));
    EXPECT_NEAR(lineX, noseThere.x, 6.0) << "the cut passes through the nose tip";
    EXPECT_LT(offLine, long(xs.size() / 20)) << "and is a vertical line";
    EXPECT_GT(redPixels(plane, top), 100) << "the cut seen from above";
    EXPECT_GT(redPixels(plane, side1), 300) << "the profile seen from one side";
    EXPECT_GT(redPixels(plane, side2), 300) << "and from the other";

    // "重置平面" sets the plane through the nose tip across the face frame: the cut stays there.
    const auto cutLineX = [&](const QImage& s) {
        std::vector<int> reds;
        for (int y = front.top(); y <= front.bottom(); ++y)
            for (int x = front.left(); x <= front.right(); ++x)
                if (redPixels(s, QRect(x, y, 1, 1))) reds.push_back(x);
        if (reds.size() < 100) return -1;
        std::nth_element(reds.begin(), reds.begin() + long(reds.size() / 2), reds.end());
        return reds[reds.size() / 2];
    };
    const glm::vec2 resetButton = panelButton(kPlaneViewRow + 2, 340 + 165 + 77);
    ASSERT_TRUE(clickUntil(screen, p, resetButton, "mirror plane reset", 15000, 5, &from));
    moveTo(screen, kRest);
    const QImage reset = settledShot(screen, p, from, "morph-plane-reset.png",
                                     [&](const QImage& s) { return std::abs(cutLineX(s) - lineX) <= 2; });
    std::printf("plane view: cut line at x %d after the reset\n", cutLineX(reset));
    EXPECT_NEAR(cutLineX(reset), lineX, 2.0) << "the reset plane runs through the nose tip";

    // Switched off, the single view comes back as it was.
    ASSERT_TRUE(clickUntil(screen, p, panelButton(kPlaneViewRow), "mirror plane view closed", 15000, 5, &from));
    moveTo(screen, kRest);
    const QImage single = settledShot(screen, p, from, "morph-plane-view-closed.png",
                                      [&](const QImage& s) { return compare(unmirrored, s, nose).over2 == 0; });
    saveDifference(unmirrored, single, "morph-plane-view-difference.png");
    EXPECT_EQ(compare(unmirrored, single, nose).over2, 0) << "see morph-plane-view-difference.png";
}

namespace {

// The crash backup's copy of the current model (data folder/crashedModel/.kiq): the program
// rewrites it within one backup cycle after the model changed, so it shows the vertices as
// the program holds them.
struct BackupCopy {
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
};
std::optional<BackupCopy> readBackup(const QString& kiq) {
    ModelStreamContent content;
    std::string error;
    if (!readModelStream(QFile::encodeName(kiq).toStdString(), content, error)) return std::nullopt;
    return BackupCopy{std::move(content.verts), std::move(content.faces)};
}
// Waits until the backup's positions differ from `other` (when given) and `accept` holds.
std::optional<BackupCopy> waitForBackup(Program& program, const QString& kiq, const std::vector<VertItem>* other,
                                        const std::function<bool(const BackupCopy&)>& accept = nullptr) {
    std::optional<BackupCopy> last;
    program.waitFor(
        [&](const QString&) {
            last = readBackup(kiq);
            if (!last) return false;
            if (other) {
                bool same = last->verts.size() == other->size();
                for (size_t v = 0; same && v < other->size(); ++v)
                    same = std::memcmp(&last->verts[v].vert, &(*other)[v].vert, 12) == 0;
                if (same) return false;
            }
            return !accept || accept(*last);
        },
        60000);
    return last;
}


// The number after `head` on the first line after `from` that holds it; NaN when none.
double loggedNumber(Program& program, const QString& head, int from) {
    const QString out = program.output();
    const int at = out.indexOf(head, from);
    if (at < 0) return std::nan("");
    const QRegularExpressionMatch m =
        QRegularExpression("^-?[0-9]+(\\.[0-9]*)?(e-?[0-9]+)?").match(out.mid(at + head.size(), 40));
    return m.hasMatch() ? m.captured(0).toDouble() : std::nan("");
}

}  // namespace

// The injection of the "Morph" panel on the real head as a person makes it: 注射塑形 without
// a point and 平滑 without a region say so and push nothing; 注射点 and a click on the cheek
// pick the point; 注射塑形 moves the vertices around it outward along the surface normal and
// leaves the far ones, and the volume it reports is the prism sum of the moved faces
// (support/prismvolume.h); Ctrl+Z gives every vertex back exactly. The vertices are read
// from the program's crash backup.
// Writes inject_* to build/test-artifacts/controls.txt; pictures morph-inject-*.png.
TEST_F(MorphPanelEndToEnd, InjectionAtAPickedCheekPointAndUndo) {
    Program& p = *program;
    const QString kiq = p.folder() + "/data/crashedModel/.kiq";
    // The scan as the program read it: the staged file through the same reader. (An
    // imported file has no scan record, so the backup starts with the first change.)
    std::optional<BackupCopy> initial;
    {
        MeshOperationCls staged;
        ASSERT_TRUE(staged.loadMeshFromDisc(p.folder() + "/head_scan.obj"));
        staged.buildVertFaces();
        staged.updateVertNormals();
        initial = BackupCopy{staged.verts, staged.faces};
    }
    ASSERT_NO_FATAL_FAILURE(openPanel(kMorphTool, "1-3"));
    int from = p.mark();

    // Without a point: the message, nothing pushed.
    ASSERT_TRUE(clickControlUntil(screen, p, "morph_inject", "inject morph: no point", 12000, 5, &from));
    EXPECT_TRUE(p.waitForLine("alert shown: " + QString::fromUtf8("请先选择注射点"), from));
    ASSERT_TRUE(clickControlUntil(screen, p, "morph_smooth", "mesh smooth: no region", 12000, 5, &from));
    EXPECT_TRUE(p.waitForLine("alert shown: " + QString::fromUtf8("未选择区域"), from));
    EXPECT_EQ(p.output().indexOf("command pushed", from), -1) << "something was pushed without a point";

    // The point on the cheek: between a jaw landmark and the nose wing.
    const glm::vec2 cheek = headscan::project(0.5f * (head->snapped[2] + head->snapped[31]),
                                              headscan::frontMatrix(head->height), screen.windowSize(window));
    ASSERT_TRUE(clickControlUntil(screen, p, "morph_point", "morph tool: point", 12000, 5, &from));
    moveTo(screen, kRest);
    const QImage before = settledShot(screen, p, from, "morph-inject-before.png", [](const QImage&) { return true; });
    ASSERT_TRUE(clickUntil(screen, p, cheek, "inject point picked", 12000, 5, &from)) << p.tail().toStdString();
    const int seed = int(loggedNumber(p, "pickInjectPoint: vertex ", from));
    ASSERT_GT(seed, 0);
    ASSERT_LT(size_t(seed), initial->verts.size());

    from = p.mark();
    ASSERT_TRUE(clickControlUntil(screen, p, "morph_inject", "injection 1: ", 30000, 3, &from)) << p.tail().toStdString();
    const double reported = loggedNumber(p, "injection 1: ", from);
    moveTo(screen, kRest);
    settledShot(screen, p, from, "morph-inject-after.png",
                [&](const QImage& s) { return compare(before, s, cheek).changed > 20; });
    const std::optional<BackupCopy> injected = waitForBackup(p, kiq, &initial->verts);
    ASSERT_TRUE(injected.has_value());
    ASSERT_EQ(injected->verts.size(), initial->verts.size());

    const std::vector<VertItem>& a = initial->verts;
    const std::vector<VertItem>& b = injected->verts;
    std::vector<char> moved(a.size(), 0);
    int movedCount = 0;
    double farthestMoved = 0.0;
    const glm::vec3 centre = a[size_t(seed)].vert;
    for (size_t v = 1; v < a.size(); ++v) {
        moved[v] = std::memcmp(&a[v].vert, &b[v].vert, 12) != 0;
        movedCount += moved[v];
        if (moved[v]) farthestMoved = std::max(farthestMoved, double(glm::distance(a[v].vert, centre)));
    }
    const glm::vec3 shift = b[size_t(seed)].vert - a[size_t(seed)].vert;
    double prisms = 0.0, swept = 0.0;
    for (size_t f = 1; f < injected->faces.size(); ++f) {
        const FaceItem& face = injected->faces[f];
        const size_t i = size_t(std::abs(face.a)), j = size_t(std::abs(face.b)), k = size_t(std::abs(face.c));
        if (!moved[i] && !moved[j] && !moved[k]) continue;
        prisms += prismvolume::prism(a[i].vert, a[j].vert, a[k].vert, b[i].vert, b[j].vert, b[k].vert);
        swept += prismvolume::swept(a[i].vert, a[j].vert, a[k].vert, b[i].vert, b[j].vert, b[k].vert);
    }
    const double prismMl = prisms / 1000.0;
    const double pct = prismMl > 0.0 ? 100.0 * (reported - prismMl) / prismMl : 1e9;
    std::printf("injection at vertex %d: %d vertices moved (the farthest %.1f mm from it), the point by %.3f mm "
                "(%.3f along its normal); %.5f ml reported, prism sum %.5f ml (%+.3f %%), %.5f ml swept\n",
                seed, movedCount, farthestMoved, glm::length(shift), glm::dot(shift, a[size_t(seed)].norm), reported,
                prismMl, pct, swept / 1000.0);
    EXPECT_GT(swept, 0.0) << "the surface went out";
    EXPECT_GT(movedCount, 20);
    EXPECT_LT(movedCount, int(a.size() / 50)) << "only the region around the point moves";
    EXPECT_LT(farthestMoved, 100.0) << "the far side of the head stays";
    EXPECT_NEAR(glm::length(shift), 1.0, 0.05) << "the point moves by the strength (1 mm)";
    EXPECT_GT(glm::dot(shift, a[size_t(seed)].norm), 0.8) << "outward along the surface normal";
    EXPECT_GT(reported, 0.0);
    EXPECT_LE(std::abs(pct), 1.0);

    // Ctrl+Z: every vertex as it was.
    ASSERT_TRUE(ctrlZ(screen, p, window, &from)) << "Ctrl+Z did not undo";
    const std::optional<BackupCopy> undone = waitForBackup(p, kiq, &b);
    ASSERT_TRUE(undone.has_value());
    double undoDeviation = undone->verts.size() == a.size() ? 0.0 : 1e9;
    for (size_t v = 0; v < a.size() && v < undone->verts.size(); ++v)
        undoDeviation = std::max(undoDeviation, double(glm::distance(undone->verts[v].vert, a[v].vert)));
    EXPECT_EQ(undoDeviation, 0.0);
    moveTo(screen, kRest);
    settledShot(screen, p, from, "morph-inject-undone.png",
                [&](const QImage& s) { return compare(before, s, cheek).over2 == 0; });

    EXPECT_TRUE(artifactkeys::write("controls", "inject",
                                    {{"inject_moved_vertices", QString::number(movedCount)},
                                     {"inject_volume_vs_prism_pct", QString::number(pct, 'f', 3)},
                                     {"inject_undo_max_dev", QString::number(undoDeviation)}}));

    // Closing the panel forgets the point: reopened, the injection asks for one again.
    from = p.mark();
    ASSERT_NO_FATAL_FAILURE(openPanel(kMeasuringPointTool, "1-1"));
    EXPECT_TRUE(p.waitForLine("tear-down destructionForQml1_3 done", from));
    ASSERT_NO_FATAL_FAILURE(openPanel(kMorphTool, "1-3"));
    ASSERT_TRUE(clickControlUntil(screen, p, "morph_inject", "inject morph: no point", 12000, 5, &from));
}
