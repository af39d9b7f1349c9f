// The heap tuning, on this process's own heap (each test runs in a process
// of its own under ctest).
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/heap.h"

namespace {

// Whether a stretch of the heap carries the huge-page advice ("hg").
bool heap_advised_for_huge_pages() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool in_heap = false;
    while (std::getline(smaps, line)) {
        const bool field = line.substr(0, line.find(' ')).ends_with(':');  // else a mapping's first line
        if (!field) {
            in_heap = line.ends_with("[heap]");
        } else if (in_heap && line.starts_with("VmFlags:") && line.find(" hg") != std::string::npos) {
            return true;
        }
    }
    return false;
}

void* volatile g_block = nullptr;

}  // namespace

TEST(Heap, LargeBlocksComeFromTheHeapWhichStaysAndIsBackedByHugePages) {
    ASSERT_TRUE(vlm::platform::tune_heap(std::size_t(48) << 20));
    EXPECT_TRUE(heap_advised_for_huge_pages());

    // A 20 MiB block (a large system's list) is no mapping of its own...
    const auto mapped_before = mallinfo2().hblkhd;
    g_block = malloc(std::size_t(20) << 20);
    ASSERT_NE(g_block, nullptr);
    EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
    // ...and its pages stay with the heap once it is freed.
    const auto* top = static_cast<char*>(sbrk(0));
    free(g_block);
    EXPECT_EQ(static_cast<char*>(sbrk(0)), top);
}
