/*
 * Builds notice texts and shows them from the application thread's event loop, through showQueued,
 * so the caller goes on without waiting.
 */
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

void noticeUser(const char* key, int type) { noticeUser(key, QStringList(), type); }

// Only the pointer `key` is captured, so its text must live until the queued call runs, as a
// string literal does; `args` is copied.
void noticeUser(const char* key, const QStringList& args, int type) {
    // The language tables are read on the application thread, where their singleton lives.
    showQueued([key, args, type] {
        // One pass, so that an argument holding "%2" stays as it is.
        const QString table = userMessageText(key);
        QString text;
        for (int i = 0; i < table.size(); ++i) {
            // One digit is read: with two arguments "%3" stays as it is, and "%12" gives the first
            // argument followed by "2".
            const int n = i + 1 < table.size() ? table[i + 1].digitValue() : -1;
            if (table[i] == QLatin1Char('%') && n >= 1 && n <= args.size()) {
                text += args[n - 1];
                ++i;
            } else {
                text += table[i];
            }
        }
        showMyMessageBoxInOtherThread(userMessageText("温馨提示"), text, type);
    });
}

void noticeUserText(const QString& text, int type) {
    showQueued([text, type] { showMyMessageBoxInOtherThread(userMessageText("温馨提示"), text, type); });
}
