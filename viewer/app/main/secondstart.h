#pragma once
// A start of the program while another instance runs (the single-instance guard found it):
// what the command line names is handed to the running instance. When that instance does
// not take it (no answer within `timeoutMs`, a command line over
// SingleInstance::kMaxHandOverBytes, ...), the log says why and the person is told in a
// message box, in their language ("程序已在运行，未能转交要打开的文件"). The message goes
// through the installed user-message presenter (core/system/usermessage.h); this early in
// start-up the program's wiring has not run yet, so the program's own message box is
// installed first when no presenter is (tests install a stand-in).
//   guard          the guard that found the running instance
//   workingFolder  the folder relative paths in `args` are taken from
//   args           the decoded arguments; empty: nothing to hand over, nothing shown
//   undecodable    indices of arguments whose bytes were no UTF-8 text
// Returns whether the command line was handed over (true without arguments). GUI thread;
// blocks until the message is dismissed.
#include <QList>
#include <QString>
#include <QStringList>

class SingleInstance;

bool handOverSecondStart(SingleInstance& guard, const QString& workingFolder, const QStringList& args,
                         const QList<int>& undecodable, int timeoutMs = 10000);
