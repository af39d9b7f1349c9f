#pragma once
// One pad's configuration and the values inside it: button assignments,
// mouse actions, combos, pad inputs and the raw DirectInput map, with
// their JSON readers and writers (shared by controls.json and the legacy
// pad members of velmora.json).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "desktop/src/config/enums.h"

namespace vlm_desktop::config {

// What a pad input does to the mouse.
struct MouseAction {
    enum class Kind : std::uint8_t { None, Button, Move } kind = Kind::None;
    MouseButton button = MouseButton::Left;  // Kind::Button
    RawDir dir = RawDir::Up;                 // Kind::Move
    std::uint32_t speed = 0;                 // Kind::Move

    static MouseAction none() { return {}; }
    static MouseAction click(MouseButton b) { return {Kind::Button, b, RawDir::Up, 0}; }
    static MouseAction move(RawDir d, std::uint32_t s) { return {Kind::Move, MouseButton::Left, d, s}; }
    bool operator==(const MouseAction& o) const;
};

// One physical input of a pad: a kind and its payload.
struct PadInputSource {
    enum class Kind : std::uint8_t { Button, AxisPos, AxisNeg, RawButton, RawDir, RawPovDir, RawStick2Dir, RawStick3Dir };
    Kind kind = Kind::Button;
    // Button number (Button), axis number (AxisPos/AxisNeg), raw button
    // number (RawButton) or direction (the four direction kinds).
    std::uint8_t code = 0;
    bool operator==(const PadInputSource&) const = default;
};
inline constexpr std::string_view pad_input_kind_names[] = {"Button", "AxisPos", "AxisNeg", "RawButton",
                                                             "RawDir", "RawPovDir", "RawStick2Dir", "RawStick3Dir"};

// What one pad input does: up to four keys and a mouse effect.
struct Joy1ButtonAssignment {
    bool disabled = false;
    std::array<std::string, 4> keys{};
    MouseAction mouse{};

    // All four keys empty and no mouse effect (the disabled flag aside).
    bool is_empty() const;
    // Not disabled and not empty.
    bool is_configured() const { return !disabled && !is_empty(); }
    // keys = {key, "", "", ""}, no mouse effect, not disabled.
    static Joy1ButtonAssignment single_key(std::string key);
    bool operator==(const Joy1ButtonAssignment&) const = default;
};

struct Joy1Combo {
    PadInputSource input1;
    PadInputSource input2;
    std::string key;
    bool operator==(const Joy1Combo&) const = default;
};

// Binding name ("btn3", "up", "povleft", ...) to assignment, kept in byte order.
using DiMap = std::map<std::string, Joy1ButtonAssignment>;

// The 25 assignable inputs of a pad, in stored order.
enum class Slot : std::uint8_t {
    south, east, west, north, lb, rb, lt, rt, select, start, mode, l3, r3,
    dpad_up, dpad_down, dpad_left, dpad_right,
    axis_lx_pos, axis_lx_neg, axis_ly_pos, axis_ly_neg, axis_rx_pos, axis_rx_neg, axis_ry_pos, axis_ry_neg
};
inline constexpr std::size_t slot_count = 25;
inline constexpr std::string_view slot_names[slot_count] = {
    "south", "east", "west", "north", "lb", "rb", "lt", "rt", "select", "start", "mode", "l3", "r3",
    "dpad_up", "dpad_down", "dpad_left", "dpad_right",
    "axis_lx_pos", "axis_lx_neg", "axis_ly_pos", "axis_ly_neg", "axis_rx_pos", "axis_rx_neg", "axis_ry_pos", "axis_ry_neg"};

struct JoyPadConfig {
    static constexpr float default_deadzone = 0.3f;

    bool enabled = false;
    bool user_disabled = false;
    float deadzone = default_deadzone;
    std::array<Joy1ButtonAssignment, slot_count> slots{};
    std::vector<Joy1Combo> combos{};
    DiMap di_map{};
    PadLayout layout = PadLayout::Auto;
    std::uint32_t player_index = 0;
    MouseMoveMode mouse_move_mode = MouseMoveMode::Relative;

    Joy1ButtonAssignment& slot(Slot s) { return slots[static_cast<std::size_t>(s)]; }
    bool operator==(const JoyPadConfig&) const = default;
};

using JoyPads = std::array<JoyPadConfig, 4>;

// ---- Readers: each reads one value at the reader's position.
vlm::json::Status read_pad_input_source(vlm::json::Reader& r, PadInputSource& out);
vlm::json::Status read_mouse_action(vlm::json::Reader& r, MouseAction& out);
vlm::json::Status read_button_assignment(vlm::json::Reader& r, Joy1ButtonAssignment& out);
vlm::json::Status read_combo_list(vlm::json::Reader& r, std::vector<Joy1Combo>& out);
vlm::json::Status read_di_map(vlm::json::Reader& r, DiMap& out);
vlm::json::Status read_joy_pad(vlm::json::Reader& r, JoyPadConfig& out);
vlm::json::Status read_joy_pads(vlm::json::Reader& r, JoyPads& out);

// Field readers for a pad's members under `prefix` ("" inside a pad
// object, "joy1_" for the flat pad-1 members of a record), in stored
// order. `with_mouse_move_mode` false leaves out the last member (a
// control profile has none). Pushes onto `fields`; `required_upto` marks
// the first that many as required.
void add_pad_fields(std::vector<vlm::json::Field>& fields, JoyPadConfig& pad, std::string_view prefix,
                    bool with_mouse_move_mode, std::size_t required_upto = 0);

// ---- Writers (pretty form): values after a key, members into an open object.
void write_pad_input_source(vlm::json::Writer& w, const PadInputSource& s);
void write_mouse_action(vlm::json::Writer& w, const MouseAction& m);
void write_button_assignment(vlm::json::Writer& w, const Joy1ButtonAssignment& a);
void write_combo_list(vlm::json::Writer& w, const std::vector<Joy1Combo>& combos);
void write_di_map(vlm::json::Writer& w, const DiMap& map);
// The pad's members under `prefix`, in stored order.
void write_pad_members(vlm::json::Writer& w, const JoyPadConfig& pad, std::string_view prefix,
                       bool with_mouse_move_mode);
// The member "joy_pads" with all four pads.
void write_joy_pads(vlm::json::Writer& w, const JoyPads& pads);

}  // namespace vlm_desktop::config
