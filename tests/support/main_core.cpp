// Test main for core tests: a QCoreApplication, a private settings folder, logging to stderr.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/system/logsetup.h"

int main(int argc, char** argv) {
    QTemporaryDir settings;
    qputenv("ORVEX_SETTINGS_DIR", settings.path().toUtf8());
    QCoreApplication app(argc, argv);
    configureTestLogging();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
