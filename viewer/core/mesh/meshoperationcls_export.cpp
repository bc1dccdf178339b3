// Mesh export: Wavefront OBJ with its MTL file and JPG texture, and STL (binary or ASCII).
// Positions and normals are written as the mesh holds them, in model coordinates; no model,
// base or registration matrix is applied. Every file is written to a temporary name and
// replaces the target only when it was written completely.
#include "core/system/atomicfilewrite.h"
#include "core/system/logpath.h"
#include "core/io/binarystl.h"
#include "meshoperationcls.h"
#include "core/io/objwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <easylogging++.h>

#include <cmath>
#include <cstdlib>

namespace {

// The maker's web address in the OBJ header comment.
const char* const kMakerWebAddress = "https://www.orvex.com";

// Corner k of face f as a vertex index (a negated corner names the same vertex).
int cornerIndex(const FaceItem& f, int k) { return std::abs(f[k]); }

// True when every corner of every face names a vertex; otherwise logs which face does not.
bool facesNameVertices(const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces, const QString& path) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            if (static_cast<std::size_t>(cornerIndex(faces[i], k)) >= verts.size()) {
                LOG(ERROR) << "mesh export " << path.toStdString() << ": face " << i << " names vertex "
                           << faces[i][k] << " of " << verts.size() << "; nothing written";
                return false;
            }
        }
    }
    return true;
}

// The slot a face's texture coordinates come from: the first slot whose selector component
// is within 1e-5 of the largest (slot 0 without a selector). All four slots count: a face
// that uses slot 3 writes the coordinates it is drawn with, not those of slot 0.
int exportUVSlot(const std::vector<UVSelector>& selectors, std::size_t face) {
    if (face >= selectors.size()) return 0;
    const UVSelector& s = selectors[face];
    const float largest = std::max(std::max(s[0], s[1]), std::max(s[2], s[3]));
    for (int k = 0; k < 4; ++k)
        if (std::abs(s[k] - largest) <= 1e-5f) return k;
    return 0;
}

// Unit facet normal: the normalised sum of the three corners' normals; zero when that sum
// has no direction (STL readers then take the normal from the winding).
glm::vec3 facetNormal(const MeshOperationCls& m, const FaceItem& f) {
    const glm::vec3 sum = m.verts[cornerIndex(f, 0)].norm + m.verts[cornerIndex(f, 1)].norm +
                          m.verts[cornerIndex(f, 2)].norm;
    const float length = glm::length(sum);
    return (length > 0.0f && std::isfinite(length)) ? sum / length : glm::vec3(0.0f);
}

// Opens `file` for writing as UTF-8 text with C-locale numbers on `out`; logs and returns
// false when it cannot be opened.
bool openText(QSaveFile& file, QTextStream& out, const char* caller) {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        LOG(ERROR) << caller << ": cannot open " << file.fileName().toStdString() << " for writing";
        return false;
    }
    keepOrOwnerOnlyPermissions(file, file.fileName());
    out.setDevice(&file);
    out.setCodec("UTF-8");
    out.setLocale(QLocale::c());
    return true;
}

