#pragma once
// Geometry readers of the mesh import: OBJ (tinyobjloader), STL and PLY (CGAL). They return
// what a file holds, checked, in file order and in the file's coordinates; turning that into
// a mesh object (weld, UV slots, landmarks, placement) is the importer's work.
//
// Every reader refuses, with the reason in `error`, a file it cannot open or parse, a
// position that is not a finite number, a face with fewer than three corners or a corner
// (or texture corner) outside its list. Polygons with more than three corners are split
// into the fan (0, k, k+1). A reader never throws and leaves `out` empty on failure.
//
// Files are mapped read-only, never copied whole into memory. Before the geometry is read,
// the memory the import will need is estimated from the file (its counts, or its size
// where it has none); a file that needs more than the memory available is refused
// ("needs about N MB of memory").
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>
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
    // OBJ only: the rest of the first "mtllib" line, trimmed (empty when there is none).
    std::string materialLibrary;
    // PLY only: per vertex the "red", "green" and "blue" values as stored (0 to 255), when
    // the vertex element has all three as uchar properties; empty otherwise.
    std::vector<glm::vec3> vertexColors;
};

// The reader a mesh file path names: its last four characters, without regard to case
// (".obj", ".stl", ".ply"; anything else Unknown).
enum class MeshFileType { Unknown, Obj, Stl, Ply };
MeshFileType meshFileType(const QString& path);

// Memory the readers may use: 0 means what the machine has available now (MemAvailable).
struct ReadLimits {
    uint64_t memoryBytes = 0;
    // When set, receives the reader's estimate of the memory (bytes) the import of the file
    // takes at its peak (the file's mapped pages included), whether or not it is refused.
    uint64_t* neededBytes = nullptr;
};

// Wavefront OBJ ("v", "vt", "f", "usemtl", "mtllib"; the material file is not read here: the
// importer reads it). The text is checked before it is parsed: numbers on "v", "vn",
// "vt" and "vw" lines must be plain decimal numbers ("nan", "inf", missing coordinates and
// exponents beyond 9999 are refused rather than read as other values), face corners must
// be complete and their indices must fit in 32 bits, "vw" weights must be numbers whose
// joint fits an int (a "#" there is no comment), and "t" (tag) lines, zero bytes and lines
// longer than 1 MiB are refused.
bool readObjGeometry(const QString& path, ImportedGeometry& out, std::string& error,
                     const ReadLimits& limits = ReadLimits());

// STL, ASCII or binary (the reader tells them apart). Corners at exactly the same position
// are already one vertex; the importer welds near ones. A binary file shorter than its
// facet count promises is refused.
bool readStlGeometry(const QString& path, ImportedGeometry& out, std::string& error,
                     const ReadLimits& limits = ReadLimits());

// PLY, ASCII or binary (either byte order): the "vertex" element's float or double x, y, z
// and the "face" element's "vertex_indices" (or "vertex_index") lists, and the vertex
// colours when "red", "green" and "blue" are all there (uchar); other elements and
// properties are skipped. The file's layout is walked before it is read, so a file shorter
// than its header promises, or a list longer than 65535 entries or than its count type
// allows, is refused.
bool readPlyGeometry(const QString& path, ImportedGeometry& out, std::string& error,
                     const ReadLimits& limits = ReadLimits());

// True when the OBJ file at `path` has a texture-coordinate ("vt") line: the scan expects a
// texture. False when it has none or cannot be read.
bool objHasTextureCoordinates(const QString& path);

// The same readers over a file's bytes already in memory (the file readers map the file,
// then parse it with these; fuzz targets call them directly).
bool parseObjGeometry(std::string_view bytes, ImportedGeometry& out, std::string& error,
                      const ReadLimits& limits = ReadLimits());
bool parseStlGeometry(std::string_view bytes, ImportedGeometry& out, std::string& error,
                      const ReadLimits& limits = ReadLimits());
bool parsePlyGeometry(std::string_view bytes, ImportedGeometry& out, std::string& error,
                      const ReadLimits& limits = ReadLimits());

// A file mapped read-only into memory (an empty file gives an empty view). The bytes stay
// valid while the object lives; nothing is copied.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // False (and the reason) when the file cannot be opened or mapped.
    bool open(const QString& path, std::string& error);
    std::string_view bytes() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The memory available to a reader: `limits.memoryBytes`, or when that is 0 the machine's
// available memory (MemAvailable of /proc/meminfo).
uint64_t availableMemoryBytes(const ReadLimits& limits);
// The "MemAvailable:" field of a /proc/meminfo text, in bytes (the file gives kB); 0 when the
// text has no such field or its value is not a number.
uint64_t memAvailableFromMeminfo(std::string_view meminfoText);
// False with "the file needs about N MB of memory to import, more than the M MB available"
// when `neededBytes` exceeds what `limits` allows.
bool checkMemoryNeed(uint64_t neededBytes, const ReadLimits& limits, std::string& error);

// A read-only std::streambuf over bytes held elsewhere (seekable), so that parsers that
// want a std::istream can read a file already in memory without another copy.
class MemoryStreamBuf : public std::streambuf {
public:
    MemoryStreamBuf(const char* data, std::size_t size);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};
