// End to end: the wall thickness field of the export panel (toolViews/0-2.qml) with typed
// values, each handed to both prints (3D打印 and 矢状面打印) on the real head. A value
// that is not a finite number above 0 writes no file and the panel says why (the held
// alert with the reason); a number writes the shell and a section slab whose two caps lie
// that far apart (their distance along the slab's thinnest direction in the ASCII STL),
// one outside the usual 1 to 10 mm (0.5, 12) with "input value maybe invalid" in the log.
// Figures: build/test-artifacts/typed-numbers.txt, one line per typed value; pictures
// typed-number-*.png.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/artifactkeys.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/savesteps.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace typednumbers {

// The corners of an ASCII STL.
std::vector<Eigen::Vector3d> stlCorners(const QString& path) {
    std::vector<Eigen::Vector3d> out;
    std::ifstream in(path.toStdString());
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("vertex ");
        if (at == std::string::npos) continue;
        std::istringstream v(line.substr(at + 7));
        Eigen::Vector3d p;
        if (v >> p.x() >> p.y() >> p.z()) out.push_back(p);
    }
    return out;
}

// Extent of the points along their direction of least spread (the slab's normal): the
// distance between the two caps of a slab.
double slabThickness(const std::vector<Eigen::Vector3d>& points) {
    if (points.size() < 4) return -1.0;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& p : points) mean += p;
    mean /= double(points.size());
    Eigen::Matrix3d c = Eigen::Matrix3d::Zero();
    for (const auto& p : points) c += (p - mean) * (p - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(c);
    const Eigen::Vector3d n = solver.eigenvectors().col(0);
    double low = 1e300, high = -1e300;
    for (const auto& p : points) {
        low = std::min(low, p.dot(n));
        high = std::max(high, p.dot(n));
    }
    return high - low;
}

int filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files).size(); }

struct Outcome {
    bool written = false;   // a file was written
    bool refused = false;   // the held alert with the reason was shown
    QString file;           // the file written
};

// Clicks the print button `button` once the field holds the typed text, and waits for
// either the file it writes (`writtenLine`) or the alert of its refusal.
Outcome press(const Screen& screen, Program& program, const QString& button, const QString& writtenLine) {
    Outcome o;
    const int from = program.mark();
    click(screen, controlCentre(program, button));
    program.waitFor([&](const QString& out) {
        const int alert = out.indexOf(QString::fromUtf8("alert held: 导出失败"), from);
        if (alert >= 0 && out.indexOf(QString::fromUtf8("请输入大于0的数字"), alert) >= 0) return o.refused = true;
        const int at = out.indexOf(writtenLine, from);
        const int end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end < 0) return false;
        o.file = out.mid(at + writtenLine.size(), end - at - writtenLine.size()).trimmed();
        return o.written = true;
    }, 120000);
    return o;
}

}  // namespace typednumbers

using namespace typednumbers;

TEST(TypedNumbers, ThePrintThicknessFieldRefusesWhatIsNotANumberAboveZeroAndSaysWhy) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = usePrivateHome(program);
    ASSERT_FALSE(home.isEmpty());
    const QString window = headscan::startOnImportedHead(screen, program, program.folder() + "/stage");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForScreen("typed-number-opened.png", showsSkin(60, 0.5)));

    const QStringList categories = toolCategories(program);
    const int basic = categories.indexOf(QString::fromUtf8("基础工具"));
    ASSERT_GE(basic, 0) << categories.join(' ').toStdString();
    ASSERT_TRUE(openToolPanel(screen, program, "0-2", categoryButton(basic), QString::fromUtf8("基础工具")));
    const QString prints = QDir(home + "/Desktop").absolutePath() + "/3dPrinter";

    const QString normal = "3";
    const QStringList taken = {normal, "0.5", "12"};  // 0.5 and 12 outside the usual 1 to 10 mm
    const QStringList values = {"5mm", "", "inf", "nan", "-1", "0", "1e39", normal, "0.5", "12"};
    std::map<QString, bool> writtenValues;
    QString report;
    for (const QString& value : values) {
        SCOPED_TRACE(("typed \"" + value + "\"").toStdString());
        // The field: a click selects its text, the typed text replaces it (nothing typed:
        // the selection is deleted).
        const int typedFrom = program.mark();
        click(screen, controlCentre(program, "thicknessInput"));
        screen.xdo({"key", "ctrl+a"});
        if (value.isEmpty())
            screen.xdo({"key", "BackSpace"});
        else
            screen.xdo({"type", "--delay", "20", "--", value});
        const int before = filesIn(prints);

        const Outcome shell = press(screen, program, "print3DButton", "export written: ");
        // The text the facade was handed is the text typed.
        if (!taken.contains(value))
            EXPECT_NE(program.output().indexOf("the wall thickness \"" + value + "\"", typedFrom), -1)
                << program.tail().toStdString();
        const Outcome section = press(screen, program, "sectionPrintButton", "sagittal section written: ");
        screen.screenshot("typed-number-" + QString(value).replace(QRegularExpression("[^0-9a-z.-]"), "_") + ".png");

        const bool written = shell.written && section.written && filesIn(prints) == before + 2;
        const bool message = shell.refused && section.refused;
        if (taken.contains(value)) {
            EXPECT_TRUE(written) << program.tail(40).toStdString();
            EXPECT_NE(program.output().indexOf("offset: -" + value, typedFrom), -1);
            const bool unusual = value != normal;
            EXPECT_EQ(program.output().indexOf("input value maybe invalid", typedFrom) >= 0, unusual);
            const double caps = slabThickness(stlCorners(section.file));
            std::printf("[ typed numbers ] section slab of %s: caps %.4f mm apart\n", qPrintable(value), caps);
            EXPECT_NEAR(caps, value.toDouble(), 0.01) << section.file.toStdString();
            writtenValues[value] = written && std::abs(caps - value.toDouble()) <= 0.01 &&
                                   (program.output().indexOf("input value maybe invalid", typedFrom) >= 0) == unusual;
        } else {
            EXPECT_FALSE(shell.written || section.written) << "a refused value writes nothing";
            EXPECT_EQ(filesIn(prints), before);
            EXPECT_TRUE(message) << "the refusal says why; last lines:\n" << program.tail(40).toStdString();
        }
        report += QString("value=%1 written=%2 message=%3\n").arg(value).arg(int(written)).arg(int(message));
    }
    EXPECT_TRUE(artifactkeys::write("results-in-sight", "thickness-e2e",
                                    {{"thickness_0.5_written", writtenValues["0.5"] ? "1" : "0"},
                                     {"thickness_12_written", writtenValues["12"] ? "1" : "0"}}));
    QFile out(testsupport::artifactsDir() + "/typed-numbers.txt");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    out.write(report.toUtf8());
    EXPECT_TRUE(program.running());
}
