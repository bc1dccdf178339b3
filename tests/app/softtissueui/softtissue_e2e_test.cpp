// End to end, on a copy of the installation whose example head carries stored soft-tissue
// landmarks: the cephalometrics panel reached from the window reads and shows them
// (build/test-artifacts/softtissue-read.png), a drag of one point and "保存" change only that
// point's triple in the side file, and after "读取", a drag and "重置", "保存" writes the
// points as first shown.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "core/records/jsondocumentcls.h"
#include "core/io/modelstream.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The panel's buttons (1-5.qml), found by their names (support/pagecontrols.h).
const QString kRead = QStringLiteral("softTissueRead"), kReset = QStringLiteral("softTissueReset"),
              kSave = QStringLiteral("softTissueSave");

struct Triple {
    double u = 0, v = 0;
    int face = 0;
};

std::vector<Triple> storedTriples(const QString& jsonPath) {
    const QJsonArray a = JsonDocumentCls::instance().getArray(jsonPath, "SoftTissue");
    std::vector<Triple> out;
    if (a.size() != 1) return out;
    const QStringList parts = a.at(0).toObject().value("pts").toString().split(',');
    for (int i = 0; i + 2 < parts.size(); i += 3) out.push_back({parts[i].toDouble(), parts[i + 1].toDouble(), parts[i + 2].toInt()});
    return out;
}

bool same(const Triple& a, const Triple& b) {
    return a.face == b.face && std::abs(a.u - b.u) < 1e-3 && std::abs(a.v - b.v) < 1e-3;
}

// Pixels that changed between two screenshots within the view's central box, nearest to the
// centre first.
std::vector<QPoint> changedPixels(const QImage& before, const QImage& after) {
    std::vector<QPoint> out;
    if (before.size() != after.size()) return out;
    const QPoint c(after.width() / 2 + 160, after.height() / 2);
    for (int y = c.y() - 250; y <= c.y() + 250; y += 2)
        for (int x = c.x() - 200; x <= c.x() + 200; x += 2) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 120)
                out.push_back({x, y});
        }
    std::sort(out.begin(), out.end(), [c](const QPoint& p, const QPoint& q) {
        return (p - c).manhattanLength() < (q - c).manhattanLength();
    });
    return out;
}

}  // namespace

