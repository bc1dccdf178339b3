// The ".kiq" model stream: reading, writing, landmark store, texture.
#include "meshes/modelstream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <easylogging++.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the model stream is little-endian; this reader copies records as they are"
#endif

namespace {

// A sequence of bytes of known length, read front to back.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    uint64_t remaining() const { return size_ - pos_; }
    uint64_t position() const { return pos_; }
    // Takes n bytes or fails: a request past the end is refused before anything is copied, and the
    // position moves only after a full read. That keeps pos_ <= size_, so the unsigned subtraction
    // in remaining() cannot wrap. A zero-length request never reaches readRaw, so an empty vector
    // may pass a null pointer.
    bool read(void* dst, uint64_t n) {
        if (n > remaining()) return false;
        if (n > 0 && !readRaw(dst, n)) return false;
        pos_ += n;
        return true;
    }

protected:
    explicit ByteSource(uint64_t size) : size_(size) {}
    virtual bool readRaw(void* dst, uint64_t n) = 0;

private:
    uint64_t size_;
    uint64_t pos_ = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, uint64_t size) : ByteSource(size), data_(data) {}

private:
    bool readRaw(void* dst, uint64_t n) override {
        std::memcpy(dst, data_ + position(), static_cast<size_t>(n));
        return true;
    }
    const uint8_t* data_;
};

// The FILE stays the caller's to close. Reads are sequential, so it must stand at its first byte
// when the source is made, and nothing else may move it meanwhile.
class FileSource : public ByteSource {
public:
    FileSource(std::FILE* f, uint64_t size) : ByteSource(size), f_(f) {}

private:
    bool readRaw(void* dst, uint64_t n) override { return std::fread(dst, 1, static_cast<size_t>(n), f_) == n; }
    std::FILE* f_;
};

// Sizes v before reading, so count must already have been checked against remaining(); an
// unchecked count from a corrupt file could ask for gigabytes. The record sizes used in those
// checks have to equal sizeof(T).
template <typename T>
bool readArray(ByteSource& src, std::vector<T>& v, uint64_t count) {
    v.resize(static_cast<size_t>(count));
    return src.read(v.data(), count * sizeof(T));
}

std::string countsText(uint32_t nV, uint32_t nF, uint32_t nS, uint32_t nFmi) {
    std::ostringstream s;
    s << "nVert=" << nV << " nFace=" << nF << " nSel=" << nS << " nFmi=" << nFmi;
    return s.str();
}

