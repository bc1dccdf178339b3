/*
 * Keeps one JSON object in memory and moves it between file and callers under a single
 * process-wide mutex. Public calls take the mutex and then work through the unlocked helpers,
 * which must not lock again. Path operations reload the root from their file first, so they
 * discard members inserted but not yet saved on the same document. Changes go through
 * loadForChange or mergeLocked, which refuse to overwrite an existing file that does not parse,
 * and end in saveLocked, which picks the file permissions by content.
 */
#include "jsondocumentcls.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"
#include "core/io/scansidefile.h"

namespace {
std::string text(const QString& s) { return s.toStdString(); }
}  // namespace

JsonDocumentCls::JsonDocumentCls() : m_template(QString::fromUtf8(kScanSideFileTemplate)) {}

// A function-local static is built once on first use, also when several threads arrive together.
JsonDocumentCls& JsonDocumentCls::instance() {
    static JsonDocumentCls document;
    return document;
}

std::mutex& JsonDocumentCls::lock() {
    // This mutex is not recursive: a public method that calls another public method while holding
    // it would deadlock.
    static std::mutex mutex;
    return mutex;
}

QStringList JsonDocumentCls::getKeys() const {
    const std::lock_guard<std::mutex> guard(lock());
    return m_keys;
}

QJsonObject JsonDocumentCls::copyObject() const {
    const std::lock_guard<std::mutex> guard(lock());
    return m_root;
}

// Replaces root and key list together so that they cannot drift apart; the caller holds the lock.
void JsonDocumentCls::setRoot(const QJsonObject& root) {
    m_root = root;
    m_keys = root.keys();
}

bool JsonDocumentCls::loadJsonFile(const QString& path) {
    const std::lock_guard<std::mutex> guard(lock());
    return loadLocked(path);
}

bool JsonDocumentCls::loadLocked(const QString& path) {
    // Clearing first means a failed load leaves an empty root, never the members of the file read
    // before. The getters rely on this to return their defaults.
    setRoot(QJsonObject());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    setRoot(document.object());
    return true;
}

bool JsonDocumentCls::saveJsonFile(const QString& path) {
    const std::lock_guard<std::mutex> guard(lock());
    return saveLocked(path);
}

bool JsonDocumentCls::holdsIdentity(const QJsonObject& root) {
    // A missing or non-object "ClientInfo" becomes an empty object, so every lookup below is
    // undefined and the answer is false.
    const QJsonObject info = root.value(QStringLiteral("ClientInfo")).toObject();
    for (const char* key : {"name", "tel", "id", "birthday", "projectno"}) {
        const QJsonValue v = info.value(QLatin1String(key));
        // A string counts when it is not empty; any other type counts unless null or absent. So
        // "tel": "" does not count, but "tel": 0 does.
        if (v.isString() ? !v.toString().isEmpty() : !(v.isNull() || v.isUndefined())) return true;
    }
    return false;
}

bool JsonDocumentCls::saveLocked(const QString& path) {
    QString error;
    const QByteArray bytes = QJsonDocument(m_root).toJson(QJsonDocument::Indented);
    // The client's name, phone or identity number: the file becomes its owner's only, also
    // when it was readable to others before.
    const bool written = holdsIdentity(m_root) ? writeOwnerOnlyFileAtomically(path, bytes, &error)
                                               : writeFileAtomically(path, bytes, &error);
    if (!written) {
        LOG(ERROR) << "cannot write JSON file " << text(path) << ": " << text(error);
        return false;
    }
    return true;
}

bool JsonDocumentCls::loadForChange(const QString& path) {
    // loadLocked answers false both for a missing file and for a broken one, and the existence
    // check tells them apart. In both cases the root is empty by now, so saving after a false
    // answer would wipe the broken file.
    if (loadLocked(path)) return true;
    if (!QFileInfo::exists(path)) return true;  // a new file holding just the change
    LOG(ERROR) << "JSON file " << text(path) << " is not readable as a JSON object; left unchanged";
    return false;
}

bool JsonDocumentCls::mergeDefaultKeys(const QString& path) {
    const std::lock_guard<std::mutex> guard(lock());
    return mergeLocked(path);
}

