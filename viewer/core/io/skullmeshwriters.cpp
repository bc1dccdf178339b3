/*
 * Turns vertex, normal and face lists into OBJ, STL, PLY and handle text files, and builds the
 * file names and display texts that go with them. The mesh writers first check the face indices,
 * so the loops after that can index the vertices without further tests. Output goes to a
 * QSaveFile, and the order is fixed: write, flush and check the stream if there is one, then
 * commit. A return before the commit drops the temporary file and leaves the old target in place.
 */
#include "skullmeshwriters.h"

#include "core/geometry/rotationvector.h"
#include "binarystl.h"
#include "objwriter.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>
#include <QtEndian>

#include <easylogging++.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The maker's web address in the OBJ header comment.
const char* const kMakerWebAddress = "https://www.orvex.com";

// The fourth component 1 lets the matrix's translation act on the point. The resulting w is
// dropped without a division, so the matrix has to be affine.
glm::vec3 applied(const glm::mat4& m, const glm::vec3& v) { return glm::vec3(m * glm::vec4(v, 1.0f)); }

// Called before a file is opened, so a bad face costs no output at all. With 8 vertices the
// indices 0 to 7 pass, and 8 or -1 is logged with its face number. An empty face list passes.
bool facesInRange(const std::vector<glm::vec3>& vertices, const std::vector<SkullFace>& faces, const QString& path) {
    const auto count = static_cast<int64_t>(vertices.size());
    for (std::size_t k = 0; k < faces.size(); ++k)
        for (int32_t i : faces[k])
            if (i < 0 || i >= count) {
                LOG(ERROR) << "skull export " << path.toStdString() << ": face " << k << " names vertex " << i << " of "
                           << count << "; nothing written";
                return false;
            }
    return true;
}

// The stream keeps a pointer to the file, so callers declare the file before the stream: the
// stream is then destroyed first. The C locale keeps the decimal separator a point on every
// system.
bool openText(QSaveFile& file, QTextStream& out) {
    if (!file.open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "IOError: " << file.fileName().toStdString() << " could not be opened for writing.";
        return false;
    }
    out.setDevice(&file);
    out.setCodec("UTF-8");
    out.setLocale(QLocale::c());
    return true;
}

// Flushes and checks the stream; the file is committed by the caller.
bool streamOk(QTextStream& out, const QSaveFile& file) {
    // Text may still sit in the stream's buffer; without this flush the status would not cover it,
    // and a commit could miss the end of the file.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        LOG(ERROR) << "skull export: cannot write " << file.fileName().toStdString();
        return false;
    }
    return true;
}

// Puts the temporary file in the target's place. Text streams must have passed streamOk before
// this call.
bool commit(QSaveFile& file) {
    if (!file.commit()) {
        LOG(ERROR) << "skull export: cannot write " << file.fileName().toStdString() << " ("
                   << file.errorString().toStdString() << ")";
        return false;
    }
    return true;
}

// A failed test here is not an error: writeSkullObj then writes the mesh without texture. The
// pointers are tested first because a default SkullObjTexture holds null in both.
bool isTextured(const std::vector<SkullFace>& faces, const SkullObjTexture& t) {
    if (!t.faceTexIndices || !t.texcoords || t.image.isNull() || t.texcoords->empty()) return false;
    if (t.faceTexIndices->size() != faces.size()) return false;
    const auto count = static_cast<int64_t>(t.texcoords->size());
    for (const SkullFace& f : *t.faceTexIndices)
        for (int32_t i : f)
            if (i < 0 || i >= count) return false;
    return true;
}

// Fixes the byte order whatever the machine's own is: 1 is appended as 01 00 00 00.
void putU32(QByteArray& bytes, uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    bytes.append(b, 4);
}
// Copies the float's bits into an integer, so that the same byte ordering serves both: 1.0f has
// the bits 0x3F800000 and is appended as 00 00 80 3F.
void putF32(QByteArray& bytes, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(bytes, bits);
}

}  // namespace

