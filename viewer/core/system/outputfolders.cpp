/*
 * Joins Qt's per-user Pictures and Movies locations with a fixed sub-folder; neither call creates
 * it.
 */
#include "outputfolders.h"

#include <QStandardPaths>

QString capturePicturesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/orvex/");
}

QString recordingMoviesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/orvex/");
}
