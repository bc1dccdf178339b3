#pragma once
// The command line of the program and what it asks to open. Companion programs start the
// viewer with these forms (counting the arguments after the program name):
//   none                                    the example model (real-time variant: exit 0)
//   PATH                                    a mesh file (OBJ/STL/PLY); "Crash": the crash backup
//   FOLDER MODELID [FLAG]                   a stored scan; FLAG "TwoSetsWithDCRecon" or
//                                           "OneSetWithThreeCaptureCls"
//   PATH TEXTURE "orvex" CODE               a model file from the scanning software
//   PATH CUSTOMER COUNSELOR CODE "transfer" a mesh file for format transfer
//   six or more                             nothing
#include <QString>
#include <QStringList>
#include <functional>

// What start-up needs to know of its surroundings to decide what to open.
struct StartupEnvironment {
    QString appFolder;      // folder of the executable, forward slashes, no trailing slash
    QString launchFolder;   // the folder the program was started in; relative paths are
                            // taken from here first
    QString workingFolder;  // the working folder; relative paths found only here
    QString dataFolder;     // data-storage folder
    bool realTimeVariant = false;
    std::function<bool(const QString&)> fileExists;  // is there a file at this path
    std::function<bool(const QString&)> folderExists;  // is there a folder at this path
    std::function<bool()> autoPrint;                 // device value "Auto Print"
};

// What the command line asks to open.
struct StartupRequest {
    enum class Kind {
        Nothing,         // open nothing; the window starts empty
        ExitRealTime,    // real-time variant started by hand: end with exit code 0
        ExampleModel,    // folder + modelId of the installation's example
        ThirdPartyMesh,  // path, customerId, counselorId, bodyPartCode
        CrashBackup,     // crashRecordFile, crashModelPath (folder and id come from the record)
        StoredScan,      // folder, modelId, qrFlag
        ScannerModel,    // path, texture, bodyPartCode
    };
    Kind kind = Kind::Nothing;
    QString folder, modelId;
    QString path, texture;
    QString customerId, counselorId;
    int bodyPartCode = 0;
    bool qrFlag = false;
    bool openedFromRecon = false;  // "OneSetWithThreeCaptureCls": set the settings flag
    QString crashRecordFile, crashModelPath;
    QStringList logLines;          // INFO lines start-up writes for this form
    // A mesh path (one-argument or transfer form) that names no file, or "Crash" without a
    // crash record (then the record's path): start-up opens nothing, logs why and tells the
    // user. Empty when there is none.
    QString unopenablePath;
    bool unopenableIsFolder = false;  // a folder, not a missing path
    bool noCrashBackup = false;       // "Crash" without a crash record (the path is the record's)
    // An argument whose bytes are no UTF-8 text (the path is its text with the bad bytes
    // shown as U+FFFD): the file it names cannot be reached through the file functions.
    bool unopenableNotText = false;
    QString unopenableReason() const;  // the log text: why nothing was opened
};

// Decides what `args` (the arguments after the program name) ask to open. Pure: reads only
// `env`. Fixed words compare case-sensitively; a CODE that is no decimal integer gives 0.
// `undecodable`: the indices in `args` of arguments whose bytes are no UTF-8 text
// (decodeCommandLine); any such argument opens nothing and is reported by its text.
StartupRequest dispatchCommandLine(const QStringList& args, const StartupEnvironment& env,
                                   const QList<int>& undecodable = {});

// The arguments as text (each the UTF-8 text of its bytes) with the indices of those whose
// bytes are no UTF-8 text in `undecodable` (a file name from another system, made in another
// encoding: its bad bytes become U+FFFD and the text names no file).
QStringList decodeCommandLine(const QList<QByteArray>& raw, QList<int>* undecodable);

// Where start-up sends a request: the model hub's opening routes.
class ModelOpenTarget {
public:
    virtual ~ModelOpenTarget() = default;
    virtual void loadMeshFromDataBase(const QString& folder, const QString& modelId, bool qrFlag) = 0;
    virtual void loadThirdPartyMesh(const QString& path, const QString& customerId,
                                    const QString& counselorId, int bodyPartCode) = 0;
    virtual void loadCrashFromDataBase(const QString& folder, const QString& modelId,
                                       const QString& backupModelPath) = 0;
    virtual void loadTempMeshfromDisk(const QString& path, const QString& texture, int bodyPartCode) = 0;
};

// Carries out `request` on `target`. A crash backup reads the crash record first; a record
// that cannot be read opens nothing. Returns whether a route was called.
bool openStartupRequest(const StartupRequest& request, ModelOpenTarget& target);
