#pragma once
// The tests' stand-in for the platform's service of platform/key_state.h.
#include <optional>
#include <set>

#include "platform/key_state.h"

namespace vlm::platform {

// Keys held in memory, for tests.
class FakeKeyState : public KeyState {
public:
    std::optional<bool> is_down(SDL_Scancode scan) override {
        if (!readable) return std::nullopt;
        return down.contains(scan);
    }
    std::set<SDL_Scancode> down;
    bool readable = true;
};

}  // namespace vlm::platform
