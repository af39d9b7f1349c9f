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

// Hands the free pages of every heap back to the system, after a large
// list has been made or freed: its smaller blocks (texts, steps of a
// growing vector) otherwise stay resident as free heap. Takes a few
// milliseconds on a heap of a gigabyte; not for the interface thread.
void give_back_free_heap();

}  // namespace vlm::platform
