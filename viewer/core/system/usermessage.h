#pragma once
// Blocking user messages from any layer and any thread.
//
// showMyMessageBoxInOtherThread blocks the calling thread until the user has dismissed
// the message. The window that shows it belongs to the application layer, which installs
// it at start-up (MyMessageBoxInOtherThread::install, viewer/app/main); without an installed
// presenter (tests, tools) the message is only logged and the call returns at once.
#include <QString>
#include <functional>

// type 0: a notice; 3: an error the user should act on; other values: a warning.
using UserMessagePresenter = std::function<void(const QString& title, const QString& text, int type)>;

void setUserMessagePresenter(UserMessagePresenter presenter);
// Whether a presenter is installed (the program's wiring test checks it).
bool userMessagePresenterInstalled();

void showMyMessageBoxInOtherThread(const QString& title, const QString& text, int type);
