#pragma once
// The cabinet's control records: the value vocabularies of controls.json,
// the pad record, the root record with its named profiles, the profile in
// force for a system, and the flat binding set each pad worker evaluates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vizodu/core/velmora.h"

namespace vlm_joystick::types {

// ---- Enumerations without payload: one byte, numbered by position ----

enum class GamepadButton : std::uint8_t {
    South, East, West, North, LeftTrigger, RightTrigger, LeftTrigger2, RightTrigger2,
    Select, Start, Mode, LeftThumb, RightThumb, DPadUp, DPadDown, DPadLeft, DPadRight,
};
enum class PadAxis : std::uint8_t {
    LeftStickX, LeftStickY, RightStickX, RightStickY, LeftZ, RightZ, DPadX, DPadY,
};
enum class RawDir : std::uint8_t { Up, Down, Left, Right };
enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class PadLayout : std::uint8_t { Auto, Xbox, PlayStation, Switch, Custom };
enum class MouseMoveMode : std::uint8_t { Relative, Absolute };

// The names of an enumeration in value order; a value's name is both its
// JSON text and its log text.
template <class E> std::span<const std::string_view> enum_names();
template <> std::span<const std::string_view> enum_names<GamepadButton>();
template <> std::span<const std::string_view> enum_names<PadAxis>();
template <> std::span<const std::string_view> enum_names<RawDir>();
template <> std::span<const std::string_view> enum_names<MouseButton>();
template <> std::span<const std::string_view> enum_names<PadLayout>();
template <> std::span<const std::string_view> enum_names<MouseMoveMode>();

template <class E>
std::string_view to_name(E value) {
    auto names = enum_names<E>();
    auto i = static_cast<std::size_t>(value);
    return i < names.size() ? names[i] : std::string_view("?");
}

// ---- Pad input source: kind byte and payload byte ----

enum class PadInputKind : std::uint8_t {
    Button, AxisPos, AxisNeg, RawButton, RawDir, RawPovDir, RawStick2Dir, RawStick3Dir,
    // Never stored: marks "no input".
    None = 8,
};
std::span<const std::string_view> input_kind_names();  // the eight kinds

struct PadInputSource {
    PadInputKind kind = PadInputKind::Button;
    std::uint8_t payload = 0;

    static constexpr PadInputSource button(GamepadButton b) { return {PadInputKind::Button, static_cast<std::uint8_t>(b)}; }
    static constexpr PadInputSource axis_pos(PadAxis a) { return {PadInputKind::AxisPos, static_cast<std::uint8_t>(a)}; }
    static constexpr PadInputSource axis_neg(PadAxis a) { return {PadInputKind::AxisNeg, static_cast<std::uint8_t>(a)}; }
    static constexpr PadInputSource raw_button(std::uint8_t n) { return {PadInputKind::RawButton, n}; }
    static constexpr PadInputSource raw_dir(PadInputKind k, RawDir d) { return {k, static_cast<std::uint8_t>(d)}; }

    // The two bytes read as one little-endian number: Button(k) is k*256.
    constexpr std::uint16_t packed() const {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(payload) << 8 | static_cast<std::uint8_t>(kind));
    }
    friend constexpr bool operator==(const PadInputSource&, const PadInputSource&) = default;
};

// ---- Mouse action ----

enum class MouseActionKind : std::uint8_t { None, Button, Move };

struct MouseAction {
    MouseActionKind kind = MouseActionKind::None;
    std::uint8_t payload = 0;  // MouseButton of Button, RawDir of Move
    std::uint32_t speed = 0;   // Move only

    static constexpr MouseAction none() { return {}; }
    static constexpr MouseAction button(MouseButton b) { return {MouseActionKind::Button, static_cast<std::uint8_t>(b), 0}; }
    static constexpr MouseAction move(RawDir d, std::uint32_t speed) { return {MouseActionKind::Move, static_cast<std::uint8_t>(d), speed}; }

    MouseButton mouse_button() const { return static_cast<MouseButton>(payload); }
    RawDir dir() const { return static_cast<RawDir>(payload); }
    friend constexpr bool operator==(const MouseAction&, const MouseAction&) = default;
};

// ---- Assignment and combination ----

struct Joy1ButtonAssignment {
    bool disabled = false;
    std::array<std::string, 4> keys;
    MouseAction mouse;

    // Not disabled and with a key text or a mouse action.
    bool is_active() const;
    friend bool operator==(const Joy1ButtonAssignment&, const Joy1ButtonAssignment&) = default;
};

struct Joy1Combo {
    PadInputSource input1 = PadInputSource::button(GamepadButton::South);
    PadInputSource input2 = PadInputSource::button(GamepadButton::South);
    std::string key;
    friend bool operator==(const Joy1Combo&, const Joy1Combo&) = default;
};

// ---- Pad record ----

struct JoyPadConfig {
    bool enabled = false;
    bool user_disabled = false;
    float deadzone = 0.3f;
    Joy1ButtonAssignment south, east, west, north, lb, rb, lt, rt, select, start, mode, l3, r3,
        dpad_up, dpad_down, dpad_left, dpad_right, axis_lx_pos, axis_lx_neg, axis_ly_pos,
        axis_ly_neg, axis_rx_pos, axis_rx_neg, axis_ry_pos, axis_ry_neg;
    std::vector<Joy1Combo> combos;
    // Ordered byte-wise, a prefix before its extensions.
    std::map<std::string, Joy1ButtonAssignment> di_map;
    PadLayout layout = PadLayout::Auto;
    std::uint32_t player_index = 0;
    MouseMoveMode mouse_move_mode = MouseMoveMode::Relative;

