// Geometry readers: the OBJ parser, the file readers of all three formats and the helpers
// they share. STL and PLY are parsed in meshgeometryreaders_stlply.cpp (CGAL stays in that file).
#include "meshgeometryreaders.h"

#include <QFile>

#include <tiny_obj_loader.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- shared helpers

MemoryStreamBuf::MemoryStreamBuf(const char* data, std::size_t size) {
    char* p = const_cast<char*>(data);  // never written: the buffer is get-only
    setg(p, p, p + size);
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur)
        base = gptr() - eback();
    else if (dir == std::ios_base::end)
        base = egptr() - eback();
    const off_type target = base + off;
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

MappedFile::~MappedFile() {
    if (data_ && size_ > 0) ::munmap(const_cast<char*>(data_), size_);
}

bool MappedFile::open(const QString& path, std::string& error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open the file (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return false;
    }
    if (st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            error = std::string("cannot read the file (") + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        ::madvise(p, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
        data_ = static_cast<const char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
    }
    ::close(fd);
    return true;
}

uint64_t memAvailableFromMeminfo(std::string_view text) {
    static constexpr std::string_view key = "MemAvailable:";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.substr(0, key.size()) != key) continue;
        std::size_t i = key.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        uint64_t kb = 0;
        bool digits = false;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            const uint64_t d = static_cast<uint64_t>(line[i] - '0');
            if (kb > (std::numeric_limits<uint64_t>::max() / 1024 - d) / 10) return 0;  // beyond any machine
            kb = kb * 10 + d;
            digits = true;
        }
        return digits ? kb * 1024 : 0;
    }
    return 0;
}

uint64_t availableMemoryBytes(const ReadLimits& limits) {
    if (limits.memoryBytes > 0) return limits.memoryBytes;
    // /proc files report a size of 0: they are read as a stream up to its end, never by size.
    std::ifstream meminfo("/proc/meminfo");
    if (meminfo) {
        const std::string text((std::istreambuf_iterator<char>(meminfo)), std::istreambuf_iterator<char>());
        if (const uint64_t bytes = memAvailableFromMeminfo(text)) return bytes;
    }
    // Kernels before 3.14 have no MemAvailable: the free pages are the nearest estimate.
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                     : std::numeric_limits<uint64_t>::max();
}

bool checkMemoryNeed(uint64_t neededBytes, const ReadLimits& limits, std::string& error) {
    if (limits.neededBytes) *limits.neededBytes = neededBytes;
    const uint64_t available = availableMemoryBytes(limits);
    if (neededBytes <= available) return true;
    const uint64_t mb = 1024 * 1024;
    error = "the file needs about " + std::to_string((neededBytes + mb - 1) / mb) +
            " MB of memory to import, more than the " + std::to_string(available / mb) + " MB available";
    return false;
}

// ---------------------------------------------------------------- OBJ

namespace {

// The OBJ parser (tinyobjloader) reads numbers with its own routine, indices with atoi and
// skin-weight joints with a float-to-int cast, all without range checks, and gives a
// missing or unreadable number a default. The text is therefore checked, before the parse
// starts, with the parser's own view of lines (ended by "\n" or "\r") and fields
// (separated by spaces and tabs; "#" is a comment only at the start of a line).

constexpr long kMaxExponent = 9999;                // |exponent| of a number
constexpr std::size_t kMaxLineBytes = 1u << 20;    // the parser copies every line
constexpr double kMaxJoint = 2147483520.0;         // largest float below 2^31

bool isSeparator(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [. [digits]] | [+-] . digits, then optionally [eE] [+-] digits with
// |exponent| <= kMaxExponent; nothing else. `exponentTooLarge` tells that only the exponent
// was wrong.
bool isStrictNumber(const char* b, const char* e, bool& exponentTooLarge) {
    exponentTooLarge = false;
    const char* p = b;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* digitsStart = p;
    while (p < e && isDigit(*p)) ++p;
    bool digits = p > digitsStart;
    if (p < e && *p == '.') {
        const char* fraction = ++p;
        while (p < e && isDigit(*p)) ++p;
        digits = digits || p > fraction;
    }
    if (!digits) return false;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < e && (*p == '+' || *p == '-')) ++p;
        const char* exponentStart = p;
        long exponent = 0;
        for (; p < e && isDigit(*p); ++p) {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > kMaxExponent) {
                exponentTooLarge = true;
                return false;
            }
        }
        if (p == exponentStart) return false;
    }
    return p == e;
}

