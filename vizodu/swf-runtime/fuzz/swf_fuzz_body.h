#pragma once
// One fuzz iteration over the SWF runtime, shared by the libFuzzer target
// and the corpus replay test: the theme's background patch, then the
// movie read with the limits and work budgets the cabinet plays with, run
// and drawn for a few frames in a small viewport, told a selection and
// clicked as the cabinet does. Aborts on a broken invariant.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/swf-runtime/testing/viewport.h"
#include "vizodu/swf-runtime/swf_player.h"

namespace vlm_swf_runtime::fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

inline void play(std::span<const uint8_t> data) {
    const Limits limits;
    auto movie = load_movie(data, limits);
    if (!movie) {
        check(!movie.error().chain().empty());
        return;
    }
    Player player(48, 32, *movie, limits);
    const std::string names[] = {"Galaxy Raiders", ""};
    for (int i = 0; i < 4; ++i) {
        player.run_frame();
        player.render();
        player.call_external("selectionChanged", std::span(names + i % 2, 1));
        player.handle_mouse({MouseEvent::Kind::Press, 8.0 * i + 4, 16, 0});
        player.handle_mouse({MouseEvent::Kind::Release, 8.0 * i + 4, 16, 0});
    }
    const auto rgba = vlm_swf_runtime::testing::viewport_rgba(player);
    check(rgba.size() == size_t(48) * 32 * 4);
}

inline void one_input(std::span<const uint8_t> data) {
    play(data);
    // The background patch rewrites at most the colour of an uncompressed
    // movie in place, and whatever it hands on is played the same way.
    const std::vector<uint8_t> patched = patch_swf_background({data.begin(), data.end()}, {1, 2, 3});
    if (data.size() >= 8 && data[0] == 'F' && data[1] == 'W' && data[2] == 'S') check(patched.size() == data.size());
    if (patched != std::vector<uint8_t>(data.begin(), data.end())) play(patched);
}

}  // namespace vlm_swf_runtime::fuzz
