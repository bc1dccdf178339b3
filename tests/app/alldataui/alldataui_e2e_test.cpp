// The data-analysis tool end to end on the installed program with the real head opened
// through the import route and soft-tissue landmarks stored on known landmark vertices:
// Facial analysis -> Data Analysis, tick items of the front eyebrow category, hover
// eyebrowDistance (white lines are added to the view: alldata-none.png, alldata-item.png),
// "导出" opens the popup with the values (alldata-popup.png) and writes the export file on
// the desktop, copied to build/test-artifacts/alldata-export.txt.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <chrono>
#include <string>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/system/waituntil.h"
#include "core/records/jsondocumentcls.h"
#include "core/faceanalysis/analysisitems.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The landmark each of the 32 soft-tissue points is stored on (table order: Tri, G, N', Bn,
// En_r, En_l, Ex_r, Ex_l, Or_r, Or_l, Zp_r, Zp_l, Zy_r, Zy_l, T_r, T_l, Pn, Al_r, Al_l, Sn,
// Sls, Ls, St, C_r, C_l, Li, Ils, Pg', Gn', Me', Trg_r, Trg_l).
const int kStoredOn[32] = {68, 27, 28, 29, 39, 42, 36, 45, 40, 47, 2, 14, 1, 15, 0, 16,
                           69, 31, 35, 33, 50, 51, 62, 48, 54, 57, 58, 8, 7, 9, 3, 13};

// The stored form of the 32 points ("u,v,face" each): every point on its landmark's mesh
// vertex (the corner of a face of the OBJ that uses it; file face j is mesh face j + 1).
QString storedPoints() {
    QFile csv(headscan::folder() + "landmarks_scan.csv"), obj(headscan::folder() + "head_scan.obj");
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text) || !obj.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    std::vector<int> vertexOf(70, -1);
    QTextStream in(&csv);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        if (f.size() >= 2 && f[0].toInt() >= 0 && f[0].toInt() < 70) vertexOf[size_t(f[0].toInt())] = f[1].toInt() + 1;
    }
    std::vector<std::array<int, 3>> faces;
    QTextStream lines(&obj);
    while (!lines.atEnd()) {
        const QString l = lines.readLine();
        if (!l.startsWith("f ")) continue;
        const QStringList f = l.split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 4)
            faces.push_back({f[1].split('/')[0].toInt(), f[2].split('/')[0].toInt(), f[3].split('/')[0].toInt()});
    }
    QStringList parts;
    for (int landmark : kStoredOn) {
        const int v = vertexOf[size_t(landmark)];
        bool found = false;
        for (size_t j = 0; j < faces.size() && !found; ++j)
            for (int k = 0; k < 3 && !found; ++k)
                if (faces[j][size_t(k)] == v) {
                    // Corner a: (0, 0); b: v = 1; c: u = 1 (position = A + u (C - A) + v (B - A)).
                    parts << (k == 2 ? "1" : "0") << (k == 1 ? "1" : "0") << QString::number(j + 1);
                    found = true;
                }
        if (!found) return {};
    }
    return parts.join(',');
}

// White (lit, grey) pixels of the 3D view (right of the tool frame and the item table).
int whitePixels(const QImage& image, int left) {
    int n = 0;
    for (int y = 60; y < image.height() - 40; ++y)
        for (int x = left; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235;
        }
    return n;
}

ScreenCondition viewShowsSkin(int left) {
    return {"the 3D view shows the skin", [left](const QImage& image, QString& seen) {
                int skin = 0, all = 0;
                for (int y = 200; y < image.height() - 200; y += 2)
                    for (int x = left; x < image.width(); x += 2) {
                        const QRgb p = image.pixel(x, y);
                        ++all;
                        skin += qRed(p) > 90 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p);
                    }
                seen = QString("skin %1 of %2").arg(skin).arg(all);
                return skin > all / 20;
            }};
}