// The parser builds a number as mantissa * 5^exponent * 2^exponent from a mantissa it adds
// up digit by digit, so a zero mantissa with an exponent past 441 gives NaN, and more than
// 308 digits before the point give infinity, whatever the number's true value. Within 300
// such digits and |exponent| <= 300 its result is finite whenever the true value is.
bool staysFiniteInParser(const char* b, const char* e) {
    const char* p = b;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* digitsStart = p;
    while (p < e && isDigit(*p)) ++p;
    if (p - digitsStart > 300) return false;
    while (p < e && *p != 'e' && *p != 'E') ++p;
    if (p == e) return true;
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    long exponent = 0;
    for (; p < e && isDigit(*p) && exponent <= 300; ++p) exponent = exponent * 10 + (*p - '0');
    return exponent <= 300;
}

// Whether the parser's number routine would start reading this field as a number (and so
// run its exponent arithmetic on it). Fields that start otherwise are rejected by it at once.
bool looksNumeric(const char* b, const char* e) {
    return b < e && (isDigit(*b) || *b == '+' || *b == '-' || *b == '.');
}

// An index as atoi reads it: [-] digits, |value| within int32. `tooLarge` when it does not fit.
bool isIndex(const char*& p, const char* e, bool& tooLarge) {
    if (p < e && *p == '-') ++p;
    const char* start = p;
    uint64_t value = 0;
    for (; p < e && isDigit(*p); ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) tooLarge = true;
        if (value > (uint64_t(1) << 40)) value = uint64_t(1) << 40;  // saturate: only "too large" matters
    }
    return p > start;
}

// A face corner: v, v/t, v//n or v/t/n.
bool isCorner(const char* b, const char* e, bool& tooLarge) {
    const char* p = b;
    if (!isIndex(p, e, tooLarge)) return false;
    if (p == e) return true;
    if (*p++ != '/') return false;
    if (p < e && *p == '/') {
        ++p;
        return isIndex(p, e, tooLarge) && p == e;
    }
    if (!isIndex(p, e, tooLarge)) return false;
    if (p == e) return true;
    if (*p++ != '/') return false;
    return isIndex(p, e, tooLarge) && p == e;
}

// The material names of an OBJ text: the first "usemtl" name and the first "mtllib" line.
struct ObjMaterialNames {
    std::string firstMaterial;
    std::string materialLibrary;
};

// Counts of an OBJ text, for the memory estimate.
struct ObjCounts {
    uint64_t vertices = 0, texcoords = 0, normals = 0, faces = 0, corners = 0, longestLine = 0;
};

// Memory the parse and the import take at their peak for these counts and a file of
// `fileBytes`: the file's mapped pages while it is parsed, the checked geometry, and the
// mesh object with its backup, adjacency and neighbour sets. Measured on the real head
// subdivided to 566k vertices, with and without texture coordinates, the peak growth of
// the resident memory is 315-321 MB; this gives 352-375 MB (an upper bound within 1.2x).
uint64_t objMemoryNeed(const ObjCounts& c, uint64_t fileBytes) {
    const uint64_t triangles = std::max<uint64_t>(c.faces, c.corners - 2 * c.faces);
    return fileBytes * 2 / 5 + c.vertices * 350 + triangles * 120 + c.texcoords * 16 + c.normals * 24 +
           3 * c.longestLine;
}

class ObjTextCheck {
public:
    explicit ObjTextCheck(std::string_view text) : text_(text) {}

