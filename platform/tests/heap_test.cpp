// The heap tuning, on the heap of a fresh copy of this program: as a
// program's start-up finds it, whatever the cases before did to this one's
// heap, and without leaving the tuning to the cases after.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// The checks, in the fresh copy: 0 when all hold, else the first that
// failed (named on standard error).
int tuned_heap_checks() {
    auto failed = [](int code, const char* what) {
        std::fprintf(stderr, "heap check failed: %s\n", what);
        return code;
    };
    if (!vlm::platform::tune_heap(std::size_t(48) << 20)) return failed(1, "tune_heap");
    if (!heap_advised_for_huge_pages()) return failed(2, "the heap carries the huge-page advice");

    // A 3 MiB block is no mapping of its own...
    const auto mapped_before = mallinfo2().hblkhd;
    g_block = malloc(std::size_t(3) << 20);
    if (!g_block) return failed(3, "the 3 MiB block");
    if (mallinfo2().hblkhd != mapped_before) return failed(4, "the block comes from the heap");
    // ...and its pages stay with the heap once it is freed.
    const auto* top = static_cast<char*>(sbrk(0));
    free(g_block);
    if (static_cast<char*>(sbrk(0)) != top) return failed(5, "the heap stays once the block is freed");
    // Once the free top is taken, an 8 MiB block (a decoded 1080p frame)
    // is a mapping rather than more heap, gone when freed.
    void* top_taken = malloc(mallinfo2().keepcost - 4096);
    g_block = malloc(std::size_t(8) << 20);
    if (!top_taken || !g_block) return failed(6, "the blocks");
    if (mallinfo2().hblkhd < mapped_before + (std::size_t(8) << 20)) return failed(7, "the 8 MiB block is a mapping");
    free(g_block);
    if (mallinfo2().hblkhd != mapped_before) return failed(8, "the mapping goes when the block is freed");
    free(top_taken);
    return 0;
}

}  // namespace

TEST(Heap, BlocksUnder4MiBComeFromTheHeapWhichStaysAndIsBackedByHugePages) {
    // "threadsafe": the child is a new run of this program, not a fork of
    // this process with its heap.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(tuned_heap_checks()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

namespace {

// The desktop's setting, in a fresh copy: 0 when all hold.
int apart_checks() {
    auto failed = [](int code, const char* what) {
        std::fprintf(stderr, "heap check failed: %s\n", what);
        return code;
    };
    if (!vlm::platform::map_large_blocks_apart()) return failed(1, "map_large_blocks_apart");
    // A large block freed (as a replaced list is) would by default let the
    // later blocks up to its size come from the heap and stay there.
    g_block = malloc(std::size_t(20) << 20);
    if (!g_block) return failed(2, "the 20 MiB block");
    free(g_block);
    const auto mapped_before = mallinfo2().hblkhd;
    g_block = malloc(std::size_t(4) << 20);
    if (!g_block) return failed(3, "the 4 MiB block");
    if (mallinfo2().hblkhd < mapped_before + (std::size_t(4) << 20)) return failed(4, "the block is a mapping of its own");
    free(g_block);
    if (mallinfo2().hblkhd != mapped_before) return failed(5, "the block's pages go back once it is freed");
    // Small blocks still come from the heap.
    g_block = malloc(std::size_t(64) << 10);
    if (mallinfo2().hblkhd != mapped_before) return failed(6, "a 64 KiB block comes from the heap");
    free(g_block);
    return 0;
}

long resident_pages() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident;
}

}  // namespace

TEST(Heap, BlocksOfAMegabyteAndMoreAreMappedApartEvenAfterALargerOneWasFreed) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(apart_checks()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// A large buffer of a game list is a mapping of its own: it takes nothing
// from the heap, and its pages go back to the system as soon as it is let
// go, whatever the heap keeps; a small one comes from the heap.
TEST(Heap, MappedBuffersLeaveTheHeapAlone) {
    const auto heap_before = mallinfo2();
    const long resident_before = resident_pages();
    constexpr std::size_t kBytes = std::size_t(24) << 20;
    {
        std::vector<char, vlm::platform::MappedAllocator<char>> big(kBytes, 'x');
        const auto heap_now = mallinfo2();
        EXPECT_EQ(heap_now.hblkhd, heap_before.hblkhd);
        EXPECT_LT(heap_now.uordblks, heap_before.uordblks + (std::size_t(1) << 20));
        EXPECT_GT(resident_pages() - resident_before, static_cast<long>(kBytes / 2 / sysconf(_SC_PAGESIZE)));
    }
    EXPECT_LT(resident_pages() - resident_before, static_cast<long>((std::size_t(4) << 20) / sysconf(_SC_PAGESIZE)));

    std::vector<int, vlm::platform::MappedAllocator<int>> small(1000, 7);
    EXPECT_GE(mallinfo2().uordblks, heap_before.uordblks + small.size() * sizeof(int));
    small.assign(kBytes / sizeof(int), 3);  // grows into a mapping
    EXPECT_EQ(small.back(), 3);
}
