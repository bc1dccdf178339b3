#include <QCoreApplication>
#include <QDataStream>
#include <QtEndian>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/main/secondstart.h"
#include "app/main/singleinstance.h"
#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "support/testsupport.h"

namespace {
QString uniqueName() { return "orvex-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces); }
}

TEST(SingleInstance, FirstListensSecondSeesIt) {
    const QString name = uniqueName();
    SingleInstance first(name);
    EXPECT_FALSE(first.hasPrevious(2000));
    ASSERT_TRUE(first.listen());
    SingleInstance second(name);
    EXPECT_TRUE(second.hasPrevious(2000));
    EXPECT_FALSE(second.listen());  // the running instance keeps its name
}

TEST(SingleInstance, StartsAgainAfterTheFirstEnded) {
    const QString name = uniqueName();
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.listen());
    }
    SingleInstance again(name);
    EXPECT_FALSE(again.hasPrevious(2000));
    EXPECT_TRUE(again.listen());
}

namespace {
// Runs `client` on its own thread while this (the server's) thread runs its events; returns
// when the client has ended (60 s at most).
void runClient(const std::function<void()>& client) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        client();
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    QCoreApplication::processEvents();
}
}  // namespace

// A later start hands its command line to the running instance, which announces it once;
// a plain check for a running instance hands nothing over.
TEST(SingleInstance, ALaterStartHandsItsCommandLineOver) {
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    struct Received {
        QString folder;
        QStringList args;
        QList<int> undecodable;
    };
    QList<Received> received;
    QObject::connect(&first, &SingleInstance::commandLineHandedOver,
                     [&](const QString& folder, const QStringList& args, const QList<int>& undecodable) {
                         received.append({folder, args, undecodable});
                     });
    const struct {
        const char* name;
        QString folder;
        QStringList args;
        QList<int> undecodable;  // arguments whose bytes were no UTF-8 text
    } cases[] = {
        {"one file", "/home/u", {"scan.obj"}, {}},
        {"names with spaces, Chinese and a line end", QString::fromUtf8("/数据/a b"),
         {QString::fromUtf8("/扫描/张 三.obj"), "C1", "K\n1", "3", "transfer"}, {}},
        {"stored scan", "/", {"/d/ClientModel/C1/", "a_b_c_20240101100000", "TwoSetsWithDCRecon"}, {}},
        {"a name that was no UTF-8 text", "/home/u", {QString::fromUtf8("/scans/caf\xef\xbf\xbd.obj")}, {0}},
        {"transfer, customer no UTF-8 text", "/", {"/s.obj", QString::fromUtf8("C\xef\xbf\xbd"), "K", "3", "transfer"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        bool ok = false;
        QString why;
        runClient([&] {
            SingleInstance later(name);
            ok = later.handOver(c.folder, c.args, &why, 20000, c.undecodable);
        });
        EXPECT_TRUE(ok) << why.toStdString();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].folder, c.folder);
        EXPECT_EQ(received[0].args, c.args);
        EXPECT_EQ(received[0].undecodable, c.undecodable);
    }
    received.clear();
    runClient([&] { EXPECT_TRUE(SingleInstance(name).hasPrevious(2000)); });
    EXPECT_TRUE(received.isEmpty());
    // Bytes that are not a hand-over (a length beyond the limit) are dropped unanswered.
    bool answered = true;
    runClient([&] {
        QLocalSocket s;
        s.connectToServer(name);
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(QByteArray("\xff\xff\xff\xff garbage", 12));
        s.waitForBytesWritten(2000);
        answered = s.waitForReadyRead(3000) && s.bytesAvailable() > 0;
    });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstance, HandingOverWithoutARunningInstanceSaysWhy) {
    SingleInstance later(uniqueName());
    QString why;
    EXPECT_FALSE(later.handOver("/", {"scan.obj"}, &why, 2000));
    EXPECT_TRUE(why.startsWith("no running instance answers")) << why.toStdString();
}

