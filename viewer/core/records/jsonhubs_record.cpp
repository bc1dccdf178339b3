// The model hub: record data of the open scan and its customer (database rows, side file,
// ini record, scan lists, tags, time stamps and the getters).
#include "core/system/logpath.h"
#include "jsonhubs.h"

#include "core/system/atomicfilewrite.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/system/filepathfun.h"
#include "core/database/archivetagtable.h"
#include "core/database/clientinfotable.h"
#include "core/database/counselortable.h"
#include "core/database/scanrecordqueries.h"
#include "core/database/scanrecordtable.h"
#include "core/database/tagdicttable.h"
#include "jsondocumentcls.h"
#include "modelpathrules.h"
#include "scansaveas.h"
#include "core/mesh/meshoperationcls.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QSettings>

#include <easylogging++.h>

#include <cmath>

namespace {

// Layout of the stamp the record keeps as its create date: fourteen digits with no separators, so
// 2024-03-05 14:07:09 becomes 20240305140709. Fixed width and largest unit first mean that
// comparing two stamps as text also orders them by time.
const char* kStampFormat = "yyyyMMddhhmmss";
const char* kDbDateFormat = "yyyy-MM-dd hh:mm:ss";
const char* kCmsGroup = "cms_state";

std::string str(const QString& s) { return s.toStdString(); }

QString escapeXml(QString text) {
    // The ampersand has to go first. Replaced last, it would hit the entities made by the other
    // two lines, and "<" would come out as "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

// The signed-in staff member: "userId" in group "cms_state" of the ini file, which the
// client-management program writes when someone signs in; empty when nobody is.
QString signedInUserId() {
    QSettings ini(configIniFilePath(), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    return ini.value(QString::fromLatin1(kCmsGroup) + QStringLiteral("/userId")).toString();
}

// The first `dog` row of `id`, or nothing; an empty id is not looked up.
bool counselorRow(const QString& id, CounselorTable& row) {
    if (id.isEmpty()) return false;
    QVector<CounselorTable> rows;
    // A failed query and a query without rows look the same to the caller, and `row` then keeps
    // what it held. Callers that reuse one variable for several lookups must therefore read it
    // only after a true result.
    if (!CounselorTableOps::instance().queryById(rows, id) || rows.isEmpty()) return false;
    row = rows.first();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- record helpers

void jsonHubs::clearScanFields(HubScanRecord& r) {
    // Empties what belongs to one scan and its customer. The folder and file paths, front view
    // axis, body type, id list and temp folders stay, and callers replace those they need to. No
    // lock is taken here: pass a private copy, or hold recordMutex_ when passing rec_.
    r.customerId.clear();
    r.modelId.clear();
    r.gender.clear();
    r.userId.clear();
    r.counselorId.clear();
    r.createDate.clear();
    r.doctorId.clear();
    r.deviceId.clear();
    r.customerName.clear();
    r.counselorName.clear();
    r.doctorName.clear();
    r.customerNumber.clear();
    r.parentId.clear();
    r.userDuty.clear();
    r.doctorDuty.clear();
    r.modelFile.clear();
    r.original = false;
}

// Puts back a snapshot taken earlier with record(), then brings the users of the record outside
// this class into line with it: the reconstruction body type, the ini record and the key points.
void jsonHubs::restoreRecord(const HubScanRecord& before) {
    {
        // The block ends the lock before the calls below. recordMutex_ is not recursive, so a hook
        // that used one of the getters while it was held would deadlock.
        std::lock_guard<std::mutex> lock(recordMutex_);
        rec_ = before;
    }
    BodyPartChooseBackends::setQelReconType(before.bodyType);
    // Without both ids the ini record keeps its present values. When it is written, the stored
    // selection is emptied.
    if (!before.customerId.isEmpty() && !before.modelId.isEmpty()) saveCmsState(before.customerId, before.modelId, QString());
    if (hooks().setKeyPoints) hooks().setKeyPoints();
}

// Checks the id first, because it becomes part of the file name, and then the finished path,
// because a harmless id can still follow a folder outside the model roots. Each refusal is
// reported with its own reason, and the record is not touched.
bool jsonHubs::checkedScanPaths(const QString& folder, const QString& modelId) const {
    if (!isSafePathId(modelId)) {
        LOG(ERROR) << "scan refused: model id \"" << str(modelId) << "\" cannot name a file";
        reportUnopenedModel(folder + modelId, kUnsafeName, str(pathIdRefusal(modelId)));
        return false;
    }
    const QString path = folder + modelId + QStringLiteral(".kiq");
    if (!isInsideModelRoots(path)) {
        LOG(ERROR) << "scan refused: " << logPathStr(path) << " is not inside the data folder";
        reportUnopenedModel(path, kOutsideDataFolder);
        return false;
    }
    return true;
}

// Builds the path of a file belonging to a scan of the open customer: customer 1001, record A and
// suffix ".json" give ClientModel/1001/A.json under the data directory. The result is empty when
// either id is refused, so callers have to test it before use.
QString jsonHubs::listPath(const QString& recordId, const QString& suffix) const {
    const QString customerId = getPhoneNum();
    if (!isSafePathId(customerId) || !isSafePathId(recordId)) {
        LOG(ERROR) << "scan path refused: customer id or record id \"" << str(recordId)
                   << "\" cannot name a file";
        return QString();
    }
    return getDataStorageDirectory() + QStringLiteral("/ClientModel/") + customerId + QLatin1Char('/') + recordId + suffix;
}

// ---------------------------------------------------------------- preparation

bool jsonHubs::prepareModelInfo(const QString& folder, const QString& modelId) {
    // Must stay ahead of the first assignment, so that a refused scan leaves the record of the
    // open one as it was.
    if (!checkedScanPaths(folder, modelId)) return false;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // The paths go into the shared record before the rest, since the side file steps below
        // fetch the path through getJsonPath().
        rec_.modelFolder = folder;
        rec_.kiqPath = folder + modelId + QStringLiteral(".kiq");
        rec_.jsonPath = userSideFilePath(folder + modelId + QStringLiteral(".json"));
    }
    JsonDocumentCls& doc = JsonDocumentCls::instance();
    doc.ensureJsonFile(getJsonPath());
    loadFrontViewXAxis();
    prepareWebTempFolders();

    // Nothing of the previous customer survives: fields the database does not give stay empty.
    HubScanRecord r = record();
    // The database fields are collected in a private copy, so the queries run without the lock and
    // other threads do not see a half-filled customer. The copy replaces the shared record in one
    // step further down.
    clearScanFields(r);
    r.modelId = modelId;
    r.userId = signedInUserId();
    bool haveScan = false;
    bool haveCustomer = false;
    QString birthday, identityCard;

    QVector<ScanRecordTable> scans;
    ScanRecordTableOps::instance().queryById(scans, modelId);
    // The result of the query is not looked at, so a failed lookup that leaves no rows is handled
    // like an unknown scan: the customer fields stay empty and preparation goes on.
    if (scans.isEmpty()) {
        LOG(INFO) << "no scan record for " << str(modelId);
    } else if (!isSafePathId(scans.first().value(QStringLiteral("customerid")))) {
        LOG(ERROR) << "scan record " << str(modelId) << " ignored: its customer id cannot name a folder";
    } else {
        const ScanRecordTable& scan = scans.first();
        haveScan = true;
        r.customerId = scan.value(QStringLiteral("customerid"));
        r.counselorId = scan.value(QStringLiteral("counselorid"));
        r.doctorId = scan.value(QStringLiteral("doctorid"));
        r.deviceId = scan.value(QStringLiteral("deviceid"));
        // Text that is not a decimal number gives body type 0.
        r.bodyType = scan.value(QStringLiteral("bodytype")).toInt(nullptr, 10);
        r.parentId = scan.value(QStringLiteral("parent"));
        // A parent of "0" marks a scan that was not derived from another one.
        // prepareModelInfoByPhoneNumforRT filters on the same value.
        r.original = r.parentId == QLatin1String("0");
        saveCmsState(r.customerId, modelId, QString());

        QVector<ClientInfoTable> customers;
        ClientInfoTableOps::instance().queryById(customers, r.customerId);
        if (customers.isEmpty()) {
            LOG(INFO) << "no customer record for scan " << str(modelId);
        } else {
            const ClientInfoTable& c = customers.first();
            haveCustomer = true;
            r.customerName = c.value(QStringLiteral("name"));
            r.gender = c.value(QStringLiteral("gender"));
            r.customerNumber = c.value(QStringLiteral("no"));
            birthday = c.value(QStringLiteral("birthday"));
            identityCard = c.value(QStringLiteral("identitycard"));
        }
        CounselorTable row;
        if (counselorRow(r.counselorId, row)) r.counselorName = row.value(QStringLiteral("name"));
        if (counselorRow(r.userId, row)) r.doctorDuty = row.value(QStringLiteral("duty"));
        if (counselorRow(r.doctorId, row)) r.doctorName = row.value(QStringLiteral("name"));
        if (counselorRow(r.userId, row)) r.userDuty = row.value(QStringLiteral("duty"));
    }
    const QString scanDate = haveScan ? scans.first().value(QStringLiteral("createdate")) : QString();
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // These fields do not come from the database. They are taken from the shared record again
        // under the lock, so a value another thread stored since the copy was made is not
        // overwritten with an older one.
        r.modelFolder = rec_.modelFolder;
        r.kiqPath = rec_.kiqPath;
        r.jsonPath = rec_.jsonPath;
        r.frontViewXAxis = rec_.frontViewXAxis;
        r.rtImageFolder = rec_.rtImageFolder;
        r.rtArchivePath = rec_.rtArchivePath;
        r.qrImagePath = rec_.qrImagePath;
        // Emptied together with the change of customer, so the previous customer's scans are not
        // listed under the new one. updateModelIdList fills it again below when a scan record was
        // found.
        r.modelIdList = QJsonArray();
        if (!haveScan) r.bodyType = rec_.bodyType;
        rec_ = r;
    }
    setLoggedClient(r.customerName, r.customerId);  // from here on the log writes them "<client>"
    // Has to follow the replacement of the record, which would otherwise wipe the date with the
    // cleared one. It also takes recordMutex_ itself, so it cannot move into the block above.
    setCreateDate(scanDate);
    if (haveScan) {
        BodyPartChooseBackends::setQelReconType(r.bodyType);
        bodyTypeGiven_ = true;  // the scan record names the body part
    }

    // Without a customer row the side file keeps the client details it already has.
    if (haveCustomer) {
        const QString json = getJsonPath();
        const QString info = QStringLiteral("ClientInfo");
        doc.setSubValue(json, info, QStringLiteral("counselorname"), r.counselorName);
        doc.setSubValue(json, info, QStringLiteral("birthday"), birthday);
        doc.setSubValue(json, info, QStringLiteral("doctor"), r.doctorName);
        // Goes through the getter, not r.gender, so the default for a missing gender reaches the
        // side file as well. This works because the shared record already holds the new customer.
        doc.setSubValue(json, info, QStringLiteral("gender"), getModelGender());
        doc.setSubValue(json, info, QStringLiteral("id"), identityCard);
        doc.setSubValue(json, info, QStringLiteral("name"), r.customerName);
        doc.setSubValue(json, info, QStringLiteral("projectno"), r.customerNumber);
        doc.setSubValue(json, info, QStringLiteral("tel"), r.customerId);
    }
    // Reads the customer and user id back from the shared record, so it cannot run before the
    // record is replaced.
    if (haveScan) updateModelIdList(false);
    if (hooks().setKeyPoints) hooks().setKeyPoints();
    return true;
}

// Splits the path into folder and id, so /d/x/A.kiq gives folder /d/x/ and id A. The trailing
// slash matters, because the paths are made by plain concatenation. A file inside the model roots
// takes the normal database route; another one gets a bare record.
void jsonHubs::pointRecordAtModelFile(const QString& modelPath) {
    const QFileInfo info(modelPath);
    const QString folder = info.absolutePath() + QLatin1Char('/');
    QString modelId = info.fileName();
    if (modelId.endsWith(QLatin1String(".kiq"))) modelId.chop(4);
    if (isSafePathId(modelId) && isInsideModelRoots(folder + modelId + QStringLiteral(".kiq"))) {
        prepareModelInfo(folder, modelId);
        return;
    }
    // No scan record describes a file elsewhere: the record names the file and nothing of
    // the previous scan's customer stays.
    LOG(INFO) << "model file " << logPathStr(modelPath) << " lies outside the data folder; no scan record is read";
    // Read before the lock is taken, which keeps the ini file access out of the locked section.
    const QString userId = signedInUserId();
    std::lock_guard<std::mutex> lock(recordMutex_);
    clearScanFields(rec_);
    rec_.userId = userId;
    rec_.modelId = modelId;
    // A filled modelFile tells openScanRowId that the model was opened from elsewhere and may have
    // a saved scan under another id. The database route leaves this field empty.
    rec_.modelFile = info.absoluteFilePath();
    rec_.modelFolder = folder;
    rec_.kiqPath = folder + modelId + QStringLiteral(".kiq");
    rec_.jsonPath = userSideFilePath(folder + modelId + QStringLiteral(".json"));
    rec_.modelIdList = QJsonArray();
}

// Looks for rows of the customer whose parent is "0" and hands back the first in the order of the
// query. `record` is left unchanged when the result is false.
bool jsonHubs::prepareModelInfoByPhoneNumforRT(QString& customerId, ScanRecordTable& record) {
    QVector<ScanRecordTable> rows;
    ScanRecordTableOps::instance().queryOrderByCreateDate(rows, {QStringLiteral("customerid"), QStringLiteral("parent")},
                                                          {customerId, QStringLiteral("0")}, false);
    if (rows.isEmpty()) {
        LOG(INFO) << "no original Mesh!";
        return false;
    }
    record = rows.first();
    return true;
}

void jsonHubs::updateModelIdList(bool ascending) {
    // Works from a snapshot so that the query runs without the lock, then replaces the list as a
    // whole. Without a customer the list becomes empty.
    const HubScanRecord r = record();
    QStringList ids;
    // The same visibility rule as the scan collections: with nobody signed in the empty
    // user id has no staff row, so only scans without a counselor are listed.
    if (!r.customerId.isEmpty())
        ids = listCustomerScanRecordValues(makeScanListContext(r.customerId, r.userId, QString()),
                                           QStringLiteral("id"), ascending);
    QJsonArray list;
    for (const QString& id : ids) list.append(id);
    std::lock_guard<std::mutex> lock(recordMutex_);
    rec_.modelIdList = list;
}

// Finds the database id that stands for the open model. An id in the scan list is its own answer;
// a file opened from elsewhere is looked up among the customer's saved imports, which needs a
// customer id. Otherwise the result is empty.
QString jsonHubs::openScanRowId() const {
    const HubScanRecord r = record();
    if (r.modelId.isEmpty()) return QString();
    if (r.modelIdList.contains(QJsonValue(r.modelId))) return r.modelId;
    if (r.modelFile.isEmpty() || r.customerId.isEmpty()) return QString();
    return savedScanOfImport(makeScanListContext(r.customerId, r.userId, QString()), r.modelId);
}

// Gives the zero-based list position as text, or an empty string when the open model is not
// listed. With the list C, B, A and B open the result is "1", while the XML lists number the same
// scan 2.
QString jsonHubs::getCurrentModelIndex() const {
    const HubScanRecord r = record();
    const QString open = openScanRowId();
    int found = -1;
    for (int i = 0; i < r.modelIdList.size(); ++i)
        if (!open.isEmpty() && r.modelIdList.at(i).toString() == open) found = i;
    return found < 0 ? QString() : QString::number(found);
}

QString jsonHubs::getMeshListXml() {
    // getTagsOfModel takes names from the table loaded here, so this must come before the loop.
    // Loading it on each call also picks up tags that were added or renamed.
    loadTagNames();
    const QJsonArray ids = getModelIdList();
    QString xml = QStringLiteral("<channel>\n");
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids.at(i).toString();
        xml += QStringLiteral("<item>\n");
        xml += QStringLiteral("<ind>") + QString::number(i + 1) + QStringLiteral("</ind>\n");
        // The scan's stamp (also for a saved import, whose id has fewer fields).
        xml += QStringLiteral("<Id>") + escapeXml(ScanSaveAs::scanNameOf(id)) + QStringLiteral("</Id>\n");
        xml += QStringLiteral("<Tags>") + escapeXml(getTagsOfModel(id)) + QStringLiteral("</Tags>\n");
        xml += QStringLiteral("</item>\n");
    }
    return xml + QStringLiteral("</channel>\n");
}

QString jsonHubs::getNotePageListXml() {
    // Walks the same id list as getMeshListXml, so equal <ind> numbers in the two lists mean the
    // same scan as long as the list has not been updated in between.
    const QJsonArray ids = getModelIdList();
    QString xml = QStringLiteral("<channel>\n");
    for (int i = 0; i < ids.size(); ++i) {
        xml += QStringLiteral("<item>\n");
        xml += QStringLiteral("<ind>") + QString::number(i + 1) + QStringLiteral("</ind>\n");
        xml += QStringLiteral("<Note>") + escapeXml(getDoctorNoteById(ids.at(i).toString())) + QStringLiteral("</Note>\n");
        xml += QStringLiteral("</item>\n");
    }
    return xml + QStringLiteral("</channel>\n");
}

void jsonHubs::loadTagNames() {
    QVector<TagDictTable> rows;
    // Queried before locking; the lock covers just the exchange of the names.
    TagDictTableOps::instance().queryAll(rows);
    std::lock_guard<std::mutex> lock(recordMutex_);
    tagNames_.clear();
    for (const TagDictTable& row : rows) tagNames_.insert(row.value(QStringLiteral("id")), row.value(QStringLiteral("name")));
}

QString jsonHubs::getTagsOfModel(const QString& recordId) {
    QVector<ArchiveTagTable> links;
    ArchiveTagTableOps::instance().queryByArchiveId(links, recordId);
    QStringList names;
    std::lock_guard<std::mutex> lock(recordMutex_);
    for (const ArchiveTagTable& link : links) {
        // The subscript adds an empty entry for a tag id it does not know, so this lookup is a
        // write and needs the lock. Such a link gives an empty name and is left out of the result.
        const QString name = tagNames_[link.value(QStringLiteral("tag_id"))];
        if (!name.isEmpty()) names << name;
    }
    return names.join(QStringLiteral(", "));
}

bool jsonHubs::prepareWebTempFolders() {
    const QString root = QCoreApplication::applicationDirPath() + QStringLiteral("/../meshdesk/res/WebTemp");
    // The client's pictures and QR code are written here: folders of this user only, made
    // inside an installation that has its resources folder.
    if (!QFileInfo(QFileInfo(root).path()).isDir()) return false;
    const QString rtFolder = root + QStringLiteral("/RTImage");
    if (!makeOwnerOnlyPath(rtFolder)) return false;
    {
        // Kept in a block of its own, because the second lock on the same non-recursive mutex
        // below would otherwise deadlock. If the QR folder then fails, the two RT paths stay set
        // and qrImagePath keeps its former value.
        std::lock_guard<std::mutex> lock(recordMutex_);
        rec_.rtImageFolder = rtFolder;
        rec_.rtArchivePath = rtFolder + QStringLiteral("/RTImage.7z");
    }
    const QString qrFolder = root + QStringLiteral("/QRCode");
    if (!makeOwnerOnlyPath(qrFolder)) return false;
    std::lock_guard<std::mutex> lock(recordMutex_);
    rec_.qrImagePath = qrFolder + QStringLiteral("/QRImage.png");
    return true;
}

void jsonHubs::saveCmsState(const QString& customerId, const QString& archiveId, const QString& selectStr) {
    // Whitespace is dropped from the selection, so "1, 2 ,3" is stored as "1,2,3". An empty
    // argument clears the stored selection.
    QString selection;
    for (const QChar c : selectStr)
        if (!c.isSpace()) selection += c;
    const QString group = QString::fromLatin1(kCmsGroup);
    writeConfigIniValue(group, QStringLiteral("customerId"), customerId);
    writeConfigIniValue(group, QStringLiteral("archiveId"), archiveId);
    writeConfigIniValue(group, QStringLiteral("selectStr"), selection);
}

// ---------------------------------------------------------------- getters

HubScanRecord jsonHubs::record() const {
    // Returns a copy made under the lock, so the fields a caller reads from it belong together.
    // Separate getter calls can straddle a change of scan.
    std::lock_guard<std::mutex> lock(recordMutex_);
    return rec_;
}

// Each getter locks and returns a copy, so none of them may be called while recordMutex_ is
// already held.
#define ORVEX_HUB_GETTER(name, field)                       \
    QString jsonHubs::name() const {                        \
        std::lock_guard<std::mutex> lock(recordMutex_);     \
        return rec_.field;                                  \
    }
ORVEX_HUB_GETTER(getPhoneNum, customerId)
ORVEX_HUB_GETTER(getModelId, modelId)
ORVEX_HUB_GETTER(getModelFolder, modelFolder)
ORVEX_HUB_GETTER(getKIQpath, kiqPath)
ORVEX_HUB_GETTER(getJsonPath, jsonPath)
ORVEX_HUB_GETTER(getClientName, customerName)
ORVEX_HUB_GETTER(getProjectNum, customerNumber)
ORVEX_HUB_GETTER(getCounselorId, counselorId)
ORVEX_HUB_GETTER(getCounselorName, counselorName)
ORVEX_HUB_GETTER(getDoctorId, doctorId)
ORVEX_HUB_GETTER(getDoctorName, doctorName)
ORVEX_HUB_GETTER(getDeviceId, deviceId)
ORVEX_HUB_GETTER(getUserId, userId)
ORVEX_HUB_GETTER(getUserDuty, userDuty)
ORVEX_HUB_GETTER(getDoctorDuty, doctorDuty)
ORVEX_HUB_GETTER(getParentId, parentId)
ORVEX_HUB_GETTER(getRTImageFolder, rtImageFolder)
ORVEX_HUB_GETTER(getRTArchivePath, rtArchivePath)
ORVEX_HUB_GETTER(getQRImagePath, qrImagePath)
#undef ORVEX_HUB_GETTER

QString jsonHubs::getModelGender() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    // A missing gender reads as female. prepareModelInfo also writes this default to the side
    // file.
    return rec_.gender.isEmpty() ? QStringLiteral("女") : rec_.gender;
}

