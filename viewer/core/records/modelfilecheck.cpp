#include "modelfilecheck.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstring>

#include "core/io/meshgeometryreaders.h"

namespace {
// How much of an OBJ file is searched for its first vertex line.
constexpr qint64 kObjProbeBytes = 4 << 20;
// The most landmark slots read from a model stream (the program writes 70).
constexpr uint64_t kMaxProbedLandmarks = 4096;

ModelFileCheck refused(const char* key, std::string detail) {
    ModelFileCheck c;
    c.reasonKey = key;
    c.detail = std::move(detail);
    return c;
}

ModelFileCheck malformed(std::string detail) { return refused("模型文件格式错误", std::move(detail)); }

uint32_t littleU32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// The 16-byte header of a model stream and the size its counts need.
ModelFileCheck checkModelStream(QFile& file) {
    const qint64 total = file.size();
    const QByteArray header = file.read(16);
    if (header.size() < 16)
        return malformed("file of " + std::to_string(total) + " bytes is shorter than the 16-byte header");
    const uint64_t nV = littleU32(header.constData()), nF = littleU32(header.constData() + 4),
                   nS = littleU32(header.constData() + 8), nFmi = littleU32(header.constData() + 12);
    if (nV == 0 || nF == 0) return malformed(std::string("model has no ") + (nV == 0 ? "vertices" : "faces"));
    if (nFmi == 0) return malformed("model has no landmark slots");
    const uint64_t need = 64ull * nV + 16ull * nF + 16ull * nS + 4ull * nFmi;
    const uint64_t after = static_cast<uint64_t>(total) - 16u;
    if (need > after)
        return malformed("file holds " + std::to_string(after) + " bytes after its header but its counts need " +
                         std::to_string(need) + ": truncated or corrupt");
    ModelFileCheck c;
    // The landmark slots follow the records (a file with an unusual number of them is
    // left to the reader).
    if (nFmi <= kMaxProbedLandmarks && file.seek(static_cast<qint64>(16u + 64ull * nV + 16ull * nF + 16ull * nS))) {
        const QByteArray slotBytes = file.read(static_cast<qint64>(4u * nFmi));
        if (slotBytes.size() == static_cast<int>(4u * nFmi)) {
            c.landmarks.resize(nFmi);
            for (uint64_t k = 0; k < nFmi; ++k)
                c.landmarks[k] = static_cast<int>(littleU32(slotBytes.constData() + 4 * k));
        }
    }
    return c;
}

// An OBJ file names a vertex ("v" followed by a blank) at the start of a line within its
// first kObjProbeBytes (a longer file without one there is left to the reader).
ModelFileCheck checkObj(QFile& file) {
    const QByteArray head = file.read(kObjProbeBytes);
    int at = 0;
    while (at < head.size()) {
        while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) ++at;
        if (at + 1 < head.size() && head[at] == 'v' && (head[at + 1] == ' ' || head[at + 1] == '\t')) return {};
        const int end = head.indexOf('\n', at);
        if (end < 0) break;
        at = end + 1;
    }
    if (file.size() > kObjProbeBytes) return {};
    return malformed("no vertices or no faces: the file names no vertex (\"v\" line)");
}

// A binary STL names its facet count after an 80-byte header and holds 50 bytes per facet;
// an ASCII one begins with "solid" and names a facet.
ModelFileCheck checkStl(QFile& file) {
    const qint64 total = file.size();
    const QByteArray head = file.read(4096);
    if (head.startsWith("solid") && head.contains("facet")) return {};
    if (total < 84) return malformed("file of " + std::to_string(total) + " bytes is shorter than the 84-byte STL header");
    const uint64_t facets = littleU32(head.constData() + 80);
    if (facets == 0) return malformed("no vertices or no faces: the STL header names no facet");
    const uint64_t need = 50u * facets, after = static_cast<uint64_t>(total) - 84u;
    if (need > after)
        return malformed("file holds " + std::to_string(after) + " bytes after its header but its counts need " +
                         std::to_string(need) + ": truncated or corrupt");
    return {};
}

// A PLY file begins with the line "ply" and ends its header with "end_header".
ModelFileCheck checkPly(QFile& file) {
    const QByteArray head = file.read(64 * 1024);
    if (!head.startsWith("ply\n") && !head.startsWith("ply\r\n")) return malformed("not a PLY file: no \"ply\" line first");
    if (!head.contains("end_header")) return malformed("not a PLY file: its header has no end (\"end_header\")");
    return {};
}

bool endsWithExactly(const QString& path, const char* ending) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && path.mid(dot) == QLatin1String(ending);
}
}  // namespace

ModelFileCheck checkModelFile(const QString& path, ModelFileKind kind) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return refused("模型文件不存在", "no such file");
    if (info.isDir()) return refused("模型路径是文件夹", "the path names a folder");
    const bool stream = kind == ModelFileKind::ModelStream || endsWithExactly(path, ".kiq") || endsWithExactly(path, ".kiqe");
    const MeshFileType mesh = stream ? MeshFileType::Unknown : meshFileType(path);
    if (!stream && mesh == MeshFileType::Unknown)
        return refused("不支持的模型文件类型", "not a model file (.kiq) nor an OBJ, STL or PLY mesh");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refused("没有读取权限", "cannot open it for reading: " + file.errorString().toStdString());
    if (file.size() == 0) return refused("文件是空的", "the file is empty");
    if (stream) return checkModelStream(file);
    switch (mesh) {
    case MeshFileType::Obj: return checkObj(file);
    case MeshFileType::Stl: return checkStl(file);
    case MeshFileType::Ply: return checkPly(file);
    case MeshFileType::Unknown: break;
    }
    return refused("不支持的模型文件类型", "not a model file (.kiq) nor an OBJ, STL or PLY mesh");
}
