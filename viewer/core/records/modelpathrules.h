#pragma once
// Checks for the names and folders that the model hub turns into file paths.
//
// Customer ids, scan record ids and mesh file names come from the command line, from the
// database (written by other programs) and from the crash record; the hub builds the paths
// of model, texture and side files from them and writes side files and the ini record
// there. Every such text passes these checks first; a refused text is logged by the caller
// and nothing is opened or written.
#include <QString>
#include <QStringList>

// Why `id` cannot stand as one file-name component of the scan files, or nothing.
struct PathIdProblem {
    enum Kind {
        None,
        Empty,
        TooLong,       // more than kMaxPathIdBytes bytes (UTF-8)
        LeadingDot,    // starts with '.' or a blank (never "." or "..", never hidden)
        Character,     // holds `character`
    } kind = None;
    QChar character;  // the first refused character (Character)
};
// The longest id in bytes: a file name holds 255, and the program adds at most 20 to an id
// ("_yyyyMMddhhmmss" of a saved copy, ".json").
constexpr int kMaxPathIdBytes = 235;
// An id is refused when it is empty, longer than kMaxPathIdBytes, starts with '.' or a blank,
// or holds a character no file name of the program may hold: a separator ('/', '\'), one
// that Windows file systems and the programs sharing the data folder refuse
// (':', '*', '?', '"', '<', '>', '|'), '%' (the escape of file addresses), or a control
// character. Everything else (letters and digits of any script, blanks, "+#,'&@!~=;[]{}$^`"
// and the like) is accepted.
PathIdProblem pathIdProblem(const QString& id);
// pathIdProblem(id).kind == PathIdProblem::None.
bool isSafePathId(const QString& id);
// The problem as the user reads it (a text of the language tables, the character quoted).
QString pathIdProblemText(const PathIdProblem& problem);
// The refused `id` and why, for the user: "scan*1.obj: <the problem's text>".
QString pathIdRefusal(const QString& id);

// `path` made absolute (relative to the current folder), with its existing part resolved
// through symbolic links and "." / ".." removed; the part that does not exist yet is
// appended cleaned. No trailing "/" (except for the root itself).
QString resolvedPath(const QString& path);

// True when `path` lies inside `root` (or is `root`) after both are resolved.
bool isPathInside(const QString& path, const QString& root);

// The folders under which the hub opens scans and writes side files: the data folder
// (getDataStorageDirectory) and the installation's example-model folder (application
// folder + "/kiq").
QStringList modelRootFolders();

// True when `path` lies inside one of modelRootFolders().
bool isInsideModelRoots(const QString& path);

// The side file the program reads and writes for `sideFile` (a scan's ".json"). The
// installation's program folder (the application folder, where the example models lie) is
// never written: a side file inside it is stood in for by the user's own copy, the data
// folder followed by "/examples/" and the file's path below the application folder, copied
// from the installation's file when it does not exist yet (the data folder first, then the
// folders below it, all owner-only; the copy owner-only), wherever the data folder lies.
// Empty (logged) when that copy would itself lie in the application folder (a data folder
// there). Any other path is returned as it is.
QString userSideFilePath(const QString& sideFile);

// The side file of a mesh imported from another format (OBJ, STL, PLY) that has not been
// saved as a scan: `fileName` + ".json" in a folder of `customerId` inside this process's own
// temporary folder (owner only, removed when the process ends), so that the import writes
// nothing into the client folder of the data folder. A side file `stored` that exists
// already (placed there with the mesh) is copied in first, replacing an earlier copy, so that
// what it holds is shown; it is never written. Saving the import as a scan copies the
// temporary side file beside the new scan. Empty (logged) when no temporary folder can be
// made: the import then has no side file.
QString importSideFilePath(const QString& customerId, const QString& fileName, const QString& stored);

// The hub's texture rule: the text before the first ".kiq" of `modelPath` (all of it when
// there is none) followed by ".jpg".
QString hubTexturePath(const QString& modelPath);
