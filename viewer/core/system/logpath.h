#pragma once
// How the log names a client: never by the client's name or id (the id is often a phone
// number). Folders under the data folder carry the id, capture, export and print file names
// carry the name; the log shows the scan id and the place instead, "<client>" for the client.
#include <QString>

#include <string>

// The text the log shows for the file `path` (absolute, or relative to the current folder):
//   inside the data folder   the path relative to it, the client's folder under
//                            "ClientModel/" written "<client>":
//                            "ClientModel/<client>/K1_DEV1_C1_20240301100000.kiq"
//   anywhere else            the path with the current client's name and id (see
//                            setLoggedClient) written "<client>":
//                            "/home/u/Pictures/orvex/<client>20240301_1.png"
// An empty path gives an empty text. Reentrant (GUI thread and workers).
QString logPath(const QString& path);
// The same as UTF-8, for the log stream.
std::string logPathStr(const QString& path);
std::string logPathStr(const std::string& path);

// The client whose scan is open: logPath and every log line (logSafeText) write his or her
// name (2 characters or more) and id (5 characters or more: shorter ids such as the imported
// meshes' "0" are no phone numbers and would hide ordinary numbers) as "<client>".
void setLoggedClient(const QString& name, const QString& id);

// A log message as the log writes it (UTF-8): the folder after every "ClientModel/" and the
// current client's name and id written "<client>". The log's format applies it to every line.
std::string logSafeText(const std::string& message);
