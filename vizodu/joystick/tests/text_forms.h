#pragma once
// The tests' text forms of an input source and a mouse action, to compare
// what a reader gave with one line.
#include <string>

#include <fmt/format.h>

#include "vizodu/joystick/types.h"

namespace vlm_joystick::types {

// "Button(South)", "RawButton(7)", "RawPovDir(Up)".
inline std::string to_text(const PadInputSource& s) {
    std::string payload;
    switch (s.kind) {
    case PadInputKind::Button: payload = to_name(static_cast<GamepadButton>(s.payload)); break;
    case PadInputKind::AxisPos:
    case PadInputKind::AxisNeg: payload = to_name(static_cast<PadAxis>(s.payload)); break;
    case PadInputKind::RawButton: payload = std::to_string(s.payload); break;
    case PadInputKind::RawDir:
    case PadInputKind::RawPovDir:
    case PadInputKind::RawStick2Dir:
    case PadInputKind::RawStick3Dir: payload = to_name(static_cast<RawDir>(s.payload)); break;
    case PadInputKind::None: return "None";
    }
    return fmt::format("{}({})", input_kind_names()[static_cast<std::size_t>(s.kind)], payload);
}

// "None", "Button(Left)", "Move { dir: Up, speed: 8 }".
inline std::string to_text(const MouseAction& a) {
    switch (a.kind) {
    case MouseActionKind::None: return "None";
    case MouseActionKind::Button: return fmt::format("Button({})", to_name(a.mouse_button()));
    case MouseActionKind::Move: return fmt::format("Move {{ dir: {}, speed: {} }}", to_name(a.dir()), a.speed);
    }
    return "?";
}

}  // namespace vlm_joystick::types
