#pragma once
// The process heap, tuned for programs that make and free large blocks:
// whole game lists, decoded pictures, the software GL driver's buffers.
#include <cstddef>
#include <new>

namespace vlm::platform {

// Blocks under 4 MiB come from the heap, larger ones that the free heap
// does not hold are mappings of their own that go back to the system when
// freed (freed large blocks left holes
// in the heap that were never given back), and up to 128 MiB of free heap
// top stay mapped for the next blocks. The heap is then grown by `huge_bytes` at once and
// that stretch is backed by huge pages where the system gives them on
// request, so that a first touch maps 2 MiB instead of 4 KiB: most of the
// page faults of a start-up go, which a virtual machine makes costly.
// Called once, early, from the main thread. False when the C library
// refused a setting (the heap then works as before).
bool tune_heap(std::size_t huge_bytes);

// Blocks of 1 MiB and more get mappings of their own, handed back to the
// system when freed, whatever was freed before (the C library otherwise
// raises that bound as large blocks are freed, up to 32 MiB). For the
// desktop, whose large lists are made in steps (a growing row vector or
// text buffer) and replaced whole: the steps and the replaced lists would
// stay resident as free heap, some hundred megabytes at a million games.
// Called once, early, from the main thread, in place of tune_heap. False
// when the C library refused.
bool map_large_blocks_apart();

// A block of its own mapping, outside the heap, for the large buffers of a
// long game list: freed, it goes back to the system at once, whatever the
// heap keeps free, and the thread that made it keeps no free stretch of it.
// A block from 2 MiB on is backed by huge pages where the system gives
// them. Throws std::bad_alloc when no mapping can be had.
void* map_block(std::size_t bytes);
void unmap_block(void* block, std::size_t bytes);

// An allocator for such buffers: blocks from kMappedFrom bytes on are
// mappings of their own, smaller ones come from the heap.
inline constexpr std::size_t kMappedFrom = std::size_t(1) << 20;

template <class T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) noexcept {}  // NOLINT: converts like std::allocator
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kMappedFrom) return static_cast<T*>(map_block(bytes));
        return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kMappedFrom) unmap_block(p, bytes);
        else ::operator delete(p, std::align_val_t(alignof(T)));
    }
    template <class U>
    bool operator==(const MappedAllocator<U>&) const noexcept { return true; }
};

}  // namespace vlm::platform
