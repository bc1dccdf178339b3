// Skull-view mesh files: OBJ with material and texture, STL, PLY.
#include "skullmeshfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <easylogging++.h>

#include <cstdio>
#include <string>

#include "core/geometry/vertexnormals.h"
#include "folderconfinedpath.h"
#include "meshgeometryreaders.h"

namespace {

// Both outcomes report the same three counts, so a failed load shows which list stayed empty; only
// the first words and the log level differ.
void logCheck(bool ok, const SkullMeshLists& m) {
    std::string line = ok ? "load mesh check \n[" : "load mesh check Err!\n[";
    line += "verts.size()=" + std::to_string(m.vertices.size()) + "]\n[";
    line += "normals.size()=" + std::to_string(m.normals.size()) + "]\n[";
    line += "faces.size()=" + std::to_string(m.faces.size()) + "]";
    if (ok)
        LOG(INFO) << line;
    else
        LOG(ERROR) << line;
}

// The OBJ part: geometry, texture coordinates, the first material's texture, expansion.
bool readObj(const QString& path, const SkullMeshFileNames& names, SkullMeshLists& m) {
    // This open is only a probe: the temporary QFile closes again at the end of the statement, and
    // readObjGeometry is given the path, not an open file.
    if (!QFile(path).open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "IOError: %s could not be opened...\n", path.toLocal8Bit().constData());
        return false;
    }
    ImportedGeometry g;
    std::string error;
    if (!readObjGeometry(path, g, error)) {
        LOG(ERROR) << "loadMeshFromDisc: " << path.toStdString() << " is refused: " << error;
        return false;
    }
    if (g.positions.empty() || g.triangles.empty()) return false;
    m.vertices = std::move(g.positions);
    m.faces = std::move(g.triangles);
    // Computed from the lists in m, because g no longer holds the geometry after the two moves
    // above.
    m.normals = areaWeightedVertexNormals(m.vertices, m.faces);
    if (!g.texcoords.empty()) {
        m.texcoords = std::move(g.texcoords);
        m.faceTexcoords = std::move(g.triangleTexcoords);
        const QString material = QString::fromStdString(g.firstMaterial);
        // A missing material or texture is no error for the mesh: m.texture stays null,
        // decideSkullTexture then leaves hasTexture false, and the geometry is still returned.
        if (material.isEmpty())
            LOG(INFO) << "loadMeshFromDisc: " << path.toStdString()
                      << " has texture coordinates but names no material (no usemtl line); loaded without texture";
        else
            readSkullMaterialTexture(names.folder, names.baseName, material, m.texture);
        // Has to come after texcoords, faceTexcoords and texture are filled, since it judges all
        // three together.
        decideSkullTexture(m);
    }
    return true;
}

// STL and PLY differ only in the reader called and in the colours, which are taken for PLY alone.
// Empty lists are not refused here; readSkullMeshFile tests for them afterwards.
bool readStlOrPly(const QString& path, bool ply, SkullMeshLists& m) {
    ImportedGeometry g;
    std::string error;
    const bool ok = ply ? readPlyGeometry(path, g, error) : readStlGeometry(path, g, error);
    if (!ok) {
        LOG(ERROR) << "loadMeshFromDisc: " << path.toStdString() << " is refused: " << error;
        return false;
    }
    m.vertices = std::move(g.positions);
    m.faces = std::move(g.triangles);
    m.normals = areaWeightedVertexNormals(m.vertices, m.faces);
    if (ply && !g.vertexColors.empty()) {
        m.colors = std::move(g.vertexColors);
        m.vertexColorValid = true;
    }
    return true;
}

}  // namespace

bool readSkullMeshFile(const QString& path, SkullMeshLists& out, SkullMeshFileNames& names) {
    // Cleared before anything can fail, so an early return leaves empty lists and not those of an
    // earlier load.
    out = SkullMeshLists();
    const QFileInfo info(path);
    // For a path that does not exist, names keeps what the caller passed in.
    if (info.exists()) {
        names.folder = info.absolutePath();
        names.fullPath = info.absoluteFilePath();
        names.baseName = info.baseName();
        names.suffix = info.suffix();
    }
    // The lists are gathered in m and moved to out only after the final check, so a half-read mesh
    // never reaches the caller.
    SkullMeshLists m;
    bool read = false;
    const MeshFileType type = meshFileType(path);
    switch (type) {
        case MeshFileType::Obj:
            if (!readObj(path, names, m)) return false;
            read = true;
            break;
        case MeshFileType::Stl:
        case MeshFileType::Ply:
            read = readStlOrPly(path, type == MeshFileType::Ply, m);
            if (!read && type == MeshFileType::Ply) return false;
            break;
        case MeshFileType::Unknown:
            LOG(ERROR) << "loadMeshFromDisc: " << path.toStdString() << " is not an OBJ, STL or PLY file";
            break;
    }
    const bool ok = read && !m.vertices.empty() && !m.faces.empty();
    logCheck(ok, m);
    if (!ok) return false;
    out = std::move(m);
    return true;
}