// The item keys in the order of the list: categories and their items by key.
const char* const kKeysInOrder[] = {
    "faceAngle", "mouthInclination", "nasofrontalAngle", "nasolabialAngle", "nasorostralAngle",
    "labraleInferiusDistance", "labraleSuperiusDistance", "mentolabialSulcus", "subnasaleDistance",
    "externalPalpebralDistance", "eyebrowDistance", "innerPalpebralDistance", "pupillaryDistance",
    "leftCornealDiameter", "leftEeyebrowLength", "leftExtrapupillaryCanthusDistance", "leftLateralCanthus",
    "leftMedialCanthus", "leftOcularFissureAngle", "leftPalpebralFissureHeight", "leftPalpebralFissureWidth",
    "rightCornealDiameter", "rightEeyebrowLength", "rightExtrapupillaryCanthusDistance", "rightLateralCanthus",
    "rightMedialCanthus", "rightOcularFissureAngle", "rightPalpebralFissureHeight", "rightPalpebralFissureWidth",
    "fiveEyes1", "fiveEyes2", "fiveEyes3", "fiveEyes4", "fiveEyes5", "littleLowerCourt", "lowerCourt",
    "middleCourt", "upperCourt",
    "labialSpace", "lowerLipHeight", "lowerLipLength", "lowerLipThickness", "mouthWidth",
    "pogonionSubnasaleVDistance", "upperLipLength", "upperLipThickness", "upperLipheight", "upperLowerLipRatio",
    "mountainRootHeight", "nasalWidth", "noseBridgeHeight", "noseBridgeLength", "noseTipHeight",
};

// Panel and table geometry (resources/toolViews/3-7.qml, resources/AllDataAnaTable.qml).
const QPoint kPanel(320, 117);
QPoint categoryAt(int k) { return QPoint(kPanel.x() + 95, kPanel.y() + 50 + 42 * k + 17); }
const QPoint kExport(kPanel.x() + 95, kPanel.y() + 400 + 17);

// The program on the imported head with the stored soft-tissue points and its desktop in
// `home`; the data-analysis panel open. Returns the table's top left (null on failure).
QPoint openOnRealHead(Screen& screen, Program& program, const QString& home) {
    QDir().mkpath(home);
    program.setEnv("HOME", home);
    program.setEnv("XDG_CONFIG_HOME", home + "/.config");
    const QString pts = storedPoints();
    if (pts.isEmpty()) {
        ADD_FAILURE() << "the landmark vertices were not found in the OBJ";
        return {};
    }
    const QString sideFolder = program.folder() + "/data/ClientModel/C0001";
    QDir().mkpath(sideFolder);
    QJsonObject element;
    element.insert("pts", pts);
    if (!JsonDocumentCls::instance().setArray(sideFolder + "/head_scan.obj.json", "SoftTissue", QJsonArray{element})) {
        ADD_FAILURE() << "the side file could not be written";
        return {};
    }
    if (headscan::startOnImportedHead(screen, program).isEmpty()) return {};
    const QStringList categories = toolCategories(program);
    const QString key = QString::fromUtf8("面部分析");
    const int category = int(categories.indexOf(key));
    const int from = program.mark();
    if (category < 0 || !openToolPanel(screen, program, "3-7", categoryButton(category), key)) {
        ADD_FAILURE() << "the data-analysis panel did not open: " << program.tail().toStdString();
        return {};
    }
    const QString at = program.restAfter("all data table at ", from);
    if (at.isEmpty()) {
        ADD_FAILURE() << "the table was not placed: " << program.tail().toStdString();
        return {};
    }
    return QPoint(at.section(',', 0, 0).toInt(), at.section(',', 1, 1).toInt());
}

