#pragma once
// Key lines ("key=value") that tests leave in build/test-artifacts/ for a person or a script
// to read. Each test writes its own part to <file>-<part>.txt and merges its keys into
// <file>.txt: the lines of its keys are replaced, every other line is kept, so the merged
// file does not depend on the order the tests ran in. A lock file keeps two test processes
// from merging at the same moment.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <utility>
#include <vector>

#include "support/testsupport.h"

namespace artifactkeys {

using Lines = std::vector<std::pair<QString, QString>>;  // key, value in writing order

// False when a file could not be written.
inline bool write(const QString& file, const QString& part, const Lines& lines) {
    const QString dir = testsupport::artifactsDir();
    QString own;
    for (const auto& [key, value] : lines) own += key + "=" + value + "\n";
    QFile partFile(dir + "/" + file + "-" + part + ".txt");
    if (!partFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    partFile.write(own.toUtf8());
    partFile.close();

    testsupport::updateReport(dir + "/" + file + ".txt", own.trimmed());
    return true;
}

}  // namespace artifactkeys