    bool run(ObjMaterialNames& names, ObjCounts& counts, std::string& error) {
        const char* p = text_.data();
        const char* end = p + text_.size();
        while (p < end) {
            // Stops at the first zero byte or past the longest allowed line, so that a huge
            // file of zeros (or one endless line) is refused after its first MiB.
            const char* limit = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), kMaxLineBytes + 1);
            const char* eol = p;
            while (eol < limit && *eol != '\n' && *eol != '\r' && *eol != '\0') ++eol;
            ++lineNo_;
            if (eol < end && *eol == '\0') return fail("holds a zero byte: not an OBJ text file", error);
            if (static_cast<std::size_t>(eol - p) > kMaxLineBytes) return fail("is longer than 1 MiB", error);
            counts.longestLine = std::max<uint64_t>(counts.longestLine, static_cast<uint64_t>(eol - p));
            if (!checkLine(p, eol, names, counts, error)) return false;
            p = eol;
            if (p < end && *p == '\r') ++p;
            if (p < end && *p == '\n') ++p;
        }
        return true;
    }

private:
    bool fail(const char* what, std::string& error) const {
        error = "line " + std::to_string(lineNo_) + ": " + what;
        return false;
    }

    // The fields of [p, eol): spaces and tabs separate them. The list is the checker's own,
    // reused from line to line (valid until the next call).
    const std::vector<std::pair<const char*, const char*>>& fields(const char* p, const char* eol) {
        std::vector<std::pair<const char*, const char*>>& out = fields_;
        out.clear();
        while (true) {
            while (p < eol && isSeparator(*p)) ++p;
            if (p >= eol) return out;
            const char* b = p;
            while (p < eol && !isSeparator(*p)) ++p;
            out.emplace_back(b, p);
        }
    }

    // A field the parser reads as a number: a field that it would read (even in part) must
    // be a strict number.
    bool checkNumber(const char* b, const char* e, const char* what, std::string& error) const {
        bool exponentTooLarge = false;
        if (!looksNumeric(b, e) || isStrictNumber(b, e, exponentTooLarge)) return true;
        if (exponentTooLarge) return fail("a number's exponent is out of range", error);
        return fail(what, error);
    }

    bool checkLine(const char* p, const char* eol, ObjMaterialNames& names, ObjCounts& counts,
                   std::string& error) {
        while (p < eol && isSeparator(*p)) ++p;
        if (eol - p < 2 || *p == '#') return true;
        const char k0 = p[0], k1 = p[1];
        const bool k2Space = eol - p > 2 && isSeparator(p[2]);
        if (k0 == 'v' && isSeparator(k1)) {
            ++counts.vertices;
            const auto& f = fields(p + 2, eol);
            if (f.size() < 3 || f[0].first[0] == '#' || f[1].first[0] == '#' || f[2].first[0] == '#')
                return fail("a vertex needs three coordinates", error);
            bool exponentTooLarge = false;
            for (std::size_t i = 0; i < 3; ++i)
                if (!isStrictNumber(f[i].first, f[i].second, exponentTooLarge))
                    return fail(exponentTooLarge ? "a number's exponent is out of range"
                                                 : "a vertex coordinate is not a finite number",
                                error);
            // Up to three colour values follow; the parser tries them in turn.
            for (std::size_t i = 3; i < f.size() && i < 6; ++i)
                if (!checkNumber(f[i].first, f[i].second, "a vertex colour is not a number", error)) return false;
        } else if (k0 == 'v' && k1 == 't' && k2Space) {
            ++counts.texcoords;
            const auto& f = fields(p + 3, eol);
            bool exponentTooLarge = false;
            if (f.empty() || f[0].first[0] == '#') return fail("a texture coordinate needs a value", error);
            if (!isStrictNumber(f[0].first, f[0].second, exponentTooLarge))
                return fail(exponentTooLarge ? "a number's exponent is out of range"
                                             : "a texture coordinate is not a finite number",
                            error);
            if (f.size() > 1 && !checkNumber(f[1].first, f[1].second, "a texture coordinate is not a finite number", error))
                return false;
        } else if (k0 == 'v' && k1 == 'n' && k2Space) {
            ++counts.normals;
            const auto& f = fields(p + 3, eol);
            for (std::size_t i = 0; i < f.size() && i < 3; ++i)
                if (!checkNumber(f[i].first, f[i].second, "a normal is not a number", error)) return false;
        } else if (k0 == 'v' && k1 == 'w' && k2Space) {
            // Every field is read, "#" included, and joints are cast to int: each must be a
            // number the parser reads as a finite value that fits an int.
            for (const auto& [b, e] : fields(p + 3, eol)) {
                bool exponentTooLarge = false;
                if (!isStrictNumber(b, e, exponentTooLarge) || !staysFiniteInParser(b, e) ||
                    !(std::abs(std::strtod(std::string(b, e).c_str(), nullptr)) < kMaxJoint))
                    return fail("a vertex weight line holds something other than a number in range", error);
            }
        } else if (k0 == 'f' && isSeparator(k1)) {
            ++counts.faces;
            std::size_t corners = 0;
            for (const auto& [b, e] : fields(p + 2, eol)) {
                if (*b == '#') break;  // the parser refuses the line there; the corners before it count
                bool tooLarge = false;
                if (!isCorner(b, e, tooLarge)) return fail("a face corner is incomplete", error);
                if (tooLarge) return fail("a face index does not fit in 32 bits", error);
                ++corners;
            }
            if (corners < 3) return fail("a face needs at least three corners", error);
            counts.corners += corners;
        } else if (k0 == 't' && isSeparator(k1)) {
            // Tags carry no geometry; the parser sizes lists from their counts unchecked.
            return fail("tag lines (\"t\") are not read", error);
        } else if (names.firstMaterial.empty() && eol - p > 7 && std::memcmp(p, "usemtl", 6) == 0 &&
                   isSeparator(p[6])) {
            const auto& f = fields(p + 7, eol);
            if (!f.empty()) {
                const char* e = f[0].first;
                while (e < f[0].second && *e != '#') ++e;
                names.firstMaterial.assign(f[0].first, e);
            }
        } else if (names.materialLibrary.empty() && eol - p > 7 && std::memcmp(p, "mtllib", 6) == 0 &&
                   isSeparator(p[6])) {
            // The rest of the line as it stands (a name may hold spaces); the importer also
            // tries its fields one by one.
            const char* b = p + 7;
            const char* e = eol;
            while (b < e && isSeparator(*b)) ++b;
            while (e > b && isSeparator(e[-1])) --e;
            names.materialLibrary.assign(b, e);
        }
        return true;
    }

    std::string_view text_;
    std::size_t lineNo_ = 0;
    std::vector<std::pair<const char*, const char*>> fields_;
};

}  // namespace

