#pragma once
// What the SWF player tests read of a theme's player that no caller
// needs: its load state, its size, its timing and, once its worker is
// idle, the runtime player it drives. Header only.
#include <cstdint>
#include <utility>

#include "vizodu/swf-runtime/swf_player.h"

namespace vlm_swf_runtime {

struct SwfPlayerProbe {
    // 0: loading, 2: loaded (or nothing to load).
    static uint8_t load_state(const SwfPlayer& p) { return p.load_state_; }
    static std::pair<uint32_t, uint32_t> dimensions(const SwfPlayer& p) { return {p.width_, p.height_}; }
    static uint32_t padded_row_bytes(const SwfPlayer& p) { return p.padded_row_bytes_; }
    static double frame_interval(const SwfPlayer& p) { return p.frame_interval_; }
    static double time_acc(const SwfPlayer& p) { return p.time_acc_; }
    // The runtime player once the worker is idle (events recorded, frame
    // reached).
    static Player& runtime_player(SwfPlayer& p) {
        p.wait_idle();
        return *p.player_;
    }
};

}  // namespace vlm_swf_runtime
