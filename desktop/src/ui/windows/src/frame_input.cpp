/*
 * Turns one batch of SDL events into an ordered list that handlers query and consume from. Each
 * event gets a sequence number when pushed, and text is tied to the key press just before it. The
 * removal methods all end in remove_if, which uses that tie to take typed text away along with its
 * press. The free functions at the end add modifier rules on top, so a shortcut that is consumed
 * is not seen again by later readers of the same list.
 */
#include "desktop/src/ui/windows/frame_input.h"

#include <algorithm>
#include <unordered_set>

#include "desktop/src/config/keys.h"

namespace vlm_desktop::ui {

namespace {

// Auto-repeated key downs count as presses too; releases do not.
bool is_key_press(const InputEvent& e) { return e.kind == InputEvent::Kind::Key && e.pressed; }

}  // namespace

// Every SDL event yields one entry, in the order received, with the raw event kept beside the
// decoded fields. An SDL_DROPFILE event may be converted only once, since its file name is freed
// here.
FrameInput FrameInput::from_sdl(std::span<const SDL_Event> events) {
    FrameInput input;
    for (const SDL_Event& raw : events) {
        InputEvent e;
        e.raw = raw;
        e.has_raw = true;
        switch (raw.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                e.kind = InputEvent::Kind::Key;
                e.key = std::string(config::key_name_for_sdl(raw.key.keysym.sym));
                e.scancode = raw.key.keysym.scancode;
                e.pressed = raw.type == SDL_KEYDOWN;
                e.repeat = raw.key.repeat != 0;
                e.modifiers = raw.key.keysym.mod;
                break;
            case SDL_TEXTINPUT:
                e.kind = InputEvent::Kind::Text;
                e.text = raw.text.text;
                break;
            case SDL_MOUSEMOTION:
                e.kind = InputEvent::Kind::PointerMove;
                e.x = static_cast<float>(raw.motion.x);
                e.y = static_cast<float>(raw.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                e.kind = InputEvent::Kind::PointerButton;
                e.pressed = raw.type == SDL_MOUSEBUTTONDOWN;
                e.button = raw.button.button;
                e.x = static_cast<float>(raw.button.x);
                e.y = static_cast<float>(raw.button.y);
                break;
            case SDL_MOUSEWHEEL:
                // For the wheel, x and y hold scroll amounts, not a pointer position as in the
                // motion and button cases.
                e.kind = InputEvent::Kind::Wheel;
                e.x = static_cast<float>(raw.wheel.x);
                e.y = static_cast<float>(raw.wheel.y);
                break;
            case SDL_QUIT:
                e.kind = InputEvent::Kind::CloseRequest;
                break;
            case SDL_DROPFILE:
                // The name is ours to free: copied here, so nothing later
                // holds SDL's pointer.
                e.kind = InputEvent::Kind::Drop;
                // A drop may carry no name: the text then stays as it was, and SDL_free accepts
                // null.
                if (raw.drop.file) e.text = raw.drop.file;
                SDL_free(raw.drop.file);
                // Only the stored copy can be cleared, as the caller's event is const.
                e.raw.drop.file = nullptr;
                break;
            case SDL_WINDOWEVENT:
                e.kind = raw.window.event == SDL_WINDOWEVENT_CLOSE ? InputEvent::Kind::CloseRequest
                                                                  : InputEvent::Kind::Other;
                break;
            default:
                break;
        }
        input.push(std::move(e));
    }
    return input;
}

// A typed_by of 0 means no known press, and a value already set by the caller is kept. Only the
// event directly before counts: for key down "a", then text "a", the text gets the press's
// sequence, but with a pointer move in between it gets none.
void FrameInput::push(InputEvent event) {
    event.sequence = next_sequence_++;
    // Text arriving right after a key press was typed by it.
    if (event.kind == InputEvent::Kind::Text && event.typed_by == 0 && !events_.empty() &&
        is_key_press(events_.back()))
        event.typed_by = events_.back().sequence;
    events_.push_back(std::move(event));
}

// One pass in order is enough, because a press always stands before the text it typed. The
// returned count covers only events that matched, not text that went with its press: removing the
// press of "a" and its text returns 1. The hook, if set, sees every removed event, including that
// text.
std::size_t FrameInput::remove_if(const std::function<bool(const InputEvent&)>& matches) {
    std::size_t matched = 0;
    std::unordered_set<std::uint64_t> removed_presses;
    std::vector<InputEvent> kept;
    kept.reserve(events_.size());
    for (auto& e : events_) {
        bool remove = matches(e);
        if (remove) {
            ++matched;
            if (is_key_press(e)) removed_presses.insert(e.sequence);
        } else if (e.kind == InputEvent::Kind::Text && e.typed_by != 0 && removed_presses.contains(e.typed_by)) {
            // Text goes with its press even when matches refused it; otherwise a consumed shortcut
            // would still type its letter.
            remove = true;
        }
        if (remove) {
            if (hook_) hook_(e);
        } else {
            kept.push_back(std::move(e));
        }
    }
    events_ = std::move(kept);
    return matched;
}

// After the first hit the predicate refuses everything, yet remove_if still goes through the list,
// so the text typed by that press is removed too.
bool FrameInput::remove_first(const std::function<bool(const InputEvent&)>& matches) {
    bool found = false;
    remove_if([&](const InputEvent& e) {
        if (found || !matches(e)) return false;
        found = true;
        return true;
    });
    return found;
}

// Releases stay in the list; remove_keyboard takes those and all text as well.
std::size_t FrameInput::remove_key_presses() { return remove_if(is_key_press); }

std::size_t FrameInput::remove_key_presses(std::string_view key) {
    return remove_if([&](const InputEvent& e) { return is_key_press(e) && e.key == key; });
}

std::size_t FrameInput::remove_keyboard() {
    return remove_if([](const InputEvent& e) {
        return e.kind == InputEvent::Kind::Key || e.kind == InputEvent::Kind::Text;
    });
}

std::size_t FrameInput::remove_pointer() {
    return remove_if([](const InputEvent& e) {
        return e.kind == InputEvent::Kind::PointerMove || e.kind == InputEvent::Kind::PointerButton ||
               e.kind == InputEvent::Kind::Wheel;
    });
}

bool FrameInput::has_key_press(std::string_view key) const {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const InputEvent& e) { return is_key_press(e) && e.key == key; });
}

