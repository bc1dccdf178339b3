/*
 * Starts the application: logging, working directory, then the QML window, returning 1 if no root
 * object loads.
 */
#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

#include <easylogging++.h>

#include "common/logsetup.h"

int main(int argc, char* argv[]) {
    // Qt reads this attribute while the application object is constructed, so it must be set
    // first.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    configureLogging(QCoreApplication::applicationDirPath() + "/logger_conf.conf");
    QDir::setCurrent(QCoreApplication::applicationDirPath() + "/../meshdesk/");
    LOG(INFO) << "argc:" << argc;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("appPath", QDir::currentPath());
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}
