/*
 * Holds the name tables of the input types and turns a controls configuration into the bindings of
 * one pad. A caller resolves the active profile first, falling back to the top-level settings, and
 * passes it to build_pad_bindings. That walks the table of fixed fields, then the map of raw input
 * names, and last uses the pairs of raw and gamepad inputs to fill in whichever side was left
 * unassigned. The tables are constant, and the functions change none of their arguments.
 */
#include "vizodu/joystick/types.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

namespace vlm_joystick::types {

namespace {
constexpr std::string_view kGamepadButtonNames[] = {
    "South", "East", "West", "North", "LeftTrigger", "RightTrigger", "LeftTrigger2", "RightTrigger2",
    "Select", "Start", "Mode", "LeftThumb", "RightThumb", "DPadUp", "DPadDown", "DPadLeft", "DPadRight",
};
constexpr std::string_view kPadAxisNames[] = {
    "LeftStickX", "LeftStickY", "RightStickX", "RightStickY", "LeftZ", "RightZ", "DPadX", "DPadY",
};
constexpr std::string_view kRawDirNames[] = {"Up", "Down", "Left", "Right"};
constexpr std::string_view kMouseButtonNames[] = {"Left", "Right", "Middle"};
constexpr std::string_view kPadLayoutNames[] = {"Auto", "Xbox", "PlayStation", "Switch", "Custom"};
constexpr std::string_view kMouseMoveModeNames[] = {"Relative", "Absolute"};
constexpr std::string_view kInputKindNames[] = {
    "Button", "AxisPos", "AxisNeg", "RawButton", "RawDir", "RawPovDir", "RawStick2Dir", "RawStick3Dir",
};

using B = GamepadButton;
using K = PadInputKind;
using S = PadInputSource;
using P = JoyPadConfig;

// Links each assignment field of a pad to the input that triggers it. The fields are member
// pointers, so one loop can go through the configuration of any pad. The lt and rt fields use the
// button form of the triggers, not their axes.
const AssignmentSlot kSlots[] = {
    {"south", &P::south, S::button(B::South)},
    {"east", &P::east, S::button(B::East)},
    {"west", &P::west, S::button(B::West)},
    {"north", &P::north, S::button(B::North)},
    {"lb", &P::lb, S::button(B::LeftTrigger)},
    {"rb", &P::rb, S::button(B::RightTrigger)},
    {"lt", &P::lt, S::button(B::LeftTrigger2)},
    {"rt", &P::rt, S::button(B::RightTrigger2)},
    {"select", &P::select, S::button(B::Select)},
    {"start", &P::start, S::button(B::Start)},
    {"mode", &P::mode, S::button(B::Mode)},
    {"l3", &P::l3, S::button(B::LeftThumb)},
    {"r3", &P::r3, S::button(B::RightThumb)},
    {"dpad_up", &P::dpad_up, S::button(B::DPadUp)},
    {"dpad_down", &P::dpad_down, S::button(B::DPadDown)},
    {"dpad_left", &P::dpad_left, S::button(B::DPadLeft)},
    {"dpad_right", &P::dpad_right, S::button(B::DPadRight)},
    {"axis_lx_pos", &P::axis_lx_pos, S::axis_pos(PadAxis::LeftStickX)},
    {"axis_lx_neg", &P::axis_lx_neg, S::axis_neg(PadAxis::LeftStickX)},
    {"axis_ly_pos", &P::axis_ly_pos, S::axis_pos(PadAxis::LeftStickY)},
    {"axis_ly_neg", &P::axis_ly_neg, S::axis_neg(PadAxis::LeftStickY)},
    {"axis_rx_pos", &P::axis_rx_pos, S::axis_pos(PadAxis::RightStickX)},
    {"axis_rx_neg", &P::axis_rx_neg, S::axis_neg(PadAxis::RightStickX)},
    {"axis_ry_pos", &P::axis_ry_pos, S::axis_pos(PadAxis::RightStickY)},
    {"axis_ry_neg", &P::axis_ry_neg, S::axis_neg(PadAxis::RightStickY)},
};

// Note the order of the last three buttons: btn10 is the left stick press,
// btn12 the guide button.
const RawNamePair kRawPairs[] = {
    {"btn0", S::raw_button(0), B::South, &P::south},
    {"btn1", S::raw_button(1), B::East, &P::east},
    {"btn2", S::raw_button(2), B::West, &P::west},
    {"btn3", S::raw_button(3), B::North, &P::north},
    {"btn4", S::raw_button(4), B::LeftTrigger, &P::lb},
    {"btn5", S::raw_button(5), B::RightTrigger, &P::rb},
    {"btn6", S::raw_button(6), B::LeftTrigger2, &P::lt},
    {"btn7", S::raw_button(7), B::RightTrigger2, &P::rt},
    {"btn8", S::raw_button(8), B::Select, &P::select},
    {"btn9", S::raw_button(9), B::Start, &P::start},
    {"btn10", S::raw_button(10), B::LeftThumb, &P::l3},
    {"btn11", S::raw_button(11), B::RightThumb, &P::r3},
    {"btn12", S::raw_button(12), B::Mode, &P::mode},
    {"up", S::raw_dir(K::RawDir, RawDir::Up), B::DPadUp, &P::dpad_up},
    {"down", S::raw_dir(K::RawDir, RawDir::Down), B::DPadDown, &P::dpad_down},
    {"left", S::raw_dir(K::RawDir, RawDir::Left), B::DPadLeft, &P::dpad_left},
    {"right", S::raw_dir(K::RawDir, RawDir::Right), B::DPadRight, &P::dpad_right},
};

// True if at least one of the four key places is filled; the filled ones need not come first.
bool any_key(const std::array<std::string, 4>& keys) {
    for (const auto& k : keys)
        if (!k.empty()) return true;
    return false;
}
}  // namespace

// These return views of constant tables with static lifetime, so a caller may keep the span.
template <> std::span<const std::string_view> enum_names<GamepadButton>() { return kGamepadButtonNames; }
template <> std::span<const std::string_view> enum_names<PadAxis>() { return kPadAxisNames; }
template <> std::span<const std::string_view> enum_names<RawDir>() { return kRawDirNames; }
template <> std::span<const std::string_view> enum_names<MouseButton>() { return kMouseButtonNames; }
template <> std::span<const std::string_view> enum_names<PadLayout>() { return kPadLayoutNames; }
template <> std::span<const std::string_view> enum_names<MouseMoveMode>() { return kMouseMoveModeNames; }
std::span<const std::string_view> input_kind_names() { return kInputKindNames; }

// The disabled flag wins over everything else: an assignment with keys and a mouse action is still
// inactive when it is set. Without the flag, either a key or a mouse action is enough.
bool Joy1ButtonAssignment::is_active() const {
    return !disabled && (any_key(keys) || mouse.kind != MouseActionKind::None);
}

std::span<const AssignmentSlot> assignment_slots() { return kSlots; }
std::span<const RawNamePair> raw_name_pairs() { return kRawPairs; }

// Unset keys stay in as empty strings, so each text keeps its position; build_pad_bindings skips
// the empty ones.
std::array<std::string, 12> ActiveProfile::key_texts() const {
    return {key_up, key_down, key_left, key_right, key_start, key_select,
            key_exit, key_fav, key_pinball_left, key_pinball_right, key_pinball_prev_letter,
            key_pinball_next_letter};
}

// Picks the named profile if it exists and is enabled, otherwise the top-level settings. The
// choice is all or nothing: a key left empty in the profile is not filled from the top level, and
// the pads come from the same source as the keys.
ActiveProfile resolve_active_profile(const ControlsConfig& config, std::string_view name) {
    if (!config.profiles.empty()) {
        auto it = config.profiles.find(std::string(name));
        if (it != config.profiles.end() && it->second.enabled) {
            const ControlProfile& p = it->second.profile;
            // The values are assigned by position, so their order must follow the fields of
            // ActiveProfile. Swapping two of the same type would still compile.
            return {p.key_up, p.key_down, p.key_left, p.key_right, p.key_start, p.key_select,
                    p.key_exit, p.key_fav, p.key_pinball_left, p.key_pinball_right,
                    p.key_pinball_prev_letter, p.key_pinball_next_letter, p.joy_pads};
        }
    }
    const ControlsConfig& c = config;
    return {c.key_up, c.key_down, c.key_left, c.key_right, c.key_start, c.key_select,
            c.key_exit, c.key_side_panel, c.key_pinball_left, c.key_pinball_right,
            c.key_pinball_prev_letter, c.key_pinball_next_letter, c.joy_pads};
}

// Reads a raw input name: a direction with an optional family prefix, or "btn" with a number. "up"
// gives RawDir, "povup" RawPovDir and "stick2left" RawStick2Dir. Case matters, and anything else
// gives no value.
std::optional<PadInputSource> parse_raw_input_name(std::string_view name) {
    static constexpr struct { std::string_view prefix; PadInputKind kind; } kDirFamilies[] = {
        {"", K::RawDir}, {"pov", K::RawPovDir}, {"stick2", K::RawStick2Dir}, {"stick3", K::RawStick3Dir},
    };
    static constexpr std::string_view kDirWords[] = {"up", "down", "left", "right"};
    for (const auto& family : kDirFamilies) {
        // The empty prefix fits every name, but the rest must then be exactly a direction word, so
        // "povup" falls through to its own family.
        if (!name.starts_with(family.prefix)) continue;
        auto rest = name.substr(family.prefix.size());
        for (std::size_t d = 0; d < 4; ++d)
            if (rest == kDirWords[d]) return S::raw_dir(family.kind, static_cast<RawDir>(d));
    }
    if (!name.starts_with("btn")) return std::nullopt;
    auto digits = name.substr(3);
    // One leading plus sign is accepted, so "btn+5" means the same as "btn5". Leading zeros pass
    // too: "btn007" is button 7.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit limits the result to a byte and also keeps a long number from
        // overflowing: the value never exceeds 255 * 10 + 9 before it is refused. "btn255" passes
        // and "btn256" does not.
        if (value > 255) return std::nullopt;
    }
    return S::raw_button(static_cast<std::uint8_t>(value));
}