// Reads in stream order into a local result. Damage to the mesh records ends in an error, while
// odd selectors or landmarks are repaired and noted. Assigning out only at the very end means a
// failed parse leaves it as the caller passed it.
bool parse(ByteSource& src, ModelStreamContent& out, std::string& error) {
    const uint64_t total = src.remaining();
    uint32_t header[4];
    if (!src.read(header, sizeof header)) {
        error = "file of " + std::to_string(total) + " bytes is shorter than the 16-byte header";
        return false;
    }
    const uint32_t nV = header[0], nF = header[1], nS = header[2], nFmi = header[3];
    if (nV == 0 || nF == 0) {
        error = "model has no " + std::string(nV == 0 ? "vertices" : "faces") + " (" + countsText(nV, nF, nS, nFmi) + ")";
        return false;
    }
    if (nFmi == 0) {
        error = "model has no landmark slots (" + countsText(nV, nF, nS, nFmi) + ")";
        return false;
    }
    // Worked in 64 bits, where even the largest 32-bit counts fit. With 3 vertices, 1 face, 1
    // selector and 5 landmark slots it is 192 + 16 + 16 + 20 = 244 bytes. A longer file is
    // accepted, as the landmark block may follow.
    const uint64_t need = 64ull * nV + 16ull * nF + 16ull * nS + 4ull * nFmi;
    if (need > src.remaining()) {
        error = "file holds " + std::to_string(src.remaining()) + " bytes after its header but its counts need " +
                std::to_string(need) + " (" + countsText(nV, nF, nS, nFmi) + "): truncated or corrupt";
        return false;
    }
    ModelStreamContent c;
    c.fileFmiCount = nFmi;
    // Taken from the file's own selector count, not from uvSelectors after its repair, because it
    // must describe the layout on disk.
    c.tailOffset = modelStreamTailOffset(nV, nF, nS);
    if (!readArray(src, c.verts, nV) || !readArray(src, c.faces, nF) || !readArray(src, c.uvSelectors, nS) ||
        !readArray(src, c.fmi, nFmi)) {
        error = "read error in the mesh records";
        return false;
    }
    for (uint32_t f = 0; f < nF; ++f) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = c.faces[f][k];
            // A negative index is allowed and judged by its magnitude: with 100 vertices, -99
            // passes while 100 and -100 are refused. INT32_MIN is caught first because its
            // absolute value does not fit an int. Only the first three entries of a face are
            // checked.
            if (v == INT32_MIN || static_cast<uint32_t>(std::abs(v)) >= nV) {
                error = "face " + std::to_string(f) + " names vertex " + std::to_string(v) + ", outside the " +
                        std::to_string(nV) + " vertices";
                return false;
            }
        }
    }
    // A non-zero first landmark is the sign that a landmark block follows: two counts, then 4
    // bytes per face and 8 per (u, v) pair. Counts of 5 and 5 therefore need 20 + 40 = 60 bytes.
    if (c.fmi[0] != 0) {
        uint32_t counts[2];
        if (!src.read(counts, sizeof counts)) {
            error = "landmark block missing after the landmark list: truncated";
            return false;
        }
        const uint64_t needTail = 4ull * counts[0] + 8ull * counts[1];
        if (needTail > src.remaining()) {
            error = "landmark block declares " + std::to_string(counts[0]) + " faces and " + std::to_string(counts[1]) +
                    " (u, v) pairs (" + std::to_string(needTail) + " bytes) but " + std::to_string(src.remaining()) +
                    " bytes are left: truncated or corrupt";
            return false;
        }
        if (!readArray(src, c.fmiFace, counts[0]) || !readArray(src, c.fmiUV, counts[1])) {
            error = "read error in the landmark block";
            return false;
        }
        c.landmarkBlockRead = true;
    } else if (nFmi >= 2) {
        // A file without landmark block: slot 0 takes the value of slot 1.
        c.fmi[0] = c.fmi[1];
    }

    // Repairs that keep the mesh usable.
    if (nS != nF) {
        c.notes.push_back("file has " + std::to_string(nS) + " UV-slot selectors for " + std::to_string(nF) +
                          " faces; resized to one per face");
        // Surplus selectors are cut off and missing ones get makeUVSelector(0), so the list can be
        // indexed by face.
        c.uvSelectors.resize(nF, makeUVSelector(0));
    }
    for (size_t i = 0; i < c.fmi.size(); ++i) {
        const int v = c.fmi[i];
        // -1 is kept as a legal value. The upper bound is compared in 64 bits, so a vertex count
        // above INT_MAX does not turn negative.
        if (v < -1 || v >= static_cast<int64_t>(nV)) {
            c.notes.push_back("landmark " + std::to_string(i) + " names vertex " + std::to_string(v) +
                              ", outside the mesh; slot cleared");
            c.fmi[i] = 0;
        }
    }
    if (c.landmarkBlockRead) {
        // Entry i of fmiFace and fmiUV belongs to landmark i, so both lists must be as long as
        // fmi. The block is kept or dropped as a whole: the first bad entry ends the loop and both
        // lists are emptied, while landmarkBlockRead stays true.
        bool usable = c.fmiFace.size() == c.fmi.size() && c.fmiUV.size() == c.fmi.size();
        if (!usable)
            c.notes.push_back("landmark block holds " + std::to_string(c.fmiFace.size()) + " faces and " +
                              std::to_string(c.fmiUV.size()) + " (u, v) pairs for " + std::to_string(c.fmi.size()) +
                              " landmarks; dropped, landmarks placed on their vertices");
        for (size_t i = 0; usable && i < c.fmiFace.size(); ++i) {
            const int f = c.fmiFace[i];
            if (f < -1 || f >= static_cast<int64_t>(nF) || !std::isfinite(c.fmiUV[i].x) || !std::isfinite(c.fmiUV[i].y)) {
                c.notes.push_back("landmark " + std::to_string(i) + " has face " + std::to_string(f) +
                                  " or a non-finite (u, v); landmark block dropped, landmarks placed on their vertices");
                usable = false;
            }
        }
        if (!usable) {
            c.fmiFace.clear();
            c.fmiUV.clear();
        }
    }
    // Padding comes after the block was checked against the file's own slot count; done earlier,
    // it would make a matching block look too short. fmiFace and fmiUV grow along if they were
    // kept, so the three lists stay parallel. Slots beyond kFmiCount are not cut.
    if (c.fmi.size() < static_cast<size_t>(kFmiCount)) {
        c.notes.push_back("file has " + std::to_string(c.fmi.size()) + " landmark slots; the missing ones up to " +
                          std::to_string(kFmiCount) + " are not set");
        c.fmi.resize(kFmiCount, 0);
        if (!c.fmiFace.empty()) {
            c.fmiFace.resize(kFmiCount, 0);
            c.fmiUV.resize(kFmiCount, glm::vec2(0.0f));
        }
    }
    out = std::move(c);
    return true;
}

QString fromLocal(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

}  // namespace

