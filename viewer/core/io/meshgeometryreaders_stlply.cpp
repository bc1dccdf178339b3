// STL and PLY geometry through CGAL's polygon-soup readers, with our own checks around them.
// The only file that includes CGAL's reader headers.
#include "meshgeometryreaders.h"

#include <CGAL/IO/PLY.h>
#include <CGAL/IO/STL.h>
#include <CGAL/Simple_cartesian.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// ---------------------------------------------------------------- soup to geometry

// Positions and polygons of a soup into `out`: finite positions, corners in range, at least
// three corners per polygon (fan-split when more).
template <class PointRange, class PolygonRange, class ToVec3>
bool soupToGeometry(const PointRange& points, const PolygonRange& polygons, ToVec3 toVec3, ImportedGeometry& out,
                    std::string& error) {
    if (points.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        error = "too many vertices";
        return false;
    }
    ImportedGeometry g;
    g.positions.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const glm::dvec3 p = toVec3(points[i]);
        const glm::vec3 f(p);
        if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z)) {
            error = "vertex " + std::to_string(i) + " is not a finite position";
            return false;
        }
        g.positions.push_back(f);
    }
    g.triangles.reserve(polygons.size());
    std::size_t faceNo = 0;
    for (const auto& poly : polygons) {
        if (poly.size() < 3) {
            error = "face " + std::to_string(faceNo) + " has fewer than three corners";
            return false;
        }
        for (const auto v : poly) {
            if (static_cast<std::size_t>(v) >= points.size()) {
                error = "face " + std::to_string(faceNo) + " names a vertex past the end of the " +
                        std::to_string(points.size()) + " vertices";
                return false;
            }
        }
        for (std::size_t k = 1; k + 1 < poly.size(); ++k)
            g.triangles.push_back({static_cast<int32_t>(poly[0]), static_cast<int32_t>(poly[k]),
                                   static_cast<int32_t>(poly[k + 1])});
        ++faceNo;
    }
    out = std::move(g);
    return true;
}

// Runs a reader over the bytes as a std::istream; false (reason in `error`) when it throws.
template <class Read>
bool runOverBytes(std::string_view bytes, const char* format, std::string& error, Read read) {
    try {
        MemoryStreamBuf buf(bytes.data(), bytes.size());
        std::istream in(&buf);
        read(in);
        return true;
    } catch (const std::exception& e) {
        error = std::string("the ") + format + " reader failed: " + e.what();
        return false;
    }
}

// ---------------------------------------------------------------- STL

// A point whose order is total even for NaN coordinates (the STL reader keys a std::map by
// its points; comparing NaN with < would break the map's ordering).
struct StlPoint {
    double c[3] = {0.0, 0.0, 0.0};
    double& operator[](std::size_t i) { return c[i]; }
    const double& operator[](std::size_t i) const { return c[i]; }
    bool operator<(const StlPoint& o) const { return std::memcmp(c, o.c, sizeof c) < 0; }
};

// Memory of one facet through the STL import at worst: the reader's points (each corner
// new), its point map and facet list, the checked geometry, the weld and the mesh object.
constexpr uint64_t kStlFacetBytes = 700;

// The most facets the reader can find in `bytes`: a binary file holds its count (no more
// than its size allows); an ASCII one ("solid" first) at most one facet per 50 bytes.
uint64_t stlFacetBound(std::string_view bytes) {
    const bool ascii = bytes.size() >= 6 && bytes.substr(0, 5) == "solid";
    if (ascii || bytes.size() < 84) return bytes.size() / 50;
    uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(bytes[80 + i]);
    return std::min<uint64_t>(count, (bytes.size() - 84) / 50);
}

}  // namespace

bool parseStlGeometry(std::string_view bytes, ImportedGeometry& out, std::string& error, const ReadLimits& limits) {
    out = ImportedGeometry();
    if (!checkMemoryNeed(stlFacetBound(bytes) * kStlFacetBytes, limits, error)) return false;
    std::vector<StlPoint> points;
    std::vector<std::array<std::size_t, 3>> facets;
    bool ok = false;
    if (!runOverBytes(bytes, "STL", error, [&](std::istream& in) {
            ok = CGAL::IO::read_STL(in, points, facets, CGAL::parameters::verbose(false));
        }))
        return false;
    // The reader calls a file without facets (or too short for a binary header) empty and
    // readable; only whitespace is really empty.
    const bool blank = std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    if (!ok || (facets.empty() && !blank)) {
        error = "not a readable STL file (truncated or malformed, or without facets)";
        return false;
    }
    return soupToGeometry(points, facets, [](const StlPoint& p) { return glm::dvec3(p[0], p[1], p[2]); }, out,
                          error);
}