// The lines of the one export file on the desktop of `home`, copied to `artifact`.
QStringList exportedLines(Program& program, const QString& home, const QString& artifact) {
    const QString folder = home + "/Desktop/ORVEX";
    const QStringList files = QDir(folder).entryList({"*.txt"}, QDir::Files);
    if (files.size() != 1) {
        ADD_FAILURE() << "expected one export file in " << folder.toStdString();
        return {};
    }
    const QString exported = folder + "/" + files[0];
    EXPECT_TRUE(program.waitForFile(exported));
    const QString copy = testsupport::artifactsDir() + "/" + artifact;
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(exported, copy));
    QFile f(exported);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(AllDataAnalysis, TickHoverAndExportOnTheRealHead) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    const std::optional<headscan::HeadScan> head = headscan::read();
    ASSERT_TRUE(head.has_value());
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = program.folder() + "/home";
    QDir().mkpath(home);
    program.setEnv("HOME", home);
    program.setEnv("XDG_CONFIG_HOME", home + "/.config");

    // The soft-tissue points stored with the scan before it is opened.
    const QString pts = storedPoints();
    ASSERT_FALSE(pts.isEmpty()) << "the landmark vertices were not found in the OBJ";
    const QString sideFolder = program.folder() + "/data/ClientModel/C0001";
    QDir().mkpath(sideFolder);
    QJsonObject element;
    element.insert("pts", pts);
    ASSERT_TRUE(JsonDocumentCls::instance().setArray(sideFolder + "/head_scan.obj.json", "SoftTissue", QJsonArray{element}));

    ASSERT_FALSE(headscan::startOnImportedHead(screen, program).isEmpty());
    const QStringList categories = toolCategories(program);
    const QString key = QString::fromUtf8("面部分析");
    const int category = int(categories.indexOf(key));
    ASSERT_GE(category, 0) << categories.join(' ').toStdString();
    int from = program.mark();
    ASSERT_TRUE(openToolPanel(screen, program, "3-7", categoryButton(category), key));
    const QString at = program.restAfter("all data table at ", from);
    ASSERT_FALSE(at.isEmpty()) << program.tail().toStdString();
    const QPoint table(at.section(',', 0, 0).toInt(), at.section(',', 1, 1).toInt());
    const int viewLeft = table.x() + 740;
    screen.xdo({"mousemove", "1900", "1000"});
    QImage none;
    ASSERT_TRUE(screen.waitForScreen("alldata-none.png", viewShowsSkin(viewLeft), &none));

    // The front eyebrow category: externalPalpebralDistance, eyebrowDistance,
    // innerPalpebralDistance, pupillaryDistance; tick the first and the third.
    const QPoint panel(320, 117);
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, QPoint(panel.x() + 95, panel.y() + 50 + 42 * 2 + 17),
                           "all data category 2: 4 items", 12000, 3, &from));
    auto cell = [&](int row) { return QPoint(table.x() + (row % 2) * 370 + 185, table.y() + (row / 2) * 80 + 40); };
    for (const auto& [row, item] : {std::pair<int, const char*>{0, "externalPalpebralDistance"},
                                    std::pair<int, const char*>{2, "innerPalpebralDistance"}}) {
        from = program.mark();
        ASSERT_TRUE(clickUntil(screen, program, cell(row), QString("analysis item %1 checked").arg(item), 12000, 3,
                               &from)) << program.tail().toStdString();
    }

    // Away from the grid (the overlay of the last item stays), then onto eyebrowDistance.
    screen.xdo({"mousemove", "1900", "1000"});
    from = program.mark();
    screen.xdo({"mousemove", "--sync", QString::number(cell(1).x()), QString::number(cell(1).y())});
    ASSERT_TRUE(program.waitForLine("all data item shown: eyebrowDistance", from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    const int whiteBefore = whitePixels(none, viewLeft);
    QImage item;
    EXPECT_TRUE(screen.waitForScreen("alldata-item.png",
                                     {"white lines added to the view", [&](const QImage& image, QString& seen) {
                                          const int w = whitePixels(image, viewLeft);
                                          seen = QString("white %1, before %2").arg(w).arg(whiteBefore);
                                          return w > whiteBefore + 30;
                                      }},
                                     &item));

    // 导出: the popup lists the two ticked values; the file lands on the desktop.
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, QPoint(panel.x() + 95, panel.y() + 400 + 17), "all data export: 2 values",
                           60000, 3, &from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("all data popup opened: step 0, 2 rows", from)) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("alldata-popup.png", {"the popup over the window", [](const QImage& image, QString& seen) {
                                                                 const QColor c = image.pixelColor(960, 905);
                                                                 seen = c.name();
                                                                 return c == QColor("#20262d");
                                                             }}));
    const QString folder = home + "/Desktop/ORVEX";
    const QStringList files = QDir(folder).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.toStdString();
    const QString exported = folder + "/" + files[0];
    ASSERT_TRUE(program.waitForFile(exported));
    const QString copy = testsupport::artifactsDir() + "/alldata-export.txt";
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(exported, copy));

    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    // The outer and inner eye-corner distances, from the OBJ vertices of the landmarks the
    // points were stored on (Ex 36 / 45, En 39 / 42).
    const double outer = glm::distance(head->snapped[36], head->snapped[45]);
    const double inner = glm::distance(head->snapped[39], head->snapped[42]);
    const double expected[2] = {outer, inner};
    for (int i = 0; i < 2; ++i) {
        const QStringList cols = lines[i].split('\t');
        ASSERT_EQ(cols.size(), 2) << lines[i].toStdString();
        ASSERT_TRUE(cols[1].endsWith("mm")) << lines[i].toStdString();
        EXPECT_NEAR(cols[1].chopped(2).toDouble(), expected[i], 0.05) << lines[i].toStdString();
    }
    EXPECT_TRUE(program.running());
}

