// Test main for render and app tests: a QApplication on the xcb platform (under Xvfb) with a
// 4.5 core default surface format, a private settings folder, logging to stderr.
#include <QApplication>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/system/logsetup.h"

int main(int argc, char** argv) {
    QTemporaryDir settings;
    qputenv("ORVEX_SETTINGS_DIR", settings.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QSurfaceFormat fmt;
    fmt.setVersion(4, 5);
    fmt.setProfile(QSurfaceFormat::CoreProfile);
    fmt.setDepthBufferSize(24);
    fmt.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(fmt);
    QApplication app(argc, argv);
    configureTestLogging();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Leave without closing the X display. Closing it tears down Mesa's software rasterizer
    // while the tests' GL contexts still exist, and its worker threads can deadlock in that
    // tear-down on a loaded machine (seen as a test that passed and never exited).
    settings.remove();
    std::fflush(nullptr);
    std::_Exit(result);
}
