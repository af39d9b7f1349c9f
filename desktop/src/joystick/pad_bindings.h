#pragma once
// The binding set a pad's worker runs on, built every frame from the
// working configuration: the gamepad assignments, the named raw inputs of
// di_map, the pairing of the two, the combos and the navigation keys.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "desktop/src/config/app_config.h"
#include "vizodu/joystick/types.h"

namespace vlm_desktop::joystick {

// One pad input with the keys and mouse action it gives.
struct PadBinding {
    config::PadInputSource input;
    std::array<std::string, 4> keys{};
    config::MouseAction mouse{};
    bool operator==(const PadBinding&) const = default;
};

struct PadBindingSet {
    std::vector<PadBinding> bindings;
    std::vector<config::Joy1Combo> combos;
    std::set<std::string> nav_keys;  // still sent while the desktop itself has the focus
    std::uint64_t slot = 0;          // the physical pad slot 0..3
    float deadzone = config::JoyPadConfig::default_deadzone;
    std::uint32_t player_index = 0;  // whose bindings these are, 0..3
    bool enabled = false;            // false: nothing is injected
    config::MouseMoveMode mouse_move_mode = config::MouseMoveMode::Relative;
    bool operator==(const PadBindingSet&) const = default;
};

// The gamepad input each of the 25 fixed assignment fields answers to.
config::PadInputSource fixed_slot_input(config::Slot slot);

// Pad `slot`'s set: the bindings, combos and mouse mode of the pad its
// player_index names (clamped to 3), with the slot's own dead zone and
// enabled flag.
PadBindingSet collect_pad_bindings(std::uint64_t slot, const config::JoyPadConfig& pad_config,
                                   const config::AppConfig& config);

// The same set in the form the shared pad worker runs on.
vlm_joystick::types::PadBindingSet to_worker_set(const PadBindingSet& set);

}  // namespace vlm_desktop::joystick
