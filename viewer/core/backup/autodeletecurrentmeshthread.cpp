/*
 * Deletes one file on a worker thread; a missing file counts as success, a failed removal is only
 * logged.
 */
#include "autodeletecurrentmeshthread.h"

#include <QFile>

#include <easylogging++.h>

void autoDeleteCurrentMeshThread::run() {
    const QString record = folder_ + "/.dat";
    if (QFile::exists(record) && !QFile::remove(record))
        LOG(ERROR) << "crash backup: cannot remove the record " << record.toStdString();
}
