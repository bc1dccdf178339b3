#pragma once
// The 3D-print export: the scan surface turned into a printable shell (the surface, a copy
// moved along the vertex normals, and side walls joining the two along the open border),
// written as a binary STL; and the open border (boundary edges) of a mesh for display.
//
// The working mesh leaves out the mesh's placeholder vertex 0 and face 0: working vertex k
// is mesh vertex k + 1. Faces with a repeated corner (no area, such as the placeholder
// copy that mirroring leaves at the end) or a corner outside the vertex list are left out.
#include <QDateTime>
#include <QString>

#include <vector>

#include <glm/glm.hpp>

#include "core/geometry/regiontopology.h"

class MeshOperationCls;

namespace Printer3DOps {

// A closed shell, in model space (before the axis change of the print file).
struct PrintShell {
    std::vector<glm::vec3> positions;  // surface (n - 1), then its offset copy (n - 1)
    std::vector<SubMeshFace> faces;    // surface, side walls, offset layer (reversed)
};

// The working mesh of `mesh` (see the header comment).
void buildWorkingMesh(const MeshOperationCls& mesh, std::vector<glm::vec3>& positions,
                      std::vector<SubMeshFace>& faces);

// For every boundary edge of the faces (an edge used by one face only), in face order,
// appends its two end positions (getBoundaryEdges) or vertex ids (getBoundaryLoops) in the
// winding of the face that owns it. Despite the name these are edge pairs, not chained
// loops (chainEdgePairsToLoop / traceBoundaryLoops chain them).
void getBoundaryEdges(const std::vector<glm::vec3>& positions,
                      const std::vector<SubMeshFace>& faces, std::vector<glm::vec3>& outline);
void getBoundaryLoops(const std::vector<SubMeshFace>& faces, std::vector<int>& ids);

// Appends the outline of the mesh's open border (two positions per boundary edge, model
// space) for drawing. Logs "displayOutline".
void displayOutline(std::vector<glm::vec3>& outline, const MeshOperationCls& mesh);

// The shell of the mesh: the working mesh, side walls along its open border, and the
// offset layer vert + thickness * norm (mm; negative moves into the body) with reversed
// winding. A closed surface gets no side walls (two separate closed surfaces).
PrintShell buildPrintShell(const MeshOperationCls& mesh, float thickness);

// File name of a print: the customer name reduced to one safe file-name component (path
// separators, control and reserved characters become "_", leading dots "_", at most 100
// characters), "_", the time as "yyyyMMddhhmmss", ".stl". A scan without customer name (an
// imported mesh) is named after `fallback` (the scan's id; for a mesh of another format its
// file name) without its file suffix, as the other exports are; with neither the name is
// "_<time>.stl".
QString printFileName(const QString& customerName, const QDateTime& time, const QString& fallback = QString());

// Makes the empty, owner-only file a print is written to: "<folder>/<printFileName>", or
// "<stem>_1.stl", "<stem>_2.stl", ... when that name is taken (a print of the same second
// never replaces an earlier one). `folder` must exist. Returns the file's path, or an empty
// string (and a log line) when no file can be made there.
QString reservePrintFile(const QString& folder, const QString& customerName, const QDateTime& time,
                         const QString& fallback = QString());

// The export folder: the user's desktop (meshHooks().desktopFolder when set) + "/3dPrinter/".
QString defaultPrintFolder();

// Writes the shell as a binary STL: 80 header bytes 0..79, the facet count (uint32), per
// facet a zero normal, the three corners and attribute 0, all little-endian. Positions are
// turned for printing: (x, y, z) -> (z, -x, -y). False (and a log line) when the file cannot
// be written.
bool writePrintStl(const QString& path, const PrintShell& shell);

// The whole export of the print button: logs "print3DMesh", builds the shell, creates the
// folder (default: defaultPrintFolder()) and writes "<folder>/<printFileName>". Returns the
// path written, or an empty string (and a log line) when the mesh has no face or the file
// cannot be written.
QString print3DMesh(const MeshOperationCls& mesh, float thickness, const QString& customerName,
                    const QString& folder = QString(), const QString& fallbackName = QString());

}  // namespace Printer3DOps
