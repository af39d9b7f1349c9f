/*
 * Turns a pad's configuration into the flat list of bindings its worker uses. collect_pad_bindings
 * takes assignments from the pad that player_index names and device settings from the slot's own
 * entry, then lets paired gamepad and raw inputs fill in for each other. to_worker_set converts
 * that result field by field into the shared worker's types. Neither function keeps state, so a
 * changed configuration takes effect the next time the set is built.
 */
#include "desktop/src/joystick/pad_bindings.h"

#include <algorithm>
#include <utility>

#include "desktop/src/config/capture.h"

namespace vlm_desktop::joystick {

namespace {

using config::PadInputSource;
using Kind = PadInputSource::Kind;
namespace types = vlm_joystick::types;

// Gamepad buttons and the raw names whose assignments stand in for each
// other. l3, r3 and mode pair with btn10, btn11 and btn12, not in field order.
constexpr std::pair<std::uint8_t, std::string_view> kRawPairs[] = {
    {0, "btn0"},  {1, "btn1"},  {2, "btn2"},   {3, "btn3"},  {4, "btn4"},  {5, "btn5"},
    {6, "btn6"},  {7, "btn7"},  {8, "btn8"},   {9, "btn9"},  {11, "btn10"}, {12, "btn11"},
    {10, "btn12"}, {13, "up"},  {14, "down"},  {15, "left"}, {16, "right"},
};

bool active(const config::Joy1ButtonAssignment& a) { return a.is_configured(); }

PadBinding binding(PadInputSource input, const config::Joy1ButtonAssignment& a) {
    return {input, a.keys, a.mouse};
}

// The kind is cast by number, so both enums must keep the same values in the same order; the casts
// in worker_mouse and to_worker_set depend on this too.
types::PadInputSource worker_input(PadInputSource in) {
    return {static_cast<types::PadInputKind>(in.kind), in.code};
}

types::MouseAction worker_mouse(const config::MouseAction& m) {
    switch (m.kind) {
    case config::MouseAction::Kind::Button:
        return types::MouseAction::button(static_cast<types::MouseButton>(m.button));
    case config::MouseAction::Kind::Move:
        return types::MouseAction::move(static_cast<types::RawDir>(m.dir), m.speed);
    // Any kind other than a button or a move becomes no mouse action.
    default: return types::MouseAction::none();
    }
}

}  // namespace

PadInputSource fixed_slot_input(config::Slot slot) {
    const auto i = static_cast<std::uint8_t>(slot);
    // Slots 0 to 16 are buttons whose code equals the slot number, which lets collect_pad_bindings
    // index slots by button code.
    if (i <= 16) return {Kind::Button, i};
    // axis_lx_pos, axis_lx_neg, axis_ly_pos, ...: axis (i - 17) / 2, even positive.
    const auto axis = static_cast<std::uint8_t>((i - 17) / 2);
    // Slot 17 gives axis 0 positive; slot 20 gives (20 - 17) / 2 = 1 with an odd remainder, so
    // axis 1 negative.
    return {(i - 17) % 2 == 0 ? Kind::AxisPos : Kind::AxisNeg, axis};
}

PadBindingSet collect_pad_bindings(std::uint64_t slot, const config::JoyPadConfig& own,
                                   const config::AppConfig& config) {
    PadBindingSet set;
    // A player_index of 7 reads pad 3, which keeps the index below within the four pads. Two slots
    // may name the same player and then share its assignments.
    set.player_index = std::min<std::uint32_t>(own.player_index, 3);
    const config::JoyPadConfig& src = config.joy_pads[set.player_index];

    for (std::size_t i = 0; i < config::slot_count; ++i) {
        if (active(src.slots[i])) set.bindings.push_back(binding(fixed_slot_input(static_cast<config::Slot>(i)), src.slots[i]));
    }
    for (const auto& [name, assignment] : src.di_map) {  // byte order
        if (!active(assignment)) continue;
        // A name that does not parse to an input is skipped without an error.
        if (auto input = config::parse_binding_name(name)) set.bindings.push_back(binding(*input, assignment));
    }
    // If just one side of a pair is configured, its keys and mouse action are repeated for the
    // other input: with mode set and btn12 unset, btn12 gets the assignment of mode. If both are
    // set, each keeps its own from the loops above, so no input is added twice here. An
    // unconfigured di_map entry counts as absent.
    for (const auto& [button, name] : kRawPairs) {
        const auto& ga = src.slots[button];
        const auto found = src.di_map.find(std::string(name));
        const bool da_active = found != src.di_map.end() && active(found->second);
        if (active(ga) && !da_active) {
            if (auto input = config::parse_binding_name(name)) set.bindings.push_back(binding(*input, ga));
        } else if (!active(ga) && da_active) {
            set.bindings.push_back(binding({Kind::Button, button}, found->second));
        }
    }

    set.combos = src.combos;
    const auto& k = config.keys;
    for (const std::string* key : {&k.up, &k.down, &k.left, &k.right, &k.start, &k.side_panel, &k.exit, &k.select,
                                   &k.pinball_left, &k.pinball_right, &k.pinball_prev_letter, &k.pinball_next_letter}) {
        // Unset keys are left out, and a key used for several actions is kept once.
        if (!key->empty()) set.nav_keys.insert(*key);
    }
    set.slot = slot;
    // Dead zone and enabled flag come from own, not src, since they belong to the slot and not to
    // the player whose bindings it borrows. A disabled pad still gets a complete set.
    set.deadzone = own.deadzone;
    set.enabled = own.enabled;
    set.mouse_move_mode = src.mouse_move_mode;
    return set;
}

types::PadBindingSet to_worker_set(const PadBindingSet& set) {
    types::PadBindingSet out;
    out.bindings.reserve(set.bindings.size());
    for (const auto& b : set.bindings) out.bindings.push_back({worker_input(b.input), b.keys, worker_mouse(b.mouse)});
    for (const auto& c : set.combos) out.combos.push_back({worker_input(c.input1), worker_input(c.input2), c.key});
    out.nav_keys.insert(set.nav_keys.begin(), set.nav_keys.end());
    out.pad_index = set.slot;
    // The configured dead zone is limited here, not in collect_pad_bindings, so a negative value
    // reaches the worker as 0.
    out.deadzone = std::clamp(set.deadzone, 0.0f, types::kMaxDeadzone);
    out.player_index = set.player_index;
    out.enabled = set.enabled;
    out.mouse_move_mode = static_cast<types::MouseMoveMode>(set.mouse_move_mode);
    return out;
}

}  // namespace vlm_desktop::joystick
