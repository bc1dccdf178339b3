/*
 * Writes binary STL to an already open file, taking each facet from a callback in index order;
 * committing the file is left to the caller.
 */
#include "meshes/binarystl.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>

bool writeBinaryStlBody(QSaveFile& file, std::size_t facetCount, const StlFacetSource& facet) {
    if (facetCount > 0xFFFFFFFFu) return false;
    QByteArray bytes;
    // The size is an 84-byte head plus 50 bytes per facet: two facets take 184.
    bytes.reserve(static_cast<int>(std::min<std::size_t>(84 + 50 * facetCount, 1u << 30)));
    for (int i = 0; i < 80; ++i) bytes.append(static_cast<char>(i));
    auto putU32 = [&bytes](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    auto putVec = [&putU32](const glm::vec3& v) {
        for (int i = 0; i < 3; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &v[i], 4);
            putU32(bits);
        }
    };
    putU32(static_cast<uint32_t>(facetCount));
    bool written = true;
    glm::vec3 normal;
    std::array<glm::vec3, 3> corners;
    for (std::size_t i = 0; i < facetCount; ++i) {
        facet(i, normal, corners);
        putVec(normal);
        for (const glm::vec3& p : corners) putVec(p);
        bytes.append('\0').append('\0');
        if (bytes.size() >= (1 << 24)) {
            // Flushing at 16 MiB bounds the buffer; after one failed write no further write is
            // tried.
            written = written && file.write(bytes) == bytes.size();
            bytes.clear();
        }
    }
    return written && file.write(bytes) == bytes.size();
}
