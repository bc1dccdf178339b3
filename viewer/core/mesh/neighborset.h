#pragma once
// The hash set of a vertex's neighbours (`MeshOperationCls::vertNeighbors`): a
// std::unordered_set of int32 whose small allocations (its nodes, 16 bytes each) come from
// a shared pool of 16-byte blocks instead of the general heap. A mesh of 500,000 vertices
// holds about three million such nodes; from the heap each costs 32 bytes and a call to
// malloc, from the pool 16 bytes and a pointer pop.
//
// The pool is process-wide and thread-safe: every thread keeps a short list of free blocks
// and exchanges them with a shared depot in batches (also when the thread ends). Blocks are
// reused by later sets and never handed back to the system. Allocations larger than 16
// bytes (the bucket arrays) go to the heap as usual.
#include <cstddef>
#include <functional>
#include <new>
#include <unordered_set>

namespace neighborpool {
constexpr std::size_t kBlockBytes = 16;
void* allocateBlock();
void freeBlock(void* block) noexcept;
}  // namespace neighborpool

template <class T>
class NeighborNodeAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    NeighborNodeAllocator() noexcept = default;
    template <class U>
    NeighborNodeAllocator(const NeighborNodeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n * sizeof(T) <= neighborpool::kBlockBytes && alignof(T) <= neighborpool::kBlockBytes)
            return static_cast<T*>(neighborpool::allocateBlock());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) <= neighborpool::kBlockBytes && alignof(T) <= neighborpool::kBlockBytes)
            neighborpool::freeBlock(p);
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const NeighborNodeAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const NeighborNodeAllocator<U>&) const noexcept { return false; }
};

using NeighborSet = std::unordered_set<int, std::hash<int>, std::equal_to<int>, NeighborNodeAllocator<int>>;
