#pragma once
// Key names of the configuration, the keyboard events they are matched
// against, and the navigation events that keys and pads produce.
//
// Keyboard events come from SDL2 and are described by three things: the
// logical key (what the key means under the active layout), the physical
// key (where it sits on the keyboard) and the text it typed. One table in
// keys.cpp holds every key that has a name: its configuration name, its
// logical and physical identity, and its SDL key code and scan code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm_core::keys {

// ---- navigation events of the wheel ----

enum class NavKind {
    WheelNext,
    WheelPrev,
    WheelSelect,
    SelectRelease,
    WheelBack,
    ToggleFullscreen,
    NavPress,  // carries a direction: -1 toward the previous entry, +1 toward the next
    NavRelease,
    NavLeft,
    NavRight,
};

struct NavEvent {
    NavKind kind;
    float direction = 0.0f;  // NavPress only

    static NavEvent of(NavKind k) { return NavEvent{k, 0.0f}; }
    static NavEvent press(float dir) { return NavEvent{NavKind::NavPress, dir}; }
    bool operator==(const NavEvent&) const = default;
};


// ---- key model ----

enum class NamedKey {
    Enter, Tab, Space, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight, CapsLock, NumLock, ScrollLock, Pause, PrintScreen,
    Shift, Control, Alt, Super, ContextMenu, Clear,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
};

// Key positions, named after the UI Events KeyboardEvent code values.
enum class KeyCode {
    Enter, NumpadEnter, Tab, Space, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight, CapsLock, NumLock, ScrollLock, Pause, PrintScreen,
    ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, MetaLeft, MetaRight, ContextMenu,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
};

struct LogicalKey {
    enum class Kind { Named, Character, Unidentified, Dead } kind = Kind::Unidentified;
    NamedKey named = NamedKey::Enter;  // Named
    std::string text;                  // Character; Dead: its character, may be empty
    std::uint32_t native = 0;          // Unidentified: the platform's key code

    static LogicalKey of(NamedKey k) { return {Kind::Named, k, {}, 0}; }
    static LogicalKey character(std::string t) { return {Kind::Character, NamedKey::Enter, std::move(t), 0}; }
    static LogicalKey unidentified(std::uint32_t code) { return {Kind::Unidentified, NamedKey::Enter, {}, code}; }
    bool operator==(const LogicalKey& o) const;
};

struct PhysicalKey {
    bool identified = false;
    KeyCode code = KeyCode::Enter;  // when identified
    std::uint32_t native = 0;       // scan code when unidentified

    static PhysicalKey of(KeyCode c) { return {true, c, 0}; }
    static PhysicalKey unidentified(std::uint32_t scan) { return {false, KeyCode::Enter, scan}; }
    bool operator==(const PhysicalKey& o) const;
};

struct KeyEvent {
    LogicalKey logical;
    PhysicalKey physical;
    std::optional<std::string> text;  // what the press typed
    bool pressed = true;
    bool repeat = false;
};


// ---- key names ----

struct KeyBinding {
    enum class Kind { Logical, Physical, Text } kind = Kind::Text;
    LogicalKey logical;    // Logical
    PhysicalKey physical;  // Physical
    std::string text;      // Text

    bool operator==(const KeyBinding&) const = default;
};

// "Char:<text>", a name of the key table, "Num0".."Num9" (the digit as
// text), or else the whole name lower-cased as a text. Never fails.
KeyBinding parse_key_binding(std::string_view name);

bool key_binding_matches(const KeyBinding& binding, const KeyEvent& event);
bool key_event_matches_either(const KeyEvent& event, std::string_view first, std::string_view second);
// +1 when the next name matches, -1 when the previous one does.
std::optional<float> key_event_matches_pair(const KeyEvent& event, std::string_view prev, std::string_view next);
// Next, previous, select, back, then F11 for fullscreen.
std::optional<NavEvent> classify_nav_key(const KeyEvent& event, std::string_view prev, std::string_view next,
                                         std::string_view select, std::string_view back);

// The previous and next key names of the wheel: the pinball keys on a
// virtual-pinball cabinet, up and down otherwise.
struct PrevNextNames {
    std::string prev, next;
};
PrevNextNames wheel_prev_next_names(bool virtual_pinball, std::string_view key_up, std::string_view key_down,
                                    std::string_view key_pinball_left, std::string_view key_pinball_right);

// ---- pads ----

enum class PadButton {
    South, East, North, West, LeftTrigger, LeftTrigger2, RightTrigger, RightTrigger2,
    Select, Start, Mode, LeftThumb, RightThumb, DPadUp, DPadDown, DPadLeft, DPadRight, C, Z, Unknown,
};

enum class PadEventKind {
    ButtonPressed, ButtonRepeated, ButtonReleased, ButtonChanged, AxisChanged, Connected, Disconnected, Dropped,
};

std::optional<NavEvent> map_pad_event(PadEventKind kind, PadButton button);

// A pad event as the navigation sees it.
struct PadEvent {
    PadEventKind kind;
    PadButton button;
};

// The error value of a failed start of the game-controller subsystem.
vlm::Error gamepad_init_error(std::string_view library_error);

}  // namespace vlm_core::keys
