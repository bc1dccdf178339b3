/*
 * Masks client data in log text: folder names after "ClientModel", plus the name and id held in
 * one process-wide record. setLoggedClient fills that record, and logSafeText reads it under the
 * same mutex, so threads may log while the client changes. logPath shortens a path against the
 * data folder, then passes it through logSafeText.
 */
#include "logpath.h"

#include <QDir>

#include <mutex>

#include "execontrol.h"
#include "filepathfun.h"

namespace {

const char* const kClient = "<client>";
constexpr int kShortestName = 2;  // characters
constexpr int kShortestId = 5;

struct LoggedClient {
    std::mutex mutex;
    std::string name, id;  // UTF-8; empty: nothing to hide
};
LoggedClient& loggedClient() {
    static LoggedClient client;
    return client;
}

void replaceAll(std::string& text, const std::string& word) {
    if (word.empty()) return;
    const std::string by(kClient);
    // Resumes behind the inserted text; a name such as "client" would otherwise match inside
    // "<client>" forever.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
}

// Writes the folder name after each "ClientModel/" (or "ClientModel\") as "<client>".
void hideClientFolders(std::string& text) {
    static const std::string folder = "ClientModel";
    static const std::string ends = "/\\ \t\r\n'\":;,)]}";
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1)) {
        const std::size_t start = at + folder.size() + 1;
        // With "ClientModel" at the very end, start is size + 1, so the bound is tested before the
        // character is read.
        if (start > text.size() || (text[start - 1] != '/' && text[start - 1] != '\\')) continue;
        std::size_t end = text.find_first_of(ends, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) text.replace(start, end - start, kClient);
    }
}

}  // namespace

void setLoggedClient(const QString& name, const QString& id) {
    const QString n = name.trimmed(), i = id.trimmed();
    LoggedClient& c = loggedClient();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A too short value is stored empty, which also drops the previous client's.
    c.name = n.size() >= kShortestName ? n.toStdString() : std::string();
    c.id = i.size() >= kShortestId ? i.toStdString() : std::string();
}

std::string logSafeText(const std::string& message) {
    std::string text = message;
    hideClientFolders(text);
    LoggedClient& c = loggedClient();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The id goes first: with name "Li" and id "Li12345", the reverse order would leave "12345"
    // readable.
    replaceAll(text, c.id);
    replaceAll(text, c.name);
    return text;
}

QString logPath(const QString& path) {
    if (path.isEmpty()) return path;
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
    const QString data = QDir::cleanPath(QDir::fromNativeSeparators(dataStorageSetting()));
    QString shown = clean;
    // The added slash keeps "/d/ORVEX2/a" from counting as inside "/d/ORVEX".
    if (!data.isEmpty() && clean.startsWith(data + QLatin1Char('/'))) shown = clean.mid(data.size() + 1);
    return QString::fromStdString(logSafeText(shown.toStdString()));
}

std::string logPathStr(const QString& path) { return logPath(path).toStdString(); }
std::string logPathStr(const std::string& path) { return logPathStr(QString::fromStdString(path)); }
