#pragma once
// The window's controls by name, for end-to-end tests: the running program tells where the
// control with an objectName is (its control probe, viewer/app/main/controlprobe.h, at the
// socket Program::controlProbe()), and a test clicks its centre, instead of a pixel position
// copied from the QML.
//
//   ASSERT_TRUE(clickControlUntil(screen, program, "volumeAuto", "auto volume started"));
//   const QRect list = controlRect(program, "volumeList");
//
// A control that is not (yet) there or hidden is waited for, within a limit.
#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/programdriver.h"

namespace programdriver {

// One question to the program's probe: the place (screen pixels) of the `k`-th visible item
// named `name`; a null rectangle when there is none or the program did not answer within
// `answerMs`. `count`, when given, receives how many visible items carry the name.
inline QRect askControl(Program& program, const QString& name, int k = 0, int answerMs = 10000,
                        int* count = nullptr) {
    QLocalSocket socket;
    socket.connectToServer(program.controlProbe());
    if (!socket.waitForConnected(answerMs)) return {};
    socket.write(name.toUtf8() + ' ' + QByteArray::number(k) + '\n');
    if (!socket.waitForBytesWritten(answerMs)) return {};
    QElapsedTimer t;
    t.start();
    while (!socket.canReadLine() && t.elapsed() < answerMs) socket.waitForReadyRead(int(answerMs - t.elapsed()));
    if (!socket.canReadLine()) return {};
    const QList<QByteArray> words = socket.readLine().trimmed().split(' ');
    if (words.size() == 2 && words[0] == "none") {
        if (count) *count = words[1].toInt();
        return {};
    }
    if (words.size() != 5) return {};
    if (count) *count = words[4].toInt();
    return QRect(words[0].toInt(), words[1].toInt(), words[2].toInt(), words[3].toInt());
}

// What controlRect waits for: a control with a size (to click it), or any shown one (a list
// without rows has no height yet, but its place).
enum class ControlSize { Needed, Any };

// The place of the `k`-th visible control named `name`, waiting up to `limitMs` until it is
// shown (with a size, unless `size` says Any) and stands still (the same place in two
// answers 100 ms apart: a panel that slides in is clicked where it stops); a null rectangle,
// with a failure added, when it was not.
inline QRect controlRect(Program& program, const QString& name, int k = 0, int limitMs = kWaitLimitMs,
                         ControlSize size = ControlSize::Needed) {
    QElapsedTimer t;
    t.start();
    int count = 0;
    QRect before;
    for (;;) {
        const QRect rect = askControl(program, name, k, 10000, &count);
        const bool shown = !rect.isNull() && (size == ControlSize::Any || !rect.isEmpty());
        if (shown && rect == before) return rect;
        before = rect;
        if (t.elapsed() >= limitMs || !program.running()) break;
        QThread::msleep(100);  // between questions only; the loop ends on the condition
    }
    ADD_FAILURE() << "no visible control \"" << name.toStdString() << "\" #" << k << " within " << limitMs
                  << " ms (" << count << " visible with that name); last lines:\n"
                  << program.tail().toStdString();
    return {};
}

// The centre of that control (the origin when it was not there).
inline QPoint controlCentre(Program& program, const QString& name, int k = 0) {
    const QRect rect = controlRect(program, name, k);
    return rect.isEmpty() ? QPoint() : rect.center();
}

// Clicks the centre of the control until the log shows `effect` (clickUntil); false when
// the control was not there or the effect did not come.
inline bool clickControlUntil(const Screen& screen, Program& program, const QString& name, const QString& effect,
                              int waitMs = 12000, int attempts = 5, int* from = nullptr, int k = 0) {
    const QRect rect = controlRect(program, name, k);
    if (rect.isEmpty()) return false;
    return clickUntil(screen, program, rect.center(), effect, waitMs, attempts, from);
}

// After a view of two scans side by side was asked for (`from`: the log offset before the
// request): the 3D view ("view3d") laid out right of the tool panel, and a frame of that
// layout settled. Fails (with the reason) when the view still starts at the window's left
// edge after `limitMs`, or no frame of the new layout settled within `limitMs` after the move.
inline ::testing::AssertionResult waitForSplitLayout(Program& program, int from, int limitMs = kWaitLimitMs) {
    QElapsedTimer t;
    t.start();
    QRect view;
    for (;;) {
        view = askControl(program, "view3d");
        if (!view.isNull() && view.left() > 0) break;
        if (t.elapsed() >= limitMs || !program.running())
            return ::testing::AssertionFailure() << "the view still starts at column " << view.left() << "\n"
                                                 << program.tail().toStdString();
        QThread::msleep(100);  // between questions only; the loop ends on the condition
    }
    // The frames of the new layout come after the view's move (when it moved after `from`).
    const int moved = program.output().lastIndexOf("view laid out from column ");
    return program.waitForSettled(std::max(from, moved), limitMs);
}

// ---------------------------------------------------------------- pages

// The place the several-models panel (MultiModelPanel.qml) takes once shown, for a test that
// compares the screen there before and after: 8 px above the view's tool bar, 16 px in from
// the window's right edge, 320 wide, 48 + 36 per scan + 60 high (40 more in its one-screen
// mode). Empty, with a failure added, when the tool bar is not shown.
inline QRect multiModelPanelArea(Program& program, int scans, bool oneScreen) {
    const QRect bar = controlRect(program, "viewToolBar");
    if (bar.isEmpty()) return {};
    const int height = 48 + scans * 36 + 60 + (oneScreen ? 40 : 0);
    return QRect(bar.right() + 1 - 16 - 320, bar.top() - 8 - height, 320, height);
}

}  // namespace programdriver
