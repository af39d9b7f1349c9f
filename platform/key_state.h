#pragma once
// Which keys are held down right now, read from the display server's key
// map: the state of the keyboard itself, whichever window has the focus
// (a window's own key state stays empty until it gets the focus). Keys
// injected by another program (XTest) count as held.
#include <SDL_scancode.h>

#include <memory>
#include <optional>
#include <set>
#include <span>

namespace vlm::platform {

class KeyState {
public:
    virtual ~KeyState() = default;
    // Whether the key at this position (an SDL scan code) is held now; none
    // when the key map cannot be read or the key has no place in it.
    virtual std::optional<bool> is_down(SDL_Scancode scan) = 0;
    // Those of `scans` held now, read at once; a key whose state cannot be
    // read counts as not held.
    virtual std::set<SDL_Scancode> held_among(std::span<const SDL_Scancode> scans) {
        std::set<SDL_Scancode> held;
        for (SDL_Scancode scan : scans)
            if (is_down(scan).value_or(false)) held.insert(scan);
        return held;
    }
};

// The X11 key map, through a display connection of its own opened on first
// use. Knows the keys of the launch guard: Enter, Space, the arrows, F1 to
// F12, the letters and the digits.
std::unique_ptr<KeyState> make_x11_key_state();

}  // namespace vlm::platform