// A second start whose command line the running instance does not take tells the person:
// the message box comes (here through a stand-in presenter) with the refusal in the UI
// language; a command line that was taken, or none, shows nothing.
TEST(SingleInstance, ASecondStartThatCannotHandOverShowsTheMessage) {
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    struct Shown {
        QString title, text;
        int type;
    };
    std::vector<Shown> shown;
    std::mutex shownMutex;
    setUserMessagePresenter([&](const QString& title, const QString& text, int type) {
        std::lock_guard<std::mutex> lock(shownMutex);
        shown.push_back({title, text, type});
    });
    const QString tooLong(int(SingleInstance::kMaxHandOverBytes), QChar('a'));  // over 1 MiB as UTF-16 in the stream
    const struct {
        const char* name;
        QStringList args;
        bool handed;
    } cases[] = {
        {"nothing to hand over", {}, true},
        {"a file the running instance takes", {"scan.obj"}, true},
        {"a command line over the limit", {"/" + tooLong + ".obj"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        bool handed = !c.handed;
        runClient([&] {
            SingleInstance later(name);
            ASSERT_TRUE(later.hasPrevious(2000));
            handed = handOverSecondStart(later, "/", c.args, {}, 5000);
        });
        EXPECT_EQ(handed, c.handed);
        std::lock_guard<std::mutex> lock(shownMutex);
        if (c.handed) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, userMessageText("程序已在运行，未能转交要打开的文件"));
        EXPECT_EQ(shown[0].title, userMessageText("温馨提示"));
        EXPECT_EQ(shown[0].type, 3);
    }
    // No running instance answers within the limit: the same message.
    shown.clear();
    SingleInstance alone(uniqueName());
    EXPECT_FALSE(handOverSecondStart(alone, "/", {"scan.obj"}, {}, 500));
    EXPECT_EQ(shown.size(), 1u);
    setUserMessagePresenter(nullptr);
}

// A later start that gave up waiting for the running instance's answer (the instance was
// held up: its events did not run) withdraws its request: the instance, answering again,
// reads it from the socket and acts on nothing. A later start that waits is taken.
TEST(SingleInstance, ARequestWhoseSenderGaveUpIsNotActedOn) {
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::commandLineHandedOver,
                     [&](const QString&, const QStringList& args, const QList<int>&) { received.append(args); });
    testsupport::LogCapture log;
    bool handed = true;
    QString why;
    // This thread runs no events while the later start waits: it gets no answer and gives up.
    std::thread([&] {
        SingleInstance later(name);
        handed = later.handOver("/", {"given-up.obj"}, &why, 500);
    }).join();
    EXPECT_FALSE(handed);
    EXPECT_TRUE(why.contains("did not answer")) << why.toStdString();
    // The instance answers again: the request left in its socket is read and dropped.
    QElapsedTimer clock;
    clock.start();
    while (!log.contains("is not acted on") && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(log.contains("is not acted on"));
    EXPECT_TRUE(received.isEmpty());

    // A later start that waits for the answer confirms, and its command line is taken once.
    runClient([&] {
        SingleInstance later(name);
        handed = later.handOver("/", {"waited.obj"}, &why, 20000);
    });
    EXPECT_TRUE(handed) << why.toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], QStringList{"waited.obj"});
}

// A client that is answered but sends no confirmation (it gave up just then) is dropped:
// the connection's close withdraws the request.
TEST(SingleInstance, AnAnsweredRequestWithoutConfirmationIsDropped) {
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    int received = 0;
    QObject::connect(&first, &SingleInstance::commandLineHandedOver, [&] { ++received; });
    testsupport::LogCapture log;
    bool answered = false;
    runClient([&] {
        QByteArray body;
        {
            QDataStream out(&body, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_15);
            out << QString("/") << QStringList{"scan.obj"};
        }
        QByteArray message(4, '\0');
        qToBigEndian<quint32>(quint32(body.size()), message.data());
        QLocalSocket s;
        s.connectToServer(name);
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(message + body);
        s.waitForBytesWritten(2000);
        answered = s.waitForReadyRead(10000) && s.read(2) == "ok";
        s.disconnectFromServer();  // no "go"
    });
    EXPECT_TRUE(answered);
    QElapsedTimer clock;
    clock.start();
    while (!log.contains("is not acted on") && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(log.contains("is not acted on"));
    EXPECT_EQ(received, 0);
}
