// libFuzzer target for the mesh import's geometry readers (OBJ, STL, PLY): the first input
// byte picks the reader, the rest is the file. Any input either fails with a reason or gives
// finite positions and triangles whose corners (and texture corners) are inside their lists.
#include "core/io/meshgeometryreaders.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    ImportedGeometry g;
    std::string error;
    bool ok = false;
    switch (data[0] % 3) {
        case 0: ok = parseObjGeometry(bytes, g, error); break;
        case 1: ok = parseStlGeometry(bytes, g, error); break;
        default: ok = parsePlyGeometry(bytes, g, error); break;
    }
    if (!ok) {
        if (error.empty() || !g.positions.empty() || !g.triangles.empty()) std::abort();
        return 0;
    }
    for (const glm::vec3& p : g.positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
    const int64_t nV = static_cast<int64_t>(g.positions.size()), nT = static_cast<int64_t>(g.texcoords.size());
    for (const auto& t : g.triangles)
        for (int32_t v : t)
            if (v < 0 || v >= nV) std::abort();
    if (!g.triangleTexcoords.empty() && g.triangleTexcoords.size() != g.triangles.size()) std::abort();
    for (const auto& t : g.triangleTexcoords)
        for (int32_t v : t)
            if (v < -1 || v >= nT) std::abort();
    return 0;
}