// Writes up to three temporary files and commits them only at the end, in the order image,
// material, OBJ. The OBJ is thus replaced only after the files it refers to are in place.
bool writeSkullObj(const QString& base, const std::vector<glm::vec3>& vertices, const std::vector<glm::vec3>& normals,
                   const std::vector<SkullFace>& faces, const glm::mat4& matrix, const SkullObjTexture& texture) {
    const QString objPath = base + ".obj";
    // Only the last dot's suffix is removed, so a base "out/jaw.v2" gives "jaw.v2". The name
    // carries no folder, so the files have to stay together for the references to resolve.
    const QString name = QFileInfo(objPath).completeBaseName();
    if (!facesInRange(vertices, faces, objPath)) return false;
    const bool textured = isTextured(faces, texture);
    const bool withNormals = !normals.empty() && normals.size() == vertices.size();

    QSaveFile obj(objPath);
    QTextStream out;
    if (!openText(obj, out)) return false;
    out << "# ORVEX&KIQ " << kMakerWebAddress << '\n';
    out << "mtllib " << name << ".mtl\n";
    out << "s 1\n";
    out << "usemtl Material\n";
    for (const glm::vec3& v : vertices) {
        const glm::vec3 p = applied(matrix, v);
        out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    if (withNormals)
        for (const glm::vec3& n : normals) out << "vn " << n.x << ' ' << n.y << ' ' << n.z << '\n';
    // Coordinates are repeated for each corner and not shared, so the face lines can work out
    // their "vt" number from k and c. The order of these loops must match that formula.
    if (textured)
        for (const SkullFace& f : *texture.faceTexIndices)
            for (int32_t t : f) {
                const glm::vec2& uv = (*texture.texcoords)[std::size_t(t)];
                out << "vt " << uv.x << ' ' << uv.y << '\n';
            }
    for (std::size_t k = 0; k < faces.size(); ++k) {
        out << 'f';
        for (int c = 0; c < 3; ++c) {
            const qulonglong i = qulonglong(faces[k][std::size_t(c)]) + 1;
            out << ' ' << i;
            // With vertex index 7 at corner 0 of face 1, i is 8 and the texture number is 3 * 1 +
            // 0 + 1 = 4. The corner reads "8/4/8" with normals and "8/4" without; untextured it
            // reads "8//8" or just "8". Normals are parallel to the vertices, so i serves for
            // both.
            if (textured)
                out << '/' << qulonglong(3 * k + std::size_t(c) + 1) << (withNormals ? "/" : "");
            else if (withNormals)
                out << "//";
            if (withNormals) out << i;
        }
        out << '\n';
    }
    if (!streamOk(out, obj)) return false;

    QSaveFile mtl(base + ".mtl");
    QTextStream mtlOut;
    if (!openText(mtl, mtlOut)) return false;
    mtlOut << objMaterialBlock();
    if (textured) mtlOut << "map_Kd " << name << ".jpg\n";
    if (!streamOk(mtlOut, mtl)) return false;

    std::unique_ptr<QSaveFile> jpg;
    if (textured) {
        jpg = std::make_unique<QSaveFile>(base + ".jpg");
        // The format is named because the image goes to a device, which gives no file suffix to
        // choose it by.
        if (!jpg->open(QIODevice::WriteOnly) || !texture.image.save(jpg.get(), "JPG")) {
            LOG(ERROR) << "skull export: cannot write " << (base + ".jpg").toStdString();
            return false;
        }
    }
    // All written: now the files replace their targets.
    return (!jpg || commit(*jpg)) && commit(mtl) && commit(obj);
}

bool writeSkullStl(const QString& path, const std::vector<glm::vec3>& vertices, const std::vector<glm::vec3>& normals,
                   const std::vector<SkullFace>& faces, const glm::mat4& matrix, bool binary) {
    if (!facesInRange(vertices, faces, path)) return false;
    const bool withNormals = normals.size() == vertices.size();
    // Shared by the binary and the ASCII branch, so both write the same facets. The mean normal is
    // not rescaled: unit normals along x, y and z give (1/3, 1/3, 1/3), of length about 0.58.
    auto facet = [&](std::size_t k, glm::vec3& normal, std::array<glm::vec3, 3>& corners) {
        const SkullFace& f = faces[k];
        normal = withNormals ? (normals[std::size_t(f[0])] + normals[std::size_t(f[1])] + normals[std::size_t(f[2])]) / 3.0f
                             : glm::vec3(0.0f);
        for (int c = 0; c < 3; ++c) corners[std::size_t(c)] = applied(matrix, vertices[std::size_t(f[std::size_t(c)])]);
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "IOError: " << path.toStdString() << " could not be opened for writing.";
        return false;
    }
    // The binary body goes straight to the file without a text stream, so only its own result is
    // checked before the commit.
    if (binary) {
        if (!writeBinaryStlBody(file, faces.size(), facet)) {
            LOG(ERROR) << "skull export: cannot write " << path.toStdString();
            return false;
        }
        return commit(file);
    }
    QTextStream out(&file);
    out.setLocale(QLocale::c());
    out << "solid filenamestl\n";
    glm::vec3 n;
    std::array<glm::vec3, 3> corners;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        facet(k, n, corners);
        out << "facet normal\t" << n.x << '\t' << n.y << '\t' << n.z << '\n' << "outer loop\n";
        for (const glm::vec3& p : corners) out << "vertex\t" << p.x << '\t' << p.y << '\t' << p.z << '\n';
        out << "endloop\nendfacet\n";
    }
    out << "endsolid filenamestl";
    return streamOk(out, file) && commit(file);
}

