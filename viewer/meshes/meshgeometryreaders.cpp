// Geometry readers: the OBJ parser, the file readers of all three formats and the helpers
// they share. STL and PLY are parsed in stlplygeometryreader.cpp (CGAL stays in that file).
#include "meshes/meshgeometryreaders.h"

#include <QFile>

#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>

// ---------------------------------------------------------------- shared helpers

MemoryStreamBuf::MemoryStreamBuf(const char* data, std::size_t size) {
    char* p = const_cast<char*>(data);  // never written: the buffer is get-only
    // The stream reads the caller's bytes in place, so they must outlive this buffer.
    setg(p, p, p + size);
}

// Moves the read position within the bytes and refuses output seeks. In a 10-byte buffer at
// position 4, an offset of 3 from the current position gives 7. The end itself, 10, is a legal
// target; 11 and -1 are refused and leave the position where it was.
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

// An empty file succeeds with empty `bytes`. If reading fails part-way, the bytes are cleared so
// that no truncated content reaches a parser.
bool readWholeFile(const QString& path, std::string& bytes, std::string& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open the file (" + file.errorString().toStdString() + ")";
        return false;
    }
    const qint64 size = file.size();
    if (size < 0 || static_cast<quint64>(size) > bytes.max_size()) {
        error = "cannot read the file size";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    qint64 done = 0;
    // A single read may deliver less than was asked for, so it repeats until the size taken at the
    // start is reached. A read of zero bytes before that counts as a failure, which also ends the
    // loop for a file that shrank.
    while (done < size) {
        const qint64 n = file.read(&bytes[static_cast<std::size_t>(done)], size - done);
        if (n <= 0) {
            error = "cannot read the file (" + file.errorString().toStdString() + ")";
            bytes.clear();
            return false;
        }
        done += n;
    }
    return true;
}

// ---------------------------------------------------------------- OBJ

namespace {

// Counting "\r" as blank makes Windows line ends disappear from the tokens.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A plain decimal number: digits with an optional sign, point and exponent (no nan, inf).
bool isPlainNumber(const char* b, const char* e) {
    // Only the characters are checked, not their order: "1-2" passes, while "-" fails for want of
    // a digit. Callers that need a well-formed number must test further.
    bool digit = false;
    for (const char* p = b; p < e; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
            return false;
    }
    return digit;
}

// Character classes of the checked tokens.
bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }
// A plus sign, a point or an exponent is not accepted in a corner, since corners hold integer
// indices.
bool isCornerChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '/'; }

// The tokens of one line after its keyword (up to a "#" comment), checked in one pass:
// returns how many there are; `checked` tells whether the first `checkCount` of them are
// made of `isAllowed` characters, contain a digit and (for corners) do not end with "/".
template <class IsAllowed>
std::size_t scanFields(const char* p, const char* end, std::size_t checkCount, IsAllowed isAllowed, bool noTrailingSlash,
                       bool& checked) {
    // Counting goes on past `checkCount`, so extra fields are counted but not examined. For
    // corners, "1/2 3/ 4 # x" gives 3 with `checked` false, because the second token ends with a
    // slash.
    std::size_t count = 0;
    checked = true;
    while (true) {
        while (p < end && isBlank(*p)) ++p;
        if (p >= end || *p == '#') return count;
        bool digit = false, allowed = true;
        char last = 0;
        for (; p < end && !isBlank(*p) && *p != '#'; ++p) {
            last = *p;
            digit = digit || (last >= '0' && last <= '9');
            allowed = allowed && isAllowed(last);
        }
        if (count < checkCount && (!digit || !allowed || (noTrailingSlash && last == '/'))) checked = false;
        ++count;
    }
}

