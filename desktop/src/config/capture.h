#pragma once
// Pad input vocabulary of the raw DirectInput bindings ("btn3", "up",
// "povleft", "stick2right", ...) and the test the controls window's input
// capture runs on a pad's live state.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/src/config/enums.h"
#include "desktop/src/config/pad.h"

namespace vlm_desktop::config {

// The input a binding name stands for: "btn" and 0-255 (a "+" may precede
// the digits) is a raw button; "up"/"down"/"left"/"right" the main
// directions; "pov", "stick2" and "stick3" followed by a direction the hat
// and the other sticks. Anything else names no input.
std::optional<PadInputSource> parse_binding_name(std::string_view name);

// The binding name of a raw input ("btn7", "povleft", ...); nothing for
// the gamepad kinds (Button, AxisPos, AxisNeg), which have none.
std::optional<std::string> binding_name(PadInputSource input);

// One pad's live input state, as far as the capture reads it.
struct PadInputState {
    std::set<PadButton> buttons;
    std::unordered_map<std::uint8_t, float> axes;  // PadAxis number to value
    std::set<std::uint8_t> raw_buttons;
    std::set<RawDir> main_dirs;
    std::set<RawDir> hat_dirs;
    std::set<RawDir> stick2_dirs;
    std::set<RawDir> stick3_dirs;
};

// Whether the input is active now: buttons and directions when held, an
// axis when strictly beyond the threshold on its side (a missing axis
// counts as 0, NaN never counts).
bool pad_input_exceeds_threshold(const PadInputState& state, PadInputSource input, float threshold);

}  // namespace vlm_desktop::config
