/*
 * Saves the open scan as a new scan in an order that lets the next start tidy up after a killed
 * save. saveScanAs() picks a free id, writes the files under temporary names, inserts the database
 * row and then renames the files. The row is the turning point: before it a failure removes the
 * files, after it they are kept. finishInterruptedSaves() relies on this, asking the database
 * about the scan of each temporary it finds before it renames, removes or keeps the file. Both
 * sides share the naming rule of temporaryPath() and finalPathOfTemporary().
 */
#include "scansaveas.h"
#include "core/system/logpath.h"

#include "core/system/atomicfilewrite.h"
#include "core/system/filepathfun.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/database/scanrecordtable.h"
#include "jsoneditformodel.h"
#include "jsonhubs.h"
#include "modelpathrules.h"
#include "core/mesh/meshoperationcls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <easylogging++.h>

namespace ScanSaveAs {

namespace {

// How many later seconds a save tries when the ids of the earlier ones are taken.
constexpr int kMaxSecondSteps = 3600;

std::string str(const QString& s) { return s.toStdString(); }

// The files that make up a scan. idIsTaken() probes each suffix and scanIdOfFile() strips them, so
// a further kind of file has to be listed here too.
constexpr const char* kScanSuffixes[] = {".kiq", ".jpg", ".json"};
const QLatin1String kTemporaryPrefix(".saving-");

// An id is taken when a file with one of the suffixes exists under its final or its temporary
// name, or when a row is found. The temporaries count because a killed save may have left them,
// and a new save must not write over them.
bool idIsTaken(const QString& base, const QString& id) {
    for (const char* suffix : kScanSuffixes) {
        const QString path = base + QLatin1String(suffix);
        if (QFileInfo::exists(path) || QFileInfo::exists(temporaryPath(path))) return true;
    }
    QVector<ScanRecordTable> rows;
    ScanRecordTableOps::instance().queryById(rows, id);
    return !rows.isEmpty();
}

// The path goes out in the system's 8-bit encoding, not in UTF-8 as str() gives for the log.
bool defaultWriteModel(const MeshOperationCls& model, const QString& path) {
    return model.saveDtStream(path.toLocal8Bit().toStdString());
}

bool defaultWriteTexture(const MeshOperationCls& model, const QString& path) {
    return model.saveTexture(path.toLocal8Bit().toStdString());
}

bool defaultCopySideFile(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        LOG(ERROR) << "save as: cannot read the side file " << logPathStr(from);
        return false;
    }
    QString error;
    if (!writeFileAtomically(to, in.readAll(), &error)) {
        LOG(ERROR) << "save as: cannot write " << logPathStr(to) << ": " << str(error);
        return false;
    }
    return true;
}

// The id a scan file (or its temporary) is named by: "x" for ".saving-x.kiq" or "x.json".
QString scanIdOfFile(const QString& fileName) {
    // Cuts off the suffix only; the caller has already dropped the temporary prefix, so "x.json"
    // arrives here and gives "x".
    for (const char* suffix : kScanSuffixes)
        if (fileName.endsWith(QLatin1String(suffix))) return fileName.left(fileName.size() - int(qstrlen(suffix)));
    return QString();
}

// Whether the row of scan `id` is stored; unknown when the database does not answer.
enum class Row { Stored, Missing, Unknown };
// A query without an answer must not read as Missing, because finishInterruptedSaves() deletes the
// temporaries of a scan that has no row.
Row rowOf(const QString& id) {
    QVector<ScanRecordTable> rows;
    if (!ScanRecordTableOps::instance().queryById(rows, id)) return Row::Unknown;
    return rows.isEmpty() ? Row::Missing : Row::Stored;
}

}  // namespace

const char* const kNoCustomerId = "0";

QString temporaryPath(const QString& finalPath) {
    // The temporary lies in the folder of its target, so the later rename stays within one
    // directory and need not copy data between file systems.
    const QFileInfo info(finalPath);
    return info.path() + QLatin1Char('/') + kTemporaryPrefix + info.fileName();
}

