/*
 * Turns SDL keyboard and controller events into the program's own key events and navigation
 * events. A single table of keys ties configured names, logical keys, positions and SDL codes
 * together: key_event_from_sdl looks up its SDL columns, parse_key_binding its names, and the
 * match functions compare the two results. For pads, GamepadContext owns the open controllers and
 * a queue of events; poll_gamepad_nav drains that queue, opens or closes devices as they come and
 * go, and passes the rest through pad_event_from_sdl and map_pad_event. A context must exist
 * before pads can be polled, while the key functions keep no state.
 */
#include "vizodu/core/keys_sdl.h"

#include <array>

#include "common/utf8.h"
#include "common/text.h"

namespace vlm_core::keys {

namespace {

using BK = KeyBinding::Kind;

// Every key with a name. `name` is the configuration's name (empty when the
// key has none); `kind` says whether that name binds the key's meaning
// (logical) or its position (physical).
struct KeyRow {
    std::string_view name;
    BK kind;
    // Not unique in the table: both Enter keys share one value, as do the left and right Alt,
    // Control, Shift and Super keys. The code column tells them apart.
    NamedKey named;
    KeyCode code;
    // Searched to find the logical key, while sdl_scan is searched separately for the position, so
    // on a remapped layout one event may take them from two different rows.
    SDL_Keycode sdl_key;
    SDL_Scancode sdl_scan;
};

// The number is both turned into text and pasted into the identifiers, so FKEY(5) gives the name
// "F5" with NamedKey::F5, KeyCode::F5, SDLK_F5 and SDL_SCANCODE_F5.
#define FKEY(n) {"F" #n, BK::Logical, NamedKey::F##n, KeyCode::F##n, SDLK_F##n, SDL_SCANCODE_F##n}

// Searches run from the top and stop at the first hit. A binding named "Enter" is logical, so it
// also matches the keypad's Enter, whereas "LShift" is physical and matches the left key alone.
constexpr KeyRow kKeyRows[] = {
    FKEY(1), FKEY(2), FKEY(3), FKEY(4), FKEY(5), FKEY(6), FKEY(7), FKEY(8), FKEY(9), FKEY(10),
    FKEY(11), FKEY(12), FKEY(13), FKEY(14), FKEY(15), FKEY(16), FKEY(17), FKEY(18), FKEY(19), FKEY(20),
    {"", BK::Logical, NamedKey::F21, KeyCode::F21, SDLK_F21, SDL_SCANCODE_F21},
    {"", BK::Logical, NamedKey::F22, KeyCode::F22, SDLK_F22, SDL_SCANCODE_F22},
    {"", BK::Logical, NamedKey::F23, KeyCode::F23, SDLK_F23, SDL_SCANCODE_F23},
    {"", BK::Logical, NamedKey::F24, KeyCode::F24, SDLK_F24, SDL_SCANCODE_F24},
    {"Tab", BK::Logical, NamedKey::Tab, KeyCode::Tab, SDLK_TAB, SDL_SCANCODE_TAB},
    {"Enter", BK::Logical, NamedKey::Enter, KeyCode::Enter, SDLK_RETURN, SDL_SCANCODE_RETURN},
    {"", BK::Logical, NamedKey::Enter, KeyCode::NumpadEnter, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER},
    {"Space", BK::Logical, NamedKey::Space, KeyCode::Space, SDLK_SPACE, SDL_SCANCODE_SPACE},
    {"Escape", BK::Logical, NamedKey::Escape, KeyCode::Escape, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
    {"Backspace", BK::Logical, NamedKey::Backspace, KeyCode::Backspace, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE},
    {"Delete", BK::Logical, NamedKey::Delete, KeyCode::Delete, SDLK_DELETE, SDL_SCANCODE_DELETE},
    {"Insert", BK::Logical, NamedKey::Insert, KeyCode::Insert, SDLK_INSERT, SDL_SCANCODE_INSERT},
    {"Home", BK::Logical, NamedKey::Home, KeyCode::Home, SDLK_HOME, SDL_SCANCODE_HOME},
    {"End", BK::Logical, NamedKey::End, KeyCode::End, SDLK_END, SDL_SCANCODE_END},
    {"PageUp", BK::Logical, NamedKey::PageUp, KeyCode::PageUp, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP},
    {"PageDown", BK::Logical, NamedKey::PageDown, KeyCode::PageDown, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN},
    {"ArrowUp", BK::Logical, NamedKey::ArrowUp, KeyCode::ArrowUp, SDLK_UP, SDL_SCANCODE_UP},
    {"ArrowDown", BK::Logical, NamedKey::ArrowDown, KeyCode::ArrowDown, SDLK_DOWN, SDL_SCANCODE_DOWN},
    {"ArrowLeft", BK::Logical, NamedKey::ArrowLeft, KeyCode::ArrowLeft, SDLK_LEFT, SDL_SCANCODE_LEFT},
    {"ArrowRight", BK::Logical, NamedKey::ArrowRight, KeyCode::ArrowRight, SDLK_RIGHT, SDL_SCANCODE_RIGHT},
    {"CapsLock", BK::Logical, NamedKey::CapsLock, KeyCode::CapsLock, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK},
    {"NumLock", BK::Logical, NamedKey::NumLock, KeyCode::NumLock, SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR},
    {"LAlt", BK::Physical, NamedKey::Alt, KeyCode::AltLeft, SDLK_LALT, SDL_SCANCODE_LALT},
    {"RAlt", BK::Physical, NamedKey::Alt, KeyCode::AltRight, SDLK_RALT, SDL_SCANCODE_RALT},
    {"LControl", BK::Physical, NamedKey::Control, KeyCode::ControlLeft, SDLK_LCTRL, SDL_SCANCODE_LCTRL},
    {"RControl", BK::Physical, NamedKey::Control, KeyCode::ControlRight, SDLK_RCTRL, SDL_SCANCODE_RCTRL},
    {"LShift", BK::Physical, NamedKey::Shift, KeyCode::ShiftLeft, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},
    {"RShift", BK::Physical, NamedKey::Shift, KeyCode::ShiftRight, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT},
    {"Pause", BK::Physical, NamedKey::Pause, KeyCode::Pause, SDLK_PAUSE, SDL_SCANCODE_PAUSE},
    {"ScrollLock", BK::Physical, NamedKey::ScrollLock, KeyCode::ScrollLock, SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK},
    {"PrintScreen", BK::Physical, NamedKey::PrintScreen, KeyCode::PrintScreen, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN},
    {"", BK::Logical, NamedKey::Super, KeyCode::MetaLeft, SDLK_LGUI, SDL_SCANCODE_LGUI},
    {"", BK::Logical, NamedKey::Super, KeyCode::MetaRight, SDLK_RGUI, SDL_SCANCODE_RGUI},
    {"", BK::Logical, NamedKey::ContextMenu, KeyCode::ContextMenu, SDLK_APPLICATION, SDL_SCANCODE_APPLICATION},
};

#undef FKEY

const KeyRow* row_by_name(std::string_view name) {
    // Several rows have an empty name; without this test an empty setting would bind the first of
    // them, F21.
    if (name.empty()) return nullptr;
    for (const auto& r : kKeyRows)
        if (r.name == name) return &r;
    return nullptr;
}

// The character a keypad key stands for with Num Lock on.
std::optional<std::string> keypad_character(SDL_Keycode key) {
    switch (key) {
        case SDLK_KP_0: return "0";
        case SDLK_KP_1: return "1";
        case SDLK_KP_2: return "2";
        case SDLK_KP_3: return "3";
        case SDLK_KP_4: return "4";
        case SDLK_KP_5: return "5";
        case SDLK_KP_6: return "6";
        case SDLK_KP_7: return "7";
        case SDLK_KP_8: return "8";
        case SDLK_KP_9: return "9";
        case SDLK_KP_PERIOD: return ".";
        default: return std::nullopt;
    }
}

// Unlike the keypad digits, these stand for the same character whether Num Lock is on or off.
std::optional<std::string> keypad_operator(SDL_Keycode key) {
    switch (key) {
        case SDLK_KP_DIVIDE: return "/";
        case SDLK_KP_MULTIPLY: return "*";
        case SDLK_KP_MINUS: return "-";
        case SDLK_KP_PLUS: return "+";
        default: return std::nullopt;
    }
}

}  // namespace

// Compares just the field that the kind uses; the others may hold leftovers. Because the kinds are
// compared first, a dead key and a character with the same text stay different.
bool LogicalKey::operator==(const LogicalKey& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::Named: return named == o.named;
        case Kind::Character:
        case Kind::Dead: return text == o.text;
        case Kind::Unidentified: return native == o.native;
    }
    return false;
}

// A key with a known position is compared by code and an unknown one by its raw SDL scancode; a
// known and an unknown one are unequal whatever their numbers.
bool PhysicalKey::operator==(const PhysicalKey& o) const {
    if (identified != o.identified) return false;
    return identified ? code == o.code : native == o.native;
}

// Position, logical key and text are worked out one after the other. The optional text is what the
// caller paired with this key press from SDL's text input.
KeyEvent key_event_from_sdl(const SDL_KeyboardEvent& event, std::optional<std::string> text) {
    KeyEvent out;
    out.pressed = event.state == SDL_PRESSED;
    out.repeat = event.repeat != 0;
    const SDL_Keycode key = event.keysym.sym;
    const SDL_Scancode scan = event.keysym.scancode;
    const Uint16 mod = event.keysym.mod;

    // Keys without a row, such as letters and digits, keep this raw scancode and stay unidentified
    // by position; they can still be bound by their character.
    out.physical = PhysicalKey::unidentified(static_cast<std::uint32_t>(scan));
    for (const auto& r : kKeyRows)
        if (r.sdl_scan == scan) {
            out.physical = PhysicalKey::of(r.code);
            break;
        }

    bool found = false;
    // Named keys come before characters, so the space bar becomes NamedKey::Space and not the
    // character " ".
    for (const auto& r : kKeyRows)
        if (r.sdl_key == key) {
            out.logical = LogicalKey::of(r.named);
            found = true;
            break;
        }
    if (!found) {
        // Keypad keycodes carry SDL's scancode bit, which the printable branch below refuses, so
        // they have to be handled before it.
        if (auto c = keypad_character(key)) {
            // With Num Lock off a digit key means no character here; it keeps its keycode as an
            // unidentified key.
            out.logical = (mod & KMOD_NUM) ? LogicalKey::character(*c) : LogicalKey::unidentified(static_cast<std::uint32_t>(key));
        } else if (auto op = keypad_operator(key)) {
            out.logical = LogicalKey::character(*op);
        } else if (key >= 0x20 && key != SDLK_DELETE && !(key & SDLK_SCANCODE_MASK)) {
            char32_t cp = static_cast<char32_t>(key);
            // Shift and Caps Lock cancel each other: either one alone turns "a" into "A", both
            // together leave "a". This holds for a to z; other characters rely on the paired text.
            const bool shifted = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
            if (shifted && cp >= 'a' && cp <= 'z') cp = cp - 'a' + 'A';
            // The keycode names the unshifted key, so Shift+1 on a US layout starts as "1" and
            // becomes "!" when that text is paired. Text of several code points is not used for
            // the logical key but still ends up in out.text.
            std::string ch = vlm::utf8::encode(cp);
            // The paired text input knows the layout's shifted characters.
            if (text && !text->empty() && vlm::utf8::to_u32(*text).size() == 1) ch = *text;
            out.logical = LogicalKey::character(std::move(ch));
        } else {
            out.logical = LogicalKey::unidentified(static_cast<std::uint32_t>(key));
        }
    }

    // Text from the caller wins, even when empty. Without it, text is made up for presses only, so
    // a release carries none. The move has to stay after the logical key is settled, which reads
    // the same string.
    if (text) {
        out.text = std::move(text);
    } else if (out.pressed && out.logical.kind == LogicalKey::Kind::Character) {
        // Also covers keypad digits and operators, whose characters were set above.
        out.text = out.logical.text;
    } else if (out.pressed && out.logical == LogicalKey::of(NamedKey::Space)) {
        // Space was stored as a named key, so the character branch misses it and its text is
        // supplied here.
        out.text = " ";
    }
    return out;
}

// The order of the tests decides: an explicit "Char:" prefix, then a table name, then a keypad
// digit, and last plain text. No name is rejected; an unknown one becomes a text binding.
KeyBinding parse_key_binding(std::string_view name) {
    KeyBinding b;
    // The rest is taken literally with its case kept: "Char:A" binds "A", and "Char:Tab" binds the
    // three letters, not the Tab key.
    if (name.starts_with("Char:")) {
        b.kind = BK::Text;
        b.text = std::string(name.substr(5));
        return b;
    }
    // Names are compared with their exact case, so "enter" is not found here and falls through to
    // plain text.
    if (const KeyRow* r = row_by_name(name)) {
        b.kind = r->kind;
        if (r->kind == BK::Logical) b.logical = LogicalKey::of(r->named);
        else b.physical = PhysicalKey::of(r->code);
        return b;
    }
    // "Num5" becomes the text "5", so it matches the digit on the main row as well as the keypad's
    // 5 with Num Lock on.
    if (name.size() == 4 && name.starts_with("Num") && name[3] >= '0' && name[3] <= '9') {
        b.kind = BK::Text;
        b.text = std::string(1, name[3]);
        return b;
    }
    b.kind = BK::Text;
    // Lowercased to agree with what a letter key gives without Shift or Caps Lock: "Z" binds "z".
    b.text = vlm::text::unicode_lower(name);
    return b;
}

// Looks at neither pressed nor repeat, and the functions below that build on it don't either; a
// caller that wants fresh presses must filter first.
bool key_binding_matches(const KeyBinding& binding, const KeyEvent& event) {
    switch (binding.kind) {
        case BK::Logical: return event.logical == binding.logical;
        // An unidentified position matches no binding, even if the raw scancodes agree.
        case BK::Physical: return event.physical.identified && event.physical == binding.physical;
        case BK::Text:
            if (event.logical.kind == LogicalKey::Kind::Character && event.logical.text == binding.text) return true;
            // Catches keys whose logical key is not a character: "Char: " matches a space bar
            // press through its text " ".
            return event.text && *event.text == binding.text;
    }
    return false;
}

bool key_event_matches_either(const KeyEvent& event, std::string_view first, std::string_view second) {
    if (key_binding_matches(parse_key_binding(first), event)) return true;
    return key_binding_matches(parse_key_binding(second), event);
}

// Gives 1 for next and -1 for previous. Next is tested first, so it wins if both names bind the
// same key.
std::optional<float> key_event_matches_pair(const KeyEvent& event, std::string_view prev, std::string_view next) {
    const KeyBinding p = parse_key_binding(prev);
    const KeyBinding n = parse_key_binding(next);
    if (key_binding_matches(n, event)) return 1.0f;
    if (key_binding_matches(p, event)) return -1.0f;
    return std::nullopt;
}

// If one key is bound to several actions, the first match counts, in the order next, previous,
// select, back.
std::optional<NavEvent> classify_nav_key(const KeyEvent& event, std::string_view prev, std::string_view next,
                                         std::string_view select, std::string_view back) {
    const KeyBinding p = parse_key_binding(prev);
    const KeyBinding n = parse_key_binding(next);
    const KeyBinding s = parse_key_binding(select);
    const KeyBinding b = parse_key_binding(back);
    if (key_binding_matches(n, event)) return NavEvent::of(NavKind::WheelNext);
    if (key_binding_matches(p, event)) return NavEvent::of(NavKind::WheelPrev);
    if (key_binding_matches(s, event)) return NavEvent::of(NavKind::WheelSelect);
    if (key_binding_matches(b, event)) return NavEvent::of(NavKind::WheelBack);
    // Tested last, so a configuration that binds F11 to a wheel action takes it away from the
    // fullscreen toggle.
    if (event.logical == LogicalKey::of(NamedKey::F11)) return NavEvent::of(NavKind::ToggleFullscreen);
    return std::nullopt;
}

// Up and the left pinball key fill the first place, down and the right one the second; swapping
// them would reverse the wheel.
PrevNextNames wheel_prev_next_names(bool virtual_pinball, std::string_view key_up, std::string_view key_down,
                                    std::string_view key_pinball_left, std::string_view key_pinball_right) {
    if (virtual_pinball) return {std::string(key_pinball_left), std::string(key_pinball_right)};
    return {std::string(key_up), std::string(key_down)};
}

// ---- pads ----

std::optional<NavEvent> map_pad_event(PadEventKind kind, PadButton button) {
    using B = PadButton;
    if (kind == PadEventKind::ButtonPressed) {
        switch (button) {
            case B::South:
            case B::Start: return NavEvent::of(NavKind::WheelSelect);
            case B::East:
            case B::Select: return NavEvent::of(NavKind::WheelBack);
            case B::LeftTrigger:
            // Same signs as key_event_matches_pair: negative moves to the previous entry, positive
            // to the next.
            case B::DPadUp: return NavEvent::press(-1.0f);
            case B::RightTrigger:
            case B::DPadDown: return NavEvent::press(1.0f);
            case B::DPadLeft: return NavEvent::of(NavKind::NavLeft);
            case B::DPadRight: return NavEvent::of(NavKind::NavRight);
            default: return std::nullopt;
        }
    }
    // Only select and the held directions report their release. East, Select and the left and
    // right pad directions act on the press alone.
    if (kind == PadEventKind::ButtonReleased) {
        switch (button) {
            case B::South:
            case B::Start: return NavEvent::of(NavKind::SelectRelease);
            case B::LeftTrigger:
            case B::RightTrigger:
            case B::DPadUp:
            case B::DPadDown: return NavEvent::of(NavKind::NavRelease);
            default: return std::nullopt;
        }
    }
    // Axis, connection and dropped events cause no navigation.
    return std::nullopt;
}

namespace {

PadButton pad_button_from_sdl(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: return PadButton::South;
        case SDL_CONTROLLER_BUTTON_B: return PadButton::East;
        case SDL_CONTROLLER_BUTTON_X: return PadButton::West;
        case SDL_CONTROLLER_BUTTON_Y: return PadButton::North;
        case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Select;
        case SDL_CONTROLLER_BUTTON_GUIDE: return PadButton::Mode;
        case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftThumb;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightThumb;
        // The trigger names here mean the shoulder buttons; SDL reports the analogue triggers as
        // axes, which arrive as AxisChanged.
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftTrigger;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightTrigger;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DPadRight;
        default: return PadButton::Unknown;
    }
}

// Relies on SDL numbering its controller events in one run. poll_gamepad_nav fetches with the same
// two bounds, so change both together.
bool is_pad_event(Uint32 type) { return type >= SDL_CONTROLLERAXISMOTION && type <= SDL_CONTROLLERSENSORUPDATE; }

}  // namespace

