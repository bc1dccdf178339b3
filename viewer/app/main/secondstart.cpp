#include "secondstart.h"

#include <easylogging++.h>

#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "mymessageboxinotherthread.h"
#include "singleinstance.h"

bool handOverSecondStart(SingleInstance& guard, const QString& workingFolder, const QStringList& args,
                         const QList<int>& undecodable, int timeoutMs) {
    if (args.isEmpty()) return true;
    QString why;
    // A name that is no UTF-8 text is refused by the running instance, in its window.
    if (guard.handOver(workingFolder, args, &why, timeoutMs, undecodable)) return true;
    LOG(ERROR) << "the running instance did not take the command line: " << why.toStdString();
    if (!userMessagePresenterInstalled()) MyMessageBoxInOtherThread::install();
    showMyMessageBoxInOtherThread(userMessageText("温馨提示"), userMessageText("程序已在运行，未能转交要打开的文件"), 3);
    return false;
}
