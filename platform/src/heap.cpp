#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace vlm::platform {

namespace {

// Blocks from 4 MiB on (a decoded 1080p video frame, a large picture, the
// software GL driver's larger buffers, a long list's storage) that the free
// heap does not hold are mappings of their own, given back when freed. With every block under 32 MiB in
// the heap instead, the demo cabinet held 420-430 MB after two and a half
// minutes of attract mode against 307 MB with this limit (331 MB with the
// library's own settings), at the same frame times (8.1-8.2 ms a 1080p
// frame): freed pictures and frames stayed in the heap as free holes that
// no trim reaches. Keeping less of the heap's free top (32 MiB instead of
// 128) changed nothing there (420 MB), and trimming the whole heap
// (malloc_trim) holds the heap's lock for up to a third of a second on a
// fragmented heap, so neither is done. Below 4 MiB, reuse of heap pages
// spares the page faults of fresh mappings.
constexpr std::size_t kLargestHeapBlock = std::size_t(4) << 20;
// The free top kept, above the start-up stretch so that it stays.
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

bool map_large_blocks_apart() { return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1; }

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
