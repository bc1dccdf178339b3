// Language tables, the blocking message box and the brand-image helper.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "core/system/execontrol.h"
#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "app/main/mymessageboxinotherthread.h"
#include "app/main/qelimagecls.h"
#include "support/testsupport.h"

namespace {

// ---------------------------------------------------------------- language tables

QJsonObject readTable(const QString& language) {
    // A file that cannot be opened and text that is not valid JSON both come back as an empty
    // object, so a caller's isEmpty() check covers either failure.
    QFile f(LanguagesSetting::languageTablePath(language));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QJsonDocument::fromJson(bytes).object();
}

// The keys are the Chinese source texts themselves, so in zh-CN "打开" maps to "打开". A missing key
// would read as an empty string and fail the comparison.
TEST(LanguageTables, DefaultLanguageLoadsZhCn) {
    testsupport::clearSettings();
    LanguagesSetting s;
    const QJsonObject main = s.languagesTransferFronFile("main");
    EXPECT_FALSE(main.isEmpty());
    EXPECT_EQ(main.value(QString::fromUtf8("打开")).toString(), QString::fromUtf8("打开"));
    // An empty or unknown zone name must give an empty object.
    EXPECT_TRUE(s.languagesTransferFronFile("").isEmpty());
    EXPECT_TRUE(s.languagesTransferFronFile("no such zone").isEmpty());
}

TEST(LanguageTables, OtherLanguagesTranslate) {
    const std::pair<const char*, const char*> cases[] = {{"zh-HK", "溫馨提示"}, {"en-US", "Tips"}};
    for (const auto& c : cases) {
        // The mode is written before the object is built, and each case builds its own, because
        // the table is loaded during construction.
        ExeControl::writeDeviceSettingValue("Language Mode", c.first);
        LanguagesSetting s;
        EXPECT_EQ(s.languagesTransferFronFile("msg").value(QString::fromUtf8("温馨提示")).toString(),
                  QString::fromUtf8(c.second)) << c.first;
    }
    // Removes the language mode written above, so that later tests start from the default
    // language.
    testsupport::clearSettings();
}

TEST(LanguageTables, MissingLanguageLogsAndGivesEmptyZones) {
    ExeControl::writeDeviceSettingValue("Language Mode", "fr-FR");
    // The capture has to exist before the object: the message is expected right after
    // construction, before any zone is looked up.
    testsupport::LogCapture log;
    LanguagesSetting s;
    EXPECT_TRUE(log.contains("languages Json file no exsits!!!!!!!!!!!!!!!!!"));
    EXPECT_TRUE(s.languagesTransferFronFile("main").isEmpty());
    EXPECT_TRUE(s.languagesTransferFronFile("msg").isEmpty());
    testsupport::clearSettings();
}

// Every zone and key of the zh-CN table exists in the other two (zones "2-9" and "0-test"
// are zh-CN only), and each table carries every zone the views look up.
TEST(LanguageTables, KeysExistInEveryLanguage) {
    const QJsonObject cn = readTable("zh-CN");
    ASSERT_FALSE(cn.isEmpty());
    const QStringList zhCnOnly = {"2-9", "0-test"};
    const QStringList required = {"main", "styles", "msg", "faceConstructionAnalysis", "0-1", "2-4_MOUTH",
                                  "RT1-1", "RTFrame", "C1-1", "C6-2", "H4-4", "beautyScore", "BeautyDataDecoded"};
    // Checking the zh-CN table alone is enough here. None of these zones is in zhCnOnly, so the
    // loop below demands each of them in the other tables too.
    for (const QString& z : required) EXPECT_TRUE(cn.contains(z)) << z.toStdString();
    for (const char* lang : {"zh-HK", "en-US"}) {
        const QJsonObject other = readTable(lang);
        ASSERT_FALSE(other.isEmpty()) << lang;
        for (auto zone = cn.begin(); zone != cn.end(); ++zone) {
            if (zhCnOnly.contains(zone.key())) {
                // The exception works both ways: a zone listed as zh-CN only fails the test once
                // it turns up in another table.
                EXPECT_FALSE(other.contains(zone.key())) << lang << " " << zone.key().toStdString();
                continue;
            }
            // Stops the test at the first missing zone; going on would report every one of its
            // keys as well.
            ASSERT_TRUE(other.value(zone.key()).isObject()) << lang << " zone " << zone.key().toStdString();
            const QJsonObject theirs = other.value(zone.key()).toObject();
            const QJsonObject ours = zone.value().toObject();
            for (auto k = ours.begin(); k != ours.end(); ++k) {
                // Tests presence and type only. An empty translation passes, and keys found only
                // in the other language are not noticed.
                EXPECT_TRUE(theirs.value(k.key()).isString())
                    << lang << " zone " << zone.key().toStdString() << " key " << k.key().toStdString();
            }
        }
    }
}

// ---------------------------------------------------------------- message box

// Dismisses every message box that appears, remembering when.
class Dismisser {
public:
    // The 50 ms timer fires only while its own thread dispatches events, so the object must be
    // created on the GUI thread, which also owns the widgets it visits.
    Dismisser() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    shownTitle = box->windowTitle();
                    // Stamped before done() releases the waiting caller, so a caller that really
                    // waited cannot record an earlier time.
                    dismissedAt = clock.nsecsElapsed();
                    box->done(0);
                }
            }
        });
        clock.start();
        timer.start(50);
    }
    QTimer timer;
    QElapsedTimer clock;
    QString shownTitle;
    // Stays -1 until a box has been dismissed; the tests check for >= 0.
    qint64 dismissedAt = -1;
};

