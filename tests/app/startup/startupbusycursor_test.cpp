// The wait cursor of start-up's window while the model named on the command line is read:
// set when the window arrives before the opening has ended, cleared (from any thread) when
// it ends, never set when the opening ended first.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/main/startupbusycursor.h"

namespace {

bool processEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(StartupBusyCursor, WaitCursorUntilTheOpeningEndsOnAnotherThread) {
    QWindow window;
    StartupBusyCursor busy;
    busy.setWindow(&window);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    std::thread renderThread([ended = busy.openingEnded()] { ended(true); });
    renderThread.join();
    EXPECT_TRUE(processEventsUntil([&] { return window.cursor().shape() != Qt::WaitCursor; }));
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST(StartupBusyCursor, OpeningEndedBeforeTheWindowLeavesTheCursorAlone) {
    StartupBusyCursor busy;
    busy.openingEnded()(false);
    QCoreApplication::processEvents();
    QWindow window;
    busy.setWindow(&window);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST(StartupBusyCursor, ACursorSetMeanwhileIsKept) {
    QWindow window;
    StartupBusyCursor busy;
    busy.setWindow(&window);
    window.setCursor(Qt::CrossCursor);
    busy.openingEnded()(true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.cursor().shape(), Qt::CrossCursor);
}

}  // namespace