TEST(AllDataAnalysis, EveryItemOnTheRealHeadMatchesItsVertices) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    const std::optional<headscan::HeadScan> head = headscan::read();
    ASSERT_TRUE(head.has_value());
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = program.folder() + "/home";
    const QPoint table = openOnRealHead(screen, program, home);
    ASSERT_FALSE(table.isNull());

    // Every category, every item: 全选 under the grid.
    const QPoint all(table.x() + 20 + 60, table.y() + 920);
    for (int k = 0; k < 8; ++k) {
        ASSERT_TRUE(clickUntil(screen, program, categoryAt(k), QString("all data category %1: ").arg(k)))
            << program.tail().toStdString();
        ASSERT_TRUE(clickUntil(screen, program, all, QString("analysis items: category %1: ").arg(k)))
            << program.tail().toStdString();
    }
    ASSERT_TRUE(clickUntil(screen, program, kExport, "all data export: 53 values", 60000, 3))
        << program.tail().toStdString();
    const QStringList lines = exportedLines(program, home, "alldata-export-all.txt");
    ASSERT_EQ(lines.size(), 53) << lines.join(" | ").toStdString();

    // The same items worked out here on the OBJ vertices of the landmarks (the soft-tissue
    // points were stored on the vertices of their landmarks).
    analysisitems::ItemInputs in;
    in.landmarks.assign(head->snapped.begin(), head->snapped.end());
    for (int landmark : kStoredOn) in.softTissue.push_back(head->snapped[size_t(landmark)]);
    int compared = 0;
    for (int i = 0; i < 53; ++i) {
        const QString key = QString::fromLatin1(kKeysInOrder[i]);
        const QStringList cols = lines[i].split('\t');
        ASSERT_EQ(cols.size(), 2) << lines[i].toStdString();
        const analysisitems::ItemSpec* spec = analysisitems::findItem(key);
        ASSERT_NE(spec, nullptr) << kKeysInOrder[i];
        // Aesthetic-line items need that line (not computed here): "0mm". The fissure and
        // mouth inclinations run along the program's face frame, which the file does not give.
        if (spec->measure == analysisitems::Measure::EPlaneDistance) {
            EXPECT_EQ(cols[1], "0mm") << kKeysInOrder[i];
            continue;
        }
        if (key == "leftOcularFissureAngle" || key == "rightOcularFissureAngle" || key == "mouthInclination") continue;
        const analysisitems::ItemResult want = analysisitems::evaluateItem(*spec, in);
        ASSERT_TRUE(want.measured) << kKeysInOrder[i];
        QString text = cols[1];
        double tolerance = 0.05;
        if (text.startsWith("1:")) {
            text = text.mid(2);
            tolerance = 0.01;
        } else {
            text.chop(text.endsWith("mm") ? 2 : 1);
        }
        EXPECT_NEAR(text.toDouble(), want.value, tolerance) << kKeysInOrder[i] << ": " << lines[i].toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 46);
    EXPECT_TRUE(program.running());
}

namespace {
QPoint pointAfter(Program& program, const QString& what, int from) {
    const QString at = program.restAfter("all data " + what + " at ", from);
    return QPoint(at.section(',', 0, 0).toInt(), at.section(',', 1, 1).toInt());
}
QJsonObject config(Program& program) {
    QFile f(program.folder() + "/data/config.json");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}
}  // namespace

