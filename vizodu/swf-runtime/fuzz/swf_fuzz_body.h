#pragma once
// One fuzz iteration over the SWF runtime, shared by the libFuzzer target
// and the corpus replay test: read the movie with small caps, then run and
// draw a few frames in a small viewport. Aborts on a broken invariant.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vizodu/swf-runtime/runtime.h"

namespace vlm_swf_runtime::fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

inline Limits fuzz_limits() {
    Limits l;
    l.max_body = size_t(4) << 20;
    l.max_frames = 256;
    l.max_shape_records = 1 << 14;
    l.max_display_entries = 256;
    l.max_instances = 2048;
    l.max_nesting = 8;
    l.max_bitmap_side = 1024;
    l.max_bitmap_pixels = uint64_t(1) << 20;
    return l;
}

inline void one_input(std::span<const uint8_t> data) {
    const Limits limits = fuzz_limits();
    auto movie = load_movie(data, limits);
    if (!movie) {
        check(!movie.error().chain().empty());
        return;
    }
    Player player(48, 32, *movie, limits);
    for (int i = 0; i < 4; ++i) {
        player.run_frame();
        player.render();
    }
    const auto rgba = player.read_rgba();
    check(rgba.size() == size_t(48) * 32 * 4);
}

}  // namespace vlm_swf_runtime::fuzz
