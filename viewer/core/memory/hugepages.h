#pragma once
// Large work buffers written once per operation (compaction lists, image work matrices):
// the kernel is asked to back their whole 2 MB pages with transparent huge pages, so that
// the first write of a 16-64 MB block costs a few hundred page faults instead of thousands.
// Only where the system allows it ("madvise" mode); elsewhere nothing changes. The advice
// covers the 2 MB pages lying wholly inside the block, never memory the block shares with
// the allocator's bookkeeping, and changes no byte of the block.
#include <cstddef>
#include <vector>

// Advises [data, data + bytes) when it spans at least kHugePageMinBytes; else does nothing.
void adviseHugePages(void* data, std::size_t bytes);
constexpr std::size_t kHugePageMinBytes = std::size_t(4) << 20;

// v.reserve(n), then the advice on the reserved storage before anything is written to it.
template <class T, class A>
void reserveAdvised(std::vector<T, A>& v, std::size_t n) {
    const bool fresh = v.capacity() < n;
    v.reserve(n);
    if (fresh) adviseHugePages(v.data(), v.capacity() * sizeof(T));
}