bool JsonDocumentCls::mergeLocked(const QString& path) {
    const QJsonObject defaults = QJsonDocument::fromJson(m_template.toUtf8()).object();
    if (defaults.isEmpty()) return false;
    // Unlike loadForChange, a missing file is a failure here; ensureJsonFile handles that case
    // before it merges.
    if (!loadLocked(path)) {
        LOG(ERROR) << "JSON file " << text(path) << " is not readable as a JSON object; left unchanged";
        return false;
    }
    bool added = false;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // Only top-level members are compared. A file holding {"Plan": {}} gains "ClientInfo",
        // while its empty "Plan" stays empty.
        if (m_root.contains(it.key())) continue;
        m_root.insert(it.key(), it.value());
        added = true;
    }
    if (!added) return true;
    // Inserting into m_root directly leaves m_keys behind; this brings the key list up to date.
    setRoot(m_root);
    return saveLocked(path);
}

bool JsonDocumentCls::ensureJsonFile(const QString& path) {
    const std::lock_guard<std::mutex> guard(lock());
    // Calls the unlocked merge because the mutex is already held.
    if (QFileInfo::exists(path)) return mergeLocked(path);
    QString error;
    // Creating the file does not load it: this document's root and keys stay as they were.
    if (!writeFileAtomically(path, m_template.toUtf8(), &error)) {
        LOG(ERROR) << "cannot write JSON file " << text(path) << ": " << text(error);
        return false;
    }
    return true;
}

bool JsonDocumentCls::insertValue(const QString& key, const QJsonValue& value) {
    if (key.isEmpty()) return true;
    const std::lock_guard<std::mutex> guard(lock());
    m_root.insert(key, value);
    m_keys = m_root.keys();
    return true;
}

QJsonValue JsonDocumentCls::valueOf(const QString& key) const {
    const std::lock_guard<std::mutex> guard(lock());
    return m_root.contains(key) ? m_root.value(key) : QJsonValue(QJsonValue::Null);
}

QVariant JsonDocumentCls::getVariant(const QString& path, const QString& key) {
    const std::lock_guard<std::mutex> guard(lock());
    // The result is ignored on purpose of the contract: a failed load leaves an empty root, and
    // the key then counts as missing.
    loadLocked(path);
    return m_root.contains(key) ? m_root.value(key).toVariant() : QVariant();
}

QJsonValue JsonDocumentCls::getValue(const QString& path, const QString& key) {
    const std::lock_guard<std::mutex> guard(lock());
    loadLocked(path);
    return m_root.contains(key) ? m_root.value(key) : QJsonValue(QJsonArray());
}

QJsonArray JsonDocumentCls::getArray(const QString& path, const QString& key) {
    const std::lock_guard<std::mutex> guard(lock());
    loadLocked(path);
    return m_root.value(key).toArray();
}

QJsonValue JsonDocumentCls::getSubValue(const QString& path, const QString& key, const QString& subKey) {
    const std::lock_guard<std::mutex> guard(lock());
    loadLocked(path);
    const QJsonObject object = m_root.value(key).toObject();
    return object.contains(subKey) ? object.value(subKey) : QJsonValue(QJsonValue::Null);
}

bool JsonDocumentCls::setValue(const QString& path, const QString& key, const QJsonValue& value) {
    const std::lock_guard<std::mutex> guard(lock());
    if (!loadForChange(path)) return false;
    // An empty key changes nothing but still saves, so a missing file is created as an empty
    // object.
    if (!key.isEmpty()) {
        m_root.insert(key, value);
        m_keys = m_root.keys();
    }
    return saveLocked(path);
}

bool JsonDocumentCls::setArray(const QString& path, const QString& key, const QJsonArray& array) {
    // Takes no lock of its own, since setValue locks.
    return setValue(path, key, array);
}

bool JsonDocumentCls::setSubValue(const QString& path, const QString& key, const QString& subKey,
                                  const QJsonValue& value) {
    const std::lock_guard<std::mutex> guard(lock());
    if (!loadForChange(path)) return false;
    // toObject returns a separate value, so the changed object has to be inserted back under `key`
    // to reach the root.
    QJsonObject object = m_root.value(key).toObject();
    object.insert(subKey, value);
    m_root.insert(key, object);
    setRoot(m_root);
    return saveLocked(path);
}

bool JsonDocumentCls::removeSubValue(const QString& path, const QString& key, const QString& subKey) {
    const std::lock_guard<std::mutex> guard(lock());
    loadLocked(path);
    QJsonObject object = m_root.value(key).toObject();
    // Also covers a failed load, whose empty root has no such key, so a broken file is not
    // rewritten.
    if (!m_root.contains(key) || !object.contains(subKey)) return false;
    object.remove(subKey);
    // The object stays under `key` even when its last member was removed.
    m_root.insert(key, object);
    setRoot(m_root);
    return saveLocked(path);
}
