#pragma once
// The measurement text file of the nose-line measurement: "定点对比.txt" in the folder
// "ORVEX" on the user's Desktop. Each call appends one text and a line feed.
#include <QString>

class writeTxt2Disk {
public:
    // The text file's name (UTF-8).
    static QString fileName();
    // desktopFolder + "/ORVEX/" + fileName(); desktopFolder defaults to the platform's
    // writable Desktop location.
    static QString filePath(const QString& desktopFolder = QString());

    // Appends `text` and a line feed (UTF-8, the platform's line end) to the file; the
    // "ORVEX" folder is created when missing (one level), a new file is readable by the
    // owner only. False, with an ERROR line naming the file, when it cannot be opened.
    //   desktopFolder  the Desktop folder; empty for the platform's Desktop location
    static bool writePtContrastofNoseParam(QString& text, const QString& desktopFolder = QString());
};
