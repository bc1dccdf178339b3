/*
 * Turns a mesh into a two-layer shell for 3D printing, writes it as a binary STL file, and
 * extracts the mesh's boundary outline. print3DMesh runs the export: it builds the shell, settles
 * the folder, reserves a file name and writes the triangles, returning an empty path on failure.
 * Shell and outline both start from buildWorkingMesh, which drops the placeholder vertex and face
 * and renumbers the rest from 0. No state is kept between calls.
 */
#include "printer3dops.h"
#include "core/system/logpath.h"

#include <easylogging++.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>


#include "core/system/atomicfilewrite.h"
#include "binarystl.h"
#include "exportnames.h"
#include "core/mesh/meshoperationcls.h"

namespace Printer3DOps {

// Mesh vertex k becomes position k - 1, so face (5, 6, 7) becomes (4, 5, 6). Faces that use vertex
// 0, point outside the mesh or repeat a corner are skipped, so face indices in the result need not
// match the mesh's.
void buildWorkingMesh(const MeshOperationCls& mesh, std::vector<glm::vec3>& positions,
                      std::vector<SubMeshFace>& faces) {
    positions.clear();
    faces.clear();
    const int n = int(mesh.verts.size());
    // For an empty mesh n - 1 is -1, which as size_t would be an enormous reservation.
    if (n > 1) positions.reserve(size_t(n - 1));
    for (int k = 1; k < n; ++k) positions.push_back(mesh.verts[size_t(k)].vert);
    faces.reserve(mesh.faces.size());
    for (size_t f = 1; f < mesh.faces.size(); ++f) {
        const FaceItem& face = mesh.faces[f];
        const int a = face.a, b = face.b, c = face.c;
        if (a < 1 || b < 1 || c < 1 || a >= n || b >= n || c >= n) continue;
        if (a == b || b == c || a == c) continue;
        faces.push_back({a - 1, b - 1, c - 1});
    }
}

// Appends to `outline` without clearing it; each two consecutive points form one separate segment.
void getBoundaryEdges(const std::vector<glm::vec3>& positions,
                      const std::vector<SubMeshFace>& faces, std::vector<glm::vec3>& outline) {
    const size_t n = positions.size();
    for (const auto& [p, q] : collectBoundaryEdges(faces)) {
        if (p < 0 || q < 0 || size_t(p) >= n || size_t(q) >= n) continue;
        outline.push_back(positions[size_t(p)]);
        outline.push_back(positions[size_t(q)]);
    }
}

// Appends each edge as two consecutive ids, in the numbering of `faces`; edges are not joined into
// loops here.
void getBoundaryLoops(const std::vector<SubMeshFace>& faces, std::vector<int>& ids) {
    for (const auto& [p, q] : collectBoundaryEdges(faces)) {
        ids.push_back(p);
        ids.push_back(q);
    }
}

void displayOutline(std::vector<glm::vec3>& outline, const MeshOperationCls& mesh) {
    LOG(INFO) << "displayOutline";
    std::vector<glm::vec3> positions;
    std::vector<SubMeshFace> faces;
    buildWorkingMesh(mesh, positions, faces);
    getBoundaryEdges(positions, faces, outline);
}

// Positions 0 to layer - 1 are the surface and the next `layer` are its offset copy, so the twin
// of position i is i + layer. That holds only while both halves keep the same order.
PrintShell buildPrintShell(const MeshOperationCls& mesh, float thickness) {
    PrintShell shell;
    buildWorkingMesh(mesh, shell.positions, shell.faces);
    const int layer = int(shell.positions.size());  // n - 1
    // Taken before the walls are appended, so that the last loop duplicates surface faces only.
    const size_t surfaceFaces = shell.faces.size();
    addBoundarySideWalls(shell.faces, layer);

    shell.positions.reserve(size_t(layer) * 2);
    // Starts at 1 because mesh vertex k sits at position k - 1: with layer = 100, vertex 3 is
    // position 2 and its copy 102.
    for (int k = 1; k <= layer; ++k) {
        const VertItem& v = mesh.verts[size_t(k)];
        shell.positions.push_back(v.vert + thickness * v.norm);
    }
    shell.faces.reserve(shell.faces.size() + surfaceFaces);
    for (size_t f = 0; f < surfaceFaces; ++f) {
        // Swapping the last two corners turns the copy to face the other way: with layer = 100,
        // (4, 5, 6) becomes (104, 106, 105).
        const SubMeshFace s = shell.faces[f];
        shell.faces.push_back({s[0] + layer, s[2] + layer, s[1] + layer});
    }
    return shell;
}

// The fallback's base name is used only when nothing is left of the customer name after cleaning.
QString printFileName(const QString& customerName, const QDateTime& time, const QString& fallback) {
    QString stem = ExportNames::safeFileComponent(customerName);
    if (stem.isEmpty()) stem = ExportNames::safeFileComponent(QFileInfo(fallback).completeBaseName());
    return stem + "_" + time.toString("yyyyMMddhhmmss") + ".stl";
}

QString reservePrintFile(const QString& folder, const QString& customerName, const QDateTime& time,
                         const QString& fallback) {
    const QDir dir(folder);
    const QFileInfo name(dir.absoluteFilePath(printFileName(customerName, time, fallback)));
    // absoluteFilePath() returns an absolute name unchanged, and a name may contain separators, so
    // the resulting directory is compared with the intended one.
    if (name.absoluteDir() != QDir(dir.absolutePath())) {  // stays in the folder
        LOG(ERROR) << "print3DMesh: file name leaves the export folder";
        return QString();
    }
    return ExportNames::reserveExportFile(dir.absolutePath(), name.completeBaseName(), name.suffix());
}

QString defaultPrintFolder() {
    // A folder hook, when set, takes precedence over the system's desktop location.
    const auto& desktopOf = meshHooks().desktopFolder;
    const QString desktop = desktopOf ? desktopOf()
                                      : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop + "/3dPrinter/";
}

bool writePrintStl(const QString& path, const PrintShell& shell) {
    // QSaveFile writes to a temporary file, and the target changes only at commit(); returning
    // earlier discards the data.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "print3DMesh: cannot open " << logPathStr(path) << ": "
                   << file.errorString().toStdString();
        return false;
    }
    keepOrOwnerOnlyPermissions(file, path);
    const size_t n = shell.positions.size();
    const bool written = writeBinaryStlBody(file, shell.faces.size(), [&shell, n](std::size_t i, glm::vec3& normal,
                                                                                 std::array<glm::vec3, 3>& corners) {
        // Zero normals are customary in STL: readers derive the direction from the corner order.
        normal = glm::vec3(0.0f);
        for (int k = 0; k < 3; ++k) {
            const size_t id = size_t(shell.faces[i][size_t(k)]);
            // A negative id turns into a huge size_t, so this one comparison catches both ends;
            // such a corner lands on the origin.
            const glm::vec3 p = id < n ? shell.positions[id] : glm::vec3(0.0f);
            // (1, 2, 3) becomes (3, -1, -2). This is a rotation without mirroring, so the corner
            // order keeps its meaning.
            corners[size_t(k)] = glm::vec3(p.z, -p.x, -p.y);  // print orientation: (x, y, z) -> (z, -x, -y)
        }
    });
    if (!written || !file.commit()) {
        LOG(ERROR) << "print3DMesh: cannot write " << logPathStr(path) << ": " << writeFailureText(file, path);
        return false;
    }
    return true;
}

QString print3DMesh(const MeshOperationCls& mesh, float thickness, const QString& customerName,
                    const QString& folder, const QString& fallbackName) {
    LOG(INFO) << "print3DMesh";
    // Built before the folder is touched, so a mesh without usable faces creates neither folder
    // nor file.
    const PrintShell shell = buildPrintShell(mesh, thickness);
    if (shell.faces.empty()) {
        LOG(ERROR) << "print3DMesh: the mesh has no face to print";
        return QString();
    }
    const QString dirPath = folder.isEmpty() ? defaultPrintFolder() : folder;
    QDir dir(dirPath);
    if (!dir.exists() && !makeOwnerOnlyPath(dirPath)) {
        LOG(ERROR) << "print3DMesh: cannot create " << logPathStr(dirPath);
        return QString();
    }
    const QString path = reservePrintFile(dir.absolutePath(), customerName, QDateTime::currentDateTime(), fallbackName);
    if (path.isEmpty()) return QString();
    if (!writePrintStl(path, shell)) {
        // Clears the reserved path, so that a failed export leaves no file under that name.
        QFile::remove(path);
        return QString();
    }
    LOG(INFO) << "print3DMesh: " << logPathStr(path);
    return path;
}

}  // namespace Printer3DOps