// ---------------------------------------------------------------- PLY

namespace {

constexpr std::size_t kMaxPlyListLength = 65535;
constexpr std::size_t kMaxPlyHeaderBytes = 1 << 20;

enum class PlyFormat { Ascii, BinaryLittle, BinaryBig };

struct PlyType {
    int bytes = 0;             // 0: unknown type
    bool isSigned = false;
    bool isFloat = false;
};

PlyType plyType(const std::string& name) {
    if (name == "char" || name == "int8") return {1, true, false};
    if (name == "uchar" || name == "uint8") return {1, false, false};
    if (name == "short" || name == "int16") return {2, true, false};
    if (name == "ushort" || name == "uint16") return {2, false, false};
    if (name == "int" || name == "int32") return {4, true, false};
    if (name == "uint" || name == "uint32") return {4, false, false};
    if (name == "float" || name == "float32") return {4, true, true};
    if (name == "double" || name == "float64") return {8, true, true};
    return {};
}

struct PlyProperty {
    std::string name;
    bool isList = false;
    PlyType countType;  // lists only
    PlyType type;       // the value type (the item type of a list)
};

struct PlyElement {
    std::string name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

struct PlyHeader {
    PlyFormat format = PlyFormat::Ascii;
    std::vector<PlyElement> elements;
    std::size_t dataOffset = 0;  // first byte after the "end_header" line
};

bool parsePlyHeader(std::string_view bytes, PlyHeader& h, std::string& error) {
    std::size_t pos = 0;
    bool sawFormat = false;
    for (std::size_t lineNo = 1;; ++lineNo) {
        if (pos >= bytes.size() || pos > kMaxPlyHeaderBytes) {
            error = "the PLY header has no end_header line";
            return false;
        }
        // Only the header's first MiB is looked at (a file without line ends is not read whole).
        std::size_t eol = bytes.substr(0, kMaxPlyHeaderBytes + 1).find('\n', pos);
        if (eol == std::string_view::npos) eol = std::min(bytes.size(), kMaxPlyHeaderBytes + 1);
        std::istringstream line(std::string(bytes.substr(pos, eol - pos)));
        pos = eol + 1;
        std::string keyword;
        line >> keyword;
        auto fail = [&](const std::string& what) {
            error = "PLY header line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (lineNo == 1) {
            if (keyword != "ply") return fail("the file does not start with \"ply\"");
            continue;
        }
        if (keyword == "format") {
            std::string f;
            line >> f;
            if (f == "ascii")
                h.format = PlyFormat::Ascii;
            else if (f == "binary_little_endian")
                h.format = PlyFormat::BinaryLittle;
            else if (f == "binary_big_endian")
                h.format = PlyFormat::BinaryBig;
            else
                return fail("unknown format \"" + f + "\"");
            sawFormat = true;
        } else if (keyword == "element") {
            PlyElement e;
            std::string count;
            line >> e.name >> count;
            char* endp = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(count.c_str(), &endp, 10);
            if (e.name.empty() || count.empty() || *endp != '\0' || count[0] == '-') return fail("bad element line");
            if (errno == ERANGE) return fail("the " + e.name + " count " + count + " is too large");
            e.count = n;
            h.elements.push_back(std::move(e));
        } else if (keyword == "property") {
            if (h.elements.empty()) return fail("a property before any element");
            PlyProperty p;
            std::string t;
            line >> t;
            if (t == "list") {
                std::string countType, itemType;
                line >> countType >> itemType >> p.name;
                p.isList = true;
                p.countType = plyType(countType);
                p.type = plyType(itemType);
                if (p.countType.bytes == 0 || p.countType.isFloat || p.type.bytes == 0 || p.name.empty())
                    return fail("bad list property");
            } else {
                line >> p.name;
                p.type = plyType(t);
                if (p.type.bytes == 0 || p.name.empty()) return fail("bad property \"" + t + "\"");
            }
            h.elements.back().properties.push_back(std::move(p));
        } else if (keyword == "end_header") {
            if (!sawFormat) return fail("no format line");
            h.dataOffset = pos > bytes.size() ? bytes.size() : pos;
            return true;
        } else if (keyword != "comment" && keyword != "obj_info" && !keyword.empty()) {
            return fail("unknown keyword \"" + keyword + "\"");
        }
    }
}

// Reads one binary integer of type t at p (bytes already checked), in the file's byte order.
long long readBinaryInteger(const unsigned char* p, const PlyType& t, bool bigEndian) {
    unsigned long long u = 0;
    for (int i = 0; i < t.bytes; ++i) {
        const unsigned char b = bigEndian ? p[i] : p[t.bytes - 1 - i];
        u = (u << 8) | b;
    }
    if (t.isSigned && t.bytes < 8 && (u >> (8 * t.bytes - 1)) & 1u) return static_cast<long long>(u) - (1LL << (8 * t.bytes));
    return static_cast<long long>(u);
}

// The largest count a list's count type can hold.
long long countTypeMax(const PlyType& t) {
    return t.isSigned ? (1LL << (8 * t.bytes - 1)) - 1 : (1LL << (8 * t.bytes)) - 1;
}

// Walks the data part as the header describes it: every value present, every list length
// within its count type and kMaxPlyListLength.
bool walkPlyData(std::string_view bytes, const PlyHeader& h, std::string& error) {
    const std::size_t size = bytes.size();
    std::size_t pos = h.dataOffset;
    const bool ascii = h.format == PlyFormat::Ascii;
    const bool big = h.format == PlyFormat::BinaryBig;
    const char* data = bytes.data();

    auto nextToken = [&](const char*& b, const char*& e) {
        while (pos < size && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        if (pos >= size) return false;
        b = data + pos;
        while (pos < size && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        e = data + pos;
        return true;
    };
    auto truncated = [&](const PlyElement& e, uint64_t item) {
        error = "the PLY file ends inside " + e.name + " " + std::to_string(item) + " of " + std::to_string(e.count) +
                " (truncated)";
        return false;
    };
    auto badList = [&](const PlyElement& e, uint64_t item, long long n) {
        error = "PLY " + e.name + " " + std::to_string(item) + " has a list of " + std::to_string(n) + " entries";
        return false;
    };

    for (const PlyElement& e : h.elements) {
        if (e.count == 0) continue;
        if (e.properties.empty()) {
            error = "PLY element \"" + e.name + "\" has items but no properties";
            return false;
        }
        // Every item needs at least one byte: a count beyond the file is truncation.
        if (e.count > size - std::min(pos, size)) return truncated(e, 0);
        for (uint64_t item = 0; item < e.count; ++item) {
            for (const PlyProperty& p : e.properties) {
                if (ascii) {
                    const char *b, *t;
                    if (!nextToken(b, t)) return truncated(e, item);
                    if (!p.isList) continue;
                    std::string s(b, t);
                    char* endp = nullptr;
                    const long long n = std::strtoll(s.c_str(), &endp, 10);
                    if (*endp != '\0' || n < 0 || n > countTypeMax(p.countType) ||
                        static_cast<unsigned long long>(n) > kMaxPlyListLength)
                        return badList(e, item, n);
                    for (long long k = 0; k < n; ++k)
                        if (!nextToken(b, t)) return truncated(e, item);
                } else if (!p.isList) {
                    if (size - pos < static_cast<std::size_t>(p.type.bytes)) return truncated(e, item);
                    pos += static_cast<std::size_t>(p.type.bytes);
                } else {
                    if (size - pos < static_cast<std::size_t>(p.countType.bytes)) return truncated(e, item);
                    const long long n =
                        readBinaryInteger(reinterpret_cast<const unsigned char*>(data + pos), p.countType, big);
                    pos += static_cast<std::size_t>(p.countType.bytes);
                    if (n < 0 || static_cast<unsigned long long>(n) > kMaxPlyListLength) return badList(e, item, n);
                    const std::size_t need = static_cast<std::size_t>(n) * static_cast<std::size_t>(p.type.bytes);
                    if (size - pos < need) return truncated(e, item);
                    pos += need;
                }
            }
        }
    }
    return true;
}

// What the reader needs of the header: a "vertex" element with float or double x, y, z and
// a "face" element whose corner list has 32-bit indices.
bool checkPlyElements(const PlyHeader& h, std::string& error) {
    bool haveVertex = false, haveFace = false;
    for (const PlyElement& e : h.elements) {
        if (e.name == "vertex" || e.name == "vertices") {
            int coords = 0;
            for (const PlyProperty& p : e.properties) {
                if (p.name != "x" && p.name != "y" && p.name != "z") continue;
                if (p.isList || !p.type.isFloat) {
                    error = "PLY vertex coordinate \"" + p.name + "\" is not a float or double";
                    return false;
                }
                ++coords;
            }
            if (coords != 3) {
                error = "PLY vertices need the properties x, y and z";
                return false;
            }
            haveVertex = true;
        } else if (e.name == "face" || e.name == "faces") {
            for (const PlyProperty& p : e.properties)
                if ((p.name == "vertex_indices" || p.name == "vertex_index") && p.isList && p.type.bytes == 4 &&
                    !p.type.isFloat)
                    haveFace = true;
            if (!haveFace) {
                error = "PLY faces need a \"vertex_indices\" list of int or uint";
                return false;
            }
        }
    }
    if (!haveVertex || !haveFace) {
        error = !haveVertex ? "the PLY file has no vertex element" : "the PLY file has no face element";
        return false;
    }
    return true;
}

// Memory of one vertex and one face through the PLY import at its peak: the reader's points
// and polygon lists, the checked geometry and the mesh object with its backup, adjacency
// and neighbour sets; the file's mapped pages come on top. Measured growth of the resident
// memory: 320 MB for the real head subdivided to 566k vertices and 1.13M faces (this gives
// 372 MB), 446-465 MB for 400k faces whose corners are all distinct, 1.2M vertices (this
// gives 524 MB).
constexpr uint64_t kPlyVertexBytes = 380;
constexpr uint64_t kPlyFaceBytes = 120;

// True when the vertex element has uchar properties named "red", "green" and "blue".
bool hasVertexColourNames(const PlyHeader& h) {
    for (const PlyElement& e : h.elements) {
        if (e.name != "vertex" && e.name != "vertices") continue;
        int found = 0;
        for (const PlyProperty& p : e.properties)
            if (!p.isList && p.type.bytes == 1 && !p.type.isSigned &&
                (p.name == "red" || p.name == "green" || p.name == "blue"))
                ++found;
        return found == 3;
    }
    return false;
}

uint64_t plyMemoryNeed(const PlyHeader& h, uint64_t fileBytes) {
    uint64_t need = fileBytes;
    for (const PlyElement& e : h.elements) {
        if (e.name == "vertex" || e.name == "vertices") need += e.count * kPlyVertexBytes;
        if (e.name == "face" || e.name == "faces") need += e.count * kPlyFaceBytes;
    }
    return need;
}

}  // namespace

bool parsePlyGeometry(std::string_view bytes, ImportedGeometry& out, std::string& error, const ReadLimits& limits) {
    out = ImportedGeometry();
    PlyHeader header;
    // The walk bounds every count by the file's size, so the estimate comes after it.
    if (!parsePlyHeader(bytes, header, error) || !checkPlyElements(header, error) ||
        !walkPlyData(bytes, header, error) || !checkMemoryNeed(plyMemoryNeed(header, bytes.size()), limits, error))
        return false;

    using Point = CGAL::Simple_cartesian<double>::Point_3;
    std::vector<Point> points;
    std::vector<std::vector<std::size_t>> polygons;
    std::vector<CGAL::IO::Color> faceColors, vertexColors;
    bool ok = false;
    if (!runOverBytes(bytes, "PLY", error, [&](std::istream& in) {
            ok = CGAL::IO::read_PLY(in, points, polygons, faceColors, vertexColors, false);
        }))
        return false;
    if (!ok) {
        error = "not a readable PLY file (malformed values)";
        return false;
    }
    if (!soupToGeometry(points, polygons, [](const Point& p) { return glm::dvec3(p.x(), p.y(), p.z()); }, out,
                        error))
        return false;
    // The CGAL reader also takes "r", "g", "b"; only the full names count as colours here.
    if (hasVertexColourNames(header) && vertexColors.size() == out.positions.size()) {
        out.vertexColors.reserve(vertexColors.size());
        for (const CGAL::IO::Color& c : vertexColors)
            out.vertexColors.emplace_back(float(c.red()), float(c.green()), float(c.blue()));
    }
    return true;
}