int jsonHubs::getBodyType() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return rec_.bodyType;
}

bool jsonHubs::isMeshOriginal() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return rec_.original;
}

QJsonArray jsonHubs::getModelIdList() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return rec_.modelIdList;
}

// Format 0 gives the date as stored and format 1 the database form, so 20240305140709 becomes
// 2024-03-05 14:07:09. Another format, or a stored text that is not a valid stamp, gives an empty
// string.
QString jsonHubs::getCreateDate(int format) const {
    QString stored;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        stored = rec_.createDate;
    }
    if (format == 0) return stored;
    if (format != 1) return QString();
    const QDateTime t = QDateTime::fromString(stored, QString::fromLatin1(kStampFormat));
    return t.isValid() ? t.toString(QString::fromLatin1(kDbDateFormat)) : QString();
}

QString jsonHubs::getKIQpathbyIndex(int index) const {
    // The bounds check and the access use the same copy, so a list replaced by another thread in
    // between cannot make the index invalid.
    const QJsonArray ids = getModelIdList();
    if (index < 0 || index >= ids.size()) {
        LOG(INFO) << "no scan at list position " << index << " (" << ids.size() << " scans)";
        return QString();
    }
    return listPath(ids.at(index).toString(), QStringLiteral(".kiq"));
}

QString jsonHubs::getKIQpathbyId(const QString& recordId) const { return listPath(recordId, QStringLiteral(".kiq")); }

