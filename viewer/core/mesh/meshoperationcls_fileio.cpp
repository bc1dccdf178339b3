// The mesh object's model file operations: reading into the mesh, writing, landmark
// store, texture.
#include "core/io/modelstream.h"
#include "core/system/logpath.h"

#include "core/system/atomicfilewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <easylogging++.h>

#include <algorithm>
#include <climits>
#include <sstream>

namespace {
// Moves a mesh's arrays, landmarks and texture between memory and disk. A model file holds four
// 32-bit counts, the vertices, faces and UV selectors, then a landmark tail; loading remembers
// where that tail starts, and the landmark update later relies on that offset to replace the tail
// alone. Imported meshes have their landmarks written to a text file instead. Writers fill a
// QSaveFile and commit it last, so a failed write leaves the previous file in place.
QString fromLocal(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

std::string countsText(uint32_t nV, uint32_t nF, uint32_t nS, uint32_t nFmi) {
    std::ostringstream s;
    s << "nVert=" << nV << " nFace=" << nF << " nSel=" << nS << " nFmi=" << nFmi;
    return s.str();
}
}  // namespace

namespace {
// Loops until all n bytes are accepted, because a device may take fewer than it is offered. With n
// = 0 it succeeds without touching data, so an empty vector's null pointer does no harm.
bool writeAll(QIODevice& dev, const void* data, uint64_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // Caps one call at 1 GiB, which keeps the cast to qint64 in range; 2.5 GiB goes out as 1,
        // 1 and 0.5 GiB if each write is taken whole.
        const qint64 chunk = static_cast<qint64>(std::min<uint64_t>(n, 1u << 30));
        const qint64 w = dev.write(p, chunk);
        // Zero counts as failure too, since n would not shrink and the loop would never end.
        if (w <= 0) return false;
        p += w;
        n -= static_cast<uint64_t>(w);
    }
    return true;
}

// Writes the elements as they lie in memory, so T must be trivially copyable and its layout is the
// file layout. No length is written; the caller stores the counts separately.
template <typename T>
bool writeArray(QIODevice& dev, const std::vector<T>& v) {
    return writeAll(dev, v.data(), v.size() * sizeof(T));
}

bool fitsU32(size_t n) { return n <= UINT32_MAX; }

// The landmark tail: fmi, then the landmark block.
bool writeLandmarkTail(QIODevice& dev, const MeshOperationCls& m) {
    // Only these two counts belong to the tail: the length of fmi is the fourth header field, so
    // changing the number of landmarks means changing the header as well.
    const uint32_t counts[2] = {static_cast<uint32_t>(m.fmiFace.size()), static_cast<uint32_t>(m.fmiUV.size())};
    return writeArray(dev, m.fmi) && writeAll(dev, counts, sizeof counts) && writeArray(dev, m.fmiFace) &&
           writeArray(dev, m.fmiUV);
}
}  // namespace

bool writeModelStream(const MeshOperationCls& m, const std::string& path, std::string& error) {
    // Checked before the file is opened, so the casts below cannot truncate a count and a refused
    // mesh leaves the disk untouched.
    if (!fitsU32(m.verts.size()) || !fitsU32(m.faces.size()) || !fitsU32(m.uvSelectors.size()) ||
        !fitsU32(m.fmi.size()) || !fitsU32(m.fmiFace.size()) || !fitsU32(m.fmiUV.size())) {
        error = "a record count exceeds 32 bits";
        return false;
    }
    QSaveFile file(fromLocal(path));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "cannot open " + path + " for writing: " + file.errorString().toStdString();
        return false;
    }
    keepOrOwnerOnlyPermissions(file, fromLocal(path));
    const uint32_t header[4] = {static_cast<uint32_t>(m.verts.size()), static_cast<uint32_t>(m.faces.size()),
                                static_cast<uint32_t>(m.uvSelectors.size()), static_cast<uint32_t>(m.fmi.size())};
    // The order is the file format. The chain stops at the first failed write, and the commit
    // below is then skipped.
    const bool ok = writeAll(file, header, sizeof header) && writeArray(file, m.verts) && writeArray(file, m.faces) &&
                    writeArray(file, m.uvSelectors) && writeLandmarkTail(file, m);
    if (!ok || !file.commit()) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- MeshOperationCls

