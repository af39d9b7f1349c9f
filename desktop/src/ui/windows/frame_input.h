#pragma once
// The input of one frame: the SDL events that arrived since the previous
// frame, as a list the frame may filter before the toolkit sees it (key
// guards, the Tab cycle, swallowing while an import runs) and consume
// from while it draws (shortcuts), so widgets drawn later never see a
// removed key or the text it typed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

namespace vlm_desktop::ui {

struct InputEvent {
    enum class Kind : std::uint8_t { Key, Text, PointerMove, PointerButton, Wheel, CloseRequest, Drop, Other };
    Kind kind = Kind::Other;
    // Key: the stored key name ("Tab", "Escape", "F5", "Char:a"...; see
    // config/keys.h), empty for keys without one.
    std::string key;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    bool pressed = false;  // Key, PointerButton: press (true) or release
    bool repeat = false;   // Key: an auto-repeat press
    std::uint16_t modifiers = 0;
    std::string text;      // Text; Drop: the dropped file's path
    int button = 0;        // PointerButton: 1 left, 2 middle, 3 right
    float x = 0, y = 0;    // pointer position, or the wheel's deltas
    // Text typed by a key press carries the press's sequence number, so
    // consuming the key removes its text with it.
    std::uint64_t sequence = 0;
    std::uint64_t typed_by = 0;  // 0: none
    SDL_Event raw{};             // what the toolkit is fed
    bool has_raw = false;
};

class FrameInput {
public:
    // Called for every event removed after the toolkit was fed, so the
    // toolkit forgets it too.
    using RemovalHook = std::function<void(const InputEvent&)>;

    // The frame's events from SDL, in arrival order.
    static FrameInput from_sdl(std::span<const SDL_Event> events);

    void push(InputEvent event);

    const std::vector<InputEvent>& events() const { return events_; }
    bool empty() const { return events_.empty(); }

    // Removes every event the predicate holds for (keeping the others'
    // order) together with the text typed by removed key presses; returns
    // how many events the predicate matched.
    std::size_t remove_if(const std::function<bool(const InputEvent&)>& matches);
    // The same for the first matching event only; true when there was one.
    bool remove_first(const std::function<bool(const InputEvent&)>& matches);

    std::size_t remove_key_presses();                      // every key press
    std::size_t remove_key_presses(std::string_view key);  // presses of one key
    std::size_t remove_keyboard();                         // keys and text
    // Pointer motion, buttons and wheel.
    std::size_t remove_pointer();

    bool has_key_press(std::string_view key) const;
    // True when the key was pressed this frame; its presses (and their
    // text) are removed so nothing drawn afterwards sees them.
    bool consume_key_press(std::string_view key);

    bool close_requested() const;
    // A click ended on this frame: a pointer button went up (its press
    // may have come on an earlier frame).
    bool click_completed() const;

    void set_removal_hook(RemovalHook hook) { hook_ = std::move(hook); }

private:
    std::vector<InputEvent> events_;
    std::uint64_t next_sequence_ = 1;
    RemovalHook hook_;
};

// Takes one press of `key` made without Alt, Ctrl, Shift or the system
// key out of the input (with the text it typed); false when there is none.
// A press whose release came in the same frame counts: pads tap keys.
bool consume_key(FrameInput& input, std::string_view key);
// The same for a press with Shift as the only modifier among Alt, Ctrl and
// Shift (the system key is not looked at).
bool consume_shift_key(FrameInput& input, std::string_view key);
// The same for a press with Ctrl held and no Alt (the menu shortcuts).
bool consume_ctrl_key(FrameInput& input, std::string_view key);
// Ctrl is held on this frame: some key event carries it.
bool ctrl_held(const FrameInput& input);

}  // namespace vlm_desktop::ui