QString jsonHubs::getAgencyLogoPath() const {
    return getDataStorageDirectory() + QDir::separator() + QStringLiteral("AgencyLogo.png");
}

QString jsonHubs::getLogoWatermarkPath() const {
    return getDataStorageDirectory() + QDir::separator() + QStringLiteral("logowatermark.png");
}

// ---------------------------------------------------------------- other operations

void jsonHubs::setCreateDate(const QString& date) {
    QString stored = date;
    // Nineteen characters is the length of yyyy-MM-dd hh:mm:ss. Text of another length, such as a
    // finished 14-digit stamp or an empty date, is stored unchanged.
    if (date.size() == 19) {
        const QDateTime t = QDateTime::fromString(date, QString::fromLatin1(kDbDateFormat));
        if (t.isValid())
            stored = t.toString(QString::fromLatin1(kStampFormat));
        else
            LOG(ERROR) << "create date \"" << str(date) << "\" is not yyyy-MM-dd hh:mm:ss; stored as it is";
    }
    std::lock_guard<std::mutex> lock(recordMutex_);
    rec_.createDate = stored;
}

QString jsonHubs::getDoctorNote() {
    return JsonDocumentCls::instance().getVariant(getJsonPath(), QStringLiteral("DoctorNote")).toString();
}

QString jsonHubs::getDoctorNoteById(const QString& recordId) {
    const QString path = listPath(recordId, QStringLiteral(".json"));
    if (path.isEmpty() || !QFileInfo::exists(path)) return QString();
    JsonDocumentCls doc;  // a document of its own: another thread may load into the shared one
    if (!doc.loadJsonFile(path)) return QString();
    const QJsonValue note = doc.valueOf(QStringLiteral("DoctorNote"));
    // A note that is missing or not a string reads as no note.
    return note.isString() ? note.toString() : QString();
}

