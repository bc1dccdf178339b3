// The wait helper: answers as soon as the condition holds (also when another thread makes
// it hold), and when the limit runs out says so once in the log.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/system/waituntil.h"
#include "support/testsupport.h"

namespace {

using std::chrono::milliseconds;

TEST(WaitUntil, HoldsAtOnceWithoutPollingOrLog) {
    testsupport::LogCapture log;
    int calls = 0;
    EXPECT_TRUE(waitUntil([&] { return ++calls > 0; }, milliseconds(0), milliseconds(1000), "never logged"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(WaitUntil, ReturnsWhenAnotherThreadMakesItHold) {
    testsupport::LogCapture log;
    std::atomic<bool> flag{false};
    std::thread other([&] {
        // The flag comes a little later than the wait starts, so the wait has to poll for it.
        std::this_thread::sleep_for(milliseconds(30));
        flag.store(true);
    });
    // A generous limit: a loaded machine may start the thread late.
    EXPECT_TRUE(waitUntil([&] { return flag.load(); }, milliseconds(60000), milliseconds(2), "the flag was not set"));
    other.join();
    EXPECT_FALSE(log.contains("the flag was not set"));
}

// The limit runs out: false after at least the limit, one line naming what and the limit.
TEST(WaitUntil, LimitRunsOutWithOneLogLine) {
    struct Case {
        const char* what;
        const char* consequence;
        const char* line;  // expected log line; nullptr: none
    };
    const Case cases[] = {
        {"the task did not end", "", "the task did not end within 80 ms"},
        {"the frame did not end", "; going on without it", "the frame did not end within 80 ms; going on without it"},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        int calls = 0;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(waitUntil([&] { ++calls; return false; }, milliseconds(80), milliseconds(10), c.what, c.consequence));
        EXPECT_GE(t.elapsed(), 80);
        EXPECT_GE(calls, 2);
        if (c.line) {
            EXPECT_EQ(log.lines().filter(QString::fromUtf8(c.what)).size(), 1) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << log.lines().join('\n').toStdString();
        } else {
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        }
    }
}

}  // namespace