// Checks the lines that tinyobjloader would read with silent defaults (a missing or
// non-numeric coordinate becomes 0, a cut corner loses its texture index) and finds the
// first material name.
bool scanObjText(const std::string& text, std::string& firstMaterial, std::string& error) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t lineNo = 0;
    auto fail = [&](const char* what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!eol) eol = end;
        ++lineNo;
        const char* q = p;
        // For a last line without a line break this steps one past `end`, which the loop condition
        // treats as finished.
        p = eol + 1;
        while (q < eol && isBlank(*q)) ++q;
        if (eol - q < 2) continue;
        bool checked = true;
        if (q[0] == 'v' && isBlank(q[1])) {
            if (scanFields(q + 2, eol, 3, isNumberChar, false, checked) < 3)
                return fail("a vertex needs three coordinates");
            if (!checked) return fail("a vertex coordinate is not a finite number");
        } else if (q[0] == 'v' && q[1] == 't' && (q + 2 == eol || isBlank(q[2]))) {
            // One value is enough, but a second one is checked when present; a third is ignored.
            const std::size_t n = scanFields(q + 2, eol, 2, isNumberChar, false, checked);
            if (n < 1) return fail("a texture coordinate needs a value");
            if (!checked) return fail("a texture coordinate is not a finite number");
        } else if (q[0] == 'f' && isBlank(q[1])) {
            // The largest size_t as the check count means that every corner is examined. "3//4"
            // passes, "3/" does not.
            const std::size_t n = scanFields(q + 2, eol, std::size_t(-1), isCornerChar, true, checked);
            if (n < 3) return fail("a face needs at least three corners");
            if (!checked) return fail("a face corner is incomplete");
        } else if (firstMaterial.empty() && eol - q > 7 && std::memcmp(q, "usemtl", 6) == 0 && isBlank(q[6])) {
            const char* b = q + 7;
            while (b < eol && isBlank(*b)) ++b;
            const char* e = b;
            while (e < eol && !isBlank(*e) && *e != '#') ++e;
            // Only the first named material is kept; the name ends at a blank or "#".
            firstMaterial.assign(b, e);
        }
    }
    return true;
}

// Skin weights ("vw" lines) are not used, but the parser turns their joint numbers into int
// without a range check: they must be plain numbers inside the int range. Checked before
// the parse starts (the other checks run beside it).
bool checkSkinWeightLines(const std::string& text, std::string& error) {
    // Searches the whole text for "vw" instead of going line by line, so a file without weights
    // costs one search.
    for (std::size_t at = text.find("vw"); at != std::string::npos; at = text.find("vw", at + 2)) {
        // The parser's lines end at "\n" or "\r" and start after spaces and tabs.
        std::size_t lineStart = at;
        while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
        // Skips a "vw" in the middle of a line, such as one inside a material name or a comment.
        if (lineStart > 0 && text[lineStart - 1] != '\n' && text[lineStart - 1] != '\r') continue;
        const std::size_t eolPos = text.find_first_of("\r\n", at);
        const char* b = text.data() + at + 2;
        const char* eol = text.data() + (eolPos == std::string::npos ? text.size() : eolPos);
        if (b < eol && !isBlank(*b)) continue;
        while (b < eol) {
            while (b < eol && isBlank(*b)) ++b;
            if (b >= eol || *b == '#') break;
            const char* e = b;
            while (e < eol && !isBlank(*e) && *e != '#') ++e;
            const std::string token(b, e);
            char* stop = nullptr;
            const double value = std::strtod(token.c_str(), &stop);
            // The three tests complement each other. The character test rejects "nan" and "inf",
            // the stop position rejects "1-2", where strtod ends at the second sign, and the range
            // test rejects values that would not fit an int. It is written as a negated "less
            // than" so that a NaN would fail it too.
            if (!isPlainNumber(b, e) || *stop != '\0' || !(std::abs(value) < 2147483520.0)) {
                error = "a vertex weight line holds something other than a number in range";
                return false;
            }
            b = e;
        }
    }
    return true;
}

}  // namespace

namespace {
bool readAndParse(const QString& path, ImportedGeometry& out, std::string& error,
                  bool (*parse)(const std::string&, ImportedGeometry&, std::string&)) {
    // Clearing the result first means that a file that cannot be read leaves no geometry from an
    // earlier call.
    out = ImportedGeometry();
    std::string bytes;
    return readWholeFile(path, bytes, error) && parse(bytes, out, error);
}
}  // namespace

bool readObjGeometry(const QString& path, ImportedGeometry& out, std::string& error) {
    return readAndParse(path, out, error, parseObjGeometry);
}
bool readStlGeometry(const QString& path, ImportedGeometry& out, std::string& error) {
    return readAndParse(path, out, error, parseStlGeometry);
}
bool readPlyGeometry(const QString& path, ImportedGeometry& out, std::string& error) {
    return readAndParse(path, out, error, parsePlyGeometry);
}

