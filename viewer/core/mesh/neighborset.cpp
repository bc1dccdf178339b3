// The pool of 16-byte blocks behind the neighbour sets: per-thread free lists in front of a
// shared depot of batches.
#include "neighborset.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace neighborpool {
namespace {

struct Block {
    Block* next;
};
static_assert(sizeof(Block) <= kBlockBytes, "a free block holds its link");

constexpr std::size_t kBatch = 1024;                    // blocks moved between a thread and the depot
constexpr std::size_t kChunkBlocks = 64 * 1024;         // blocks taken from the heap at a time (1 MiB)

// A list of free blocks with its length.
struct Batch {
    Block* head = nullptr;
    std::size_t count = 0;
};

class Depot {
public:
    // A batch of free blocks (fresh ones carved from a new chunk when none are free).
    Batch take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!batches_.empty()) {
            const Batch b = batches_.back();
            batches_.pop_back();
            return b;
        }
        if (carved_ == kChunkBlocks) {
            chunk_ = static_cast<unsigned char*>(::operator new(kChunkBlocks * kBlockBytes));
            carved_ = 0;
        }
        Batch b;
        for (; b.count < kBatch && carved_ < kChunkBlocks; ++b.count, ++carved_) {
            Block* block = reinterpret_cast<Block*>(chunk_ + carved_ * kBlockBytes);
            block->next = b.head;
            b.head = block;
        }
        return b;
    }
    void give(const Batch& b) {
        if (!b.head) return;
        std::lock_guard<std::mutex> lock(mutex_);
        batches_.push_back(b);
    }

private:
    std::mutex mutex_;
    std::vector<Batch> batches_;
    unsigned char* chunk_ = nullptr;
    std::size_t carved_ = kChunkBlocks;
};

// Never destroyed: threads that end during the program's exit still give their blocks back.
Depot& depot() {
    static Depot* d = new Depot;
    return *d;
}

// The calling thread's free blocks. Plain data (never destroyed), so that a set released
// after the thread's end-of-life step (a static object at exit) still finds it.
struct ThreadList {
    Batch free;
    bool registered = false;
    bool ended = false;
};
thread_local ThreadList threadFree;

// Hands the thread's blocks to the depot when the thread ends.
struct ThreadEnd {
    ~ThreadEnd() {
        depot().give(threadFree.free);
        threadFree.free = Batch();
        threadFree.ended = true;
    }
};
thread_local ThreadEnd threadEnd;

ThreadList& threadList() {
    ThreadList& list = threadFree;
    if (!list.registered) {
        list.registered = true;
        (void)&threadEnd;  // constructs it, so that its destructor runs at the thread's end
    }
    return list;
}

}  // namespace

void* allocateBlock() {
    ThreadList& list = threadList();
    if (list.ended) {  // past the thread's end step: one block straight from the depot
        Batch b = depot().take();
        Block* x = b.head;
        b.head = x->next;
        --b.count;
        depot().give(b);
        return x;
    }
    if (!list.free.head) list.free = depot().take();
    Block* b = list.free.head;
    list.free.head = b->next;
    --list.free.count;
    return b;
}

void freeBlock(void* p) noexcept {
    if (!p) return;
    ThreadList& list = threadList();
    Block* b = static_cast<Block*>(p);
    if (list.ended) {
        b->next = nullptr;
        try {
            depot().give(Batch{b, 1});
        } catch (...) {
            // Lost to the pool (only when the depot cannot grow at the program's end).
        }
        return;
    }
    b->next = list.free.head;
    list.free.head = b;
    if (++list.free.count < 2 * kBatch) return;
    // Keep one batch, hand the other to the depot.
    Batch out;
    for (; out.count < kBatch; ++out.count) {
        Block* x = list.free.head;
        list.free.head = x->next;
        x->next = out.head;
        out.head = x;
    }
    list.free.count -= kBatch;
    try {
        depot().give(out);
    } catch (...) {
        // The depot's list could not grow: keep the blocks here.
        Block* tail = out.head;
        while (tail->next) tail = tail->next;
        tail->next = list.free.head;
        list.free.head = out.head;
        list.free.count += kBatch;
    }
}

}  // namespace neighborpool
