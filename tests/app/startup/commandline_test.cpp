/*
 * Checks how program arguments become a StartupRequest and how that request reaches the object
 * that opens models, without starting the program. Most tests are tables: each row builds a
 * StartupEnvironment from Env, runs dispatchCommandLine and compares fields of the request. Two
 * tests go on to openStartupRequest with a FakeHub and compare the text it recorded. File lookups
 * are answered from a set of path strings, except in the crash backup test, which works on a real
 * temporary folder. The last test reads the language resources instead.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/main/commandline.h"
#include "core/backup/crashrecord.h"

namespace {
using Kind = StartupRequest::Kind;

// Describes a pretend machine: the files that exist and two switches. A path counts as existing
// only if exactly that string is in the set, so a row also pins down how the path was resolved.
struct Env {
    QSet<QString> files;
    bool autoPrint = false;
    bool realTime = false;
    StartupEnvironment make() const {
        // The launch folder and the folder lookup are not set here; tests that depend on them fill
        // them in on the returned object.
        StartupEnvironment e;
        e.appFolder = "/opt/orvex/bin";
        e.workingFolder = "/opt/orvex/meshdesk";
        e.dataFolder = "/data/ORVEX";
        e.realTimeVariant = realTime;
        // The lambdas capture local copies, not the Env itself. Some tests call Env().make() on a
        // temporary that is gone by the time the lookup runs, so a captured this would dangle.
        const QSet<QString> f = files;
        e.fileExists = [f](const QString& p) { return f.contains(p); };
        const bool ap = autoPrint;
        e.autoPrint = [ap] { return ap; };
        return e;
    }
};

// One row of the dispatch table. An empty folder, modelId or path means that field is not
// compared, while code, qr and recon are compared for every kind that opens something.
struct Case {
    const char* name;
    QStringList args;
    Env env;
    Kind kind;
    QString folder, modelId, path;
    int code;
    bool qr, recon;
};

// Must stay in step with the dataFolder set in Env::make(): the lookup compares whole strings, so
// a different folder would turn the "Crash with record" row into Kind::Nothing.
const QString kCrashRecord = "/data/ORVEX/crashedModel/.dat";

std::vector<Case> cases() {
    Env none;
    Env rt; rt.realTime = true;
    // The second entry is a file called Crash in the working folder. It makes the word "Crash"
    // ambiguous, and the row using it shows that an existing file is preferred to the crash
    // backup.
    Env withMesh; withMesh.files = {"/scans/face.obj", "/opt/orvex/meshdesk/Crash"};
    Env crash; crash.files = {kCrashRecord};
    // Needed for the positive qr row: TwoSetsWithDCRecon gives qr true with this environment and
    // false with auto print off.
    Env print; print.autoPrint = true;
    // The stored scan and scanner rows use an environment without files and still expect their
    // kinds, so those forms are accepted without the lookup finding their paths. Words are matched
    // with their case ("Orvex" gives Nothing), and a code that is no number, such as "abc",
    // becomes 0.
    return {
        {"no args", {}, none, Kind::ExampleModel, "/opt/orvex/bin/kiq/", "example", "", 0, false, false},
        {"no args real-time", {}, rt, Kind::ExitRealTime, "", "", "", 0, false, false},
        {"one existing file", {"/scans/face.obj"}, withMesh, Kind::ThirdPartyMesh, "", "", "/scans/face.obj", 0, false, false},
        {"file named Crash wins", {"Crash"}, withMesh, Kind::ThirdPartyMesh, "", "", "/opt/orvex/meshdesk/Crash", 0, false, false},
        {"Crash with record", {"Crash"}, crash, Kind::CrashBackup, "", "", "", 0, false, false},
        {"Crash without record", {"Crash"}, none, Kind::Nothing, "", "", "", 0, false, false},
        {"missing file", {"/nope.obj"}, none, Kind::Nothing, "", "", "", 0, false, false},
        {"stored scan", {"/c/", "a_b_c_20230101090000"}, none, Kind::StoredScan, "/c/", "a_b_c_20230101090000", "", 0, false, false},
        {"recon flag, auto print off", {"/c/", "id", "TwoSetsWithDCRecon"}, none, Kind::StoredScan, "/c/", "id", "", 0, false, false},
        {"recon flag, auto print on", {"/c/", "id", "TwoSetsWithDCRecon"}, print, Kind::StoredScan, "/c/", "id", "", 0, true, false},
        {"flag case differs", {"/c/", "id", "twosetswithdcrecon"}, print, Kind::StoredScan, "/c/", "id", "", 0, false, false},
        {"three captures", {"/c/", "id", "OneSetWithThreeCaptureCls"}, print, Kind::StoredScan, "/c/", "id", "", 0, false, true},
        {"scanner chest", {"/t/m.kiq", "/t/m.jpg", "orvex", "2"}, none, Kind::ScannerModel, "", "", "/t/m.kiq", 2, false, false},
        {"scanner bad code", {"/t/m.kiq", "/t/m.jpg", "orvex", "abc"}, none, Kind::ScannerModel, "", "", "/t/m.kiq", 0, false, false},
        {"scanner wrong word", {"/t/m.kiq", "/t/m.jpg", "Orvex", "2"}, none, Kind::Nothing, "", "", "", 0, false, false},
        {"transfer", {"/scans/face.obj", "C1", "K1", "3", "transfer"}, withMesh, Kind::ThirdPartyMesh, "", "", "/scans/face.obj", 3, false, false},
        {"transfer missing file", {"/gone.obj", "C1", "K1", "3", "transfer"}, none, Kind::Nothing, "", "", "", 0, false, false},
        {"six args", {"a", "b", "c", "d", "e", "f"}, withMesh, Kind::Nothing, "", "", "", 0, false, false},
    };
}

// Writes each call down as one line of text, so a single list comparison covers which loader was
// called, with what arguments and in what order.
class FakeHub : public ModelOpenTarget {
public:
    QStringList calls;
    void loadMeshFromDataBase(const QString& f, const QString& id, bool qr) override {
        // The two-string arg() fills %1 and %2 in one pass, then the next arg() fills the
        // remaining %3; the bool comes out as 0 or 1.
        calls << QString("db %1 %2 %3").arg(f, id).arg(qr);
    }
    void loadThirdPartyMesh(const QString& p, const QString& c, const QString& k, int code) override {
        calls << QString("third %1 %2 %3 %4").arg(p, c, k).arg(code);
    }
    void loadCrashFromDataBase(const QString& f, const QString& id, const QString& kiq) override {
        calls << QString("crash %1 %2 %3").arg(f, id, kiq);
    }
    void loadTempMeshfromDisk(const QString& p, const QString& t, int code) override {
        calls << QString("temp %1 %2 %3").arg(p, t).arg(code);
    }
};
}  // namespace

TEST(CommandLine, DispatchTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const StartupRequest r = dispatchCommandLine(c.args, c.env.make());
        EXPECT_EQ(r.kind, c.kind);
        // Only the kind matters for these two, so the remaining columns of such rows are
        // placeholders.
        if (c.kind == Kind::Nothing || c.kind == Kind::ExitRealTime) continue;
        if (!c.folder.isEmpty()) EXPECT_EQ(r.folder, c.folder);
        if (!c.modelId.isEmpty()) EXPECT_EQ(r.modelId, c.modelId);
        if (!c.path.isEmpty()) EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.bodyPartCode, c.code);
        EXPECT_EQ(r.qrFlag, c.qr);
        EXPECT_EQ(r.openedFromRecon, c.recon);
    }
}

// "X" is not one of the known flags, yet it is still logged after "qflag:" and a tab. The whole
// list is compared, so an extra or reordered line fails too.
TEST(CommandLine, StoredScanLogLines) {
    const StartupRequest r = dispatchCommandLine({"/c/", "id", "X"}, Env().make());
    EXPECT_EQ(r.logLines, (QStringList{"==============================into viewer", "qflag:\tX"}));
}

TEST(CommandLine, RoutesReachTheHub) {
    // One hub serves all four requests, so its list also proves that the last one, with six
    // arguments, called no loader.
    FakeHub hub;
    Env env; env.files = {"/scans/face.obj"};
    EXPECT_TRUE(openStartupRequest(dispatchCommandLine({}, env.make()), hub));
    EXPECT_TRUE(openStartupRequest(dispatchCommandLine({"/scans/face.obj"}, env.make()), hub));
    EXPECT_TRUE(openStartupRequest(dispatchCommandLine({"/t/m.kiq", "/t/m.jpg", "orvex", "7"}, env.make()), hub));
    EXPECT_FALSE(openStartupRequest(dispatchCommandLine({"a", "b", "c", "d", "e", "f"}, env.make()), hub));
    // A lone mesh path arrives with "0" for both text arguments and 0 as the code, hence "0 0 0";
    // the scanner form passes its code 7 through.
    EXPECT_EQ(hub.calls, (QStringList{"db /opt/orvex/bin/kiq/ example 0", "third /scans/face.obj 0 0 0",
                                      "temp /t/m.kiq /t/m.jpg 7"}));
}

TEST(CommandLine, CrashBackupReadsTheRecord) {
    QTemporaryDir data;
    const QString crash = data.path() + "/crashedModel";
    QDir().mkpath(crash);
    // The record has to be on disk before the dispatch, because the folder and id written here are
    // expected back in the hub call.
    ASSERT_TRUE(writeCrashRecordFile((crash + "/.dat").toStdString(), "/d/ClientModel/C001/", "a_b_c_20230101090000"));
    StartupEnvironment env = Env().make();
    env.dataFolder = data.path();
    env.fileExists = [](const QString& p) { return QFile::exists(p); };
    const StartupRequest r = dispatchCommandLine({"Crash"}, env);
    ASSERT_EQ(r.kind, Kind::CrashBackup);
    FakeHub hub;
    EXPECT_TRUE(openStartupRequest(r, hub));
    // The .kiq path is built beside the record. No such file is made here, so the route must hand
    // the path on without requiring it to exist.
    EXPECT_EQ(hub.calls, (QStringList{"crash /d/ClientModel/C001/ a_b_c_20230101090000 " + crash + "/.kiq"}));
}

// A mesh path that names no file opens nothing, and the request says why: a folder or a
// missing path (relative paths from the working folder); "Crash" without a crash record
// says there is no backup to restore. The other forms say nothing of the kind.
TEST(CommandLine, UnopenableMeshPathsSayWhy) {
    // An empty path marks a row that must report nothing. That includes "Transfer" with a capital
    // T, which does not match the transfer form and so gives no reason even though its file is
    // missing.
    const struct {
        const char* name;
        QStringList args;
        QString path;
        bool folder;
        const char* reason;
        bool noCrashBackup;
    } cases[] = {
        {"missing", {"/nope.obj"}, "/nope.obj", false, "does not exist", false},
        {"relative missing", {"scans/nope.obj"}, "/opt/orvex/meshdesk/scans/nope.obj", false, "does not exist",
         false},
        {"folder", {"/scans"}, "/scans", true, "is a folder, not a model file", false},
        {"transfer folder", {"/scans", "C1", "K1", "3", "transfer"}, "/scans", true, "is a folder",
         false},
        {"transfer missing", {"/gone.obj", "C1", "K1", "3", "transfer"}, "/gone.obj", false, "does not exist",
         false},
        {"Crash without record", {"Crash"}, kCrashRecord, false, "does not exist (no backup to restore)",
         true},
        {"transfer word wrong", {"/gone.obj", "C1", "K1", "3", "Transfer"}, "", false, "", false},
        {"existing file", {"/scans/face.obj"}, "", false, "", false},
    };
    Env env;
    env.files = {"/scans/face.obj"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartupEnvironment e = env.make();
        // Having /scans/face.obj in the file set does not make /scans a folder; this lookup has to
        // say so separately.
        e.folderExists = [](const QString& p) { return p == "/scans"; };
        const StartupRequest r = dispatchCommandLine(c.args, e);
        EXPECT_EQ(r.unopenablePath, c.path);
        EXPECT_EQ(r.unopenableIsFolder, c.folder);
        EXPECT_EQ(r.noCrashBackup, c.noCrashBackup);
        // The kind is not compared in this branch, since the existing file in these rows does
        // open.
        if (c.path.isEmpty()) {
            EXPECT_TRUE(r.unopenableReason().isEmpty());
        } else {
            EXPECT_EQ(r.kind, Kind::Nothing);
            // The reason must hold the resolved path, a space and the text, for example "/scans is
            // a folder, not a model file".
            EXPECT_TRUE(r.unopenableReason().contains(c.path + " " + c.reason)) << r.unopenableReason().toStdString();
        }
    }
}

// A relative mesh path is taken from the folder the program was started in (the caller's
// folder, as a person types it in a shell); a file that is only in the working folder is
// still found there; a missing one is reported under the caller's folder.
TEST(CommandLine, RelativePathsResolveAgainstTheCallersFolder) {
    const struct {
        const char* name;
        QStringList args;
        Kind kind;
        QString path;        // the mesh path opened
        QString unopenable;  // the path reported as missing
    } cases[] = {
        {"up and across", {"../shared/data/head/head_scan.obj"}, Kind::ThirdPartyMesh,
         "/home/u/shared/data/head/head_scan.obj", ""},
        {"beside the caller", {"face.obj"}, Kind::ThirdPartyMesh, "/home/u/orvex/face.obj", ""},
        {"only in the working folder", {"Crash"}, Kind::ThirdPartyMesh, "/opt/orvex/meshdesk/Crash", ""},
        {"transfer form", {"./face.obj", "C1", "K1", "0", "transfer"}, Kind::ThirdPartyMesh,
         "/home/u/orvex/face.obj", ""},
        {"missing", {"scans/nope.obj"}, Kind::Nothing, "", "/home/u/orvex/scans/nope.obj"},
    };
    Env env;
    env.files = {"/home/u/shared/data/head/head_scan.obj", "/home/u/orvex/face.obj", "/opt/orvex/meshdesk/Crash"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartupEnvironment e = env.make();
        // With this folder, "../shared/data/head/head_scan.obj" must become
        // /home/u/shared/data/head/head_scan.obj. The ".." and "." parts have to be resolved, as
        // both the lookup and the expected path compare exact strings.
        e.launchFolder = "/home/u/orvex";
        const StartupRequest r = dispatchCommandLine(c.args, e);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.path, c.path);
        // Compared for opened rows as well, where it must be empty: finding Crash only in the
        // second folder tried must not leave a report about the first.
        EXPECT_EQ(r.unopenablePath, c.unopenable);
    }
}

// A file name whose bytes are no UTF-8 text (made on a system with another encoding) cannot
// be handed to the file functions: it is refused with that reason, not reported missing; a
// name in UTF-8 (Chinese included) still opens.
TEST(CommandLine, NamesThatAreNoUtf8TextAreRefusedWithTheReason) {
    const QByteArray chinese = QString::fromUtf8("/scans/扫描.obj").toUtf8();
    // In the overlong row the literal is split in two because a hex escape takes every hex digit
    // after it, and "face" begins with four of them.
    const struct {
        const char* name;
        QList<QByteArray> raw;
        // Positions in the argument list, not byte offsets: the bad customer row expects 1, and is
        // refused although its mesh path exists.
        QList<int> undecodable;  // expected
        Kind kind;
    } cases[] = {
        {"UTF-8 name", {chinese}, {}, Kind::ThirdPartyMesh},
        {"Latin-1 byte", {QByteArray("/scans/caf\xe9.obj")}, {0}, Kind::Nothing},
        {"GBK bytes", {QByteArray("/scans/\xc9\xa8\xc3\xe8.obj")}, {0}, Kind::Nothing},
        {"cut-off sequence", {QByteArray("/scans/\xe6\x89.obj")}, {0}, Kind::Nothing},
        {"lone continuation byte", {QByteArray("/scans/\x80.obj")}, {0}, Kind::Nothing},
        {"overlong slash", {QByteArray("/scans\xc0\xaf" "face.obj")}, {0}, Kind::Nothing},
        {"transfer form, bad path", {QByteArray("/scans/\xff.obj"), "C1", "K1", "3", "transfer"}, {0}, Kind::Nothing},
        {"transfer form, bad customer", {chinese, QByteArray("C\xfe"), "K1", "3", "transfer"}, {1}, Kind::Nothing},
        {"transfer form, all text", {chinese, "C1", "K1", "3", "transfer"}, {}, Kind::ThirdPartyMesh},
    };
    Env env;
    env.files = {QString::fromUtf8(chinese)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> undecodable;
        const QStringList args = decodeCommandLine(c.raw, &undecodable);
        // A bad argument must keep its place instead of being dropped, or the indexes would point
        // at the wrong entries below.
        ASSERT_EQ(args.size(), c.raw.size());
        EXPECT_EQ(undecodable, c.undecodable);
        const StartupRequest r = dispatchCommandLine(args, env.make(), undecodable);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.unopenableNotText, !c.undecodable.isEmpty());
        if (c.undecodable.isEmpty()) continue;
        EXPECT_EQ(r.unopenablePath, args[c.undecodable.first()]);
        // U+FFFD is the Unicode replacement character, which stands in for the bytes that could
        // not be decoded.
        EXPECT_TRUE(r.unopenablePath.contains(QChar(0xFFFD))) << r.unopenablePath.toStdString();
        EXPECT_TRUE(r.unopenableReason().contains("is not valid UTF-8 text")) << r.unopenableReason().toStdString();
        EXPECT_FALSE(r.unopenableReason().contains("does not exist"));
    }
}

// The reason the user reads, in each language.
TEST(CommandLine, TheNameReasonIsInEveryLanguage) {
    for (const char* lang : {"zh-CN", "zh-HK", "en-US"}) {
        SCOPED_TRACE(lang);
        QFile f(QString(":/languages/%1/languages.json").arg(lang));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        QByteArray bytes = f.readAll();
        // Drops a leading UTF-8 byte order mark, three bytes long, so the parser starts at the
        // JSON text.
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        const QJsonObject msg = QJsonDocument::fromJson(bytes).object().value("msg").toObject();
        // The Chinese text is itself the lookup key. A failed parse, an absent "msg" or an absent
        // key all end in an empty string, which the check below rejects.
        const QString text = msg.value(QString::fromUtf8("模型文件名不是有效的UTF-8文字")).toString();
        EXPECT_TRUE(text.contains("UTF-8")) << text.toStdString();
    }
}
