#pragma once
// The process heap, tuned for programs that make and free large blocks:
// whole game lists, decoded pictures, the software GL driver's buffers.
#include <cstddef>

namespace vlm::platform {

// Blocks up to 32 MiB (the most the C library allows) come from the heap
// rather than from mappings of their own, and up to 128 MiB of freed heap
// stay mapped for the next blocks: a replaced list or picture then fills
// pages already there. The heap is then grown by `huge_bytes` at once and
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

}  // namespace vlm::platform