bool commitText(QSaveFile& file, QTextStream& out, const QString& path) {
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        LOG(ERROR) << "mesh export: cannot write " << logPathStr(path) << " (" << writeFailureText(file, path) << ")";
        file.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace


int objExportUVSlot(const std::vector<UVSelector>& selectors, std::size_t face) { return exportUVSlot(selectors, face); }

const char* objMaterialBlock() {
    return "# Material Count: 1\n"
           "newmtl Material\n"
           "Ns 13.725490\n"
           "Ka 0.000000 0.000000 0.000000\n"
           "Kd 0.640000 0.640000 0.640000\n"
           "Ks 0.007937 0.007937 0.007937\n"
           "Ni 1.000000\n"
           "d 1.000000\n"
           "illum 2\n";
}

bool MeshOperationCls::saveOBJFile2DiskWithTex(const QString& base, bool writeTexture) {
    return writeObjWithMtl(base, verts, faces, uvSelectors, texture, writeTexture);
}

bool writeObjWithMtl(const QString& base, const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
                     const std::vector<UVSelector>& uvSelectors, const QImage& texture, bool writeTexture) {
    const QString objPath = base + ".obj";
    const QString mtlPath = base + ".mtl";
    const QString jpgPath = base + ".jpg";
    // The name of the files as written (all of the file name, dots included), so that
    // "mtllib" and "map_Kd" name the files beside the OBJ.
    const QString name = QFileInfo(objPath).completeBaseName();
    if (!facesNameVertices(verts, faces, objPath)) return false;

    QSaveFile obj(objPath);
    QTextStream out;
    if (!openText(obj, out, "saveOBJFile2DiskWithTex")) return false;
    out << "# ORVEX&KIQ " << kMakerWebAddress << '\n';
    out << "mtllib " << name << ".mtl\n";
    out << "s 1\n";
    out << "usemtl Material\n";
    for (const VertItem& v : verts) out << "v " << v.vert.x << ' ' << v.vert.y << ' ' << v.vert.z << '\n';
    for (const VertItem& v : verts) out << "vn " << v.norm.x << ' ' << v.norm.y << ' ' << v.norm.z << '\n';
    // Three texture-coordinate lines per face, face 0 included: face k owns lines 3k+1..3k+3.
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const int slot = exportUVSlot(uvSelectors, k);
        for (int corner = 0; corner < 3; ++corner) {
            const glm::vec2& uv = verts[cornerIndex(faces[k], corner)].uvs[slot];
            out << "vt " << uv.x << ' ' << uv.y << '\n';
        }
    }
    // Faces from 1 (face 0 is the placeholder); OBJ indices start at 1, normal = vertex.
    if (faces.size() >= 2) {
        for (std::size_t k = 1; k < faces.size(); ++k) {
            const FaceItem& f = faces[k];
            if (f.a == f.b) {
                LOG(INFO) << objPath.toStdString() << " mirror happend, abandon the " << k << " face!";
                continue;
            }
            out << "f";
            for (int corner = 0; corner < 3; ++corner) {
                const int v = cornerIndex(f, corner) + 1;
                out << ' ' << v << '/' << static_cast<qulonglong>(3 * k + 1 + corner) << '/' << v;
            }
            out << '\n';
        }
    }
    if (!commitText(obj, out, objPath)) return false;
    // From here on a failure takes back what this export wrote: no OBJ without its files.
    QStringList written{objPath};
    const auto fail = [&written] {
        for (const QString& path : written) QFile::remove(path);
        return false;
    };

    if (writeTexture) {
        if (texture.isNull()) {
            LOG(INFO) << "saveOBJFile2DiskWithTex: the mesh has no texture image; " << jpgPath.toStdString()
                      << " not written";
        } else {
            QSaveFile jpg(jpgPath);
            const QImage stored = texture.mirrored(false, true);
            const bool opened = jpg.open(QIODevice::WriteOnly);
            if (opened) keepOrOwnerOnlyPermissions(jpg, jpgPath);
            if (!opened || !stored.save(&jpg, "JPG") || !jpg.commit()) {
                LOG(ERROR) << "saveOBJFile2DiskWithTex: cannot write " << logPathStr(jpgPath) << " ("
                           << writeFailureText(jpg, jpgPath) << "); the export is taken back";
                jpg.cancelWriting();
                return fail();
            }
            written << jpgPath;
        }
    }

    QSaveFile mtl(mtlPath);
    QTextStream mtlOut;
    if (!openText(mtl, mtlOut, "saveOBJFile2DiskWithTex")) return fail();
    // No "map_Bump" line: the mesh has no bump image, and naming the colour image as one
    // would shade the colours as heights.
    mtlOut << objMaterialBlock() << "map_Kd " << name << ".jpg\n";
    return commitText(mtl, mtlOut, mtlPath) || fail();
}

bool MeshOperationCls::saveSTLFile2Disk(const QString& path, bool binary) {
    if (!facesNameVertices(verts, faces, path)) return false;
    QSaveFile file(path);
    if (!file.open(binary ? QIODevice::WriteOnly : (QIODevice::WriteOnly | QIODevice::Text))) {
        LOG(ERROR) << "IOError: " << path.toStdString() << " could not be opened for writing.";
        return false;
    }
    keepOrOwnerOnlyPermissions(file, path);

    if (!binary) {
        QTextStream out(&file);
        out.setLocale(QLocale::c());
        out << "solid filenamestl\n";
        for (const FaceItem& f : faces) {
            const glm::vec3 n = facetNormal(*this, f);
            out << "facet normal\t" << n.x << '\t' << n.y << '\t' << n.z << '\n';
            out << "outer loop\n";
            for (int corner = 0; corner < 3; ++corner) {
                const glm::vec3& p = verts[cornerIndex(f, corner)].vert;
                out << "vertex\t" << p.x << '\t' << p.y << '\t' << p.z << '\n';
            }
            out << "endloop\nendfacet\n";
        }
        out << "endsolid filenamestl";
        return commitText(file, out, path);
    }

    // Binary: the shared body writer, facet normals and corners as stored.
    if (faces.size() > 0xFFFFFFFFu) {
        LOG(ERROR) << "saveSTLFile2Disk: " << faces.size() << " faces do not fit a binary STL";
        file.cancelWriting();
        return false;
    }
    const bool written = writeBinaryStlBody(file, faces.size(), [this](std::size_t i, glm::vec3& normal,
                                                                       std::array<glm::vec3, 3>& corners) {
        const FaceItem& f = faces[i];
        normal = facetNormal(*this, f);
        for (int corner = 0; corner < 3; ++corner) corners[size_t(corner)] = verts[cornerIndex(f, corner)].vert;
    });
    if (!written || !file.commit()) {
        LOG(ERROR) << "saveSTLFile2Disk: cannot write " << logPathStr(path) << " (" << writeFailureText(file, path) << ")";
        file.cancelWriting();
        return false;
    }
    return true;
}