TEST(AllDataAnalysis, NamedSelectionsAreAddedLoadedAndDeletedInThePopup) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QPoint table = openOnRealHead(screen, program, program.folder() + "/home");
    ASSERT_FALSE(table.isNull());
    const QString window = screen.windowId("ORVEX");
    const QPoint selections(kPanel.x() + 160 + 75, kPanel.y() + 400 + 17);
    const QPoint firstItem(table.x() + 185, table.y() + 40);
    auto confirmWithReturn = [&](const char* question) {
        ASSERT_TRUE(program.waitForLine(QString("all data confirm: ") + QString::fromUtf8(question)))
            << program.tail().toStdString();
        ASSERT_TRUE(screen.waitForFocus(window));
        screen.xdo({"key", "Return"});
    };

    // Tick externalPalpebralDistance and save the checks as "A1".
    ASSERT_TRUE(clickUntil(screen, program, categoryAt(2), "all data category 2: 4 items"));
    ASSERT_TRUE(clickUntil(screen, program, firstItem, "analysis item externalPalpebralDistance checked", 12000, 3));
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, selections, "all data popup opened: step 1, 0 rows", 12000, 3, &from));
    const QPoint field = pointAfter(program, "name field", from), add = pointAfter(program, "add button", from);
    const QPoint firstRow = pointAfter(program, "first row", from);
    click(screen, field);
    screen.xdo({"type", "--delay", "80", "A1"});
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, add, QString::fromUtf8("all data confirm: 添加当前配置？"), 12000, 3, &from));
    confirmWithReturn("添加当前配置？");
    ASSERT_TRUE(program.waitForLine("all data selections: 1", from)) << program.tail().toStdString();
    EXPECT_EQ(config(program).value("allDataAnaItemsSetting").toObject().value("A1").toString(),
              "externalPalpebralDistance");
    EXPECT_TRUE(screen.waitForScreen("alldata-selections.png", {"the question card gone", [](const QImage& image, QString& seen) {
                                                                     const QColor c = image.pixelColor(960, 540);
                                                                     seen = c.name();
                                                                     return c != QColor("#22282e");
                                                                 }}));

    // Escape closes the popup; untick, then load "A1" by a double click.
    ASSERT_TRUE(screen.waitForFocus(window));
    screen.xdo({"key", "Escape"});
    ASSERT_TRUE(clickUntil(screen, program, firstItem, "analysis item externalPalpebralDistance unchecked", 12000, 3));
    // The program logs the change and then writes the settings file: wait for the file.
    QString items;
    EXPECT_TRUE(waitUntil([&] { return (items = config(program).value("allDataAnaItems").toString()).isEmpty(); },
                          std::chrono::seconds(60), std::chrono::milliseconds(100), std::string()))
        << items.toStdString();
    ASSERT_TRUE(clickUntil(screen, program, selections, "all data popup opened: step 1, 1 rows", 12000, 3));
    from = program.mark();
    screen.xdo({"mousemove", "--sync", QString::number(firstRow.x()), QString::number(firstRow.y())});
    screen.xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    confirmWithReturn("加载所选配置？");
    ASSERT_TRUE(program.waitForLine("all data category 2: 4 items", from)) << program.tail().toStdString();
    EXPECT_EQ(config(program).value("allDataAnaItems").toString(), "externalPalpebralDistance");

    // Delete it: select the row, its delete button.
    ASSERT_TRUE(clickUntil(screen, program, selections, "all data popup opened: step 1, 1 rows", 12000, 3));
    click(screen, firstRow);
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, firstRow + QPoint(282, 0), QString::fromUtf8("all data confirm: 删除所选配置？"),
                           12000, 3, &from));
    confirmWithReturn("删除所选配置？");
    ASSERT_TRUE(program.waitForLine("all data selections: 0", from)) << program.tail().toStdString();
    EXPECT_FALSE(config(program).value("allDataAnaItemsSetting").toObject().contains("A1"));
    EXPECT_TRUE(program.running());
}