// Largest magnitude of the front view's x-axis value (mm) read from a side file.
constexpr float kLargestFrontViewXAxis = 1e5f;

// Reads the value from the side file, checks it and keeps it in the record for
// frontViewXAxisValue(). A missing or non-numeric value becomes 0 without a log entry.
float jsonHubs::getFrontViewXAxis() {
    const QVariant v = JsonDocumentCls::instance().getVariant(getJsonPath(), QStringLiteral("FrontViewXAxis"));
    bool ok = false;
    float value = v.toFloat(&ok);  // numbers and numeric text
    // A stored value no scan has (not finite, or metres away from the model) reads as 0.
    if (ok && !(std::fabs(value) <= kLargestFrontViewXAxis)) {
        // NaN ends up here too: each comparison with it is false, and the condition negates the
        // comparison. 100000 is still accepted, 100001 is not.
        LOG(ERROR) << "side file: FrontViewXAxis " << v.toString().left(40).toStdString() << " refused; 0 used";
        ok = false;
    }
    if (!ok) value = 0.0f;
    std::lock_guard<std::mutex> lock(recordMutex_);
    rec_.frontViewXAxis = value;
    return value;
}

void jsonHubs::setFrontViewXAxis(float value) {
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        rec_.frontViewXAxis = value;
    }
    // Stored as text with six significant digits, so 123.456789 is written as "123.457" while the
    // record keeps the float as given. The lock is released first because getJsonPath() takes it
    // again.
    JsonDocumentCls::instance().setValue(getJsonPath(), QStringLiteral("FrontViewXAxis"),
                                         QString::number(static_cast<double>(value), 'g', 6));
}