MeshFileType meshFileType(const QString& path) {
    const QString tail = path.right(4).toLower();
    if (tail == ".obj") return MeshFileType::Obj;
    if (tail == ".stl") return MeshFileType::Stl;
    if (tail == ".ply") return MeshFileType::Ply;
    return MeshFileType::Unknown;
}

namespace {
bool readAndParse(const QString& path, ImportedGeometry& out, std::string& error, const ReadLimits& limits,
                  bool (*parse)(std::string_view, ImportedGeometry&, std::string&, const ReadLimits&)) {
    out = ImportedGeometry();
    MappedFile file;
    return file.open(path, error) && parse(file.bytes(), out, error, limits);
}
}  // namespace

bool objHasTextureCoordinates(const QString& path) {
    MappedFile file;
    std::string error;
    if (!file.open(path, error)) return false;
    const std::string_view text = file.bytes();
    // A line start (after any indentation) with "vt" and a separator.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t p = at;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p + 2 < text.size() && text[p] == 'v' && text[p + 1] == 't' && (text[p + 2] == ' ' || text[p + 2] == '\t'))
            return true;
        const std::size_t eol = text.find('\n', p);
        if (eol == std::string_view::npos) break;
        at = eol + 1;
    }
    return false;
}

bool readObjGeometry(const QString& path, ImportedGeometry& out, std::string& error, const ReadLimits& limits) {
    return readAndParse(path, out, error, limits, parseObjGeometry);
}
bool readStlGeometry(const QString& path, ImportedGeometry& out, std::string& error, const ReadLimits& limits) {
    return readAndParse(path, out, error, limits, parseStlGeometry);
}
bool readPlyGeometry(const QString& path, ImportedGeometry& out, std::string& error, const ReadLimits& limits) {
    return readAndParse(path, out, error, limits, parsePlyGeometry);
}