TEST(MessageBox, WorkerResumesOnlyAfterDismissal) {
    MyMessageBoxInOtherThread::install();
    Dismisser d;
    std::atomic<qint64> resumedAt{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        showMyMessageBoxInOtherThread(QString::fromUtf8("温馨提示"), "worker", 0);
        // Stored before `done`, so the time is already in place when the GUI thread sees the flag.
        resumedAt = d.clock.nsecsElapsed();
        done = true;
    });
    // The GUI thread must pump events here, for both the box and the dismissing timer need them;
    // the loop gives up after 10 s.
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(d.shownTitle, QString::fromUtf8("温馨提示"));
    ASSERT_GE(d.dismissedAt, 0);
    EXPECT_GE(resumedAt.load(), d.dismissedAt);
    setUserMessagePresenter(nullptr);
}

// Here the caller is the GUI thread itself, so the dismissing timer can fire only if the call
// dispatches events while it blocks. The 10 ms timer can tick about five times before the first 50
// ms look for a box, hence ticks > 0.
TEST(MessageBox, GuiThreadCallReturnsAfterDismissal) {
    MyMessageBoxInOtherThread::install();
    Dismisser d;
    int ticks = 0;  // the GUI thread keeps serving its timers while it waits
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);
    showMyMessageBoxInOtherThread("title", "gui", 3);
    EXPECT_GE(d.dismissedAt, 0);
    EXPECT_EQ(d.shownTitle, "title");
    EXPECT_GT(ticks, 0);
    setUserMessagePresenter(nullptr);
}

// ---------------------------------------------------------------- brand images

TEST(BrandImages, UrlsByDisplayMode) {
    // Mode 1 adds "_4k" to both addresses, so "logo" becomes "logo_4k.png". Mode 2 has no image
    // address but keeps the plain resource one.
    struct Case { int mode; const char* img; const char* qrc; };
    const Case cases[] = {
        {0, "image://logo.png", "qrc:/images/logo.png"},
        {1, "image://logo_4k.png", "qrc:/images/logo_4k.png"},
        {2, "", "qrc:/images/logo.png"},
    };
    for (const auto& c : cases) {
        QELImageCls q(c.mode);
        EXPECT_EQ(q.img("logo"), c.img) << c.mode;
        EXPECT_EQ(q.qrcimg("logo"), c.qrc) << c.mode;
    }
    // The shared instance must still report mode 0 after local objects were built with other
    // modes.
    EXPECT_EQ(getQELImage()->displayMode(), 0);
}

}  // namespace
