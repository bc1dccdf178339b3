// Start-up: application object, single-instance guard, fonts, logging, working folder, QML
// registration, command-line dispatch, main window, event loop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#ifdef ORVEX_HAVE_WEBENGINE
#include <QtWebEngine/qtwebengineglobal.h>
#include <unistd.h>
#endif

#include <easylogging++.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/system/logsetup.h"
#include "core/system/softwaretypecls.h"
#include "core/records/jsonhubs.h"
#include "core/records/scansaveas.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/toolpanelframe.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/landmarks/keypointsimageprovider.h"
#include "app/main/commandline.h"
#include "app/main/controlprobe.h"
#include "app/main/modelopening.h"
#include "app/main/programwiring.h"
#include "app/main/registerqmltypes.h"
#ifdef ORVEX_HAVE_PAGE_PRINTER
#include "reportpageprinter.h"
#endif
#include "app/main/secondstart.h"
#include "app/main/singleinstance.h"
#include "app/main/startupbusycursor.h"

namespace {
QObject* findMouseArea(QObject* root) {
    if (!root) return nullptr;
    return root->objectName() == "GLMouseAreaObject" ? root
                                                     : root->findChild<QObject*>("GLMouseAreaObject");
}
}  // namespace

int main(int argc, char* argv[]) {
    installClientSafeLogFormat();
    installCrashLogging();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#ifdef ORVEX_HAVE_WEBENGINE
    // The report preview's web view. Its sandbox cannot run as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngine::initialize();
#endif
    QApplication app(argc, argv);

    // The arguments' own bytes: a file name made in another encoding is no UTF-8 text and
    // cannot be handed on; it is refused with that reason rather than reported missing.
    QList<QByteArray> rawArgs;
    for (int i = 1; i < argc; ++i) rawArgs << QByteArray(argv[i]);
    QList<int> undecodable;
    const QStringList decodedArgs = decodeCommandLine(rawArgs, &undecodable);

    const bool realTime = getSoftWareType()->realTimeType();
    std::unique_ptr<SingleInstance> guard;
    if (!realTime) {
        guard = std::make_unique<SingleInstance>("meshdesk");
        if (guard->hasPrevious()) {
            // What this start names is opened by the running instance (or the person is told).
            handOverSecondStart(*guard, QDir::currentPath(), decodedArgs, undecodable);
            LOG(INFO) << "EXIT_SUCCESS" << guard->errorString().toStdString();
            return 0;
        }
        if (!guard->listen()) {
            LOG(INFO) << "EXIT_FAILURE" << guard->errorString().toStdString();
            return 1;
        }
    }

    const QString appFolder = QCoreApplication::applicationDirPath();
    const QString fontFolder = getAppRootDirPath() + "/meshdesk/res/Analysis_Data/fonts/pingfang/";
    for (const char* font : {"PINGFANG MEDIUM.TTF", "PINGFANGREGULAR.TTF", "PINGFANG HEAVY.TTF"})
        loadFontFamilyFromFiles(fontFolder + font);

    const QString launchFolder = QDir::currentPath();
    configureLogging(appFolder + "/logger_conf.conf");
    app.setWindowIcon(QIcon("./res/ORVEX.ico"));
    QDir::setCurrent(appFolder + "/../meshdesk/");
    ToolPanelFrame::ensureCustomModel(QDir::currentPath());
    LOG(INFO) << "argc:" << argc;

    registerQmlTypes();
    installProgramServices();
    // Before anything is read from or written into the data folder: a stored one that cannot
    // be used (relative, in the program's folder, a file, not writable) is named to the user
    // and this run uses the default.
    checkStoredDataFolderAtStart(getAppRootDirPath());
    // A save as killed half-way left files under temporary names: a registered scan's are
    // completed, the others removed.
    ScanSaveAs::finishInterruptedSaves(getDataStorageDirectory() + "/ClientModel/");
#ifdef ORVEX_HAVE_PAGE_PRINTER
    installReportPagePrinter();
#endif
    QQmlApplicationEngine engine;

    const QStringList args = decodedArgs;
    StartupEnvironment env;
    env.appFolder = appFolder;
    env.launchFolder = launchFolder;
    env.workingFolder = QDir::currentPath();
    env.dataFolder = getDataStorageDirectory();
    env.realTimeVariant = realTime;
    env.fileExists = [](const QString& p) { return QFileInfo(p).isFile(); };
    env.folderExists = [](const QString& p) { return QFileInfo(p).isDir(); };
    env.autoPrint = [] { return getLanguagesSetting()->getAutoPrinteQRCode(); };
    const StartupRequest request = dispatchAndReport(args, env, undecodable);
    if (guard)
        QObject::connect(guard.get(), &SingleInstance::commandLineHandedOver,
                         [env](const QString& folder, const QStringList& handed, const QList<int>& undecodable) {
                             openHandedOverCommandLine(handed, folder, env, undecodable);
                         });
    if (request.kind == StartupRequest::Kind::ExitRealTime) return 0;
    if (request.openedFromRecon) getLanguagesSetting()->setFisrtOpenFromRecon(true);
    getBackends()->setCrashFolder(env.dataFolder + "/crashedModel");
    // A mesh file, a stored scan or a scanner model named on the command line is read on a
    // worker while the QML loads and the shaders link; the record (body type included) is
    // prepared here, before the window is built from it.
    StartupBusyCursor busyCursor;
    const bool readOnWorker = request.kind == StartupRequest::Kind::ThirdPartyMesh ||
                              request.kind == StartupRequest::Kind::StoredScan ||
                              request.kind == StartupRequest::Kind::ScannerModel;
    if (readOnWorker) jsonHubs::getInstance()->beginWorkerReads(busyCursor.openingEnded());
    openStartupRequest(request, modelOpenTarget());
    const bool readingOnWorker = readOnWorker && jsonHubs::getInstance()->endWorkerReads();

    engine.rootContext()->setContextProperty("appPath", QDir::currentPath());
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    QObject* root = engine.rootObjects().isEmpty() ? nullptr : engine.rootObjects().first();
    if (!root) {
        LOG(ERROR) << "qrc:/main.qml gave no root object";
        return 1;
    }
    engine.rootContext()->setContextProperty("GMouse", findMouseArea(root));
    engine.rootContext()->setContextProperty("currentPath", QDir::currentPath());
    engine.addImageProvider(getFaceKeyPointsDisplay()->imageProviderName(), getFaceKeyPointsDisplay()->imageProvider());
    getBackends()->getMainWindow(qobject_cast<QQuickWindow*>(root));
    installControlProbe(qobject_cast<QQuickWindow*>(root));
    if (readingOnWorker) busyCursor.setWindow(qobject_cast<QWindow*>(root));
    LOG(INFO) << "main window shown";

    const int result = app.exec();
    LOG(INFO) << "event loop ended: " << result;
    if (readingOnWorker) jsonHubs::getInstance()->waitForWorkerReads(60000);
    return result;
}
