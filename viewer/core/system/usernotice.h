#pragma once
// A notice for the person who caused a refusal ("nothing is selected", "no second scan"):
// the text of the "msg" language table in the user's language under `key` (the key itself
// when the table lacks it), titled "温馨提示", shown once the calling code has returned.
//
// Any thread: the message is handed to the application thread (queued), so a render-thread
// command or a QML handler never waits for the user. Without an application object it is
// shown at once (only logged when no presenter is installed, see usermessage.h).
#include <QString>
#include <QStringList>

#include "languagessetting.h"

// type as for showMyMessageBoxInOtherThread: 0 a notice, 3 an error the user should act on.
void noticeUser(const char* key, int type = 0);
// The same with the text's "%1", "%2", ... replaced by `args` (paths, names).
void noticeUser(const char* key, const QStringList& args, int type);
// The same with a text already in the user's language (a text with numbers filled in).
void noticeUserText(const QString& text, int type = 0);

// userMessageText (viewer/core/system/languagessetting.h) gives the texts.
