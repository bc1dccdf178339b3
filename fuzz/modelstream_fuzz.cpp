// libFuzzer target for the ".kiq" model stream parser: any input either fails with a
// reason or yields a model whose every index is inside its arrays.
#include "core/io/modelstream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModelStreamContent c;
    std::string error;
    if (!parseModelStream(data, size, c, error)) {
        if (error.empty()) std::abort();  // a failure always says why
        return 0;
    }
    const int64_t nV = static_cast<int64_t>(c.verts.size()), nF = static_cast<int64_t>(c.faces.size());
    if (nV == 0 || nF == 0 || c.uvSelectors.size() != c.faces.size() || c.fmi.size() < size_t(kFmiCount)) std::abort();
    for (const FaceItem& f : c.faces)
        for (int k = 0; k < 3; ++k)
            if (std::llabs(f[k]) >= nV) std::abort();
    for (int v : c.fmi)
        if (v < -1 || v >= nV) std::abort();
    if (c.fmiFace.size() != c.fmiUV.size() || (!c.fmiFace.empty() && c.fmiFace.size() != c.fmi.size())) std::abort();
    for (int f : c.fmiFace)
        if (f < -1 || f >= nF) std::abort();
    return 0;
}