bool writeSkullVertsFaces(const QString& path, const std::vector<glm::vec3>& vertices,
                          const std::vector<SkullFace>& faces) {
    const QString ext = path.right(4).toLower();
    // Five characters are the least for a name plus ending: "a.obj" passes, a bare ".obj" does
    // not. The test comes before the open, so an unsupported ending creates no file.
    if (path.size() < 5 || (ext != ".obj" && ext != ".stl" && ext != ".ply")) {
        LOG(ERROR) << "skull export: \"" << path.toStdString() << "\" is not an OBJ, STL or PLY file; nothing written";
        return false;
    }
    if (!facesInRange(vertices, faces, path)) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "IOError: " << path.toStdString() << " could not be opened for writing.";
        return false;
    }
    if (ext == ".ply") {
        // The whole PLY is built in memory and written at once. After the text header come 12
        // bytes per vertex and 13 per face, so 4 vertices and 2 faces add 48 + 26 = 74 bytes.
        QByteArray bytes = QByteArray("ply\nformat binary_little_endian 1.0\nelement vertex ") +
                           QByteArray::number(qulonglong(vertices.size())) +
                           "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                           QByteArray::number(qulonglong(faces.size())) +
                           "\nproperty list uchar int vertex_indices\nend_header\n";
        for (const glm::vec3& v : vertices)
            for (int c = 0; c < 3; ++c) putF32(bytes, v[c]);
        for (const SkullFace& f : faces) {
            // The list length as one byte, matching the "uchar" in the header; the three indices
            // follow as 4 bytes each and stay 0-based.
            bytes.append(char(3));
            for (int32_t i : f) putU32(bytes, uint32_t(i));
        }
        if (file.write(bytes) != bytes.size()) {
            LOG(ERROR) << "skull export: cannot write " << path.toStdString();
            return false;
        }
        return commit(file);
    }
    QTextStream out(&file);
    out.setLocale(QLocale::c());
    if (ext == ".obj") {
        // Nine significant digits are enough to get the same float back when the text is read; the
        // stream's default of six is not.
        out.setRealNumberPrecision(9);
        for (const glm::vec3& v : vertices) out << "v " << v.x << ' ' << v.y << ' ' << v.z << '\n';
        for (const SkullFace& f : faces) out << "f " << f[0] + 1 << ' ' << f[1] + 1 << ' ' << f[2] + 1 << '\n';
    } else {
        out << "solid mesh\n";
        for (const SkullFace& f : faces) {
            out << "facet normal 0 0 0\nouter loop\n";
            for (int32_t i : f) {
                const glm::vec3& p = vertices[std::size_t(i)];
                out << "vertex " << p.x << ' ' << p.y << ' ' << p.z << '\n';
            }
            out << "endloop\nendfacet\n";
        }
        out << "endsolid mesh\n";
    }
    return streamOk(out, file) && commit(file);
}

bool writeSkullHandleLines(const QString& path, const std::vector<glm::vec3>& points, const glm::vec3& offset) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "IOError: " << path.toStdString() << " could not be opened for writing.";
        return false;
    }
    QTextStream out(&file);
    out.setLocale(QLocale::c());
    for (const glm::vec3& p : points) {
        const glm::vec3 q = p + offset;
        // The file is opened without the Text flag, so "\r\n" is written as it stands on every
        // platform.
        out << q.x << '\t' << q.y << '\t' << q.z << "\r\n";
    }
    return streamOk(out, file) && commit(file);
}

// Cuts by count and does not look for a dot: "x/jaw.STL" gives "x/jaw" and ".stl", but "jaw.jpeg"
// gives "jaw." and "jpeg".
SkullExportPath splitSkullExportPath(const QString& localPath) {
    if (localPath.size() < 5) return {};
    return {localPath.left(localPath.size() - 4), localPath.right(4).toLower()};
}

std::array<QString, 3> skullHandleFileNames(const QString& localPath) {
    // The lower bound 0 covers paths shorter than four characters: "ab" gives an empty base and
    // "ab" as the ending. Unlike splitSkullExportPath, the ending keeps its case.
    const QString base = localPath.left(std::max(0, localPath.size() - 4));
    const QString ext = localPath.right(4);
    return {base + "_Template_StaticHandles" + ext, base + "_Template_NoN_StaticHandles" + ext,
            base + "_Target_NoN_StaticHandles" + ext};
}

std::array<QString, 6> skullTransformTexts(const glm::mat4& matrix) {
    const glm::vec3 r = rotationVectorOfMatrix(matrix);
    // glm stores columns, so matrix[3] is the fourth column, and the conversion to vec3 drops its
    // last component. The rotation texts come first in the result, then these three.
    const glm::vec3 t(matrix[3]);
    auto text = [](float v) { return QString::number(double(v), 'f', 3); };
    return {text(r.x), text(r.y), text(r.z), text(t.x), text(t.y), text(t.z)};
}
