#pragma once
// The material the two report pages of the installation read beside them: the JSON data
// file, the title file (title and title colour), the logo, and the free text labels of a
// scan's side file that the scan table shows. Plain functions on paths; the comparison
// backend gathers the paths and the texts.
//
// Report folders, under the working folder (the installation's "meshdesk" folder):
//   "res/Analysis_Data"      the analysis report of one scan
//   "res/ContrasModel_Data"  the comparison report of two scans
// each with "json/data.json", "json/tableTitle.json" and "img/logo.png".
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace reportmaterial {

enum class Report { Analysis, Comparison };

// workingFolder + "/res/Analysis_Data" or "/res/ContrasModel_Data" (no separator at the end).
QString reportFolder(const QString& workingFolder, Report report);
QString dataFilePath(const QString& workingFolder, Report report);   // folder + "/json/data.json"
QString titleFilePath(const QString& workingFolder, Report report);  // folder + "/json/tableTitle.json"
QString logoFilePath(const QString& workingFolder, Report report);   // folder + "/img/logo.png"

// Writes `text` (UTF-8) as the whole content of `path`, creating its folder when missing.
// The file is replaced atomically, so a page reading it meanwhile sees the old or the new
// text, never a part. False, logged with the path, when it cannot be written (the old file
// stays).
bool writeDataFile(const QString& path, const QString& text);

// ---- title
constexpr int kMaxTitleLength = 6;  // UTF-16 units
struct ReportTitle {
    QString title;
    QString colour;  // "#RRGGBB" as the settings page gives it
};
// The title when no title file was ever written.
ReportTitle defaultReportTitle();  // {"颜值规划书", "#24AEAF"}

// The title file's text: four lines joined by line feeds, none after the last:
//   {
//   "tabletitle":"<title>",
//   "titleColor":"<colour>"
//   }
// with title and colour as JSON strings (quotes, back slashes and control characters
// escaped), UTF-8.
QByteArray titleFileText(const QString& title, const QString& colour);
// Reads a title file: the strings "tabletitle" and "titleColor" of its root object (an
// empty title as stored); the default title and colour when the file cannot be opened or
// does not parse, the default of a member that is missing or not a string (logged).
ReportTitle readTitleFile(const QString& path);
// Stores the title of both reports: nothing when the title is longer than kMaxTitleLength;
// else the analysis report's title file, and only when that was written the comparison
// report's. True when both were written.
bool writeTitleFiles(const QString& workingFolder, const QString& title, const QString& colour);

// ---- logo
// Installs the picture the user chose (a "file:" URL of the file dialog or a plain path) as
// the logo of both reports. Only a readable picture is taken; each logo is replaced through
// a temporary file, so a failed copy keeps the old logo. False (logged) when the picture
// was not taken or a logo could not be replaced.
bool installReportLogos(const QString& workingFolder, const QString& chosen);

// ---- side files
// The side file of a model file: the path cut before the first ".kiq", + ".json".
QString sideFileOfModelFile(const QString& modelPath);
// The "text" of each object of the array "txtlabelfree" of the side file, in array order,
// empty texts left out; empty when the file, the key or the array is missing.
QStringList freeTextLabels(const QString& sideFile);

// ---- printing
// The PDF a report page is printed to where the system has no printer:
//   folder + "/" + the page's file name without its extension + "_" + yyyyMMddhhmmss + ".pdf"
// ("Anai_Report_CN.html" at 2026-12-17 13:05:09 -> "Anai_Report_CN_20261217130509.pdf").
QString printedPdfPath(const QString& folder, const QString& page, const QDateTime& when);

}  // namespace reportmaterial
