/*
 * Translates SDL key events into the key names used by bindings, answers whether a bound key was
 * pressed, and gives names their on-screen labels. A frame starts with begin_frame, then its
 * events go through feed, and bindings are queried last. Ordinary presses and typed text last for
 * one frame, while side and lock keys live in latches that survive begin_frame and are consumed by
 * a query.
 */
#include <algorithm>
#include <array>

#include "desktop/src/config/keys.h"

namespace vlm_desktop::config {

namespace {

// Side and lock keys, named in the interface's language.
struct WordLabel {
    std::string_view name;
    // A pointer to member lets the table be constant while the text comes from whichever UiTexts
    // the caller passes.
    std::string_view ui::UiTexts::*shown;
};
constexpr WordLabel word_labels[] = {
    {"LAlt", &ui::UiTexts::key_left_alt},         {"RAlt", &ui::UiTexts::key_right_alt},
    {"LShift", &ui::UiTexts::key_left_shift},     {"RShift", &ui::UiTexts::key_right_shift},
    {"LControl", &ui::UiTexts::key_left_ctrl},    {"RControl", &ui::UiTexts::key_right_ctrl},
    {"CapsLock", &ui::UiTexts::key_caps_lock},    {"NumLock", &ui::UiTexts::key_num_lock},
    {"ScrollLock", &ui::UiTexts::key_scroll_lock}, {"PrintScreen", &ui::UiTexts::key_print_screen},
};

struct Label {
    std::string_view name;
    std::string_view shown;
};
constexpr Label labels[] = {
    {"Pause", "Pause/Break"},  {"Plus", "+"},
    {"Minus", "-"},             {"Comma", ","},              {"Slash", "/"},
    {"Colon", ":"},             {"Quote", "'"},              {"Equals", "="},
    {"Period", "."},            {"Semicolon", ";"},          {"OpenBracket", "["},
    {"CloseBracket", "]"},      {"Questionmark", "?"},       {"Pipe", "|"},
    {"Backslash", "\\"},        {"Backtick", "`"},
};

// Side and lock keys: seen by their own latch, not by the frame's presses.
constexpr std::string_view side_key_names[11] = {"LAlt",    "RAlt",     "Pause",      "LShift",
                                                 "RShift",  "NumLock",  "LControl",   "RControl",
                                                 "CapsLock", "ScrollLock", "PrintScreen"};

// Gives the position that feed and is_bound_key_down both use to index side_keys_, or -1 for a key
// without a latch.
int side_key_index(std::string_view name) {
    for (int i = 0; i < 11; ++i)
        if (side_key_names[i] == name) return i;
    return -1;
}

// Names a frame can report pressed: the toolkit keys the bindings use.
bool is_frame_key(std::string_view name) {
    static constexpr std::string_view named[] = {
        "Tab", "End", "Home", "Plus", "Enter", "Space", "Minus", "Escape", "Delete", "Insert", "PageUp",
        "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Backspace"};
    if (std::find(std::begin(named), std::end(named), name) != std::end(named)) return true;
    // Letters are matched in upper case only, the form key_name_for_sdl produces.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return true;
    if (name.size() == 4 && name.starts_with("Num") && name[3] >= '0' && name[3] <= '9') return true;
    // Parses the number after F digit by digit: "F12" gives 1, then 1 * 10 + 2 = 12.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = 0;
        for (const char c : name.substr(1)) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        // Accepts F1 to F20. A leading zero is refused, so "F07" is not another spelling of "F7",
        // and "F21" is out of range.
        return name[1] != '0' && n >= 1 && n <= 20;
    }
    return false;
}

}  // namespace

// Tries the typed-character form, then the translated names, then the symbols, and otherwise shows
// the name itself, as for "Enter". In the first and last case the result points into the caller's
// name and must not outlive it.
std::string_view key_display_name(std::string_view name, const ui::UiTexts& texts) {
    // Drops the five characters of the prefix, so "Char:ñ" is shown as "ñ".
    if (name.starts_with("Char:")) return name.substr(5);
    for (const auto& l : word_labels)
        if (l.name == name) return texts.*l.shown;
    for (const auto& l : labels)
        if (l.name == name) return l.shown;
    return name;
}

