#pragma once
// The English UI in the end-to-end tests: choosing it as the settings panel stores it, and
// counting the Chinese characters left in what the program shows.
#include <QRegularExpression>
#include <QSettings>
#include <QString>

#include "support/programdriver.h"

namespace englishui {

// English, as the settings panel stores it (read at start).
inline void chooseEnglish(programdriver::Program& program) {
    QSettings device(program.folder() + "/settings/RZN_700.ini", QSettings::IniFormat);
    device.setIniCodec("UTF-8");
    device.setValue("Language Mode", "en-US");
    device.sync();
}

// Chinese characters (unified ideographs with extension A and the compatibility block), CJK
// punctuation and full-width forms.
inline int cjkCount(const QString& text) {
    static const QRegularExpression cjk("[\\x{3000}-\\x{303f}\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}\\x{f900}-\\x{faff}"
                                        "\\x{ff00}-\\x{ffef}]");
    int n = 0;
    for (auto it = cjk.globalMatch(text); it.hasNext(); it.next()) ++n;
    return n;
}

}  // namespace englishui