std::optional<PadEvent> pad_event_from_sdl(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERBUTTONDOWN:
            return PadEvent{PadEventKind::ButtonPressed, pad_button_from_sdl(event.cbutton.button)};
        case SDL_CONTROLLERBUTTONUP:
            return PadEvent{PadEventKind::ButtonReleased, pad_button_from_sdl(event.cbutton.button)};
        case SDL_CONTROLLERAXISMOTION: return PadEvent{PadEventKind::AxisChanged, PadButton::Unknown};
        case SDL_CONTROLLERDEVICEADDED: return PadEvent{PadEventKind::Connected, PadButton::Unknown};
        case SDL_CONTROLLERDEVICEREMOVED: return PadEvent{PadEventKind::Disconnected, PadButton::Unknown};
        default:
            // Controller events without a use here, such as touchpad, sensor or remapping ones,
            // are told apart from events that don't belong to a pad, which give no value.
            if (is_pad_event(event.type)) return PadEvent{PadEventKind::Dropped, PadButton::Unknown};
            return std::nullopt;
    }
}

vlm::Result<std::unique_ptr<GamepadContext>> GamepadContext::start() {
    // On failure no context is made, so the destructor's matching SDL_QuitSubSystem does not run.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return vlm::fail(gamepad_init_error(SDL_GetError()));
    std::unique_ptr<GamepadContext> ctx(new GamepadContext());
    // Opens the pads already plugged in. If SDL also announces one of them with an added event,
    // open_device sees it is open and skips it.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) ctx->open_device(i);
    return ctx;
}