bool parseModelStream(const uint8_t* data, uint64_t size, ModelStreamContent& out, std::string& error) {
    out = ModelStreamContent();
    // A null pointer counts as zero bytes, so it ends in the header error instead of being read.
    MemorySource src(data, data ? size : 0);
    return parse(src, out, error);
}

bool readModelStream(const std::string& path, ModelStreamContent& out, std::string& error) {
    out = ModelStreamContent();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = "cannot open " + path + " for reading";
        return false;
    }
    if (fseeko(f.get(), 0, SEEK_END) != 0) {
        error = "cannot seek in " + path;
        return false;
    }
    const off_t size = ftello(f.get());
    // The seek back to the start is required because FileSource reads from the current position.
    if (size < 0 || fseeko(f.get(), 0, SEEK_SET) != 0) {
        error = "cannot seek in " + path;
        return false;
    }
    FileSource src(f.get(), static_cast<uint64_t>(size));
    return parse(src, out, error);
}

namespace {
// Repeats until all n bytes are taken, since a device may accept fewer than offered. Pieces are
// capped at 1 GiB, so 2.5 GiB needs at least three writes. A return of 0 counts as failure, as the
// loop might otherwise never end.
bool writeAll(QIODevice& dev, const void* data, uint64_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const qint64 chunk = static_cast<qint64>(std::min<uint64_t>(n, 1u << 30));
        const qint64 w = dev.write(p, chunk);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<uint64_t>(w);
    }
    return true;
}

template <typename T>
bool writeArray(QIODevice& dev, const std::vector<T>& v) {
    return writeAll(dev, v.data(), v.size() * sizeof(T));
}

bool fitsU32(size_t n) { return n <= UINT32_MAX; }

// The landmark tail: fmi, then the landmark block.
bool writeLandmarkTail(QIODevice& dev, const MeshOperationCls& m) {
    // The counts stand between fmi and the lists they describe, where parse looks for them. Empty
    // lists still get their two zeros.
    const uint32_t counts[2] = {static_cast<uint32_t>(m.fmiFace.size()), static_cast<uint32_t>(m.fmiUV.size())};
    return writeArray(dev, m.fmi) && writeAll(dev, counts, sizeof counts) && writeArray(dev, m.fmiFace) &&
           writeArray(dev, m.fmiUV);
}
}  // namespace

bool writeModelStream(const MeshOperationCls& m, const std::string& path, std::string& error) {
    // The format stores counts in 32 bits, and the casts below would silently cut a larger one.
    if (!fitsU32(m.verts.size()) || !fitsU32(m.faces.size()) || !fitsU32(m.uvSelectors.size()) ||
        !fitsU32(m.fmi.size()) || !fitsU32(m.fmiFace.size()) || !fitsU32(m.fmiUV.size())) {
        error = "a record count exceeds 32 bits";
        return false;
    }
    // QSaveFile collects the data in a temporary file and replaces the target on commit(), so a
    // failed write leaves an existing model as it was.
    QSaveFile file(fromLocal(path));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "cannot open " + path + " for writing: " + file.errorString().toStdString();
        return false;
    }
    const uint32_t header[4] = {static_cast<uint32_t>(m.verts.size()), static_cast<uint32_t>(m.faces.size()),
                                static_cast<uint32_t>(m.uvSelectors.size()), static_cast<uint32_t>(m.fmi.size())};
    const bool ok = writeAll(file, header, sizeof header) && writeArray(file, m.verts) && writeArray(file, m.faces) &&
                    writeArray(file, m.uvSelectors) && writeLandmarkTail(file, m);
    if (!ok || !file.commit()) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Only an exact lower-case suffix is replaced: "a/b.kiq" gives "a/b.jpg", but "a/b.KIQ" gives
