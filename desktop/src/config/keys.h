#pragma once
// Key names of the stored bindings ("ArrowUp", "Num5", "F12", "LShift",
// "Char:é", "Numpad8", ...): how they are shown, which SDL key each one
// is, and the per-frame record that answers "was the bound key pressed".
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::config {

// The text shown for a key name: "Char:x" shows "x", side and lock keys
// their short labels in the interface's language ("Shift Izq", "Left
// Shift"), punctuation its sign ("+"), anything else unchanged.
std::string_view key_display_name(std::string_view name, const ui::UiTexts& texts);

// The key name of an SDL key (layout-independent keys by keycode), or ""
// when it has none. Keypad digits are "Num0".."Num9" like the top row.
std::string_view key_name_for_sdl(SDL_Keycode key);

// Keys pressed during one frame, fed with the frame's SDL events.
class KeyFrame {
public:
    // Starts a new frame: forgets the previous frame's presses and texts.
    void begin_frame();
    // Key presses (auto-repeats included), releases and text input.
    void feed(const SDL_Event& event);

    // Whether the named key was pressed. Named keys: a press event in this
    // frame. "Char:" names: a text event equal to the rest. Side and lock
    // keys ("LShift", "CapsLock", ...): held now and pressed since the
    // previous question about that key (asking consumes the press).
    bool is_bound_key_down(std::string_view name);

private:
    std::vector<std::string> pressed_;   // key names pressed this frame
    std::vector<std::string> texts_;     // text typed this frame
    struct Latch {
        bool down = false;
        bool pressed_since_query = false;
    };
    Latch side_keys_[11]{};
};

}  // namespace vlm_desktop::config
