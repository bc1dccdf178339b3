#include "mymessageboxinotherthread.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QQuickWindow>

#include "core/system/usermessage.h"

MyMessageBoxInOtherThread::MyMessageBoxInOtherThread(const QString& title, const QString& text, int type)
    : m_title(title), m_text(text), m_type(type) {}

void MyMessageBoxInOtherThread::install() { setUserMessagePresenter(&MyMessageBoxInOtherThread::showBlocking); }

void MyMessageBoxInOtherThread::showBlocking(const QString& title, const QString& text, int type) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app)) return;
    QEventLoop loop;
    auto* box = new MyMessageBoxInOtherThread(title, text, type);
    // Queued to this thread from the GUI thread, or direct when this is the GUI thread;
    // either way the quit reaches the loop only while it runs (onShow is queued below).
    connect(box, &MyMessageBoxInOtherThread::dismissed, &loop, &QEventLoop::quit);
    box->moveToThread(app->thread());
    QMetaObject::invokeMethod(box, "onShow", Qt::QueuedConnection);
    loop.exec();
}

void MyMessageBoxInOtherThread::onShow() {
    QMessageBox::Icon icon = QMessageBox::Warning;
    if (m_type == 0) icon = QMessageBox::Information;
    if (m_type == 3) icon = QMessageBox::Critical;
    QMessageBox box(icon, m_title, m_text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // file names and client texts are shown as they are
    box.exec();
    // The windows under the box draw again: without a compositing window manager the
    // uncovered area keeps the box's pixels until the window paints it.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) quick->update();
    emit dismissed();
    deleteLater();
}
