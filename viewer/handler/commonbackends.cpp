// The view facade: the object, its cursor handling, the main window and the crash record.
#include "handler/commonbackends.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>

#include "gl_hubs/jsonhubs.h"
#include "handler/cursorchoice.h"
#include "handler/facadeservices.h"
#include "handler/viewcontrol.h"
#include "render/renderhubs.h"

// Function-local static: built on the first call and then shared by reference, so a hook set by
// one caller is seen by the others.
FacadeServices& facadeServices() {
    static FacadeServices services;
    return services;
}

backends::backends(QObject* parent) : QObject(parent) { setupSnapshotMarks(); }

void backends::connectCursorOnce() {
    if (cursorConnected_) return;
    cursorConnected_ = true;
    // AutoConnection runs the slot directly when the signal is emitted on this object's thread and
    // queues it otherwise, so worker threads can emit it. A second connection would run the slot
    // twice per signal, hence the flag.
    connect(this, &backends::emitOverallCur, this, &backends::setOverallCur, Qt::AutoConnection);
}

void backends::getMainWindow(QWindow* win) { mainWindow_ = win; }

// ---------------------------------------------------------------- cursors

void backends::setMyCursor(QQuickItem* obj, QString curStr, int hotX, int hotY) {
    // Sent before the null check, so listeners get the cursor name even without an item.
    emit setGMouseCur(curStr);
    if (!obj) return;
    obj->setCursor(itemCursorFor(curStr, hotX, hotY).cursor());
}

void backends::setOverallCur(QString str, int hotX, int hotY) {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) return;
    window->setCursor(windowCursorFor(str, hotX, hotY).cursor());
}

// ---------------------------------------------------------------- crash record

QString backends::crashRecordPath() const {
    // An unset folder gives an empty path rather than "/.dat" at the root.
    return crashFolder_.isEmpty() ? QString() : crashFolder_ + "/.dat";
}

void backends::setCrashFolder(const QString& folder) { crashFolder_ = folder; }

void backends::autoDeleteCurrentMesh() {
    const QString record = crashRecordPath();
    if (!record.isEmpty() && QFile::exists(record)) QFile::remove(record);
}

// ---------------------------------------------------------------- shared helpers

ShownModels backends::shownModels() const {
    ShownModels models;
    jsonHubs* hub = jsonHubs::getInstance();
    models.current = hub->JSM.load();
    models.second = hub->diffMesh.load();
    // Empty slots are skipped, so positions can shift: slots A, null, B give the list A, B.
    for (MeshOperationCls* m : hub->multiModels)
        if (m) models.several.push_back(m);
    return models;
}

// Only raises a flag; nothing is drawn inside the call.
void backends::requestRedraw() { getRenderHubs()->redraw.store(true); }

// ---------------------------------------------------------------- no effect

void backends::openModelFromQRCode(QString) {}
void backends::modelChangeMonitor2recon() {}
void backends::doMandibularLine() {}
