// The installation's report pages, loaded headless in a web engine page from a copy of
// install_files/meshdesk/res with the files the program writes beside them: values are
// shown as text (a client name holding a script stays text and never runs), the title in
// its colour, the pictures of the report folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/reportpagetext.h"
#include "support/testsupport.h"
#include "core/report/reportmaterial.h"

namespace {

// Copies files only, creating each folder when a file needs it, so an empty folder does not appear
// in the copy. The relative part is cut off by the length of `from`, so neither path may end in a
// slash: with "/a/res" the file "/a/res/img/x.png" yields "/img/x.png", which is appended to `to`.
// QFile::copy does not overwrite, so an existing target makes the result false, and the files
// copied up to then stay. An empty or missing source gives true with nothing copied.
bool copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target)) return false;
    }
    return true;
}

// Paths relative to the res folder, the analysis pages first and then the comparison pages. A page
// added here is covered by the installation check and by the text and colour test, but not by the
// language test, which has its own table.
const char* kPages[] = {
    "Analysis_Data/Anai_Report_CN.html",      "Analysis_Data/Anai_Report_HK.html",
    "Analysis_Data/Anai_Report_US.html",      "Analysis_Data/Anai_Report_EDU.html",
    "ContrasModel_Data/ContrasModel_CN.html", "ContrasModel_Data/ContrasModel_HK.html",
    "ContrasModel_Data/ContrasModel_US.html", "ContrasModel_Data/ContrasModel_EDU.html",
};

}  // namespace

// Needs no web engine, so it runs in both builds. EXPECT rather than ASSERT lets one run name
// every missing page.
TEST(ReportPages, EveryPageIsInstalled) {
    const QString res = testsupport::sourceDir() + "/install_files/meshdesk/res/";
    for (const char* page : kPages) EXPECT_TRUE(QFileInfo(res + page).isFile()) << page;
    EXPECT_TRUE(QFileInfo(res + "reportpage.js").isFile());
}

#ifdef ORVEX_HAVE_WEBENGINE

using reportpagetext::evaluate;

TEST(ReportPages, ValuesAreTextAndTheTitleHasItsColour) {
    reportpagetext::prepareWebEngine();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString res = dir.path() + "/res";
    ASSERT_TRUE(copyTree(testsupport::sourceDir() + "/install_files/meshdesk/res", res));
    // Holds both a script and a harmless tag: the script shows up by setting a global, the tag by
    // adding an element to the page.
    const QString hostile = QStringLiteral("<script>window.injected = 1;</script><b>王</b>");
    ASSERT_TRUE(reportmaterial::writeTitleFiles(dir.path(), QStringLiteral("报告\"<i>"), QStringLiteral("#FF0000")));
    // kPages mixes both kinds of report, so both data files must exist before the first page
    // loads.
    for (auto report : {reportmaterial::Report::Analysis, reportmaterial::Report::Comparison}) {
        // The name goes into a JSON string, so double quotes in it are escaped. This value has
        // none, but one added later would otherwise end the string early.
        const QString data = QStringLiteral("{\"clientname\": \"%1\", \"threecourt\": [61.5, null, 60.25]}")
                                 .arg(QString(hostile).replace("\"", "\\\""));
        ASSERT_TRUE(reportmaterial::writeDataFile(reportmaterial::dataFilePath(dir.path(), report), data));
    }
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        QWebEnginePage page;
        bool ok = false;
        ASSERT_TRUE(reportpagetext::loadPage(page, res + "/" + name, &ok));
        ASSERT_TRUE(ok);
        EXPECT_EQ(evaluate(page, "document.getElementById('field-clientname').textContent").toString(), hostile);
        // typeof gives the string "undefined" for a global that was never set; had the script run,
        // it would be "number".
        EXPECT_EQ(evaluate(page, "typeof window.injected").toString(), "undefined");
        // Covers two inputs at once: a `b` element would come from the client name, an `i` element
        // from the title.
        EXPECT_EQ(evaluate(page, "document.querySelectorAll('b, i').length").toInt(), 0);
        EXPECT_EQ(evaluate(page, "document.getElementById('title').textContent").toString(), "报告\"<i>");
        // The computed style spells a colour as rgb(), so the "#FF0000" written above is compared
        // in that form.
        EXPECT_EQ(evaluate(page, "getComputedStyle(document.getElementById('title')).color").toString(),
                  "rgb(255, 0, 0)");
        EXPECT_TRUE(evaluate(page, "document.body.textContent").toString().contains("61.50"));
    }
}

