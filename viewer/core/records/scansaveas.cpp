#include "scansaveas.h"
#include "core/system/logpath.h"

#include "core/system/atomicfilewrite.h"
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

bool idIsTaken(const QString& base, const QString& id) {
    for (const char* suffix : {".kiq", ".jpg", ".json"})
        if (QFileInfo::exists(base + QLatin1String(suffix))) return true;
    QVector<ScanRecordTable> rows;
    ScanRecordTableOps::instance().queryById(rows, id);
    return !rows.isEmpty();
}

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

}  // namespace

const char* installationRefusal(const HubScanRecord& rec, const QString& installFolder) {
    if (!installFolder.isEmpty() && !rec.modelFolder.isEmpty() && isPathInside(rec.modelFolder, installFolder))
        return "示例模型属于程序的安装目录，不能另存为；请打开客户的模型后再另存为";
    return nullptr;
}

const char* saveAsRefusal(const HubScanRecord& rec, const QString& installFolder) {
    if (const char* installed = installationRefusal(rec, installFolder)) return installed;
    if (!isSafePathId(rec.customerId)) return "此模型不属于任何客户，不能另存为";
    return nullptr;
}

QString newScanId(const QString& oldId, const QDateTime& now) {
    const QStringList fields = oldId.split(QLatin1Char('_'));
    const QString head = fields.size() >= 3 ? fields.mid(0, 3).join(QLatin1Char('_')) : oldId;
    return head + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString scanNameOf(const QString& id) {
    static const QRegularExpression stamp(QStringLiteral("^[0-9]{14}$"));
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
    const auto fail = [&](const QString& reason) {
        result.ok = false;
        result.newId.clear();
        result.reason = reason;
        LOG(ERROR) << "save as failed: " << str(reason);
        return result;
    };
    if (rec.modelId.isEmpty() || rec.modelFolder.isEmpty()) return fail(QStringLiteral("no scan is open"));
    if (installationRefusal(rec, QCoreApplication::applicationDirPath()))
        return fail(QStringLiteral("the scan lies inside the installation ") + rec.modelFolder);
    if (saveAsRefusal(rec, QString())) return fail(QStringLiteral("the scan belongs to no customer"));
    // A mesh imported from another format has its file name as id and a customer folder
    // that does not exist yet: the new scan is named after the file's base name, and the
    // folder is made before the first file is written.
    const QString oldId = model.thirdParty ? QFileInfo(rec.modelId).completeBaseName() : rec.modelId;
    if (oldId.isEmpty()) return fail(QStringLiteral("no scan is open"));
    if (!makeOwnerOnlyPath(rec.modelFolder)) return fail(QStringLiteral("cannot create the folder ") + rec.modelFolder);

    // The first second from `now` whose id is free.
    QString id, base;
    QDateTime time = now;
    for (int step = 0;; ++step) {
        if (step > kMaxSecondSteps) return fail(QStringLiteral("no free scan id"));
        time = now.addSecs(step);
        id = newScanId(oldId, time);
        if (!isSafePathId(id)) return fail(QStringLiteral("the new id \"") + id + QStringLiteral("\" cannot name a file"));
        base = rec.modelFolder + id;
        if (!idIsTaken(base, id)) break;
        LOG(INFO) << "save as: " << str(id) << " exists already, trying the next second";
    }

    QStringList written;
    const auto undo = [&](const QString& reason) {
        for (const QString& path : written)
            if (!QFile::remove(path)) LOG(ERROR) << "save as: cannot remove " << logPathStr(path);
        return fail(reason);
    };

    const QString kiq = base + QStringLiteral(".kiq"), jpg = base + QStringLiteral(".jpg"),
                  json = base + QStringLiteral(".json");
    const auto writeModel = services.writeModel ? services.writeModel : defaultWriteModel;
    if (!writeModel(model, kiq)) return undo(QStringLiteral("cannot write ") + kiq);
    written << kiq;

    if (!model.texture.isNull() || services.writeTexture) {
        const auto writeTexture = services.writeTexture ? services.writeTexture : defaultWriteTexture;
        if (!writeTexture(model, jpg)) return undo(QStringLiteral("cannot write ") + jpg);
    } else if (model.thirdParty) {
        // An imported mesh without texture image is shown with a plain one: it is stored.
        QImage plain(QStringLiteral(":/images/empty.jpg"));
        if (plain.isNull()) {
            plain = QImage(16, 16, QImage::Format_RGB32);
            plain.fill(qRgb(200, 200, 200));
        }
        if (!plain.save(jpg, "JPG")) return undo(QStringLiteral("cannot write ") + jpg);
    } else {
        // No image held by the model: the open scan's own texture file.
        const QString oldJpg = rec.modelFolder + rec.modelId + QStringLiteral(".jpg");
        QFile in(oldJpg);
        if (!in.open(QIODevice::ReadOnly)) return undo(QStringLiteral("no texture to save (") + oldJpg + ")");
        if (!writeFileAtomically(jpg, in.readAll())) return undo(QStringLiteral("cannot write ") + jpg);
    }
    written << jpg;

    if (QFileInfo::exists(rec.jsonPath)) {
        const auto copySide = services.copySideFile ? services.copySideFile : defaultCopySideFile;
        if (!copySide(rec.jsonPath, json)) return undo(QStringLiteral("cannot write ") + json);
        written << json;
    }

    ScanRecordTable row;
    fillRow(row, id, rec.modelId, time, rec.customerId, rec.deviceId, bodyPartTypeCode.load(), rec.userDuty,
            rec.userId, rec.counselorId, haveSign);
    const auto insert = services.insertRow
                            ? services.insertRow
                            : [](const ScanRecordTable& r) { return ScanRecordTableOps::instance().insertRecord(r); };
    if (!insert(row)) return undo(QStringLiteral("the database refused the row of ") + id);

    if (!hub.prepareModelInfo(rec.modelFolder, id)) LOG(ERROR) << "save as: the hub could not describe " << str(id);
    JsonEditforModel sign(QStringLiteral("signName"), hub.getJsonPath(), &model);
    sign.saveLines({}, QStringLiteral("signName"), false);
    model.thirdParty = 0;
    model.keyPtsLocated = 1;

    result.ok = true;
    result.newId = id;
    LOG(INFO) << "save as written: " << logPathStr(kiq);
    return result;
}

}  // namespace ScanSaveAs
