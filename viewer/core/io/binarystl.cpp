#include "binarystl.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
char* putFloat(char* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    qToLittleEndian(bits, out);
    return out + 4;
}
}  // namespace

bool writeBinaryStlBody(QSaveFile& file, std::size_t facetCount, const StlFacetSource& facet) {
    if (facetCount > 0xFFFFFFFFu) return false;
    char header[84];
    for (int i = 0; i < 80; ++i) header[i] = static_cast<char>(i);
    qToLittleEndian(static_cast<uint32_t>(facetCount), header + 80);
    if (file.write(header, 84) != 84) return false;
    // Facets go out in pieces of about 16 MB, each filled in place. The piece is kept for the
    // thread's next export: a new one would cost its first writes to fresh memory each time.
    constexpr std::size_t kPieceFacets = (1u << 24) / 50;
    thread_local std::vector<char> piece;
    if (piece.size() < 50 * std::min(facetCount, kPieceFacets)) piece.resize(50 * std::min(facetCount, kPieceFacets));
    glm::vec3 normal;
    std::array<glm::vec3, 3> corners;
    for (std::size_t first = 0; first < facetCount; first += kPieceFacets) {
        const std::size_t count = std::min(kPieceFacets, facetCount - first);
        char* out = piece.data();
        for (std::size_t i = first; i < first + count; ++i) {
            facet(i, normal, corners);
            for (int k = 0; k < 3; ++k) out = putFloat(out, normal[k]);
            for (const glm::vec3& p : corners)
                for (int k = 0; k < 3; ++k) out = putFloat(out, p[k]);
            *out++ = '\0';
            *out++ = '\0';
        }
        const auto bytes = static_cast<qint64>(50 * count);
        if (file.write(piece.data(), bytes) != bytes) return false;
    }
    return true;
}
