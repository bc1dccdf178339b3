#include "handler/commonbackends.h"

#include <QFile>
#include <QCursor>
#include <QGuiApplication>


backends::backends(QObject* parent) : QObject(parent) {}

QString backends::crashRecordPath() const { return crashFolder_.isEmpty() ? QString() : crashFolder_ + "/.dat"; }

void backends::setCrashFolder(const QString& folder) { crashFolder_ = folder; }

void backends::getMainWindow(QObject* window) { window_ = window; }

void backends::autoDeleteCurrentMesh() {
    const QString record = crashRecordPath();
    if (!record.isEmpty() && QFile::exists(record)) QFile::remove(record);
}

void backends::setOverallCur(QString cursor, int, int) {
    if (cursor == "WaitCursor" && !waitCursorShown_) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        waitCursorShown_ = true;
    } else if (cursor == "ArrowCursor" && waitCursorShown_) {
        QGuiApplication::restoreOverrideCursor();
        waitCursorShown_ = false;
    }
}
