#include "usernotice.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "languagessetting.h"
#include "usermessage.h"

void noticeUser(const char* key, int type) {
    // The language tables are read on the application thread, where their singleton lives.
    const auto show = [key, type] {
        showMyMessageBoxInOtherThread(userMessageText("温馨提示"), userMessageText(key), type);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        show();
        return;
    }
    QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}
