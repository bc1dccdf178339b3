/*
 * Configures easylogging++ for the program or for tests, and writes the default configuration file
 * that the program's setup can read. Both setups start from the library defaults, fix the line
 * format, switch file output off and then apply the result to the loggers.
 */
#include "common/logsetup.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <easylogging++.h>

// Defines the library's global storage, so it must appear in exactly one source file of a program.
INITIALIZE_EASYLOGGINGPP

namespace {
const char* kFormat = "%datetime %level [%fbase:%line %func] %msg";
}

bool configureLogging(const QString& confPath) {
    if (!QFileInfo::exists(confPath)) {
        LOG(ERROR) << "logging configuration not found: " << confPath.toStdString();
        return false;
    }
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, kFormat);
    // Set before the file is parsed, so the file's own TO_FILE wins; without that entry no log
    // file is written.
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    conf.parseFromFile(QFile::encodeName(confPath).toStdString(), &conf);
    // Every line reaches the log file and the console at once, also through a pipe.
    el::Loggers::addFlag(el::LoggingFlag::ImmediateFlush);
    el::Loggers::reconfigureAllLoggers(conf);
    // Loggers registered later start from these defaults; the call above reaches only those that
    // already exist.
    el::Loggers::setDefaultConfigurations(conf, true);
    return true;
}

void configureTestLogging() {
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, kFormat);
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    // Only the variable's presence counts: ORVEX_TEST_LOG=0 also turns console output on.
    conf.setGlobally(el::ConfigurationType::ToStandardOutput,
                     qEnvironmentVariableIsSet("ORVEX_TEST_LOG") ? "true" : "false");
    el::Loggers::reconfigureAllLoggers(conf);
    el::Loggers::setDefaultConfigurations(conf, true);
}

bool writeDefaultLoggingConf(const QString& confPath, const QString& logFilePath) {
    // Creates the log file's folder only; the folder of confPath must already exist or the open
    // below fails.
    QDir().mkpath(QFileInfo(logFilePath).absolutePath());
    QFile f(confPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    const QByteArray text = QByteArray("* GLOBAL:\n") +
        "    FORMAT               =  \"" + kFormat + "\"\n" +
        "    FILENAME             =  \"" + logFilePath.toUtf8() + "\"\n" +
        "    ENABLED              =  true\n"
        "    TO_FILE              =  true\n"
        "    TO_STANDARD_OUTPUT   =  true\n"
        "    MAX_LOG_FILE_SIZE    =  10485760\n"
        "    LOG_FLUSH_THRESHOLD  =  1\n"
        "* DEBUG:\n"
        "    ENABLED              =  false\n";
    return f.write(text) == text.size();
}