namespace {

// The full reader (tinyobjloader) over checked text: for the line kinds and values the
// direct reader leaves to it.
bool parseObjWithFullReader(std::string_view text, const ObjMaterialNames& names, ImportedGeometry& out,
                            std::string& error) {
    bool ok = false;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    {
        MemoryStreamBuf buf(text.data(), text.size());
        std::istream in(&buf);
        try {
            // No material reader: the importer reads the material file itself (the one the
            // "mtllib" line names, else the one beside the OBJ); polygons are kept whole and
            // split below.
            ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false);
        } catch (const std::exception& e) {
            err = e.what();
        }
    }
    if (!ok) {
        error = "the OBJ reader failed: " + err;
        return false;
    }

    const std::size_t nV = attrib.vertices.size() / 3;
    const std::size_t nT = attrib.texcoords.size() / 2;
    if (nV > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
        nT > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        error = "too many vertices or texture coordinates";
        return false;
    }
    ImportedGeometry g;
    g.firstMaterial = names.firstMaterial;
    g.materialLibrary = names.materialLibrary;
    g.positions.resize(nV);
    for (std::size_t i = 0; i < nV; ++i) {
        const glm::vec3 p(attrib.vertices[3 * i], attrib.vertices[3 * i + 1], attrib.vertices[3 * i + 2]);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "vertex " + std::to_string(i + 1) + " is not a finite position";
            return false;
        }
        g.positions[i] = p;
    }
    g.texcoords.resize(nT);
    for (std::size_t i = 0; i < nT; ++i) {
        g.texcoords[i] = glm::vec2(attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1]);
        if (!std::isfinite(g.texcoords[i].x) || !std::isfinite(g.texcoords[i].y)) {
            error = "texture coordinate " + std::to_string(i + 1) + " is not a finite number";
            return false;
        }
    }

    std::size_t triangleCount = 0;
    for (const tinyobj::shape_t& shape : shapes)
        for (const unsigned int corners : shape.mesh.num_face_vertices) triangleCount += corners >= 3 ? corners - 2 : 0;
    g.triangles.reserve(triangleCount);
    g.triangleTexcoords.reserve(triangleCount);
    bool anyTexcoord = false;
    std::size_t faceNo = 0;
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& mesh = shape.mesh;
        std::size_t offset = 0;
        for (const unsigned int corners : mesh.num_face_vertices) {
            ++faceNo;
            if (corners < 3 || offset + corners > mesh.indices.size()) {
                error = "face " + std::to_string(faceNo) + " has fewer than three corners";
                return false;
            }
            for (unsigned int k = 0; k < corners; ++k) {
                const tinyobj::index_t& idx = mesh.indices[offset + k];
                if (idx.vertex_index < 0 || static_cast<std::size_t>(idx.vertex_index) >= nV) {
                    error = "face " + std::to_string(faceNo) + " names a vertex " +
                            (idx.vertex_index < 0 ? "before the first" : "past the end") + " of the " +
                            std::to_string(nV) + " vertices";
                    return false;
                }
                if (idx.texcoord_index < -1 ||
                    (idx.texcoord_index >= 0 && static_cast<std::size_t>(idx.texcoord_index) >= nT)) {
                    error = "face " + std::to_string(faceNo) + " names a texture coordinate past the end of the " +
                            std::to_string(nT) + " texture coordinates";
                    return false;
                }
                anyTexcoord = anyTexcoord || idx.texcoord_index >= 0;
            }
            for (unsigned int k = 1; k + 1 < corners; ++k) {
                const tinyobj::index_t& a = mesh.indices[offset];
                const tinyobj::index_t& b = mesh.indices[offset + k];
                const tinyobj::index_t& c = mesh.indices[offset + k + 1];
                g.triangles.push_back({a.vertex_index, b.vertex_index, c.vertex_index});
                g.triangleTexcoords.push_back({a.texcoord_index, b.texcoord_index, c.texcoord_index});
            }
            offset += corners;
        }
    }
    if (!anyTexcoord) g.triangleTexcoords.clear();
    out = std::move(g);
    return true;
}

// ---------------------------------------------------------------- direct OBJ reader
//
// Most files hold only "v", "vt", "vn", "f" lines with plain numbers and positive or
// negative indices (plus comments, groups, materials and smoothing groups, which carry no
// geometry here). The direct reader parses those straight into the final arrays, in one
// pass over the checked text, and reads numbers and indices exactly as the full reader does
// (same arithmetic, so the same floats). Anything else (line, point and skin-weight lines,
// an index 0, a face past 255 corners, a "#" inside a face line) it leaves to the full
// reader, which then parses the whole text.

