#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace vlm::platform {

namespace {

constexpr std::size_t kLargestHeapBlock = std::size_t(32) << 20;
constexpr std::size_t kKeptFreeHeap = std::size_t(128) << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

// Keeps the growing block from being optimised away with its free.
void* volatile g_grow_block = nullptr;

}  // namespace

bool tune_heap(std::size_t huge_bytes) {
    const bool set = mallopt(M_MMAP_THRESHOLD, int(kLargestHeapBlock)) == 1 &&
                     mallopt(M_TRIM_THRESHOLD, int(kKeptFreeHeap)) == 1;
    if (!set || huge_bytes == 0 || huge_bytes >= kKeptFreeHeap) return set;

    // A block one step larger than the free top of the heap makes the heap
    // grow, by the padding asked for too; given back, it stays as free heap.
    if (mallopt(M_TOP_PAD, int(huge_bytes)) != 1) return false;
    auto* before = static_cast<char*>(sbrk(0));
    g_grow_block = malloc(mallinfo2().keepcost + 4096);
    free(g_grow_block);
    g_grow_block = nullptr;
    auto* after = static_cast<char*>(sbrk(0));
    mallopt(M_TOP_PAD, 128 << 10);  // the library's default

    // A heap that could not grow in place (the library then maps its
    // blocks elsewhere) is left as it is.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(after) & ~std::uintptr_t(4095);
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    return true;
}

void* map_block(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    if (bytes >= kHugePage) (void)madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void unmap_block(void* block, std::size_t bytes) {
    if (block) (void)munmap(block, bytes);
}

}  // namespace vlm::platform
