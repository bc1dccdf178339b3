#pragma once
// A message shown by the GUI thread for a caller on any thread, which waits (processing
// its own events) until the user has dismissed it. Callers use
// showMyMessageBoxInOtherThread (viewer/core/system/usermessage.h); start-up calls install() once.
#include <QObject>
#include <QString>

class MyMessageBoxInOtherThread : public QObject {
    Q_OBJECT
public:
    MyMessageBoxInOtherThread(const QString& title, const QString& text, int type);

    // Makes showBlocking the presenter of showMyMessageBoxInOtherThread.
    static void install();

    // Shows a modal message (title, text; type 0 information, 3 critical, else warning)
    // on the GUI thread and returns once the user has dismissed it. Works on the GUI
    // thread itself (the message runs inside a local event loop there) and on any other
    // thread. Without a QApplication it returns at once.
    static void showBlocking(const QString& title, const QString& text, int type);

signals:
    void dismissed();

private slots:
    // GUI thread: shows the message, then emits dismissed() and deletes this object.
    void onShow();

private:
    QString m_title;
    QString m_text;
    int m_type;
};