// A checked number (isStrictNumber) with the full reader's arithmetic: integer digits
// accumulated in a double, fraction digits added with their powers of ten, the exponent
// applied as 5^e * 2^e.
inline double objNumber(const char* p, const char* e) {
    static const double kFractionPowers[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double mantissa = 0.0;
    while (p < e && isDigit(*p)) {
        mantissa *= 10;
        mantissa += static_cast<int>(*p - '0');
        ++p;
    }
    if (p < e && *p == '.') {
        ++p;
        for (int read = 1; p < e && isDigit(*p); ++read, ++p)
            mantissa += static_cast<int>(*p - '0') * (read < 8 ? kFractionPowers[read] : std::pow(10.0, -read));
    }
    int exponent = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < e && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        while (p < e && isDigit(*p)) exponent = exponent * 10 + (*p++ - '0');
        if (negativeExponent) exponent = -exponent;
    }
    const double value = exponent ? std::ldexp(mantissa * std::pow(5.0, exponent), exponent) : mantissa;
    return (negative ? -1 : 1) * value;
}

// The next field of [p, eol) (spaces and tabs separate fields); false at the line's end.
inline bool nextField(const char*& p, const char* eol, const char*& b, const char*& e) {
    while (p < eol && isSeparator(*p)) ++p;
    if (p >= eol) return false;
    b = p;
    while (p < eol && !isSeparator(*p)) ++p;
    e = p;
    return true;
}

// An index of a checked corner ([-] digits, within int32) and the '/' after it, if any.
inline int64_t objIndex(const char*& p, const char* e) {
    const bool negative = p < e && *p == '-';
    if (negative) ++p;
    int64_t value = 0;
    while (p < e && isDigit(*p)) value = value * 10 + (*p++ - '0');
    return negative ? -value : value;
}

// A file index (1-based, or negative: counted back from the `count` read so far) made
// 0-based; false for index 0, which the full reader refuses.
inline bool objFixIndex(int64_t index, std::size_t count, int32_t& out) {
    if (index == 0) return false;
    out = static_cast<int32_t>(index > 0 ? index - 1 : static_cast<int64_t>(count) + index);
    return true;
}

enum class DirectRead { Done, LeaveToFullReader };