// Turns OBJ text into positions, texture coordinates and triangles. The skin weights are checked
// first, then the line check and the parse run side by side, and finally the parsed indices are
// verified and polygons split. On failure `out` is empty and `error` says why.
bool parseObjGeometry(const std::string& text, ImportedGeometry& out, std::string& error) {
    out = ImportedGeometry();
    if (!checkSkinWeightLines(text, error)) return false;
    std::string firstMaterial;
    // The two sections write separate variables: the scan sets `scanned`, `firstMaterial` and
    // `error`, the parse sets `ok`, `err` and the parsed data. Making the parse write to `error`
    // directly would be a data race.
    bool scanned = false, ok = false;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // The line check runs beside the parse (both only read the text).
#pragma omp parallel sections num_threads(2)
    {
#pragma omp section
        { scanned = scanObjText(text, firstMaterial, error); }
#pragma omp section
        {
            MemoryStreamBuf buf(text.data(), text.size());
            std::istream in(&buf);
            // An exception may not leave an OpenMP section, so it has to be caught inside. `ok`
            // then stays false and the message is reported after both sections are done.
            try {
                // No material reader: "mtllib" names are not followed (the importer finds
                // the MTL file beside the OBJ); polygons are kept whole and split below.
                ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false);
            } catch (const std::exception& e) {
                err = e.what();
            }
        }
    }
    // The scan's verdict comes first: its message names the line, and the parser may well have
    // accepted the same text with defaults.
    if (!scanned) return false;
    if (!ok) {
        error = "the OBJ reader failed: " + err;
        return false;
    }

    const std::size_t nV = attrib.vertices.size() / 3;
    const std::size_t nT = attrib.texcoords.size() / 2;
    // Triangles refer to vertices and texture coordinates by signed 32-bit numbers, so larger
    // lists could not be addressed.
    if (nV > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
        nT > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        error = "too many vertices or texture coordinates";
        return false;
    }
    ImportedGeometry g;
    g.firstMaterial = firstMaterial;
    g.positions.resize(nV);
    for (std::size_t i = 0; i < nV; ++i) {
        const glm::vec3 p(attrib.vertices[3 * i], attrib.vertices[3 * i + 1], attrib.vertices[3 * i + 2]);
        // The text check looks only at characters, so a number too large for a float can still get
        // here. The message counts from 1, as OBJ files do.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "vertex " + std::to_string(i + 1) + " is not a finite position";
            return false;
        }
        g.positions[i] = p;
    }
    g.texcoords.resize(nT);
    for (std::size_t i = 0; i < nT; ++i) g.texcoords[i] = glm::vec2(attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1]);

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
            // The second condition keeps the corner reads below inside the index list.
            if (corners < 3 || offset + corners > mesh.indices.size()) {
                error = "face " + std::to_string(faceNo) + " has fewer than three corners";
                return false;
            }
            for (unsigned int k = 0; k < corners; ++k) {
                const tinyobj::index_t& idx = mesh.indices[offset + k];
                // The parser's indices start at 0. They are checked here because users of the
                // triangles index `positions` with them.
                if (idx.vertex_index < 0 || static_cast<std::size_t>(idx.vertex_index) >= nV) {
                    error = "face " + std::to_string(faceNo) + " names a vertex past the end of the " +
                            std::to_string(nV) + " vertices";
                    return false;
                }
                // -1 marks a corner without a texture coordinate and is accepted; anything lower
                // is refused.
                if (idx.texcoord_index < -1 ||
                    (idx.texcoord_index >= 0 && static_cast<std::size_t>(idx.texcoord_index) >= nT)) {
                    error = "face " + std::to_string(faceNo) + " names a texture coordinate past the end of the " +
                            std::to_string(nT) + " texture coordinates";
                    return false;
                }
                anyTexcoord = anyTexcoord || idx.texcoord_index >= 0;
            }
            // Splits the polygon as a fan around its first corner: corners 0 to 4 give (0,1,2),
            // (0,2,3) and (0,3,4), which keeps the winding order.
            for (unsigned int k = 1; k + 1 < corners; ++k) {
                const tinyobj::index_t& a = mesh.indices[offset];
                const tinyobj::index_t& b = mesh.indices[offset + k];
                const tinyobj::index_t& c = mesh.indices[offset + k + 1];
                g.triangles.push_back({a.vertex_index, b.vertex_index, c.vertex_index});
                // Pushed together with the triangle, so entry i of both lists describes the same
                // triangle.
                g.triangleTexcoords.push_back({a.texcoord_index, b.texcoord_index, c.texcoord_index});
            }
            offset += corners;
        }
    }
    // Without a single texture coordinate the list would hold nothing but -1, so it is emptied;
    // otherwise it is as long as `triangles`.
    if (!anyTexcoord) g.triangleTexcoords.clear();
    // The geometry is built in a local object and handed over only here, so the error returns
    // above leave `out` empty, not half filled.
    out = std::move(g);
    return true;
}
