// The installation's report pages, loaded headless in a web engine page from a copy of
// install_files/meshdesk/res with the files the program writes beside them: values are
// shown as text (a client name holding a script stays text and never runs), the title in
// its colour, the pictures of the report folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef ORVEX_HAVE_WEBENGINE
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#endif

#include "support/testsupport.h"
#include "tools/reportmaterial.h"

namespace {

bool copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target)) return false;
    }
    return true;
}

const char* kPages[] = {
    "Analysis_Data/Anai_Report_CN.html",      "Analysis_Data/Anai_Report_HK.html",
    "Analysis_Data/Anai_Report_US.html",      "Analysis_Data/Anai_Report_EDU.html",
    "ContrasModel_Data/ContrasModel_CN.html", "ContrasModel_Data/ContrasModel_HK.html",
    "ContrasModel_Data/ContrasModel_US.html", "ContrasModel_Data/ContrasModel_EDU.html",
};

}  // namespace

TEST(ReportPages, EveryPageIsInstalled) {
    const QString res = testsupport::sourceDir() + "/install_files/meshdesk/res/";
    for (const char* page : kPages) EXPECT_TRUE(QFileInfo(res + page).isFile()) << page;
    EXPECT_TRUE(QFileInfo(res + "reportpage.js").isFile());
}

#ifdef ORVEX_HAVE_WEBENGINE

namespace {

// Runs `script` in the page and returns its value (invalid after 10 s).
QVariant evaluate(QWebEnginePage& page, const QString& script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    testsupport::pumpEventsUntil([&] { return done; }, 10000);
    return result;
}

}  // namespace

TEST(ReportPages, ValuesAreTextAndTheTitleHasItsColour) {
    // As root the web engine runs only without its sandbox; no GPU under Xvfb.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString res = dir.path() + "/res";
    ASSERT_TRUE(copyTree(testsupport::sourceDir() + "/install_files/meshdesk/res", res));
    const QString hostile = QStringLiteral("<script>window.injected = 1;</script><b>王</b>");
    ASSERT_TRUE(reportmaterial::writeTitleFiles(dir.path(), QStringLiteral("报告\"<i>"), QStringLiteral("#FF0000")));
    for (auto report : {reportmaterial::Report::Analysis, reportmaterial::Report::Comparison}) {
        const QString data = QStringLiteral("{\"clientname\": \"%1\", \"threecourt\": [61.5, null, 60.25]}")
                                 .arg(QString(hostile).replace("\"", "\\\""));
        ASSERT_TRUE(reportmaterial::writeDataFile(reportmaterial::dataFilePath(dir.path(), report), data));
    }
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        QWebEnginePage page;
        page.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        bool loaded = false, ok = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool b) {
            loaded = true;
            ok = b;
        });
        page.load(QUrl::fromLocalFile(res + "/" + name));
        ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return loaded; }, 60000));
        ASSERT_TRUE(ok);
        ASSERT_TRUE(testsupport::pumpEventsUntil(
            [&] { return evaluate(page, "document.body.getAttribute('data-ready')").toString() == "1"; }, 20000));
        EXPECT_EQ(evaluate(page, "document.getElementById('field-clientname').textContent").toString(), hostile);
        EXPECT_EQ(evaluate(page, "typeof window.injected").toString(), "undefined");
        EXPECT_EQ(evaluate(page, "document.querySelectorAll('b, i').length").toInt(), 0);
        EXPECT_EQ(evaluate(page, "document.getElementById('title').textContent").toString(), "报告\"<i>");
        EXPECT_EQ(evaluate(page, "getComputedStyle(document.getElementById('title')).color").toString(),
                  "rgb(255, 0, 0)");
        EXPECT_TRUE(evaluate(page, "document.body.textContent").toString().contains("61.50"));
    }
}

#else

TEST(ReportPages, ValuesAreTextAndTheTitleHasItsColour) {
    GTEST_SKIP() << "built without the web engine (qtwebengine5-dev), or in the instrumented build";
}

#endif
