#pragma once
// What the runtime's tests read of a player that no caller needs: the
// root timeline's state, and the last calls and pointer events handed in
// (at most 32 of each), in order. Header only.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/swf-runtime/src/timeline_state.h"

namespace vlm_swf_runtime {

struct PlayerProbe {
    static uint32_t current_frame(const Player& p) { return p.root_->frame; }  // 0-based
    static bool playing(const Player& p) { return p.root_->playing; }
    // Frame of the sprite placed under this instance name on the root, or nothing.
    static std::optional<uint32_t> sprite_frame(const Player& p, std::string_view instance_name) {
        for (const auto& [depth, inst] : p.root_->list)
            if (inst.sprite && inst.name == instance_name) return inst.sprite->frame;
        return std::nullopt;
    }
    static std::vector<ExternalCall> recent_external_calls(const Player& p) {
        return {p.recent_calls_.begin(), p.recent_calls_.end()};
    }
    static std::vector<MouseEvent> recent_mouse_events(const Player& p) {
        return {p.recent_mouse_.begin(), p.recent_mouse_.end()};
    }
};

}  // namespace vlm_swf_runtime