bool MeshOperationCls::loadDtStream(const std::string& path) {
    LOG(INFO) << "loadDtStream..." << logPathStr(path);
    // Parsing goes into a local object, so a failed read leaves the mesh arrays as they were and
    // changes only importProblem and importError.
    ModelStreamContent c;
    std::string error;
    if (!readModelStream(path, c, error)) {
        LOG(ERROR) << "loadDtStream failed, " << error;
        importProblem = ImportProblem::Malformed;
        importError = error;
        return false;
    }
    for (const std::string& note : c.notes) LOG(ERROR) << "loadDtStream " << logPathStr(path) << ": " << note;

    verts = std::move(c.verts);
    faces = std::move(c.faces);
    uvSelectors = std::move(c.uvSelectors);
    fmi = std::move(c.fmi);
    fmiFace = std::move(c.fmiFace);
    fmiUV = std::move(c.fmiUV);
    fmiCoords.clear();
    // The weight is part of the vertex record, so whatever the file stored there is discarded on
    // loading.
    for (VertItem& v : verts) v.color_weight = 0.0f;
    // updateFmiStream compares this offset with the one computed from the file's header before it
    // replaces the tail.
    fmiStreamOffset = static_cast<int64_t>(c.tailOffset);
    streamLoaded = 1;
    // cFmi is replaced only when all five leading landmarks are set: 12, 40, 7, 93, 5 is copied,
    // while 12, 40, 0, 93, 5 leaves the previous cFmi.
    if (bodytype::isChest(bodyType()) && fmi.size() >= 5 &&
        std::all_of(fmi.begin(), fmi.begin() + 5, [](int v) { return v != 0; }))
        cFmi.assign(fmi.begin(), fmi.begin() + 5);

    updateMeshData(true);

    // Taken after updateMeshData, so the backups include any change that call makes to the
    // landmarks.
    fmiBackup = fmi;
    fmiUVBackup = fmiUV;
    fmiFaceBackup = fmiFace;
    LOG(INFO) << "loadDtStream Done!";
    return true;
}

bool MeshOperationCls::saveDtStream(const std::string& path) const {
    std::string error;
    if (!writeModelStream(*this, path, error)) {
        LOG(ERROR) << "saveDtStream failed, " << error;
        return false;
    }
    return true;
}