    friend bool operator==(const JoyPadConfig&, const JoyPadConfig&) = default;
};

using JoyPads = std::array<JoyPadConfig, 4>;

// The 25 input assignments of a pad, in declared order: JSON key, member
// and the input a fixed slot binds.
struct AssignmentSlot {
    std::string_view key;
    Joy1ButtonAssignment JoyPadConfig::*field;
    PadInputSource source;
};
std::span<const AssignmentSlot> assignment_slots();

// ---- Root record and profiles ----

struct ControlProfile {
    std::string key_up, key_down, key_left, key_right, key_start, key_fav, key_exit, key_select,
        key_pinball_left, key_pinball_right, key_pinball_prev_letter, key_pinball_next_letter;
    JoyPads joy_pads{};
    friend bool operator==(const ControlProfile&, const ControlProfile&) = default;
};

struct ControlProfileEntry {
    bool enabled = false;
    ControlProfile profile;
    friend bool operator==(const ControlProfileEntry&, const ControlProfileEntry&) = default;
};

struct ControlsConfig {
    std::string key_up = "ArrowUp";
    std::string key_down = "ArrowDown";
    std::string key_left = "ArrowLeft";
    std::string key_right = "ArrowRight";
    std::string key_start = vlm_core::velmora::default_key_name_enter();
    std::string key_side_panel = vlm_core::velmora::default_key_name_num1();
    std::string key_exit = vlm_core::velmora::default_key_name_escape();
    std::string key_select = vlm_core::velmora::default_key_name_num5();
    std::string key_pinball_left = vlm_core::velmora::default_key_name_lshift();
    std::string key_pinball_right = vlm_core::velmora::default_key_name_rshift();
    std::string key_pinball_prev_letter = vlm_core::velmora::default_key_name_lcontrol();
    std::string key_pinball_next_letter = vlm_core::velmora::default_key_name_rcontrol();
    JoyPads joy_pads{};
    std::unordered_map<std::string, ControlProfileEntry> profiles;

    // The built-in record: default key names, four default pads, no profiles.
    static ControlsConfig defaults() { return {}; }
    friend bool operator==(const ControlsConfig&, const ControlsConfig&) = default;
};

// ---- Profile in force ----

struct ActiveProfile {
    std::string key_up, key_down, key_left, key_right, key_start, key_select, key_exit, key_fav,
        key_pinball_left, key_pinball_right, key_pinball_prev_letter, key_pinball_next_letter;
    JoyPads joy_pads{};

    // The twelve texts in the order above.
    std::array<std::string, 12> key_texts() const;
    friend bool operator==(const ActiveProfile&, const ActiveProfile&) = default;
};

// The entry named exactly `name` when it exists and is enabled, otherwise
// the root; a deep copy either way.
ActiveProfile resolve_active_profile(const ControlsConfig& config, std::string_view name);

// ---- Binding set of one pad ----

struct PadBinding {
    PadInputSource input;
    std::array<std::string, 4> keys;
    MouseAction mouse;
    friend bool operator==(const PadBinding&, const PadBinding&) = default;
};

struct PadBindingSet {
    std::vector<PadBinding> bindings;
    std::vector<Joy1Combo> combos;
    std::unordered_set<std::string> nav_keys;
    std::uint64_t pad_index = 0;
    float deadzone = 0.3f;
    std::uint32_t player_index = 0;
    bool enabled = false;
    MouseMoveMode mouse_move_mode = MouseMoveMode::Relative;
};

// Highest dead zone a binding set carries; a larger one would leave no
// travel for the stick.
inline constexpr float kMaxDeadzone = 0.95f;

// The raw input named by a di_map text ("btn7", "povup", ...), or nothing.
std::optional<PadInputSource> parse_raw_input_name(std::string_view name);

// A raw device input paired with the gamepad button whose assignment it
// shares.
struct RawNamePair {
    std::string_view raw_name;
    PadInputSource raw_input;
    GamepadButton button;
    Joy1ButtonAssignment JoyPadConfig::*field;
};
std::span<const RawNamePair> raw_name_pairs();

// Builds pad `pad_index`'s set from the profile's pads and twelve key texts.
// A pad index above 3 is a caller bug and throws std::out_of_range.
PadBindingSet build_pad_bindings(std::uint64_t pad_index, const JoyPads& pads,
                                 std::span<const std::string> key_texts);
PadBindingSet build_pad_bindings(std::uint64_t pad_index, const ActiveProfile& profile);

// "{Up, Left}": the names of a set of enumeration values, in the set's order.
template <class Range>
std::string format_set(const Range& values) {
    std::string out = "{";
    bool first = true;
    for (const auto& v : values) {
        if (!first) out += ", ";
        first = false;
        out += to_name(v);
    }
    out += "}";
    return out;
}

}  // namespace vlm_joystick::types

template <>
struct std::hash<vlm_joystick::types::PadInputSource> {
    std::size_t operator()(const vlm_joystick::types::PadInputSource& s) const noexcept { return s.packed(); }
};
