/*
 * Turns the argument list into a StartupRequest and later carries that request out on a
 * ModelOpenTarget. Raw bytes are decoded first, and the indices of undecodable arguments travel
 * along to the dispatcher. The number of arguments picks the form, and fixed words then pick the
 * case within it. Deciding and opening are separate steps, so a caller can log or report a request
 * before any model is loaded. A request that matches no form keeps the kind Nothing, for which no
 * route is called.
 */
#include "commandline.h"

#include <QDir>

#include <easylogging++.h>

#include "core/backup/crashrecord.h"

namespace {
// The base is fixed at 10, so "010" gives 10 and "0x10" gives 0.
int parseCode(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// A relative path names a file from the folder the program was started in (the caller's
// folder); a file found only in the working folder is still taken from there.
QString resolved(const QString& path, const StartupEnvironment& env) {
    if (QDir::isAbsolutePath(path)) return path;
    const QString fromWorking = QDir::cleanPath(QDir(env.workingFolder).filePath(path));
    if (env.launchFolder.isEmpty()) return fromWorking;
    const QString fromLaunch = QDir::cleanPath(QDir(env.launchFolder).filePath(path));
    const auto found = [&env](const QString& p) {
        return (env.fileExists && env.fileExists(p)) || (env.folderExists && env.folderExists(p));
    };
    // Say the launch folder is /home/a and the working folder /opt/v. "m.obj" present only in
    // /opt/v gives /opt/v/m.obj; present in both, or in neither, it gives /home/a/m.obj, so a
    // message about a missing file names the caller's folder.
    if (found(fromLaunch) || !found(fromWorking)) return fromLaunch;
    return fromWorking;
}

// Only files count here: a folder answers false and so ends up in markUnopenable, which tells the
// two cases apart.
bool exists(const QString& path, const StartupEnvironment& env) {
    return env.fileExists && env.fileExists(resolved(path, env));
}

// Leaves the kind alone, so the request still opens nothing. The resolved path is stored so that
// the report names the place that was looked at.
void markUnopenable(StartupRequest& r, const QString& path, const StartupEnvironment& env) {
    r.unopenablePath = resolved(path, env);
    r.unopenableIsFolder = env.folderExists && env.folderExists(r.unopenablePath);
}
}  // namespace

QString StartupRequest::unopenableReason() const {
    if (unopenablePath.isEmpty()) return QString();
    if (unopenableNotText)
        return QStringLiteral("command line: the model path ") + unopenablePath +
               QStringLiteral(" is not valid UTF-8 text (a name made in another encoding); rename the file; "
                              "nothing opened");
    if (noCrashBackup)
        return QStringLiteral("command line: Crash, but the crash record ") + unopenablePath +
               QStringLiteral(" does not exist (no backup to restore); nothing opened");
    return QStringLiteral("command line: the model path ") + unopenablePath +
           (unopenableIsFolder ? QStringLiteral(" is a folder, not a model file; nothing opened")
                               : QStringLiteral(" does not exist; nothing opened"));
}

QStringList decodeCommandLine(const QList<QByteArray>& raw, QList<int>* undecodable) {
    QStringList out;
    for (int i = 0; i < raw.size(); ++i) {
        const QString text = QString::fromUtf8(raw[i]);
        // Decoding replaces bad bytes instead of failing, so the text is encoded again and
        // compared. A lone byte E9 becomes U+FFFD, which encodes as EF BF BD and differs from the
        // input.
        if (undecodable && text.toUtf8() != raw[i]) undecodable->append(i);
        out << text;
    }
    return out;
}

StartupRequest dispatchCommandLine(const QStringList& args, const StartupEnvironment& env,
                                   const QList<int>& undecodable) {
    using Kind = StartupRequest::Kind;
    StartupRequest r;
    // This runs before the form is looked at, so one bad argument stops every form, even where it
    // is not the path. The first index within range is the one reported.
    for (int i : undecodable)
        if (i >= 0 && i < args.size()) {
            r.unopenablePath = args[i];
            r.unopenableNotText = true;
            return r;
        }
    switch (args.size()) {
    case 0:
        if (env.realTimeVariant) {
            r.kind = Kind::ExitRealTime;
        } else {
            r.kind = Kind::ExampleModel;
            r.folder = env.appFolder + "/kiq/";
            r.modelId = "example";
        }
        break;
    case 1: {
        const QString& path = args[0];
        // The file test comes before the word "Crash", so an existing file of that name is opened
        // as a mesh.
        if (exists(path, env)) {
            r.kind = Kind::ThirdPartyMesh;
            r.path = resolved(path, env);
            r.customerId = "0";
            r.counselorId = "0";
            r.bodyPartCode = 0;
        } else if (path == "Crash") {
            const QString crashFolder = env.dataFolder + QDir::separator() + "crashedModel";
            const QString record = crashFolder + "/.dat";
            // Only the record is looked for here; its content is read when the request is carried
            // out.
            if (env.fileExists && env.fileExists(record)) {
                r.kind = Kind::CrashBackup;
                r.crashRecordFile = record;
                r.crashModelPath = crashFolder + "/.kiq";
            } else {
                r.unopenablePath = record;
                r.noCrashBackup = true;
            }
        } else {
            markUnopenable(r, path, env);
        }
        break;
    }
    case 2:
    case 3:
        r.kind = Kind::StoredScan;
        // Folder and id are passed on as given, without resolved() and without a test that they
        // exist.
        r.folder = args[0];
        r.modelId = args[1];
        r.logLines << "==============================into viewer";
        if (args.size() == 3) {
            const QString& flag = args[2];
            r.logLines << "qflag:\t" + flag;
            // The device value is asked for only when the flag word matches. If it is off or has
            // no function, the scan still opens, with qrFlag false.
            if (flag == "TwoSetsWithDCRecon" && env.autoPrint && env.autoPrint()) {
                r.qrFlag = true;
            } else if (flag == "OneSetWithThreeCaptureCls") {
                r.openedFromRecon = true;
            }
        }
        break;
    case 4:
        // Another third word leaves the kind Nothing with no path to report. The two files are
        // resolved but not tested here.
        if (args[2] == "orvex") {
            r.kind = Kind::ScannerModel;
            r.path = resolved(args[0], env);
            r.texture = resolved(args[1], env);
            r.bodyPartCode = parseCode(args[3]);
        }
        break;
    case 5:
        // The last word marks this form. With "transfer" and a missing file the path is reported;
        // with another word nothing is opened or reported.
        if (args[4] == "transfer" && exists(args[0], env)) {
            r.kind = Kind::ThirdPartyMesh;
            r.path = resolved(args[0], env);
            r.customerId = args[1];
            r.counselorId = args[2];
            r.bodyPartCode = parseCode(args[3]);
        } else if (args[4] == "transfer") {
            markUnopenable(r, args[0], env);
        }
        break;
    default:
        break;  // six or more: nothing
    }
    return r;
}

bool openStartupRequest(const StartupRequest& r, ModelOpenTarget& target) {
    using Kind = StartupRequest::Kind;
    switch (r.kind) {
    case Kind::ExampleModel:
    case Kind::StoredScan:
        // The example shares the stored scan's route; dispatch leaves its qrFlag false.
        target.loadMeshFromDataBase(r.folder, r.modelId, r.qrFlag);
        return true;
    case Kind::ThirdPartyMesh:
        target.loadThirdPartyMesh(r.path, r.customerId, r.counselorId, r.bodyPartCode);
        return true;
    case Kind::ScannerModel:
        target.loadTempMeshfromDisk(r.path, r.texture, r.bodyPartCode);
        return true;
    case Kind::CrashBackup: {
        std::string folder, id;
        if (!readCrashRecordFile(QFile::encodeName(r.crashRecordFile).toStdString(), folder, id)) {
            LOG(ERROR) << "crash record unreadable: " << r.crashRecordFile.toStdString();
            return false;
        }
        // Folder and id come from the record as bytes in the local encoding, while the model path
        // was already worked out by the dispatcher.
        target.loadCrashFromDataBase(QString::fromLocal8Bit(folder.c_str()), QString::fromLocal8Bit(id.c_str()),
                                     r.crashModelPath);
        return true;
    }
    case Kind::Nothing:
    case Kind::ExitRealTime:
        return false;
    }
    return false;
}