// Reading and writing back leaves the side file with a usable value: a missing or refused entry is
// replaced by "0".
void jsonHubs::loadFrontViewXAxis() { setFrontViewXAxis(getFrontViewXAxis()); }

// Answers from the record without touching the side file, so it gives the value last read or set.
float jsonHubs::frontViewXAxisValue() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return rec_.frontViewXAxis;
}

bool jsonHubs::isJSMEarlierThanDiffMesh() const {
    // The pointer is loaded once, so the null check and the comparison below use the same mesh
    // even if diffMesh is changed meanwhile.
    const MeshOperationCls* second = diffMesh.load();
    if (!second) return false;
    // Compares the last fourteen characters, where an id carries its stamp: 20240305140709 sorts
    // before 20240306090000. Equal stamps give false.
    return getModelId().right(14) < second->recordId.right(14);
}

bool jsonHubs::isJSMEarlierThanIndexModel(const QString& index) const {
    // `index` is a zero-based list position as text. Text that is not a number converts to 0 and
    // so means the first scan of the list.
    const QString path = getKIQpathbyIndex(index.toInt());
    if (!isFileExist(path)) {
        LOG(ERROR) << "!!!!!!!!! ERROR !!!!!!!!!!!! getKIQpathbyIndex(index.toInt()) is not a file";
        return false;
    }
    // completeBaseName() drops the final suffix, so the last fourteen characters come from the id
    // and not from ".kiq".
    return getModelId().right(14) < QFileInfo(path).completeBaseName().right(14);
}

bool jsonHubs::isDiffMeshSameAsJSM() const {
    const MeshOperationCls* second = diffMesh.load();
    // Compares the full ids, not just the stamps, so two records with the same stamp still count
    // as different.
    return second && getModelId() == second->recordId;
}
