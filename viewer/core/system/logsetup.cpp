#include "logsetup.h"

#include "logpath.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <easylogging++.h>

#include <csignal>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

INITIALIZE_EASYLOGGINGPP

namespace {
// "%safemsg": the message without the client's name and id (logSafeText).
const char* kFormat = "%datetime %level [%fbase:%line %func] %safemsg";

void installSafeMessage() {
    static const bool installed = [] {
        el::Helpers::installCustomFormatSpecifier(
            el::CustomFormatSpecifier("%safemsg", [](const el::LogMessage* m) { return logSafeText(m->message()); }));
        return true;
    }();
    (void)installed;
}

// Every logger with the client-safe format and no file; to the console when
// `toStandardOutput`.
void useConsoleLogging(bool toStandardOutput) {
    installSafeMessage();
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, kFormat);
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, toStandardOutput ? "true" : "false");
    el::Loggers::reconfigureAllLoggers(conf);
    el::Loggers::setDefaultConfigurations(conf, true);
}

// A configuration file of an earlier installation names the plain message: every level's
// format shows the safe one instead.
void useSafeMessage(el::Configurations& conf) {
    for (el::base::type::EnumType l = el::LevelHelper::kMinValid; l <= el::LevelHelper::kMaxValid; l <<= 1) {
        const el::Level level = el::LevelHelper::castFromInt(l);
        const el::Configuration* format = conf.get(level, el::ConfigurationType::Format);
        if (!format) continue;
        std::string value = format->value();
        for (std::size_t at = value.find("%msg"); at != std::string::npos; at = value.find("%msg", at))
            value.replace(at, 4, "%safemsg");
        conf.set(level, el::ConfigurationType::Format, value);
    }
}

// A log file named by a relative path lies below the configuration file's folder (the
// program's folder), not below the folder the process was started in: an installation that
// was copied or moved logs into its own "bin/logs/".
void useFilesBesideConfiguration(el::Configurations& conf, const QString& folder) {
    auto absolute = [&](const std::string& name) {
        const QString file = QString::fromStdString(name);
        if (file.isEmpty() || QDir::isAbsolutePath(file)) return name;
        return QDir::cleanPath(folder + QLatin1Char('/') + file).toStdString();
    };
    // The levels' own names first: setting the global one sets every level.
    std::vector<std::pair<el::Level, std::string>> names;
    for (el::base::type::EnumType l = el::LevelHelper::kMinValid; l <= el::LevelHelper::kMaxValid; l <<= 1) {
        const el::Level level = el::LevelHelper::castFromInt(l);
        if (const el::Configuration* name = conf.get(level, el::ConfigurationType::Filename))
            names.emplace_back(level, absolute(name->value()));
    }
    // The global entry too: the library makes the folder of every name it is given.
    if (const el::Configuration* global = conf.get(el::Level::Global, el::ConfigurationType::Filename))
        conf.set(el::Level::Global, el::ConfigurationType::Filename, absolute(global->value()));
    for (const auto& [level, name] : names) conf.set(level, el::ConfigurationType::Filename, name);
}

// The log holds scan paths with customer names and ids: its folder is made owner-only
// (0700) when this program creates it, or when it is an ordinary folder of this user, and
// the file is created, or reset, owner-only (0600) before the logging library opens it.
void prepareOwnerOnlyLogFile(const std::string& path) {
    if (path.empty() || path.find('%') != std::string::npos) return;  // placeholders: left to the library
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        QDir().mkpath(QString::fromStdString(folder));
        ::chmod(folder.c_str(), 0700);
    } else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && !(st.st_mode & S_ISVTX)) {
        ::chmod(folder.c_str(), 0700);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // the library reports what it cannot open
    struct stat fst {};
    if (::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode) && fst.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    ::close(fd);
}
void crashLogHandler(int sig) {
    if (sig != SIGINT) el::Helpers::logCrashReason(sig, true, el::Level::Error, el::base::consts::kDefaultLoggerId);
    // End with the signal itself, so that the parent sees how the process died.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
}  // namespace

void installClientSafeLogFormat() { useConsoleLogging(true); }

void installCrashLogging() {
#if defined(__SANITIZE_ADDRESS__)
    return;  // the sanitizer reports the fault with its own trace
#else
    el::Helpers::setCrashHandler(crashLogHandler);  // SIGFPE, SIGILL, SIGSEGV, SIGINT
    std::signal(SIGBUS, crashLogHandler);
#endif
}

bool configureLogging(const QString& confPath) {
    if (!QFileInfo::exists(confPath)) {
        LOG(ERROR) << "logging configuration not found: " << confPath.toStdString();
        return false;
    }
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, kFormat);
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    conf.parseFromFile(QFile::encodeName(confPath).toStdString(), &conf);
    installSafeMessage();
    useSafeMessage(conf);
    useFilesBesideConfiguration(conf, QFileInfo(confPath).absolutePath());
    std::set<std::string> files;
    for (el::base::type::EnumType l = el::LevelHelper::kMinValid; l <= el::LevelHelper::kMaxValid; l <<= 1) {
        const el::Level level = el::LevelHelper::castFromInt(l);
        const el::Configuration* toFile = conf.get(level, el::ConfigurationType::ToFile);
        const el::Configuration* name = conf.get(level, el::ConfigurationType::Filename);
        if (toFile && name && toFile->value() == "true") files.insert(name->value());
    }
    for (const std::string& file : files) prepareOwnerOnlyLogFile(file);
    // Every line reaches the log file and the console at once, also through a pipe.
    el::Loggers::addFlag(el::LoggingFlag::ImmediateFlush);
    el::Loggers::reconfigureAllLoggers(conf);
    el::Loggers::setDefaultConfigurations(conf, true);
    return true;
}

void configureTestLogging() { useConsoleLogging(qEnvironmentVariableIsSet("ORVEX_TEST_LOG")); }

bool writeDefaultLoggingConf(const QString& confPath, const QString& logFilePath) {
    // A relative log file lies below the configuration's folder (configureLogging).
    const QString logFile = QDir::isAbsolutePath(logFilePath)
                                ? logFilePath
                                : QFileInfo(confPath).absolutePath() + QLatin1Char('/') + logFilePath;
    QDir().mkpath(QFileInfo(logFile).absolutePath());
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