// "a/b.KIQ.jpg".
std::string modelTexturePath(const std::string& kiqPath) {
    const std::string suffix = ".kiq";
    if (kiqPath.size() >= suffix.size() && kiqPath.compare(kiqPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return kiqPath.substr(0, kiqPath.size() - suffix.size()) + ".jpg";
    return kiqPath + ".jpg";
}

// ---------------------------------------------------------------- MeshOperationCls

bool MeshOperationCls::loadDtStream(const std::string& path) {
    LOG(INFO) << "loadDtStream..." << path;
    // Filled first and moved into the mesh only on success, so a file that cannot be read leaves
    // the current mesh unchanged.
    ModelStreamContent c;
    std::string error;
    if (!readModelStream(path, c, error)) {
        LOG(ERROR) << "loadDtStream failed, " << error;
        return false;
    }
    for (const std::string& note : c.notes) LOG(ERROR) << "loadDtStream " << path << ": " << note;

    verts = std::move(c.verts);
    faces = std::move(c.faces);
    uvSelectors = std::move(c.uvSelectors);
    fmi = std::move(c.fmi);
    fmiFace = std::move(c.fmiFace);
    fmiUV = std::move(c.fmiUV);
    fmiCoords.clear();
    for (VertItem& v : verts) v.color_weight = 0.0f;
    // updateFmiStream later refuses to rewrite a file whose tail no longer starts at this offset.
    fmiStreamOffset = static_cast<int64_t>(c.tailOffset);
    streamLoaded = 1;
    // The size test must come first, as begin() + 5 would lie past the end of a shorter list. A
    // single zero among the five leaves cFmi as it was.
    if (bodytype::isChest(bodyType()) && fmi.size() >= 5 &&
        std::all_of(fmi.begin(), fmi.begin() + 5, [](int v) { return v != 0; }))
        cFmi.assign(fmi.begin(), fmi.begin() + 5);

    updateMeshData(true);

    // Copied after updateMeshData, so the backups match what the members hold once loading is
    // done.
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
        LOG(ERROR) << "saveTexture: no texture image to write to " << path;
        return false;
    }
    QSaveFile file(qpath);
    // The suffix names the image format, "x.JPG" giving "jpg". commit() is reached only when
    // opening and encoding succeeded, so a failed save keeps the old picture.
    const QByteArray format = QFileInfo(qpath).suffix().toLower().toLatin1();
    if (!file.open(QIODevice::WriteOnly) || !texture.save(&file, format.isEmpty() ? nullptr : format.constData()) ||
        !file.commit()) {
        LOG(ERROR) << "saveTexture: cannot write " << path << " " << file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

namespace {

// Base name safe to use as one file name inside a folder.
bool isPlainFileName(const QString& name) {
    // The name is appended to a folder path, where a separator or one of the two dot names would
    // lead somewhere else.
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
    const uint64_t tail = modelStreamTailOffset(header[0], header[1], header[2]);
    // The file may have changed since loading. Vertex count, face count and tail offset must agree
    // with the mesh, and the offset also takes in the selector count; otherwise the landmarks
    // would be joined to a different mesh. The size test makes sure there is a full body to copy.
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
    // parse reads as many landmark slots as the header says, so this must agree with the fmi list
    // written below.
    header[3] = static_cast<uint32_t>(m.fmi.size());
    QSaveFile dst(path);
    if (!dst.open(QIODevice::WriteOnly)) {
        error = "cannot open " + path.toStdString() + " for writing";
        return false;
    }
    bool ok = writeAll(dst, header, sizeof header);
    std::vector<char> buf(4u << 20);
    // src already stands behind the header, so only the rest up to the tail is copied, in pieces
    // of up to 4 MiB: 10 MiB takes at least three reads. A read that returns 0 or -1 clears ok and
    // ends the loop.
    for (uint64_t left = tail - sizeof header; ok && left > 0;) {
        const qint64 n = src.read(buf.data(), static_cast<qint64>(std::min<uint64_t>(left, buf.size())));
        ok = n > 0 && writeAll(dst, buf.data(), static_cast<uint64_t>(n));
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
        std::vector<glm::vec3> now(verts.size()), orig(verts.size());
        for (size_t i = 0; i < verts.size(); ++i) {
            now[i] = verts[i].vert;
            orig[i] = originalVerts[i].vert;
        }
        // Vertex i of both lists is taken as the same point, which is why the sizes had to match.
        // The fit goes from the current to the imported positions, so r can carry fmiCoords back
        // to the file's coordinates.
        const glm::mat4 r = calRigidRT(now, orig);
        const QString desktop = hooks.desktopFolder ? hooks.desktopFolder()
                                                    : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString folder = desktop + "/ORVEX/";
        QDir().mkpath(folder);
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
        // Keeps the decimal point a '.', whatever the system's locale is.
        out.setLocale(QLocale::c());
        for (const glm::vec3& p : fmiCoords) {
            const glm::vec4 q = r * glm::vec4(p, 1.0f);
            out << q.x << '\t' << q.y << '\t' << q.z << '\n';
        }
        // The stream buffers its text, so it must be emptied into the file before commit(), or the
        // last lines could be missing.
        out.flush();
        if (out.status() != QTextStream::Ok || !file.commit()) {
            LOG(ERROR) << "updateFmiStream: cannot write " << file.fileName().toStdString();
            file.cancelWriting();
            return false;
        }
        return true;
    }
    // Without a loaded stream, fmiStreamOffset describes no file to compare with.
    if (!streamLoaded) return false;
    const QString path = hooks.kiqPath ? hooks.kiqPath() : QString();
    std::string error;
    if (path.isEmpty() || !rewriteLandmarkTail(*this, path, error)) {
        LOG(ERROR) << "updateFmiStream: " << (path.isEmpty() ? std::string("no model path") : error);
        return false;
    }
    LOG(INFO) << "update key points success!" << path.toStdString();
    return true;
}
