#pragma once
// Tables whose rows share their keys ("panel=3-1 crashed=0 kept_from_a=0"), written by more
// than one test into one report file of build/test-artifacts/.
#include <QFile>
#include <QLockFile>
#include <QString>
#include <QStringList>

namespace rowreport {

// Writes `rows` into the file `path`: each replaces the row with the same first `keyFields`
// fields (separated by spaces; "case=note route=ctrlo" with 2); the other rows (other tests
// write theirs) stay, in their order. Nothing is written when another process holds the
// file's lock for 30 s.
inline void updateRows(const QString& path, const QStringList& rows, int keyFields = 1) {
    QLockFile lock(path + ".lock");  // tests of several processes write the same file
    if (!lock.tryLock(30000)) return;
    const auto firstField = [keyFields](const QString& row) { return row.section(' ', 0, keyFields - 1); };
    QStringList firsts;
    for (const QString& r : rows) firsts << firstField(r);
    QStringList kept;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString& line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts))
            if (!firsts.contains(firstField(line))) kept << line;
    in.close();
    kept << rows;
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Text)) out.write((kept.join('\n') + "\n").toUtf8());
}

}  // namespace rowreport