// The program's stored default title shows in the page's language; the value groups are
// named in it and every value carries its unit (mm, or degrees for the angles). The
// English pages show no Chinese character.
TEST(ReportPages, DefaultTitleGroupNamesAndUnitsInThePageLanguage) {
    reportpagetext::prepareWebEngine();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString res = dir.path() + "/res";
    ASSERT_TRUE(copyTree(testsupport::sourceDir() + "/install_files/meshdesk/res", res));
    const reportmaterial::ReportTitle stored = reportmaterial::defaultReportTitle();
    ASSERT_TRUE(reportmaterial::writeTitleFiles(dir.path(), stored.title, stored.colour));
    // The name and gender are plain ASCII, so a Chinese character found on an English page cannot
    // come from this data. The "-com" keys hold the second scan's values; both reports get the
    // same text.
    const QString data = QStringLiteral(
        "{\"clientname\": \"Ann\", \"gender\": \"Female\", \"threecourt\": [61.5, 60, 59.25],\n"
        "\"lefteye\": [1, 2, 3, 4, 5, 120.5, 130], \"Eline\": [0, 1.5, 2, null, 3, 0],\n"
        "\"threecourt-com\": [61, 60, 59], \"lefteye-com\": [1, 2, 3, 4, 5, 121, 131],\n"
        "\"Eline-com\": [0, 1, 2, 3, 4, 0]}");
    for (auto report : {reportmaterial::Report::Analysis, reportmaterial::Report::Comparison})
        ASSERT_TRUE(reportmaterial::writeDataFile(reportmaterial::dataFilePath(dir.path(), report), data));
    // Besides the ideographs this matches CJK punctuation and full-width forms, so a leftover
    // full-width colon also counts as Chinese.
    const QRegularExpression han("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]");
    struct Case {
        const char* page;
        const char* title;
        const char* courts;
        bool english;
    };
    const Case cases[] = {
        {"Analysis_Data/Anai_Report_US.html", "Aesthetic plan", "Three courts", true},
        {"ContrasModel_Data/ContrasModel_US.html", "Aesthetic plan", "Three courts Before", true},
        {"Analysis_Data/Anai_Report_CN.html", "颜值规划书", "三庭", false},
        {"ContrasModel_Data/ContrasModel_HK.html", "顏值規劃書", "三庭 術前", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        QWebEnginePage page;
        ASSERT_TRUE(reportpagetext::loadPage(page, res + "/" + c.page));
        EXPECT_EQ(evaluate(page, "document.getElementById('title').textContent").toString(), QString::fromUtf8(c.title));
        // innerText is the text as rendered, without script source or hidden elements, which suits
        // the language checks. Rendering normally collapses runs of spaces, so the value rows,
        // separated by two spaces, are looked up in textContent instead.
        const QString text = evaluate(page, "document.body.innerText").toString();
        const QString raw = evaluate(page, "document.body.textContent").toString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.courts))) << text.toStdString();
        EXPECT_TRUE(raw.contains("61.50 mm  60.00 mm  59.25 mm")) << raw.toStdString();
        // The eye's angles in degrees; the E-line's literal zeros are not shown.
        EXPECT_TRUE(raw.contains(QString::fromUtf8("5.00 mm  120.50\u00b0  130.00\u00b0"))) << raw.toStdString();
        // A null inside the row keeps its place as a dash without a unit, so the values after it
        // do not shift.
        EXPECT_TRUE(raw.contains("1.50 mm  2.00 mm  -  3.00 mm")) << raw.toStdString();
        if (c.english) {
            EXPECT_FALSE(text.contains(han)) << text.toStdString();
            EXPECT_TRUE(text.contains("Female")) << text.toStdString();
        }
    }
}

#else

// Keeps the test's name in the results as skipped when the pages cannot be loaded.
TEST(ReportPages, ValuesAreTextAndTheTitleHasItsColour) {
    GTEST_SKIP() << "built without the web engine (qtwebengine5-dev), or in the instrumented build";
}

#endif