QString finalPathOfTemporary(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A name that is nothing but the prefix would leave an empty file name, so it counts as no
    // temporary. ".saving-x.kiq" loses its first 8 characters and gives "x.kiq".
    if (!name.startsWith(kTemporaryPrefix) || name.size() == kTemporaryPrefix.size()) return QString();
    return info.path() + QLatin1Char('/') + name.mid(kTemporaryPrefix.size());
}

InterruptedSaves finishInterruptedSaves(const QString& clientModelFolder) {
    InterruptedSaves found;
    // Symbolic links are left out here and in the file list below, so the pass does not rename or
    // remove files through a link.
    const QFileInfoList customers =
        QDir(clientModelFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    const QStringList temporaries = {kTemporaryPrefix + QStringLiteral("*")};
    for (const QFileInfo& customer : customers) {
        // QDir::Hidden is needed because names that begin with a dot are hidden on Unix and would
        // otherwise be missing from the list.
        const QFileInfoList files = QDir(customer.absoluteFilePath())
                                        .entryInfoList(temporaries, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& file : files) {
            const QString temporary = file.absoluteFilePath();
            const QString target = finalPathOfTemporary(temporary);
            const QString id = scanIdOfFile(QFileInfo(target).fileName());
            // A temporary whose name has none of the scan suffixes gives an empty id. It can
            // belong to no row, so the database is not asked and the file is removed.
            const Row row = id.isEmpty() ? Row::Missing : rowOf(id);
            if (row == Row::Unknown) {
                // Perhaps a registered scan's file: kept for a start that can read the records.
                ++found.failed;
                LOG(ERROR) << "start-up: " << logPathStr(temporary)
                           << " was left by an interrupted save; the records cannot be read, it is kept";
                continue;
            }
            // The save was killed between its row and the end of its renames. Files already
            // renamed have no temporary any more, so only the rest arrive here. The counters count
            // files: a scan with three temporaries adds three to completed.
            if (row == Row::Stored && !QFileInfo::exists(target)) {
                if (QFile::rename(temporary, target)) {
                    ++found.completed;
                    LOG(INFO) << "start-up: the save of scan " << str(id) << " was interrupted after its record; "
                              << logPathStr(target) << " completed";
                    continue;
                }
                LOG(ERROR) << "start-up: cannot rename " << logPathStr(temporary) << " to " << logPathStr(target);
            }
            if (QFile::remove(temporary)) {
                ++found.removed;
                LOG(INFO) << "start-up: " << logPathStr(temporary)
                          << " was left by an interrupted save; removed";
            } else {
                ++found.failed;
                LOG(ERROR) << "start-up: cannot remove " << logPathStr(temporary) << ", left by an interrupted save";
            }
        }
    }
    if (found.completed || found.removed || found.failed)
        LOG(INFO) << "start-up: interrupted saves: " << found.completed << " files completed, " << found.removed
                  << " removed, " << found.failed << " left";
    return found;
}

// An empty model folder is not refused here; saveScanAs() has turned it away before this call. The
// returned text is a lookup key, so it has to match the entry in the message table exactly.
const char* installationRefusal(const HubScanRecord& rec, const QString& installFolder) {
    if (!installFolder.isEmpty() && !rec.modelFolder.isEmpty() && isPathInside(rec.modelFolder, installFolder))
        return "示例模型属于程序的安装目录，不能另存为；请打开客户的模型后再另存为";
    return nullptr;
}

// A usable customer id alone is not enough: with a model folder that is empty or outside the data
// folder the scan still goes to customer "0".
bool belongsToNoCustomer(const HubScanRecord& rec, const QString& dataFolder) {
    return !isSafePathId(rec.customerId) || rec.modelFolder.isEmpty() || !isPathInside(rec.modelFolder, dataFolder);
}

// Fields from the fourth on are dropped, so saving a copy again replaces its stamp. A shorter id
// first grows: "scan" gives "scan_S1", then "scan_S1_S2", then "scan_S1_S2_S3", and from there
// only the last stamp changes.
QString newScanId(const QString& oldId, const QDateTime& now) {
    const QStringList fields = oldId.split(QLatin1Char('_'));
    const QString head = fields.size() >= 3 ? fields.mid(0, 3).join(QLatin1Char('_')) : oldId;
    // Without an AM/PM marker in the format, hh runs from 00 to 23, so an afternoon save cannot
    // get the stamp of a morning one.
    return head + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString scanNameOf(const QString& id) {
    static const QRegularExpression stamp(QStringLiteral("^[0-9]{14}$"));
    // right() returns the whole id when it is shorter than 14 characters; the anchored pattern
    // then fails and the id is used as it is. A tail such as "_2023060112000", with 13 digits,
    // fails in the same way.
    const QString tail = id.right(14);
    return stamp.match(tail).hasMatch() ? tail : id;
}

void fillRow(ScanRecordTable& row, const QString& newId, const QString& oldId, const QDateTime& time,
             const QString& customerId, const QString& deviceId, int bodyType, const QString& userDuty,
             const QString& userId, const QString& counselorId, bool haveSign) {
    row.setValue(QStringLiteral("id"), newId);
    row.setValue(QStringLiteral("customerid"), customerId);
    row.setValue(QStringLiteral("createdate"), time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    row.setValue(QStringLiteral("deviceid"), deviceId);
    row.setValue(QStringLiteral("bodytype"), QString::number(bodyType));
    row.setValue(QStringLiteral("parent"), oldId);
    if (userDuty == QLatin1String("1")) {
        row.setValue(QStringLiteral("counselorid"), counselorId);
        row.setValue(QStringLiteral("doctorid"), haveSign ? userId : QString(QLatin1String("")));
    } else {
        row.setValue(QStringLiteral("counselorid"), userId);
    }
}

ScanSaveResult saveScanAs(jsonHubs& hub, MeshOperationCls& model, bool haveSign, const QDateTime& now,
                          const ScanSaveServices& services) {
    ScanSaveResult result;
    const HubScanRecord rec = hub.record();
    // Fills in the result but removes no files, so it serves the checks made before the first
    // write; undo() below adds the clean-up.
    const auto fail = [&](const QString& reason, const char* key) {
        result.ok = false;
        result.newId.clear();
        result.modelPath.clear();
        result.reason = reason;
        result.messageKey = key;
        LOG(ERROR) << "save as failed: " << str(reason) << "; nothing saved";
        return result;
    };
    const auto step = [&](const char* name) {
        if (services.afterStep) services.afterStep(name);
    };
    if (rec.modelId.isEmpty() || rec.modelFolder.isEmpty())
        return fail(QStringLiteral("no scan is open"), "没有打开的模型，不能另存为");
    // Checked before the customer is worked out, so that an example model is refused and does not
    // become a scan of customer "0".
    if (const char* key = installationRefusal(rec, QCoreApplication::applicationDirPath()))
        return fail(QStringLiteral("the scan lies inside the installation ") + rec.modelFolder, key);

    // A scan of no customer (a model file opened from elsewhere, a scan without a record)
    // becomes a scan of customer "0" in that customer's folder, as an imported mesh does.
    QString folder = rec.modelFolder, customerId = rec.customerId, counselorId = rec.counselorId,
            deviceId = rec.deviceId;
    const QString dataFolder = getDataStorageDirectory();
    if (belongsToNoCustomer(rec, dataFolder)) {
        customerId = QString::fromLatin1(kNoCustomerId);
        counselorId = QString::fromLatin1(kNoCustomerId);
        if (deviceId.isEmpty()) deviceId = QStringLiteral("000000000000");  // as for an imported mesh
        // The trailing slash matters: file paths are made by plain joining as folder + id +
        // suffix, and rec.modelFolder is used in the same way.
        folder = dataFolder + QStringLiteral("/ClientModel/") + customerId + QLatin1Char('/');
        LOG(INFO) << "save as: the scan belongs to no customer; it is saved as a scan of customer "
                  << kNoCustomerId;
    }
    // A mesh imported from another format has its file name as id and a customer folder
    // that does not exist yet: the new scan is named after the file's base name, and the
    // folder is made before the first file is written.
    const QString oldId = model.thirdParty ? QFileInfo(rec.modelId).completeBaseName() : rec.modelId;
    if (oldId.isEmpty()) return fail(QStringLiteral("no scan is open"), "没有打开的模型，不能另存为");
    // The folder may not exist after a failure, so the message is looked up for its parent.
    // cleanPath() drops the trailing slash first, since path() of "x/0/" would give "x/0" and not
    // "x".
    if (!makeOwnerOnlyPath(folder))
        return fail(QStringLiteral("cannot create the folder ") + folder,
                    writeFailureKey(QFileInfo(QDir::cleanPath(folder)).path()));

    // The first second from `now` whose id is free.
    QString id, base;
    QDateTime time = now;
    // Tries `now` and up to 3600 later seconds, 3601 ids in all. When the id for 12:00:00 is
    // taken, 12:00:01 is next. The second found also goes into the row as createdate, so row and
    // id agree.
    for (int n = 0;; ++n) {
        if (n > kMaxSecondSteps) return fail(QStringLiteral("no free scan id"), "文件无法写入");
        time = now.addSecs(n);
        id = newScanId(oldId, time);
        if (!isSafePathId(id))
            return fail(QStringLiteral("the new id \"") + id + QStringLiteral("\" cannot name a file"), "文件无法写入");
        base = folder + id;
        if (!idIsTaken(base, id)) break;
        LOG(INFO) << "save as: " << str(id) << " exists already, trying the next second";
    }

    // Every file goes under its temporary name first; the scan's names come after the row.
    QStringList written;
    // For use before the row is stored only: after that the temporaries belong to a registered
    // scan and must stay. A listed path may not exist yet, because paths are listed before they
    // are written.
    const auto undo = [&](const QString& reason, const char* key) {
        for (const QString& path : written)
            if (QFileInfo::exists(path) && !QFile::remove(path))
                LOG(ERROR) << "save as: cannot remove " << logPathStr(path);
        return fail(reason, key);
    };
    const auto cannotWrite = [&](const QString& path) {
        return undo(QStringLiteral("cannot write ") + path, writeFailureKey(folder));
    };

    const QString kiq = base + QStringLiteral(".kiq"), jpg = base + QStringLiteral(".jpg"),
                  json = base + QStringLiteral(".json");
    const QString kiqTmp = temporaryPath(kiq), jpgTmp = temporaryPath(jpg), jsonTmp = temporaryPath(json);
    const auto writeModel = services.writeModel ? services.writeModel : defaultWriteModel;
    // Listed before the write, so that undo() also removes a file the writer left half finished.
    written << kiqTmp;
    if (!writeModel(model, kiqTmp)) return cannotWrite(kiq);
    step("model");

    written << jpgTmp;
    // A replaced writer is called even when the model holds no texture image, so a test can make
    // this step fail with any model.
    if (!model.texture.isNull() || services.writeTexture) {
        const auto writeTexture = services.writeTexture ? services.writeTexture : defaultWriteTexture;
        if (!writeTexture(model, jpgTmp)) return cannotWrite(jpg);
    } else if (model.thirdParty) {
        // An imported mesh without texture image is shown with a plain one: it is stored.
        QImage plain(QStringLiteral(":/images/empty.jpg"));
        // When the built-in image cannot be loaded, a light grey one of 16 x 16 pixels takes its
        // place, so the new scan still gets a texture file.
        if (plain.isNull()) {
            plain = QImage(16, 16, QImage::Format_RGB32);
            plain.fill(qRgb(200, 200, 200));
        }
        if (!plain.save(jpgTmp, "JPG")) return cannotWrite(jpg);
    } else {
        // No image held by the model: the open scan's own texture file.
        const QString oldJpg = rec.modelFolder + rec.modelId + QStringLiteral(".jpg");
        QFile in(oldJpg);
        if (!in.open(QIODevice::ReadOnly))
            return undo(QStringLiteral("no texture to save (") + oldJpg + ")", "模型纹理无法加载");
        if (!writeFileAtomically(jpgTmp, in.readAll())) return cannotWrite(jpg);
    }
    step("texture");

    // A missing side file is no failure. An existing one is copied and its signature cleared while
    // the copy still has its temporary name. Without one, the signature entry is written at the
    // end, when the hub knows the new path.
    const bool hasSideFile = QFileInfo::exists(rec.jsonPath);
    if (hasSideFile) {
        const auto copySide = services.copySideFile ? services.copySideFile : defaultCopySideFile;
        written << jsonTmp;
        if (!copySide(rec.jsonPath, jsonTmp)) return cannotWrite(json);
        // The new scan carries no signature of the old one.
        JsonEditforModel(QStringLiteral("signName"), jsonTmp, &model).saveLines({}, QStringLiteral("signName"), false);
        step("side file");
    }

    ScanRecordTable row;
    // The parent is the open scan's id in full: for an imported "a.b.stl" the new id begins with
    // "a.b", but parent holds "a.b.stl".
    fillRow(row, id, rec.modelId, time, customerId, deviceId, bodyPartTypeCode.load(), rec.userDuty, rec.userId,
            counselorId, haveSign);
    const auto insert = services.insertRow
                            ? services.insertRow
                            : [](const ScanRecordTable& r) { return ScanRecordTableOps::instance().insertRecord(r); };
    // Comes after all the files are written, so that a stored row does not stand for data that is
    // still missing. This is the last step that undo() can take back.
    if (!insert(row))
        return undo(QStringLiteral("the database refused the row of ") + id, "模型记录无法写入数据库");
    step("row");

    // The scan is registered: its files take their names. A rename that fails leaves the
    // temporary for the next start, which completes it (the row is stored).
    QStringList renames = {jpgTmp, kiqTmp};
    // Gives the order side file, texture, model: once the .kiq has its final name, the other files
    // have theirs.
    if (hasSideFile) renames.prepend(jsonTmp);
    for (const QString& temporary : renames) {
        const QString target = finalPathOfTemporary(temporary);
        if (!QFile::rename(temporary, target)) {
            LOG(ERROR) << "save as: cannot rename " << logPathStr(temporary) << " to " << logPathStr(target)
                       << "; the next start completes scan " << str(id);
            // result.ok is still false and newId empty, although the row stays. The function
            // leaves before the hub is updated, so the hub goes on describing the old scan.
            result.reason = QStringLiteral("cannot rename ") + temporary;
            result.messageKey = writeFailureKey(folder);
            return result;
        }
    }
    step("renamed");

    // Files and row are complete by now, so a failure here is logged and the save still counts as
    // done.
    if (!hub.prepareModelInfo(folder, id)) LOG(ERROR) << "save as: the hub could not describe " << str(id);
    if (!hasSideFile) {
        // Has to follow prepareModelInfo(), because getJsonPath() must name the side file of the
        // new scan and not that of the old one.
        JsonEditforModel sign(QStringLiteral("signName"), hub.getJsonPath(), &model);
        sign.saveLines({}, QStringLiteral("signName"), false);
    }
    // Left set, the flag would make the next save shorten the new id with completeBaseName() and,
    // for a model without a texture image, store the plain one again.
    model.thirdParty = 0;
    model.keyPtsLocated = 1;

    result.ok = true;
    result.newId = id;
    result.modelPath = kiq;
    result.reason.clear();
    result.messageKey = nullptr;
    LOG(INFO) << "save as written: " << logPathStr(kiq);
    return result;
}

}  // namespace ScanSaveAs
