#pragma once
// Steps of end-to-end tests around the program's home and its 另存为 button: a home folder of
// the test's own, and a save-as asked and confirmed as a person does it.
#include <QDir>
#include <QPoint>
#include <QString>

#include <gtest/gtest.h>

#include "support/programdriver.h"

namespace programdriver {

// 另存为: 96 wide, 144 in from the right end of the bottom bar (44 high above the 28-pixel
// status line) of a 1920 x 1080 window.
inline const QPoint kSaveAsButton(1920 - 144 - 48, 1080 - 28 - 22);

// Gives `program` a home of its own (`<folder>/home`, with its configuration folder there);
// returns its path, or an empty text when it could not be made.
inline QString usePrivateHome(Program& program) {
    const QString home = program.folder() + "/home";
    if (!QDir().mkpath(home)) return QString();
    program.setEnv("HOME", home);
    program.setEnv("XDG_CONFIG_HOME", home + "/.config");
    return home;
}

// What a save-as through the button logged.
struct SaveAsAnswer {
    QString asked;    // the question of the message box
    QString written;  // the rest of "save as written: " (the new scan's place), empty when none
};

// Presses 另存为 until the program asks (three tries), then Return until it logs the scan it
// wrote (three tries; the first waits 30 s, a later one `limitMs`).
inline SaveAsAnswer saveAsConfirmed(const Screen& screen, Program& program, int limitMs = kWaitLimitMs) {
    SaveAsAnswer answer;
    for (int attempt = 0; attempt < 3 && answer.asked.isEmpty(); ++attempt) {
        const int from = program.mark();
        click(screen, kSaveAsButton);
        answer.asked = program.restAfter("message box: ", from, kWaitLimitMs / 2);
    }
    if (answer.asked.isEmpty()) return answer;
    for (int attempt = 0; attempt < 3 && answer.written.isEmpty(); ++attempt) {
        const int from = program.mark();
        screen.xdo({"key", "Return"});
        answer.written = program.restAfter("save as written: ", from, attempt == 0 ? 30000 : limitMs);
    }
    return answer;
}

}  // namespace programdriver