bool MeshOperationCls::saveTexture(const std::string& path) const {
    const QString qpath = fromLocal(path);
    if (texture.isNull()) {
        LOG(ERROR) << "saveTexture: no texture image to write to " << logPathStr(path);
        return false;
    }
    QSaveFile file(qpath);
    // The format follows the suffix in lower case, so "Face.PNG" is saved as "png"; without a
    // suffix a null format is passed.
    const QByteArray format = QFileInfo(qpath).suffix().toLower().toLatin1();
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened) keepOrOwnerOnlyPermissions(file, qpath);
    // The order matters: the image is encoded only into an open file, and the commit is reached
    // only once encoding has succeeded.
    if (!opened || !texture.save(&file, format.isEmpty() ? nullptr : format.constData()) || !file.commit()) {
        LOG(ERROR) << "saveTexture: cannot write " << logPathStr(path) << " " << file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

namespace {

// Base name safe to use as one file name inside a folder.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "." && name != "..";
}

// Rewrites the landmark tail of a model file: the bytes before the tail are copied from
// the existing file (with the header's landmark count set to fmi's length), the new tail
// follows, and the result replaces the file only when everything was written.
bool rewriteLandmarkTail(const MeshOperationCls& m, const QString& path, std::string& error) {
    QFile src(path);
    if (!src.open(QIODevice::ReadOnly)) {
        error = "cannot open " + path.toStdString();
        return false;
    }
    uint32_t header[4];
    if (src.read(reinterpret_cast<char*>(header), sizeof header) != sizeof header) {
        error = path.toStdString() + " is shorter than its header";
        return false;
    }
    // Computed from the counts in the file, not from the mesh, so that the next check can detect a
    // file that was replaced since loading.
    const uint64_t tail = modelStreamTailOffset(header[0], header[1], header[2]);
    // The selector count is checked only through the tail offset. The file's old landmark count is
    // not compared, because it is overwritten below.
    if (header[0] != m.verts.size() || header[1] != m.faces.size() || tail != static_cast<uint64_t>(m.fmiStreamOffset) ||
        static_cast<uint64_t>(src.size()) < tail) {
        error = path.toStdString() + " no longer matches this mesh (" + countsText(header[0], header[1], header[2], header[3]) +
                ", mesh has " + std::to_string(m.verts.size()) + " vertices and " + std::to_string(m.faces.size()) +
                " faces); landmarks not stored";
        return false;
    }
    if (!fitsU32(m.fmi.size())) {
        error = "landmark count exceeds 32 bits";
        return false;
    }
    header[3] = static_cast<uint32_t>(m.fmi.size());
    QSaveFile dst(path);
    if (!dst.open(QIODevice::WriteOnly)) {
        error = "cannot open " + path.toStdString() + " for writing";
        return false;
    }
    bool ok = writeAll(dst, header, sizeof header);
    std::vector<char> buf(4u << 20);
    // Starts after the header, which has already been read from src and written with its new
    // count. For a tail at 10 MiB + 16 bytes, full reads take 4, 4 and 2 MiB. An early end or a
    // read error clears ok and ends the loop.
    for (uint64_t left = tail - sizeof header; ok && left > 0;) {
        const qint64 n = src.read(buf.data(), static_cast<qint64>(std::min<uint64_t>(left, buf.size())));
        ok = n > 0 && writeAll(dst, buf.data(), static_cast<uint64_t>(n));
        // A failed read returns -1, which must not be cast to unsigned and subtracted.
        left -= n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    ok = ok && writeLandmarkTail(dst, m);
    if (!ok || !dst.commit()) {
        error = "cannot write " + path.toStdString() + ": " + dst.errorString().toStdString();
        dst.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace

bool MeshOperationCls::updateFmiStream() {
    const MeshHooks& hooks = meshHooks();
    if (thirdParty) {
        // Landmarks go to "<desktop>/ORVEX/<model id>_kpts.txt" in the imported file's
        // coordinates.
        if (originalVerts.size() != verts.size() || verts.empty()) {
            LOG(ERROR) << "updateFmiStream: mesh has " << verts.size() << " vertices but the imported file had "
                       << originalVerts.size() << "; key points not written";
            return false;
        }
        // The two arrays are paired by index, which is why differing vertex counts were refused
        // above.
        std::vector<glm::vec3> now(verts.size()), orig(verts.size());
        for (size_t i = 0; i < verts.size(); ++i) {
            now[i] = verts[i].vert;
            orig[i] = originalVerts[i].vert;
        }
        // Maps current positions back to the imported ones. If the mesh was only shifted by (-10,
        // 0, 0) on import, a landmark now at (1, 2, 3) is written as about (11, 2, 3).
        const glm::mat4 r = calRigidRT(now, orig);
        const QString desktop = hooks.desktopFolder ? hooks.desktopFolder()
                                                    : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString folder = desktop + "/ORVEX/";
        makeOwnerOnlyPath(folder);
        const QString id = hooks.modelId ? hooks.modelId() : QString();
        if (!isPlainFileName(id)) {
            LOG(ERROR) << "updateFmiStream: model id \"" << id.toStdString() << "\" is not a file name; key points not written";
            return false;
        }
        QSaveFile file(folder + id + "_kpts.txt");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            LOG(INFO) << "Error in openning objfile \n";
            return false;
        }
        QTextStream out(&file);
        // Keeps the decimal separator a point whatever the user's locale, as the import's toFloat
        // expects.
        out.setLocale(QLocale::c());
        // A slot without landmark is written as "-": the import reads it back as unset (the
        // placeholder's position would come back as a landmark near the middle of the mesh).
        for (size_t i = 0; i < fmiCoords.size(); ++i) {
            // Each slot gets its own line, because the import assigns landmarks by line position;
            // skipping an unset slot would shift all later ones down by one.
            if (i < fmi.size() && fmi[i] <= 0) {
                out << "-\n";
                continue;
            }
            const glm::vec4 q = r * glm::vec4(fmiCoords[i], 1.0f);
            out << q.x << '\t' << q.y << '\t' << q.z << '\n';
        }
        // Text still buffered in the stream has to reach the file before the status check and the
        // commit.
        out.flush();
        if (out.status() != QTextStream::Ok || !file.commit()) {
            LOG(ERROR) << "updateFmiStream: cannot write " << logPathStr(file.fileName());
            file.cancelWriting();
            return false;
        }
        return true;
    }
    // Without a loaded stream there is no valid tail offset to compare with the file.
    if (!streamLoaded) return false;
    const QString path = hooks.kiqPath ? hooks.kiqPath() : QString();
    std::string error;
    if (path.isEmpty() || !rewriteLandmarkTail(*this, path, error)) {
        LOG(ERROR) << "updateFmiStream: " << (path.isEmpty() ? std::string("no model path") : error);
        return false;
    }
    LOG(INFO) << "update key points success!" << logPathStr(path);
    return true;
}
