#pragma once
// Events a test or benchmark puts in a frame's input, as SDL would bring
// them: a key (with the text it types), pointer moves and buttons, the
// wheel, the window's close request and a dropped file.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

inline void push_key(FrameInput& input, std::string_view name, bool pressed, bool repeat = false,
                     std::string_view text = {}, std::uint16_t modifiers = 0) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.modifiers = modifiers;
    e.key = std::string(name);
    e.pressed = pressed;
    e.repeat = repeat;
    input.push(std::move(e));
    if (!text.empty()) {
        InputEvent t;
        t.kind = InputEvent::Kind::Text;
        t.text = std::string(text);
        input.push(std::move(t));
    }
}

inline InputEvent positioned_event(InputEvent::Kind kind, float x, float y) {
    InputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    return e;
}

inline void push_pointer_move(FrameInput& input, float x, float y) {
    input.push(positioned_event(InputEvent::Kind::PointerMove, x, y));
}

inline void push_pointer_button(FrameInput& input, int button, bool pressed, float x, float y) {
    InputEvent e = positioned_event(InputEvent::Kind::PointerButton, x, y);
    e.button = button;
    e.pressed = pressed;
    input.push(std::move(e));
}

// The wheel's deltas ride in the position fields.
inline void push_wheel(FrameInput& input, float dx, float dy) {
    input.push(positioned_event(InputEvent::Kind::Wheel, dx, dy));
}

inline void push_close_request(FrameInput& input) {
    input.push(positioned_event(InputEvent::Kind::CloseRequest, 0, 0));
}

inline void push_drop(FrameInput& input, std::string_view path) {
    InputEvent e;
    e.kind = InputEvent::Kind::Drop;
    e.text = std::string(path);
    input.push(std::move(e));
}

}  // namespace vlm_desktop::ui
