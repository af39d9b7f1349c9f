#pragma once
// The SDL side of the key model: keyboard and game-controller events of
// SDL2 turned into key events and navigation, and the game-controller
// subsystem's context.
#include <SDL.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "vizodu/core/keys.h"

namespace vlm_core::keys {

// An SDL keyboard event in the key model. SDL reports typed text in a
// separate text-input event; pass it as `text` when the caller has paired
// it. Without it a press of a character key types that character.
KeyEvent key_event_from_sdl(const SDL_KeyboardEvent& event, std::optional<std::string> text = std::nullopt);

// The pad event of an SDL game-controller event; none for other events.
std::optional<PadEvent> pad_event_from_sdl(const SDL_Event& event);

// The game-controller subsystem and the controllers it has opened. Lives
// in the application state; used from the event-loop thread only.
class GamepadContext {
public:
    // Starts SDL's game-controller subsystem with its default settings.
    static vlm::Result<std::unique_ptr<GamepadContext>> start();
    ~GamepadContext();
    GamepadContext(const GamepadContext&) = delete;
    GamepadContext& operator=(const GamepadContext&) = delete;

    // Hands over a pad event that the window loop took from SDL's queue;
    // returns false (and keeps nothing) for other events.
    bool feed(const SDL_Event& event);

private:
    GamepadContext() = default;
    friend std::vector<NavEvent> poll_gamepad_nav(GamepadContext& ctx);
    void open_device(int index);
    void close_instance(SDL_JoystickID id);

    std::deque<SDL_Event> pending_;
    std::vector<SDL_GameController*> open_;
};

// Takes every pending pad event (fed ones first, then those still in SDL's
// queue) and returns the navigation events they make, in order.
std::vector<NavEvent> poll_gamepad_nav(GamepadContext& ctx);

}  // namespace vlm_core::keys
