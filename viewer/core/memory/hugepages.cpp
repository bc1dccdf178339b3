#include "hugepages.h"

#include <sys/mman.h>

#include <cstdint>

void adviseHugePages(void* data, std::size_t bytes) {
    if (!data || bytes < kHugePageMinBytes) return;
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    // A kernel without transparent huge pages refuses; the block then faults in as before.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
