// Refusals a person causes are told to that person, not only written to the log: each case
// of the table triggers one refusal through the facade and expects its message (queued to
// the application thread), and every message text exists in the three language tables.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <thread>

#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "core/system/usernotice.h"
#include "facadetestutil.h"
#include "app/scan/commonbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshtestutil.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"

namespace {

class RefusalNotices : public facadetest::HubModels {
protected:
    void SetUp() override {
        HubModels::SetUp();
        setUserMessagePresenter([this](const QString& title, const QString& text, int type) {
            messages << title + "|" + text;
            types << type;
        });
    }
    void TearDown() override {
        setUserMessagePresenter(nullptr);
        HubModels::TearDown();
    }
    QStringList messages;
    QList<int> types;
    ScopedTable<CaptureServices> savedCapture{getBackends()->captureServices()};
};

struct RefusalCase {
    const char* name;
    std::function<void()> act;
    const char* key;  // the message's key in the "msg" table
    int type;
};

const char* const kKeys[] = {"没有选中要删除的区域", "对比体积需要第二个模型", "无法打开文件夹", "角度的一边长度为零，请重新选点"};

}  // namespace

TEST_F(RefusalNotices, EachRefusalShowsItsMessage) {
    setCurrent(meshtest::makeOctahedron(10.0f));
    const RefusalCase cases[] = {
        {"removal with nothing marked", [] { EXPECT_FALSE(getBackends()->applyRemovement(false)); },
         "没有选中要删除的区域", 0},
        {"export folder that cannot be shown",
         [] {
             getBackends()->captureServices().openUrl = [](const QUrl&) { return false; };
             getBackends()->openExportFilesLocationFolder();
         },
         "无法打开文件夹", 3},
        {"print folder that cannot be shown",
         [] {
             getBackends()->captureServices().openUrl = [](const QUrl&) { return false; };
             getBackends()->open3DPrintLocationFolder();
         },
         "无法打开文件夹", 3},
        {"folder shown: no message",
         [] {
             getBackends()->captureServices().openUrl = [](const QUrl&) { return true; };
             getBackends()->openExportFilesLocationFolder();
         },
         nullptr, 0},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        types.clear();
        c.act();
        QCoreApplication::processEvents();
        if (!c.key) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(';').toStdString();
            continue;
        }
        ASSERT_EQ(messages.size(), 1) << messages.join(';').toStdString();
        EXPECT_EQ(messages[0], userMessageText("温馨提示") + "|" + userMessageText(c.key));
        EXPECT_EQ(types[0], c.type);
    }
}

// The notice is queued: a caller on another thread (a render-thread command) never waits
// for the user, and the message is shown once the application thread runs its events.
TEST_F(RefusalNotices, NoticesFromAnotherThreadAreQueuedToTheApplicationThread) {
    std::thread worker([] { noticeUser("对比体积需要第二个模型"); });
    worker.join();
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_TRUE(testsupport::pumpEventsUntil([this] { return !messages.isEmpty(); }, 5000));
    EXPECT_TRUE(messages[0].endsWith(userMessageText("对比体积需要第二个模型")));
}

TEST(RefusalTexts, EveryMessageIsInTheThreeLanguageTables) {
    for (const char* language : {"zh-CN", "zh-HK", "en-US"}) {
        QFile file(LanguagesSetting::languageTablePath(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        const QJsonObject msg = QJsonDocument::fromJson(file.readAll()).object().value("msg").toObject();
        for (const char* key : kKeys) {
            const QString text = msg.value(QString::fromUtf8(key)).toString();
            EXPECT_FALSE(text.isEmpty()) << language << " " << key;
            if (QString(language) == "en-US") EXPECT_NE(text, QString::fromUtf8(key)) << key;
        }
    }
}
