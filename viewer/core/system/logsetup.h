#pragma once
// Logging set-up (easylogging++). Include easylogging++.h itself only in .cpp files.
#include <QString>

// Reconfigures every registered logger from the easylogging++ configuration file at
// `confPath`; settings the file does not give keep the library's defaults. A missing file
// leaves the defaults in place (logged). Returns whether the file was read.
// Every format's message is the client-safe one (logSafeText), also where the file names
// the plain "%msg". A log file named by a relative path ("logs/myeasylog.log", as the
// installation writes it) is taken from the configuration file's folder, whatever folder
// the process was started in.
bool configureLogging(const QString& confPath);

// Every log line, from here on, without the client's name and id (logSafeText): the
// library's own default format, console only, until configureLogging. First thing at start.
void installClientSafeLogFormat();

// Logging for test processes: everything to stderr, no log file.
void configureTestLogging();

// Writes the default configuration used by an installation: level, file, line and
// function on every line; output to stdout and to `logFilePath` (written as given; a
// relative one is taken from the configuration file's folder).
bool writeDefaultLoggingConf(const QString& confPath, const QString& logFilePath);

// Crash traces: a fatal signal (SIGSEGV, SIGFPE, SIGILL, SIGBUS) logs "CRASH HANDLED", the
// signal and a backtrace through the logging library, then ends the process with that
// signal (default action). SIGINT ends the process as usual, without a trace. Builds with
// AddressSanitizer keep the sanitizer's own report instead.
void installCrashLogging();