GamepadContext::~GamepadContext() {
    // The controllers must be closed while the subsystem is still running, hence before the quit.
    for (auto* c : open_) SDL_GameControllerClose(c);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// For an event loop that has already taken events off SDL's queue: pad events are kept for the
// next poll_gamepad_nav, and false hands any other event back to the caller.
bool GamepadContext::feed(const SDL_Event& event) {
    if (!is_pad_event(event.type)) return false;
    pending_.push_back(event);
    return true;
}

void GamepadContext::open_device(int index) {
    if (!SDL_IsGameController(index)) return;
    // Device indexes shift as pads come and go, whereas the instance id stays with a pad while it
    // is connected, so duplicates are recognised by id. Opening one twice would add a second
    // handle to open_.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    for (auto* c : open_)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return;
    if (SDL_GameController* c = SDL_GameControllerOpen(index)) open_.push_back(c);
}

// Takes an instance id, not a device index. An id that isn't open is ignored.
void GamepadContext::close_instance(SDL_JoystickID id) {
    for (auto it = open_.begin(); it != open_.end(); ++it)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == id) {
            SDL_GameControllerClose(*it);
            open_.erase(it);
            // Leaves at once because the erase invalidates the iterator.
            return;
        }
}

std::vector<NavEvent> poll_gamepad_nav(GamepadContext& ctx) {
    SDL_Event buf[32];
    int n;
    // Takes just the controller events off SDL's queue, in blocks of 32, and leaves the others for
    // the main loop: 40 waiting events come as 32, then 8, then 0, which ends the loop.
    // SDL_PeepEvents does not pump, so something else must have gathered the events.
    while ((n = SDL_PeepEvents(buf, 32, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERSENSORUPDATE)) > 0)
        for (int i = 0; i < n; ++i) ctx.pending_.push_back(buf[i]);

    std::vector<NavEvent> out;
    // Events handed in through feed were queued earlier and so come out ahead of those just
    // fetched.
    while (!ctx.pending_.empty()) {
        const SDL_Event ev = ctx.pending_.front();
        ctx.pending_.pop_front();
        // SDL puts a device index in this field when a pad is added but an instance id when it is
        // removed, which is why the two calls take different kinds of number.
        if (ev.type == SDL_CONTROLLERDEVICEADDED) ctx.open_device(ev.cdevice.which);
        if (ev.type == SDL_CONTROLLERDEVICEREMOVED) ctx.close_instance(ev.cdevice.which);
        if (auto pad = pad_event_from_sdl(ev))
            if (auto nav = map_pad_event(pad->kind, pad->button)) out.push_back(*nav);
    }
    return out;
}

vlm::Error gamepad_init_error(std::string_view library_error) {
    return vlm::Error("No se pudo iniciar la biblioteca de mandos (SDL game controller): " +
                      std::string(library_error));
}

}  // namespace vlm_core::keys