DirectRead parseObjDirect(std::string_view text, const ObjCounts& counts, ImportedGeometry& g, std::string& error) {
    g.positions.reserve(counts.vertices);
    g.texcoords.reserve(counts.texcoords);
    const std::size_t triangleCount = counts.corners - 2 * counts.faces;
    g.triangles.reserve(triangleCount);
    if (counts.texcoords > 0) g.triangleTexcoords.reserve(triangleCount);
    std::size_t normals = 0, faceNo = 0;
    bool anyTexcoord = false;
    std::string faceError;  // the first face's fault; reported after the vertices' own
    std::vector<std::array<int32_t, 2>> corners;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!eol) eol = end;
        // A lone "\r" ends a line too (rare: check the line for one).
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(eol - p)));
        const char* next = eol < end ? eol + 1 : end;
        if (cr) {
            next = cr + 1;
            if (next < end && *next == '\n') ++next;
            eol = cr;
        }
        const char* q = p;
        p = next;
        while (q < eol && isSeparator(*q)) ++q;
        if (eol - q < 2 || *q == '#') continue;
        const char k0 = q[0], k1 = q[1];
        const bool k2Space = eol - q > 2 && isSeparator(q[2]);
        const char *b = nullptr, *e = nullptr;
        if (k0 == 'v' && isSeparator(k1)) {
            q += 2;
            glm::vec3 v;
            for (int i = 0; i < 3; ++i) {
                nextField(q, eol, b, e);  // the check made sure of three numbers
                v[i] = static_cast<float>(objNumber(b, e));
            }
            g.positions.push_back(v);
        } else if (k0 == 'v' && k1 == 't' && k2Space) {
            q += 3;
            nextField(q, eol, b, e);
            const float u = static_cast<float>(objNumber(b, e));
            float v = 0.0f;  // a missing or non-numeric second value reads as 0
            if (nextField(q, eol, b, e) && looksNumeric(b, e)) v = static_cast<float>(objNumber(b, e));
            g.texcoords.emplace_back(u, v);
        } else if (k0 == 'v' && k1 == 'n' && k2Space) {
            ++normals;
        } else if (k0 == 'f' && isSeparator(k1)) {
            ++faceNo;
            q += 2;
            corners.clear();
            while (nextField(q, eol, b, e)) {
                if (*b == '#' || corners.size() == 255) return DirectRead::LeaveToFullReader;
                const char* c = b;
                std::array<int32_t, 2> corner{-1, -1};
                int32_t unused = 0;
                if (!objFixIndex(objIndex(c, e), g.positions.size(), corner[0])) return DirectRead::LeaveToFullReader;
                if (c < e) {  // "/": v/t, v//n or v/t/n
                    ++c;
                    if (*c != '/') {
                        if (!objFixIndex(objIndex(c, e), g.texcoords.size(), corner[1]))
                            return DirectRead::LeaveToFullReader;
                    }
                    if (c < e) {
                        ++c;
                        if (!objFixIndex(objIndex(c, e), normals, unused)) return DirectRead::LeaveToFullReader;
                    }
                }
                corners.push_back(corner);
            }
            if (!faceError.empty()) continue;
            for (const auto& [vertex, texcoord] : corners) {
                if (vertex < 0 || static_cast<std::size_t>(vertex) >= counts.vertices) {
                    faceError = "face " + std::to_string(faceNo) + " names a vertex " +
                                (vertex < 0 ? "before the first" : "past the end") + " of the " +
                                std::to_string(counts.vertices) + " vertices";
                    break;
                }
                if (texcoord < -1 || (texcoord >= 0 && static_cast<std::size_t>(texcoord) >= counts.texcoords)) {
                    faceError = "face " + std::to_string(faceNo) + " names a texture coordinate past the end of the " +
                                std::to_string(counts.texcoords) + " texture coordinates";
                    break;
                }
                anyTexcoord = anyTexcoord || texcoord >= 0;
            }
            for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
                g.triangles.push_back({corners[0][0], corners[k][0], corners[k + 1][0]});
                g.triangleTexcoords.push_back({corners[0][1], corners[k][1], corners[k + 1][1]});
            }
        } else if ((k0 == 'l' || k0 == 'p') && isSeparator(k1)) {
            return DirectRead::LeaveToFullReader;
        } else if (k0 == 'v' && k1 == 'w' && k2Space) {
            return DirectRead::LeaveToFullReader;
        }
    }
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        const glm::vec3& v = g.positions[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            error = "vertex " + std::to_string(i + 1) + " is not a finite position";
            return DirectRead::Done;
        }
    }
    for (std::size_t i = 0; i < g.texcoords.size(); ++i) {
        if (!std::isfinite(g.texcoords[i].x) || !std::isfinite(g.texcoords[i].y)) {
            error = "texture coordinate " + std::to_string(i + 1) + " is not a finite number";
            return DirectRead::Done;
        }
    }
    if (!faceError.empty()) {
        error = faceError;
        return DirectRead::Done;
    }
    if (!anyTexcoord) std::vector<std::array<int32_t, 3>>().swap(g.triangleTexcoords);
    return DirectRead::Done;
}

}  // namespace

bool parseObjGeometry(std::string_view text, ImportedGeometry& out, std::string& error, const ReadLimits& limits) {
    out = ImportedGeometry();
    ObjMaterialNames names;
    ObjCounts counts;
    // The whole text is checked before it is parsed.
    if (!ObjTextCheck(text).run(names, counts, error)) return false;
    if (!checkMemoryNeed(objMemoryNeed(counts, text.size()), limits, error)) return false;
    if (counts.vertices > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        counts.texcoords > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        error = "too many vertices or texture coordinates";
        return false;
    }
    ImportedGeometry g;
    g.firstMaterial = names.firstMaterial;
    g.materialLibrary = names.materialLibrary;
    std::string directError;
    if (parseObjDirect(text, counts, g, directError) == DirectRead::LeaveToFullReader)
        return parseObjWithFullReader(text, names, out, error);
    if (!directError.empty()) {
        error = directError;
        return false;
    }
    out = std::move(g);
    return true;
}
