/*
 * Logs each message and passes it to the installed presenter, which is shared by all threads under
 * gMutex.
 */
#include "usermessage.h"

#include <mutex>

#include <easylogging++.h>

namespace {
std::mutex gMutex;
UserMessagePresenter gPresenter;
}  // namespace

void setUserMessagePresenter(UserMessagePresenter presenter) {
    std::lock_guard<std::mutex> lock(gMutex);
    gPresenter = std::move(presenter);
}

bool userMessagePresenterInstalled() {
    std::lock_guard<std::mutex> lock(gMutex);
    return static_cast<bool>(gPresenter);
}

void showMyMessageBoxInOtherThread(const QString& title, const QString& text, int type) {
    UserMessagePresenter presenter;
    {
        // The copy lets the presenter run unlocked: it blocks until the user answers, and would
        // otherwise hold up other threads' messages.
        std::lock_guard<std::mutex> lock(gMutex);
        presenter = gPresenter;
    }
    LOG(INFO) << "message " << type << ": " << title.toStdString() << " " << text.toStdString();
    if (presenter) presenter(title, text, type);
}
