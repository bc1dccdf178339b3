// Geometry readers: the OBJ reader and the helpers all readers share. STL and PLY are read
// in stlplygeometryreader.cpp (CGAL stays in that one file).
#include "meshes/meshgeometryreaders.h"

#include <QFile>

#include <tiny_obj_loader.h>

#include <cmath>
#include <cstring>
#include <istream>
#include <limits>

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

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whitespace-separated tokens of one line (up to a "#" comment).
void splitTokens(const char* begin, const char* end, std::vector<std::pair<const char*, const char*>>& tokens) {
    tokens.clear();
    const char* p = begin;
    while (p < end) {
        while (p < end && isBlank(*p)) ++p;
        if (p >= end || *p == '#') break;
        const char* s = p;
        while (p < end && !isBlank(*p) && *p != '#') ++p;
        tokens.emplace_back(s, p);
    }
}

// A plain decimal number: digits with an optional sign, point and exponent (no nan, inf).
bool isPlainNumber(const char* b, const char* e) {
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

// A face corner: v, v/vt, v//vn or v/vt/vn, each index an optionally negative integer.
bool isFaceCorner(const char* b, const char* e) {
    if (b >= e || e[-1] == '/') return false;
    bool digit = false;
    int slashes = 0;
    for (const char* p = b; p < e; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '/')
            ++slashes;
        else if (c != '-')
            return false;
    }
    return digit && slashes <= 2;
}

// Checks the lines that tinyobjloader would read with silent defaults, and finds the first
// material name.
bool scanObjText(const std::string& text, std::string& firstMaterial, std::string& error) {
    std::vector<std::pair<const char*, const char*>> tokens;
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t lineNo = 0;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!eol) eol = end;
        ++lineNo;
        const char* q = p;
        while (q < eol && isBlank(*q)) ++q;
        const char first = q < eol ? *q : '#';
        if (first == 'v' || first == 'f' || first == 'u') {
            splitTokens(q, eol, tokens);
            const std::string key(tokens[0].first, tokens[0].second);
            const std::size_t fields = tokens.size() - 1;
            auto fail = [&](const char* what) {
                error = "line " + std::to_string(lineNo) + ": " + what;
                return false;
            };
            if (key == "v") {
                if (fields < 3) return fail("a vertex needs three coordinates");
                for (std::size_t i = 1; i <= 3; ++i)
                    if (!isPlainNumber(tokens[i].first, tokens[i].second))
                        return fail("a vertex coordinate is not a finite number");
            } else if (key == "vt") {
                if (fields < 1) return fail("a texture coordinate needs a value");
                for (std::size_t i = 1; i <= std::min<std::size_t>(fields, 2); ++i)
                    if (!isPlainNumber(tokens[i].first, tokens[i].second))
                        return fail("a texture coordinate is not a finite number");
            } else if (key == "f") {
                if (fields < 3) return fail("a face needs at least three corners");
                for (std::size_t i = 1; i <= fields; ++i)
                    if (!isFaceCorner(tokens[i].first, tokens[i].second)) return fail("a face corner is incomplete");
            } else if (key == "usemtl" && firstMaterial.empty() && fields >= 1) {
                firstMaterial.assign(tokens[1].first, tokens[1].second);
            }
        }
        p = eol + 1;
    }
    return true;
}

}  // namespace

bool readObjGeometry(const QString& path, ImportedGeometry& out, std::string& error) {
    out = ImportedGeometry();
    std::string text;
    if (!readWholeFile(path, text, error)) return false;
    std::string firstMaterial;
    if (!scanObjText(text, firstMaterial, error)) return false;

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    MemoryStreamBuf buf(text.data(), text.size());
    std::istream in(&buf);
    bool ok = false;
    try {
        // No material reader: "mtllib" names are not followed (the importer finds the MTL
        // file beside the OBJ); polygons are kept whole and split below.
        ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false);
    } catch (const std::exception& e) {
        err = e.what();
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
    g.firstMaterial = firstMaterial;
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
    for (std::size_t i = 0; i < nT; ++i) g.texcoords[i] = glm::vec2(attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1]);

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
                    error = "face " + std::to_string(faceNo) + " names a vertex past the end of the " +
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
