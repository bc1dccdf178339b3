// Linked into every executable of the instrumented build (ORVEX_SANITIZE) only.
//
// AddressSanitizer serves each block above its largest size class (128 KiB on x86-64) from a
// mapping of its own and unmaps it when the block leaves the quarantine, where the C library
// would reuse its heap. The software renderer allocates such blocks for every draw of a large
// mesh (Mesa's vertex buffers, a few MB a draw), and every page of them then costs a page
// fault when the renderer first writes it: the instrumented render threads spent about half
// of their time in the kernel. This hook asks the kernel for each such block's pages in one
// call, as transparent huge pages where the system allows them ("madvise" mode).
//
// Nothing the sanitizer checks changes: its shadow, redzones and quarantine are untouched;
// only how the kernel supplies the pages of a block that was just allocated. A kernel without
// one of the two requests refuses it and the block faults in its pages as before.
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif

constexpr std::uintptr_t kSmallPage = 4096;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
constexpr std::size_t kOwnMappingSize = std::size_t(128) << 10;

// The whole pages inside [begin, end), rounded inwards to `page`: never a page the block
// shares with the allocator's header before it.
void adviseInside(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t page, int advice) {
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, advice);
}

void onAllocate(const volatile void* block, std::size_t size) {
    if (size < kOwnMappingSize) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    adviseInside(begin, begin + size, kHugePage, MADV_HUGEPAGE);
    adviseInside(begin, begin + size, kSmallPage, MADV_POPULATE_WRITE);
}

void onRelease(const volatile void*) {}

// Installed before main; blocks allocated earlier (static initialisers) keep faulting.
[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks(onAllocate, onRelease);

}  // namespace
