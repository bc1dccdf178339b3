#include "usernotice.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

#include "languagessetting.h"
#include "usermessage.h"

namespace {
void showQueued(const std::function<void()>& show) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        show();
        return;
    }
    QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}
}  // namespace

void noticeUser(const char* key, int type) {
    // The language tables are read on the application thread, where their singleton lives.
    showQueued([key, type] { showMyMessageBoxInOtherThread(userMessageText("温馨提示"), userMessageText(key), type); });
}

void noticeUserText(const QString& text, int type) {
    showQueued([text, type] { showMyMessageBoxInOtherThread(userMessageText("温馨提示"), text, type); });
}
