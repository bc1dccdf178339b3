#pragma once
// Where the commands send what they report to the view facade: a measured value, the cursor
// to show and the start and end of a command's thread. The view facade fills the table when
// it is made (app/scan/commonbackends.h); an empty member drops its report.
#include <functional>

#include <QString>

struct CommandReports {
    // A measured value (mm, mm² or degrees as the command says); isExtra marks the second
    // value of a command that measures two.
    std::function<void(float value, bool isExtra)> measureValue;
    // The cursor named `name` with its hot spot (x, y) in cursor pixels.
    std::function<void(const QString& name, int x, int y)> cursor;
    // False when a command's thread starts, true when it has finished.
    std::function<void(bool finished)> threadFinished;
};

CommandReports& commandReports();