// Builds the bindings of one pad. The assignments, combos and mouse mode come from the pad
// configuration that player_index selects, the dead zone and the enabled flag from the pad's own.
// Pad 0 with player_index 2 thus uses the bindings of pads[2] with the dead zone of pads[0].
PadBindingSet build_pad_bindings(std::uint64_t pad_index, const JoyPads& pads,
                                 std::span<const std::string> key_texts) {
    if (pad_index > 3) throw std::out_of_range(fmt::format("pad index {} out of range 0..3", pad_index));
    const JoyPadConfig& own = pads[pad_index];
    // A player index above 3 is brought down to 3 instead of being refused, which keeps the lookup
    // below within the four pads.
    const std::uint32_t source_index = own.player_index < 3 ? own.player_index : 3;
    const JoyPadConfig& src = pads[source_index];

    PadBindingSet set;
    auto append = [&](PadInputSource input, const Joy1ButtonAssignment& a) {
        set.bindings.push_back(PadBinding{input, a.keys, a.mouse});
    };

    for (const auto& slot : kSlots) {
        const auto& a = src.*slot.field;
        if (a.is_active()) append(slot.source, a);
    }
    for (const auto& [name, a] : src.di_map) {
        if (!a.is_active()) continue;
        // A name that does not parse is skipped without an error, and the other entries still
        // apply.
        if (auto input = parse_raw_input_name(name)) append(*input, a);
    }
    // Makes an assignment work however the pad is read. If only south is set, btn0 gets its action
    // too; if only btn0 is set in the map, the South button gets it. When both are active, each
    // keeps the binding added above, and when neither is, nothing is added.
    for (const auto& pair : raw_name_pairs()) {
        const auto& g = src.*pair.field;
        auto it = src.di_map.find(std::string(pair.raw_name));
        const bool v_active = it != src.di_map.end() && it->second.is_active();
        if (g.is_active() && !v_active)
            append(pair.raw_input, g);
        else if (!g.is_active() && v_active)
            append(S::button(pair.button), it->second);
    }

    set.combos = src.combos;
    for (const auto& k : key_texts)
        if (!k.empty()) set.nav_keys.insert(k);

    set.pad_index = pad_index;
    // A negative, huge or NaN dead zone would make every axis look pressed
    // or never pressed; keep it to a usable range.
    float dz = own.deadzone;
    // The test is written as a negation because every comparison with NaN is false: NaN fails dz >
    // 0 and so becomes 0, as a negative value does.
    set.deadzone = !(dz > 0.0f) ? 0.0f : (dz > kMaxDeadzone ? kMaxDeadzone : dz);
    // This is the limited index, so a configured 7 is reported as 3.
    set.player_index = source_index;
    set.enabled = own.enabled;
    set.mouse_move_mode = src.mouse_move_mode;
    return set;
}

// Shortcut for a resolved profile: its key texts become the navigation keys and its pads supply
// the rest.
PadBindingSet build_pad_bindings(std::uint64_t pad_index, const ActiveProfile& profile) {
    auto keys = profile.key_texts();
    return build_pad_bindings(pad_index, profile.joy_pads, keys);
}

}  // namespace vlm_joystick::types
