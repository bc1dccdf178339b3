#pragma once
// Geometry readers of the mesh import: OBJ (tinyobjloader), STL and PLY (CGAL). They return
// what a file holds, checked, in file order and in the file's coordinates; turning that into
// a mesh object (weld, UV slots, landmarks, placement) is the importer's work.
//
// Every reader refuses, with the reason in `error`, a file it cannot open or parse, a
// position that is not a finite number, a face with fewer than three corners or a corner
// (or texture corner) outside its list. Polygons with more than three corners are split
// into the fan (0, k, k+1). A reader never throws and leaves `out` empty on failure.
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

struct ImportedGeometry {
    std::vector<glm::vec3> positions;                // one per vertex, file order
    std::vector<std::array<int32_t, 3>> triangles;   // corners, 0-based into positions
    // OBJ only: texture coordinates (u, v) in file order, and per triangle the indices of
    // its three corners' coordinates (-1 where the file gave none; empty when the file has
    // no texture coordinates at all).
    std::vector<glm::vec2> texcoords;
    std::vector<std::array<int32_t, 3>> triangleTexcoords;
    // OBJ only: the name of the first "usemtl" line (empty when there is none).
    std::string firstMaterial;
};

// Wavefront OBJ ("v", "vt", "f", "usemtl"; "mtllib" is not followed: the importer finds the
// material file itself). Besides the common checks, "v" lines need three plain decimal
// numbers ("nan", "inf" and missing fields are refused rather than read as 0) and the last
// corner of an "f" line must be complete.
bool readObjGeometry(const QString& path, ImportedGeometry& out, std::string& error);

// STL, ASCII or binary (the reader tells them apart). Corners at exactly the same position
// are already one vertex; the importer welds near ones. A binary file shorter than its
// facet count promises is refused.
bool readStlGeometry(const QString& path, ImportedGeometry& out, std::string& error);

// PLY, ASCII or binary (either byte order): the "vertex" element's float or double x, y, z
// and the "face" element's "vertex_indices" (or "vertex_index") lists; other elements and
// properties are skipped. The file's layout is walked before it is read, so a file shorter
// than its header promises, or a list longer than 65535 entries or than its count type
// allows, is refused.
bool readPlyGeometry(const QString& path, ImportedGeometry& out, std::string& error);

// The same readers over a file's bytes already in memory (the file readers read the whole
// file, then parse it with these; fuzz targets call them directly).
bool parseObjGeometry(const std::string& bytes, ImportedGeometry& out, std::string& error);
bool parseStlGeometry(const std::string& bytes, ImportedGeometry& out, std::string& error);
bool parsePlyGeometry(const std::string& bytes, ImportedGeometry& out, std::string& error);

// Reads a whole file; false (and the reason) when it cannot be opened or read.
bool readWholeFile(const QString& path, std::string& bytes, std::string& error);

// A read-only std::streambuf over bytes held elsewhere (seekable), so that parsers that
// want a std::istream can read a file already in memory without another copy.
class MemoryStreamBuf : public std::streambuf {
public:
    MemoryStreamBuf(const char* data, std::size_t size);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};
