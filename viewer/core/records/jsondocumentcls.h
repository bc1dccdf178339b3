#pragma once
// The JSON document through which the side file of a scan (model folder + id + ".json")
// and the analysis-item selection file "/config.json" are read and written.
//
// Every operation that takes a path loads that file first; every setter saves it at once,
// so nothing is cached between operations. Files are written as indented JSON through a
// temporary file that replaces the old one only when complete; new files are readable by
// the owner only, and a file written with a client's identity (holdsIdentity) is made the
// owner's only even when it was readable to others before. A file that exists but does not hold a JSON object is never rewritten:
// the operations that would change it answer false and log the path (never the content,
// which may hold doctor notes and customer data).
//
// Threads: every call is safe from any thread. One lock of the process is held through
// each call, so a path operation's load-change-save of one file never interleaves with
// another call on any file (no lost change, no file written with another's content). The
// loaded root belongs to its document: a sequence such as loadJsonFile, valueOf,
// insertValue, saveJsonFile sees another thread's load in between when it uses the shared
// instance(), so such a sequence runs on a document of its own (a local JsonDocumentCls);
// the shared instance is for the path operations.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>

class JsonDocumentCls {
public:
    JsonDocumentCls();
    static JsonDocumentCls& instance();
    // True when `root`'s "ClientInfo" gives the client's name, phone, identity number,
    // birthday or customer number (a member that is not the empty string).
    static bool holdsIdentity(const QJsonObject& root);

    // The default side file: one line, no line break at its end:
    // {"Plan": {EyeSurgery, FaceSurgery, NoseSurgery, MouthSurgery, ChestSurgery},
    //  "ClientInfo": {projectno, id, name, gender, birthday, tel, counselorname, doctor}},
    // every member the empty string.
    const QString& templateText() const { return m_template; }

    // ------------------------------------------------------------ loading and saving
    // Empties root and keys, then reads `path`. True when it holds a JSON object (root :=
    // it, keys := its sorted keys); false for a missing, unreadable or malformed file.
    bool loadJsonFile(const QString& path);
    // Writes root as indented JSON (atomically). False (logged) when it cannot be written.
    bool saveJsonFile(const QString& path);
    // Makes sure a side file exists with the template's members: a missing file receives
    // the template text; a readable file gains every template member it lacks (other
    // members untouched; the file is rewritten only when something was added). An
    // existing file that does not parse is left byte-identical: false (logged).
    bool ensureJsonFile(const QString& path);
    // Adds to the file every top-level template member it lacks and saves it when
    // something was added. False when the file cannot be loaded or saved.
    bool mergeDefaultKeys(const QString& path);

    // ------------------------------------------------------------ the loaded root
    QStringList getKeys() const;
    QJsonObject copyObject() const;
    // Inserts or replaces a member when `key` is not empty; always true (save afterwards).
    bool insertValue(const QString& key, const QJsonValue& value);
    // The member's value; JSON null when root has no such key.
    QJsonValue valueOf(const QString& key) const;

    // ------------------------------------------------------------ path operations
    // Top-level value as a variant; an invalid QVariant when the key is missing.
    QVariant getVariant(const QString& path, const QString& key);
    // Top-level value; an empty JSON array when the key is missing.
    QJsonValue getValue(const QString& path, const QString& key);
    // Top-level value as an array; empty when missing or not an array.
    QJsonArray getArray(const QString& path, const QString& key);
    // Member `subKey` of the object under `key`; JSON null when either is missing (a
    // non-object under `key` counts as an empty object).
    QJsonValue getSubValue(const QString& path, const QString& key, const QString& subKey);

    // Setters: load, change, save. A missing file is created holding just the change. They
    // answer whether the file was saved; an existing file that does not parse is left
    // untouched (false).
    bool setValue(const QString& path, const QString& key, const QJsonValue& value);
    bool setArray(const QString& path, const QString& key, const QJsonArray& array);
    // root[key][subKey] := value; a missing or non-object root[key] becomes an object
    // holding only the new member.
    bool setSubValue(const QString& path, const QString& key, const QString& subKey, const QJsonValue& value);
    // Removes root[key][subKey] and saves; false, with nothing written, when it is absent.
    bool removeSubValue(const QString& path, const QString& key, const QString& subKey);

private:
    // The unlocked parts of the public calls (the caller holds lock()).
    bool loadLocked(const QString& path);
    bool saveLocked(const QString& path);
    bool mergeLocked(const QString& path);
    // Loads `path` for a change: true when the file is missing (root empty) or readable.
    bool loadForChange(const QString& path);
    void setRoot(const QJsonObject& root);
    // The lock of every call, shared by all documents of the process.
    static std::mutex& lock();

    QJsonObject m_root;
    QStringList m_keys;
    QString m_template;
};
