#pragma once
// A runtime player's viewport as straight RGBA, rows top to bottom,
// width * 4 bytes each, for tests to look at. Header only.
#include <cstdint>
#include <vector>

#include "vizodu/swf-runtime/runtime.h"

namespace vlm_swf_runtime::testing {

inline std::vector<uint8_t> viewport_rgba(const Player& player) {
    std::vector<uint8_t> out(size_t(player.width()) * player.height() * 4);
    player.read_rgba_into(out.data(), size_t(player.width()) * 4);
    return out;
}

}  // namespace vlm_swf_runtime::testing