// Works on keycodes, which follow the keyboard layout, not on physical positions. The returned
// views point to literals and stay valid; a key without a name gives an empty view.
std::string_view key_name_for_sdl(SDL_Keycode key) {
    static constexpr std::string_view letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                   "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static constexpr std::string_view digits[] = {"Num0", "Num1", "Num2", "Num3", "Num4",
                                                  "Num5", "Num6", "Num7", "Num8", "Num9"};
    static constexpr std::string_view fkeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                                 "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                                 "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    if (key >= SDLK_a && key <= SDLK_z) return letters[key - SDLK_a];
    if (key >= SDLK_0 && key <= SDLK_9) return digits[key - SDLK_0];
    // SDL numbers the keypad from 1 to 9 with 0 after them, hence the + 1 here and the separate
    // test for 0. SDLK_KP_3 gives index 2 + 1 and so "Num3", the same name as the 3 of the main
    // row.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return digits[key - SDLK_KP_1 + 1];
    if (key == SDLK_KP_0) return digits[0];
    if (key >= SDLK_F1 && key <= SDLK_F12) return fkeys[key - SDLK_F1];
    // F13 to F24 form a second run of keycodes apart from F1 to F12, so the index restarts at 12:
    // SDLK_F13 gives fkeys[12], which is "F13".
    if (key >= SDLK_F13 && key <= SDLK_F24) return fkeys[12 + (key - SDLK_F13)];
    switch (key) {
        case SDLK_UP: return "ArrowUp";
        case SDLK_DOWN: return "ArrowDown";
        case SDLK_LEFT: return "ArrowLeft";
        case SDLK_RIGHT: return "ArrowRight";
        case SDLK_ESCAPE: return "Escape";
        case SDLK_TAB: return "Tab";
        case SDLK_BACKSPACE: return "Backspace";
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return "Enter";
        case SDLK_SPACE: return "Space";
        case SDLK_INSERT: return "Insert";
        case SDLK_DELETE: return "Delete";
        case SDLK_HOME: return "Home";
        case SDLK_END: return "End";
        case SDLK_PAGEUP: return "PageUp";
        case SDLK_PAGEDOWN: return "PageDown";
        case SDLK_COPY: return "Copy";
        case SDLK_CUT: return "Cut";
        case SDLK_PASTE: return "Paste";
        case SDLK_COLON: return "Colon";
        case SDLK_COMMA: return "Comma";
        case SDLK_BACKSLASH: return "Backslash";
        case SDLK_SLASH:
        // Keypad keys share the name of their main-keyboard twin, so a binding cannot tell them
        // apart.
        case SDLK_KP_DIVIDE: return "Slash";
        case SDLK_QUESTION: return "Questionmark";
        case SDLK_LEFTBRACKET: return "OpenBracket";
        case SDLK_RIGHTBRACKET: return "CloseBracket";
        case SDLK_BACKQUOTE: return "Backtick";
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return "Minus";
        case SDLK_PERIOD: return "Period";
        case SDLK_PLUS:
        case SDLK_KP_PLUS: return "Plus";
        case SDLK_EQUALS: return "Equals";
        case SDLK_SEMICOLON: return "Semicolon";
        case SDLK_LSHIFT: return "LShift";
        case SDLK_RSHIFT: return "RShift";
        case SDLK_LCTRL: return "LControl";
        case SDLK_RCTRL: return "RControl";
        case SDLK_LALT: return "LAlt";
        case SDLK_RALT: return "RAlt";
        case SDLK_CAPSLOCK: return "CapsLock";
        case SDLK_NUMLOCKCLEAR: return "NumLock";
        case SDLK_SCROLLLOCK: return "ScrollLock";
        case SDLK_PRINTSCREEN: return "PrintScreen";
        case SDLK_PAUSE: return "Pause";
        default: return "";
    }
}

// The latches in side_keys_ are left alone: clearing them would forget a key that is still held
// from an earlier frame.
void KeyFrame::begin_frame() {
    pressed_.clear();
    texts_.clear();
}

void KeyFrame::feed(const SDL_Event& e) {
    if (e.type == SDL_TEXTINPUT) {
        // The text of one event is kept as one entry, and a "Char:" binding has to equal it
        // entirely.
        texts_.emplace_back(e.text.text);
        return;
    }
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
    const std::string_view name = key_name_for_sdl(e.key.keysym.sym);
    if (name.empty()) return;
    const int side = side_key_index(name);
    if (side >= 0) {
        Latch& l = side_keys_[side];
        // The release must be tracked too, because a query looks at whether the key is down at
        // that moment.
        l.down = e.type == SDL_KEYDOWN;
        // Only a query resets this flag; a release leaves it set.
        if (l.down) l.pressed_since_query = true;
        return;
    }
    // Releases of ordinary keys are ignored, so a key pressed and released within one frame still
    // counts as pressed.
    if (e.type == SDL_KEYDOWN) pressed_.emplace_back(name);
}

// Despite reading like a plain question, this changes state for side and lock keys. Ask once per
// frame and binding and reuse the answer.
bool KeyFrame::is_bound_key_down(std::string_view name) {
    if (name.empty()) return false;
    if (name.starts_with("Char:")) {
        const auto want = name.substr(5);
        return std::find(texts_.begin(), texts_.end(), want) != texts_.end();
    }
    if (const int side = side_key_index(name); side >= 0) {
        Latch& l = side_keys_[side];
        // True once per press while the key is still held: after LShift goes down the first query
        // gives true and the next gives false until another key-down event arrives. Two bindings
        // on the same side key therefore compete, and the first one asked wins.
        const bool result = l.down && l.pressed_since_query;
        // Reset even when the result is false, so a press released before the query is not
        // reported later.
        l.pressed_since_query = false;
        return result;
    }
    // A name outside the frame set is refused even if feed recorded it: "Comma" gets a name from
    // SDL but does not count as a bound key.
    if (!is_frame_key(name)) return false;
    return std::find(pressed_.begin(), pressed_.end(), name) != pressed_.end();
}

}  // namespace vlm_desktop::config