// Takes every press of the key in this frame, repeats included and whatever the modifiers, while
// consume_key takes one unmodified press.
bool FrameInput::consume_key_press(std::string_view key) { return remove_key_presses(key) > 0; }

bool FrameInput::close_requested() const {
    return std::any_of(events_.begin(), events_.end(),
                       [](const InputEvent& e) { return e.kind == InputEvent::Kind::CloseRequest; });
}

// Looks for a release of any button; the matching press may have come in an earlier frame.
bool FrameInput::click_completed() const {
    return std::any_of(events_.begin(), events_.end(), [](const InputEvent& e) {
        return e.kind == InputEvent::Kind::PointerButton && !e.pressed;
    });
}

// Only Alt, Ctrl, Shift and GUI block the match, so Caps Lock or Num Lock being on does not
// matter. Two presses in one frame need two calls.
bool consume_key(FrameInput& input, std::string_view key) {
    return input.remove_first([&](const InputEvent& e) {
        return is_key_press(e) && e.key == key && (e.modifiers & (KMOD_ALT | KMOD_CTRL | KMOD_SHIFT | KMOD_GUI)) == 0;
    });
}

bool consume_shift_key(FrameInput& input, std::string_view key) {
    return input.remove_first([&](const InputEvent& e) {
        return is_key_press(e) && e.key == key && (e.modifiers & KMOD_SHIFT) != 0 &&
               (e.modifiers & (KMOD_ALT | KMOD_CTRL)) == 0;
    });
}

// Shift is allowed here, so Ctrl+Shift+key matches as well. A caller that tells the two apart must
// test for Shift first.
bool consume_ctrl_key(FrameInput& input, std::string_view key) {
    return input.remove_first([&](const InputEvent& e) {
        return is_key_press(e) && e.key == key && (e.modifiers & KMOD_CTRL) != 0 && (e.modifiers & KMOD_ALT) == 0;
    });
}

// Read from the modifiers of this frame's key events, up or down, and not from the live keyboard
// state. With no key event left in the list the answer is false, so ask before removing keyboard
// events.
bool ctrl_held(const FrameInput& input) {
    return std::any_of(input.events().begin(), input.events().end(), [](const InputEvent& e) {
        return e.kind == InputEvent::Kind::Key && (e.modifiers & KMOD_CTRL) != 0;
    });
}

}  // namespace vlm_desktop::ui
