/*
 * Lists the inputs of a pad that a user can choose from, with their labels, and reads or writes
 * the binding of a chosen input. Named layouts offer buttons and stick axes, whose bindings sit at
 * fixed positions in the pad's slots. The custom layout offers raw inputs, whose bindings are kept
 * by name in di_map. The getter and the setter share the same slot arithmetic and must change
 * together.
 */
#include "desktop/src/ui/windows/pad_choices.h"

#include <array>

#include "desktop/src/config/capture.h"

namespace vlm_desktop::ui {

namespace {

using config::PadInputSource;
using Kind = PadInputSource::Kind;

// Button labels by layout: Xbox, PlayStation, Switch.
constexpr std::array<std::array<std::string_view, 3>, 13> kButtonLabels{{
    {"A", "✕ Cross", "B"},
    {"B", "○ Circle", "A"},
    {"X", "□ Square", "Y"},
    {"Y", "△ Triangle", "X"},
    {"LB", "L1", "L"},
    {"RB", "R1", "R"},
    {"LT", "L2", "ZL"},
    {"RT", "R2", "ZR"},
    {"Back", "Share", "− Minus"},
    {"Start", "Options", "+ Plus"},
    {"Guide", "PS", "Home"},
    {"L3", "L3", "L-Stick"},
    {"R3", "R3", "R-Stick"},
}};

// Left, right, up, down: the order every direction group is listed in.
constexpr std::array<std::uint8_t, 4> kDirOrder{2, 3, 0, 1};

}  // namespace

// The has_ flags only matter for the custom layout; the named layouts return before looking at
// them.
std::vector<PadInputChoice> pad_input_choices(config::PadLayout layout, const UiTexts& t, bool has_pov,
                                              bool has_stick2, bool has_stick3) {
    std::vector<PadInputChoice> out;
    // Ordered by direction code: 0 up, 1 down, 2 left, 3 right. kDirOrder holds indexes into this
    // order, and the arrows further down follow it too.
    const std::array<std::string_view, 4> dir_words{t.key_up_label, t.key_down_label, t.key_left_label,
                                                    t.key_right_label};
    if (layout != config::PadLayout::Custom) {
        const std::size_t set = layout == config::PadLayout::PlayStation ? 1 : layout == config::PadLayout::Switch ? 2 : 0;
        // The row in kButtonLabels is also the button's code, so reordering the rows would attach
        // labels to the wrong slots.
        for (std::uint8_t b = 0; b < 13; ++b) out.push_back({{Kind::Button, b}, std::string(kButtonLabels[b][set])});
        // The cross: buttons 13..16 are up, down, left, right.
        for (std::uint8_t d : kDirOrder)
            out.push_back({{Kind::Button, static_cast<std::uint8_t>(13 + d)}, std::string(dir_words[d])});
        const std::array<std::string_view, 8> sticks{t.pad_left_stick_left,  t.pad_left_stick_right,
                                                     t.pad_left_stick_up,    t.pad_left_stick_down,
                                                     t.pad_right_stick_left, t.pad_right_stick_right,
                                                     t.pad_right_stick_up,   t.pad_right_stick_down};
        // Axes 0 and 1 belong to the left stick, 2 and 3 to the right. Axis 3 gives base 1 * 4 + 1
        // * 2 = 6, so its negative side is right stick up and its positive side right stick down.
        for (std::uint8_t axis = 0; axis < 4; ++axis) {
            // Horizontal axes list left (negative) then right; vertical ones
            // up (negative) then down.
            const std::size_t base = (axis / 2) * 4 + (axis % 2) * 2;
            out.push_back({{Kind::AxisNeg, axis}, std::string(sticks[base])});
            out.push_back({{Kind::AxisPos, axis}, std::string(sticks[base + 1])});
        }
        return out;
    }
    // Codes count from 0 but labels from 1: code 0 is shown as "#1".
    for (std::uint8_t b = 0; b < 32; ++b) out.push_back({{Kind::RawButton, b}, "#" + std::to_string(b + 1)});
    for (std::uint8_t d : kDirOrder) out.push_back({{Kind::RawDir, d}, std::string(dir_words[d])});
    constexpr std::array<std::string_view, 4> arrows{"↑", "↓", "←", "→"};
    auto group = [&](bool present, Kind kind, std::string_view prefix) {
        if (!present) return;
        for (std::uint8_t d : kDirOrder) out.push_back({{kind, d}, std::string(prefix) + std::string(arrows[d])});
    };
    group(has_pov, Kind::RawPovDir, "POV ");
    group(has_stick2, Kind::RawStick2Dir, "Stick 2 ");
    group(has_stick3, Kind::RawStick3Dir, "Stick 3 ");
    return out;
}

// Returns a copy, so changes need set_binding_for_input to take effect. A code out of range, an
// input without a name or a name without an entry gives a default binding.
config::Joy1ButtonAssignment binding_for_input(const config::JoyPadConfig& pad, PadInputSource input) {
    switch (input.kind) {
    case Kind::Button:
        if (input.code <= 16) return pad.slots[input.code];
        return {};
    case Kind::AxisPos:
    // Each axis takes two slots, positive first: the negative side of axis 2 is 17 + 4 + 1 = 22,
    // and the last slot used is 24.
    case Kind::AxisNeg:
        // axis_lx_pos, axis_lx_neg, axis_ly_pos, ... follow the 17 buttons.
        if (input.code <= 3) return pad.slots[17 + input.code * 2 + (input.kind == Kind::AxisNeg ? 1 : 0)];
        return {};
    default:
        if (auto name = config::binding_name(input)) {
            if (auto it = pad.di_map.find(*name); it != pad.di_map.end()) return it->second;
        }
        return {};
    }
}

void set_binding_for_input(config::JoyPadConfig& pad, PadInputSource input, const config::Joy1ButtonAssignment& binding) {
    switch (input.kind) {
    case Kind::Button:
        // Slots keep empty and disabled bindings as given; codes past the range are ignored.
        if (input.code <= 16) pad.slots[input.code] = binding;
        return;
    case Kind::AxisPos:
    case Kind::AxisNeg:
        if (input.code <= 3) pad.slots[17 + input.code * 2 + (input.kind == Kind::AxisNeg ? 1 : 0)] = binding;
        return;
    default:
        if (auto name = config::binding_name(input)) {
            // In di_map an unbound input is a missing entry. A disabled binding is erased as well,
            // so reading it back gives the default binding, not the disabled one.
            if (binding.is_empty() || binding.disabled)
                pad.di_map.erase(*name);
            else
                pad.di_map[*name] = binding;
        }
        return;
    }
}

}  // namespace vlm_desktop::ui
