/*
 * Makes a before and an after scan of one head with a known difference and lays them down as a
 * client's folder and database rows. build() imports the shared scan, copies it, pushes the bumps
 * out and then moves the copy, recording each step in the Truth. seed() takes its files from
 * writtenPair(), which runs build() once for each set of shape options and keeps the result for
 * the whole process, then copies them under the client's ids and inserts the rows last. A failure
 * stops the work at once, and what was already written stays.
 */
#include "support/scanpair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include <glm/gtc/matrix_transform.hpp>

#include "core/database/clientinfotable.h"
#include "core/database/queryops.h"
#include "core/database/scanrecordtable.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/modelstream.h"
#include "support/headscan.h"

namespace scanpair {

namespace {

// Returns false so that a caller can give the reason and fail in one statement; a null `error`
// drops the reason.
bool failWith(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// The stamp of a day in March 2024, and the id and database date of it.
QString stampOf(int day) {
    // Day 1 gives 20240301100000, the same moment as dateOf(1), 2024-03-01 10:00:00; the id and
    // the row's date must agree.
    return QStringLiteral("202403") + QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0')) + QStringLiteral("100000");
}
QString idOf(int day) { return QStringLiteral("K1_DEV1_C1_") + stampOf(day); }
QString dateOf(int day) { return QStringLiteral("2024-03-%1 10:00:00").arg(day, 2, 10, QLatin1Char('0')); }

// `folder` must end with a slash, since the id is appended to it directly.
bool writeScan(const MeshOperationCls& mesh, const QString& folder, const QString& id, QString* error) {
    std::string why;
    if (!writeModelStream(mesh, (folder + id + ".kiq").toStdString(), why))
        return failWith(error, QString::fromStdString("model stream: " + why));
    if (!mesh.saveTexture((folder + id + ".jpg").toStdString())) return failWith(error, "texture of " + id);
    return true;
}

bool insertRows(const Client& c, const QString& customer, const QString& name, int beforeDay, int afterDay,
                const QString& savedImport, QString* error) {
    // The connection is shared by the process: it is pointed at this client's database and not set
    // back afterwards.
    DatabaseConnectionCls::instance().setDatabaseFile(c.dataDir + "/orvex.db");
    if (!ClientInfoTableOps::instance().ensureTable()) return failWith(error, "client table");
    ClientInfoTable client;
    client.setValue("id", customer);
    client.setValue("name", name);
    client.setValue("gender", QStringLiteral("女"));
    client.setValue("no", "P-057");
    if (!client.insertIntoTable(ClientInfoTable::tableName())) return failWith(error, "client row");
    const struct {
        QString id;
        int day;
    } scans[] = {{c.beforeId, beforeDay}, {c.afterId, afterDay}};
    // The earlier scan is the root with parent "0", and the later one names it as parent. With
    // days 2 and 1 the after scan is therefore the root.
    const QString original = beforeDay < afterDay ? c.beforeId : c.afterId;
    for (const auto& s : scans) {
        ScanRecordTable scan;
        scan.setValue("id", s.id);
        scan.setValue("customerid", customer);
        scan.setValue("counselorid", "");
        scan.setValue("deviceid", "DEV1");
        scan.setValue("createdate", dateOf(s.day));
        scan.setValue("bodytype", "1");
        scan.setValue("parent", s.id == original ? QStringLiteral("0") : original);
        // Comes after the general values because it replaces two of them: the after scan then
        // hangs on the given import, whatever the dates say.
        if (!savedImport.isEmpty() && s.id == c.afterId) {
            scan.setValue("deviceid", "000000000000");
            scan.setValue("parent", savedImport);
        }
        if (!ScanRecordTableOps::instance().insertRecord(scan)) return failWith(error, "scan row " + s.id);
    }
    return true;
}

}  // namespace

bool build(const Options& options, MeshOperationCls& before, MeshOperationCls& after, Truth& t, QString* error) {
    // The staged files go when build() returns, so the meshes must not need them after that.
    QTemporaryDir stage;
    const QString obj = stage.isValid() ? headscan::stageForImport(stage.path()) : QString();
    if (obj.isEmpty()) return failWith(error, "the shared scan could not be staged from " + headscan::folder());
    // Slot 0 of `verts` is not used as a vertex (the loops below start at 1), so two entries are
    // the least that hold one. The default bump reads landmark 31, hence 32 landmarks.
    if (!before.loadMeshFromDisc(obj) || before.verts.size() < 2 || before.fmi.size() < 32)
        return failWith(error, "the shared scan could not be imported");
    // The after scan: the bump on the before scan's surface, then T.
    t = Truth();
    const size_t n = before.verts.size();
    t.displacement.assign(n, 0.0f);
    after.verts = before.verts;
    after.faces = before.faces;
    after.vertFaces = before.vertFaces;
    after.uvSelectors = before.uvSelectors;
    after.fmi = before.fmi;
    after.fmiFace = before.fmiFace;
    after.fmiUV = before.fmiUV;
    after.texture = before.texture;
    // Without the main bump the extra ones are ignored too, `bumpOf` stays empty and every
    // displacement stays 0.
    if (options.bump) {
        if (options.bumpLandmark >= int(before.fmi.size()) || options.bumpHeight <= 0.0 || options.bumpSigma <= 0.0)
            return failWith(error, "the bump's landmark, height or sigma is out of range");
        t.bumpOf.assign(n, 0);
        // Pushes a Gaussian bump out along the normals around the front vertex nearest `mid`;
        // its centre vertex.
        auto pushBump = [&](const glm::vec3& mid, double height, double sigma, int label) {
            // Stays 0, the unused slot, if no vertex faces forward.
            int centre = 0;
            float best = 1e30f;
            for (size_t i = 1; i < n; ++i) {
                const VertItem& v = before.verts[i];
                if (v.norm.x <= 0.0f) continue;  // front: the normal faces forward (+x)
                if (const float d = glm::distance(v.vert, mid); d < best) {
                    best = d;
                    centre = int(i);
                }
            }
            const glm::vec3 c = before.verts[size_t(centre)].vert;
            // Distances and normals come from `before`, which is never changed, so an earlier bump
            // does not shift a later one. Bumps should lie apart: a vertex keeps one displacement
            // and one label, while its position adds up every push.
            for (size_t i = 1; i < n; ++i) {
                const double d = glm::distance(before.verts[i].vert, c);
                // Beyond 3 sigma a vertex stays exactly where it was, which gives the bump a
                // closed rim. At the cut the height has fallen to exp(-4.5), about 1.1 % of the
                // peak.
                if (d >= 3.0 * sigma) continue;
                const double h = height * std::exp(-d * d / (2.0 * sigma * sigma));
                t.displacement[i] = float(h);
                t.bumpOf[i] = label;
                after.verts[i].vert += float(h) * glm::normalize(before.verts[i].norm);
            }
            return centre;
        };
        const double height = options.bumpHeight, sigma = options.bumpSigma;
        // A negative landmark selects the default place, halfway between landmarks 2 and 31;
        // pushBump() then snaps it to the nearest front vertex.
        const glm::vec3 mid = options.bumpLandmark >= 0
                                  ? before.verts[size_t(before.fmi[size_t(options.bumpLandmark)])].vert
                                  : 0.5f * (before.verts[size_t(before.fmi[2])].vert + before.verts[size_t(before.fmi[31])].vert);
        t.bumpVertex = pushBump(mid, height, sigma, 1);
        t.bumpCentre = before.verts[size_t(t.bumpVertex)].vert;
        // The Gaussian integrated over a flat disc of radius 3 sigma. Height 2 and sigma 10 give 2
        // * 2 * pi * 100 * 0.98889, about 1243. The head is curved, so the volume measured on the
        // mesh below is kept separately.
        t.bumpVolumeMm3 = height * 2.0 * M_PI * sigma * sigma * (1.0 - std::exp(-4.5));
        for (size_t k = 0; k < options.extraBumps.size(); ++k) {
            const Options::ExtraBump& e = options.extraBumps[k];
            // Unlike the main bump, an extra one has no default place: both landmarks must be
            // given.
            if (e.landmarkA < 0 || e.landmarkB < 0 || e.landmarkA >= int(before.fmi.size()) ||
                e.landmarkB >= int(before.fmi.size()) || e.height <= 0.0 || e.sigma <= 0.0)
                return failWith(error, "an extra bump's landmarks, height or sigma are out of range");
            const glm::vec3 m = 0.5f * (before.verts[size_t(before.fmi[size_t(e.landmarkA)])].vert +
                                        before.verts[size_t(before.fmi[size_t(e.landmarkB)])].vert);
            // Labels go on from the main bump's 1: the first extra bump gets 2.
            t.extraBumpVertices.push_back(pushBump(m, e.height, e.sigma, int(2 + k)));
            t.extraBumpVolumesMm3.push_back(e.height * 2.0 * M_PI * e.sigma * e.sigma * (1.0 - std::exp(-4.5)));
        }
        // Each bump's volume between the surfaces: the closed surface of its faces before
        // and after (their rims coincide: the displacement is 0 there), by the divergence
        // theorem as signed tetrahedra from the origin.
        t.bumpMeshVolumesMm3.assign(1 + options.extraBumps.size(), 0.0);
        auto tetra = [](const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c) {
            return glm::dot(a, glm::cross(b, c)) / 6.0;
        };
        // Must run before the move below, since the rims coincide only while both scans share one
        // position.
        for (const FaceItem& f : before.faces) {
            const size_t ids[3] = {size_t(std::abs(f.a)), size_t(std::abs(f.b)), size_t(std::abs(f.c))};
            int label = 0;
            // One raised corner is enough to count the face, so the sloping faces at the rim are
            // included.
            for (size_t id : ids)
                if (id < n && t.bumpOf[id] > 0) label = t.bumpOf[id];
            if (label == 0 || ids[0] >= n || ids[1] >= n || ids[2] >= n) continue;
            auto at = [&](const MeshOperationCls& m, size_t k) { return glm::dvec3(m.verts[ids[k]].vert); };
            // Label 1 belongs to slot 0. Both scans use the same corner order, so the parts
            // outside the bump cancel in the difference.
            t.bumpMeshVolumesMm3[size_t(label - 1)] +=
                tetra(at(after, 0), at(after, 1), at(after, 2)) - tetra(at(before, 0), at(before, 1), at(before, 2));
        }
        // The sign depends only on which way the faces wind.
        for (double& v : t.bumpMeshVolumesMm3) v = std::abs(v);
    }
    if (options.move) {
        // The rotation is applied first, 4 degrees about an axis through the origin, then the
        // shift: the origin itself lands on (2, -3, 1.5).
        t.T = glm::translate(glm::dmat4(1.0), glm::dvec3(2.0, -3.0, 1.5)) *
              glm::rotate(glm::dmat4(1.0), glm::radians(4.0), glm::normalize(glm::dvec3(1.0, 2.0, 3.0)));
        t.Tinverse = glm::inverse(t.T);
        const glm::mat4 T(t.T);
        // The upper 3 x 3 part is a pure rotation, so it turns normals correctly and keeps their
        // length.
        const glm::mat3 R(T);
        for (VertItem& v : after.verts) {
            v.vert = glm::vec3(T * glm::vec4(v.vert, 1.0f));
            v.norm = R * v.norm;
        }
    }
    if (options.afterWithoutLandmarks) {
        // The list keeps its length, and 0 points at the unused vertex slot.
        std::fill(after.fmi.begin(), after.fmi.end(), 0);
        after.fmiFace.clear();
        after.fmiUV.clear();
    }
    // Taken after the bumps and the move, slot 0 included, so these lists share their indices with
    // `verts`, `displacement` and `bumpOf`.
    for (const VertItem& v : before.verts) t.beforeVerts.push_back(v.vert);
    for (const VertItem& v : after.verts) t.afterVerts.push_back(v.vert);
    return true;
}

namespace {

// The files of one pair, written once for each set of options that shapes the meshes and
// copied into every later client's folder (their bytes do not depend on the folder, the
// ids or the customer): importing the shared scan and encoding its texture twice is the
// bulk of a seeding.
struct WrittenPair {
    QString before, after;  // paths without the extension (".kiq", ".jpg")
    Truth truth;
};

// An option that changes the meshes must be part of this key, or a pair of another shape would be
// handed out. 17 digits keep any two different doubles apart. The key also serves as the file
// name.
QString shapeKey(const Options& o) {
    QString key = QStringLiteral("%1_%2_%3_%4_%5_%6")
                      .arg(int(o.bump))
                      .arg(int(o.move))
                      .arg(int(o.afterWithoutLandmarks))
                      .arg(o.bumpLandmark)
                      .arg(o.bumpHeight, 0, 'g', 17)
                      .arg(o.bumpSigma, 0, 'g', 17);
    for (const Options::ExtraBump& e : o.extraBumps)
        key += QStringLiteral("_%1_%2_%3_%4")
                   .arg(e.landmarkA)
                   .arg(e.landmarkB)
                   .arg(e.height, 0, 'g', 17)
                   .arg(e.sigma, 0, 'g', 17);
    return key;
}

// The pointer stays valid for the process, since entries are never erased and a map does not move
// them. The lock is held during the build, so a second caller with the same key waits and then
// finds the finished pair.
const WrittenPair* writtenPair(const Options& options, QString* error) {
    static std::mutex mutex;
    static QTemporaryDir store;
    static std::map<QString, WrittenPair> pairs;
    std::lock_guard<std::mutex> lock(mutex);
    const QString key = shapeKey(options);
    if (auto it = pairs.find(key); it != pairs.end()) return &it->second;
    if (!store.isValid()) {
        failWith(error, "cannot make a folder for the pair's files");
        return nullptr;
    }
    MeshOperationCls before, after;
    WrittenPair w;
    if (!build(options, before, after, w.truth, error)) return nullptr;
    const QString folder = store.path() + "/";
    if (!writeScan(before, folder, key + "_before", error) || !writeScan(after, folder, key + "_after", error))
        return nullptr;
    w.before = folder + key + "_before";
    w.after = folder + key + "_after";
    // Stored only once both scans are written, so a failed attempt is tried again on the next
    // call.
    return &pairs.emplace(key, std::move(w)).first->second;
}

bool copyScan(const QString& from, const QString& folder, const QString& id, QString* error) {
    // QFile::copy does not overwrite, so seeding the same ids twice into one folder fails here.
    for (const char* ext : {".kiq", ".jpg"})
        if (!QFile::copy(from + ext, folder + id + ext)) return failWith(error, "cannot copy " + id + ext);
    return true;
}

}  // namespace

std::optional<Client> seed(const QString& dataDir, const Options& options, QString* error) {
    Client c;
    const WrittenPair* written = writtenPair(options, error);
    if (!written) return std::nullopt;
    c.truth = written->truth;
    c.dataDir = dataDir;
    c.folder = dataDir + "/ClientModel/" + options.customer + "/";
    if (!QDir().mkpath(c.folder)) {
        failWith(error, "cannot make " + c.folder);
        return std::nullopt;
    }
    // Swapping the dates makes the before scan the newer one; the meshes and their files stay the
    // same.
    const int beforeDay = options.swappedDates ? 2 : 1, afterDay = options.swappedDates ? 1 : 2;
    c.beforeId = idOf(beforeDay);
    // A saved import's name replaces the usual prefix: "x/abc.obj" gives "abc_20240302100000" for
    // day 2.
    c.afterId = options.savedImport.isEmpty() ? idOf(afterDay)
                                              : QFileInfo(options.savedImport).completeBaseName() + "_" + stampOf(afterDay);
    c.beforeIsNewer = beforeDay > afterDay;
    // The rows come last, so the database never names a scan whose files could not be copied.
    if (!copyScan(written->before, c.folder, c.beforeId, error) || !copyScan(written->after, c.folder, c.afterId, error) ||
        !insertRows(c, options.customer, options.name, beforeDay, afterDay, options.savedImport, error))
        return std::nullopt;
    return c;
}

}  // namespace scanpair