// Reads the material file line by line: found turns true at the wanted "newmtl" line, and "map_Kd"
// lines before it are passed over. The material name has to match in case as well.
bool readSkullMaterialTexture(const QString& folder, const QString& baseName, const QString& material,
                              QImage& image) {
    const QString mtlPath = folder + "/" + baseName + ".mtl";
    QFile file(mtlPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG(INFO) << mtlPath.toStdString() << " mtlFile open err!";
        return false;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool found = false;
    while (!in.atEnd()) {
        QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        line.replace('\t', ' ');
        const QStringList parts = line.split(' ');
        // The line is not empty, so parts[0] exists; parts[1] does not on a bare "newmtl", hence
        // the size test before it is read.
        if (parts.size() >= 2 && parts[0] == "newmtl" && parts[1] == material) found = true;
        if (!found || parts[0] != "map_Kd") continue;
        const QString name = parts.size() >= 2 ? parts[1] : QString();
        // An empty result is the refusal of fileInsideFolder, so it is tested before the path is
        // used to open an image.
        const QString imagePath = fileInsideFolder(folder, name);
        if (imagePath.isEmpty()) {
            LOG(ERROR) << "loadMeshFromDisc: the texture \"" << name.toStdString() << "\" of " << mtlPath.toStdString()
                       << " lies outside the folder of the mesh file; not loaded";
            return false;
        }
        // Loaded into a local image first, so the caller's image is left unchanged when decoding
        // fails.
        QImage loaded(imagePath);
        if (loaded.isNull()) {
            LOG(ERROR) << imagePath.toStdString() << " load from disk err...";
            return false;
        }
        image = loaded;
        return true;
    }
    LOG(INFO) << mtlPath.toStdString() << " newmtl has no map_Kd...";
    return false;
}

// The flag starts as false and each failed test simply returns, so it becomes true only at the
// last line. With 4 texture coordinates the valid indices are 0 to 3; a single -1 or 4 in one face
// turns the texture off for the whole mesh.
void decideSkullTexture(SkullMeshLists& m) {
    m.hasTexture = false;
    if (m.texture.isNull() || m.faceTexcoords.size() != m.faces.size()) return;
    for (const auto& t : m.faceTexcoords)
        for (int32_t i : t)
            if (i < 0 || static_cast<std::size_t>(i) >= m.texcoords.size()) return;
    m.hasTexture = true;
}

// Unrolls the indexed faces into separate corners, because a vertex on a texture seam needs a
// different texture coordinate in each face while the mesh keeps it once. Two faces give 6
// entries, and corner 2 of face 1 lands at 3 * 1 + 2 = 5. A vertex shared by both faces therefore
// appears twice, with the same position and normal.
bool skullDrawCorners(const std::vector<glm::vec3>& vertices, const std::vector<glm::vec3>& normals,
                      const std::vector<std::array<int32_t, 3>>& faces,
                      const std::vector<std::array<int32_t, 3>>& faceTexcoords,
                      const std::vector<glm::vec2>& texcoords, SkullDrawCorners& out) {
    out = SkullDrawCorners();
    if (faceTexcoords.size() != faces.size() || normals.size() != vertices.size()) return false;
    const std::size_t corners = faces.size() * 3;
    // Built in d, so that a bad index found halfway through still leaves out empty.
    SkullDrawCorners d;
    d.positions.resize(corners);
    d.normals.resize(corners);
    d.texcoords.resize(corners);
    for (std::size_t k = 0; k < faces.size(); ++k) {
        for (std::size_t c = 0; c < 3; ++c) {
            const int32_t v = faces[k][c];
            const int32_t t = faceTexcoords[k][c];
            if (v < 0 || static_cast<std::size_t>(v) >= vertices.size() || t < 0 ||
                static_cast<std::size_t>(t) >= texcoords.size())
                return false;
            d.positions[3 * k + c] = vertices[static_cast<std::size_t>(v)];
            d.normals[3 * k + c] = normals[static_cast<std::size_t>(v)];
            d.texcoords[3 * k + c] = texcoords[static_cast<std::size_t>(t)];
        }
    }
    out = std::move(d);
    return true;
}