TEST(SoftTissuePanel, ReadDragSaveAndReset) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_TRUE(program.installation().ok());

    // 32 stored points on faces of the example head's face landmarks 17..67.
    const QString kiq = program.installation().exampleModel();
    const QString json = kiq.left(kiq.size() - 4) + ".json";
    ModelStreamContent content;
    std::string error;
    ASSERT_TRUE(readModelStream(kiq.toStdString(), content, error)) << error;
    ASSERT_GE(content.fmiFace.size(), 68u);
    std::vector<Triple> original;
    QStringList parts;
    for (int i = 0; i < 32; ++i) {
        const Triple t{0.2, 0.3, content.fmiFace[static_cast<size_t>(17 + (i * 50) / 31)]};
        original.push_back(t);
        parts << "0.2" << "0.3" << QString::number(t.face);
    }
    QJsonObject element;
    element.insert("pts", parts.join(','));
    ASSERT_TRUE(JsonDocumentCls::instance().setArray(json, "SoftTissue", QJsonArray{element}));

    const QString window = startOnExampleModel(screen, program);
    ASSERT_FALSE(window.isEmpty());
    const QStringList categories = toolCategories(program);
    const QString key = QString::fromUtf8("面部分析");
    const int category = int(categories.indexOf(key));
    ASSERT_GE(category, 0) << categories.join(' ').toStdString();
    ASSERT_TRUE(openToolPanel(screen, program, "1-5", categoryButton(category), key));
    screen.xdo({"mousemove", "1900", "900"});
    int from = program.mark();
    QImage plain;
    ASSERT_TRUE(screen.waitForScreen("softtissue-plain.png", showsSkin(60, 0.5), &plain));

    // "读取": 32 points with their names.
    ASSERT_TRUE(clickControlUntil(screen, program, kRead, "soft-tissue: read done", 60000, 3, &from));
    ASSERT_TRUE(program.waitForLine("soft-tissue landmarks read: 32 points", from));
    // The frame that shows the points comes after the read (it may have been logged already).
    ASSERT_TRUE(program.waitForSettled(program.output().indexOf("soft-tissue landmarks read: 32 points", from)));
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen("softtissue-read.png", differsFrom(plain, "the view before reading", 150, 0.5), &shown));
    // The names are text on a transparent ground: the face around the points stays visible
    // (no black label squares over it; the pupils and brows are the darkest the face has).
    {
        const QRect face(700, 330, 520, 470);
        int black = 0, blackBefore = 0;
        for (int y = face.top(); y <= face.bottom(); ++y)
            for (int x = face.left(); x <= face.right(); ++x) {
                auto dark = [](QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) < 12; };
                black += dark(shown.pixel(x, y)) ? 1 : 0;
                blackBefore += dark(plain.pixel(x, y)) ? 1 : 0;
            }
        EXPECT_LT(black, blackBefore + 1500) << "black pixels over the face: " << black << ", before the names "
                                             << blackBefore;
    }

    // Press on a shown point and drag it.
    const std::vector<QPoint> changed = changedPixels(plain, shown);
    ASSERT_FALSE(changed.empty()) << "no point drawn in the view";
    auto dragFrom = [&](const QPoint& at) {
        screen.xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        const int mark = program.mark();
        screen.xdo({"mousedown", "1"});
        for (int k = 1; k <= 6; ++k)
            screen.xdo({"mousemove", "--sync", QString::number(at.x() + 4 * k), QString::number(at.y() + 3 * k)});
        screen.xdo({"mouseup", "1"});
        program.waitForText("soft-tissue: released", 12000, mark);
        const int at2 = program.output().indexOf("soft-tissue: selected ", mark);
        if (at2 < 0) return -1;
        return program.output().mid(at2 + 22, 3).split('\n').first().trimmed().toInt();
    };
    int moved = -1;
    for (size_t k = 0; k < changed.size() && k < 400 && moved < 0; k += 20) moved = dragFrom(changed[k]);
    ASSERT_GE(moved, 0) << "no press selected a point";
    ASSERT_TRUE(clickControlUntil(screen, program, kSave, "soft-tissue: saved true"));
    // The save goes to the user's own copy of the example's side file.
    const QString savedJson = PrivateInstallation::exampleSideFileIn(program.dataFolder());
    std::vector<Triple> saved = storedTriples(savedJson);
    ASSERT_EQ(saved.size(), 32u);
    int differing = 0;
    for (size_t i = 0; i < 32; ++i)
        if (!same(saved[i], original[i])) {
            ++differing;
            EXPECT_EQ(int(i), moved);
        }
    EXPECT_EQ(differing, 1) << "only the dragged point changes";

    // Read again, drag, reset: the save writes the points as first shown.
    ASSERT_TRUE(clickControlUntil(screen, program, kRead, "soft-tissue: read done", 60000, 3, &from));
    // As for the first read: the frame that shows the points comes after the points are read,
    // and may come before "read done".
    ASSERT_TRUE(program.waitForLine("soft-tissue landmarks read: 32 points", from));
    ASSERT_TRUE(program.waitForSettled(program.output().indexOf("soft-tissue landmarks read: 32 points", from)));
    // The settled frame is logged before the screen shows it: a shot that shows the points.
    QImage again;
    ASSERT_TRUE(screen.waitForScreen("softtissue-read-again.png", differsFrom(plain, "the view before reading", 150, 0.5), &again));
    const std::vector<QPoint> changed2 = changedPixels(plain, again);
    int moved2 = -1;
    for (size_t k = 0; k < changed2.size() && k < 400 && moved2 < 0; k += 20) moved2 = dragFrom(changed2[k]);
    ASSERT_GE(moved2, 0);
    from = program.mark();
    click(screen, controlCentre(program, kReset));
    ASSERT_TRUE(program.waitForSettled(from));
    screen.screenshot("softtissue-reset.png");
    ASSERT_TRUE(clickControlUntil(screen, program, kSave, "soft-tissue: saved true"));
    saved = storedTriples(savedJson);
    ASSERT_EQ(saved.size(), 32u);
    for (size_t i = 0; i < 32; ++i) EXPECT_TRUE(same(saved[i], original[i])) << i;
}
