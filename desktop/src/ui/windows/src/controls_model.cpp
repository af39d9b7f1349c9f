/*
 * Holds the logic behind the key and gamepad settings: it takes configuration values and input
 * events and returns new values, texts or a changed flag, and draws nothing. For the keyboard, a
 * row id leads through the row table to a member of ControlKeys; a capture turns one frame's
 * events into a key name, apply_key_page stores it and marked_key_rows finds clashes. For
 * gamepads, helpers swap players, choose a layout, turn inputs into directions and keep the combo
 * list within its limit. Key names are plain strings, where a "Char:" prefix marks typed text and
 * an empty string means unbound.
 */
#include "desktop/src/ui/windows/controls_model.h"

#include <algorithm>
#include <map>

#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/config/keys.h"

namespace vlm_desktop::ui {

using config::ControlKeys;

// The order matters: marked_key_rows takes the first eight rows as one group and the last four as
// another, so moving a row across that border changes which keys can clash.
const KeyRow kKeyRows[12] = {
    {"up", &ControlKeys::up},
    {"down", &ControlKeys::down},
    {"left", &ControlKeys::left},
    {"right", &ControlKeys::right},
    {"start", &ControlKeys::start},
    {"select", &ControlKeys::select},
    {"fav", &ControlKeys::side_panel},
    {"exit", &ControlKeys::exit},
    {"pinball_left", &ControlKeys::pinball_left},
    {"pinball_right", &ControlKeys::pinball_right},
    {"pinball_prev_letter", &ControlKeys::pinball_prev_letter},
    {"pinball_next_letter", &ControlKeys::pinball_next_letter},
};

namespace {

// The order is used twice: captured_key returns the earliest name here when several are pressed at
// once, and capture_editor_key polls a prefix of the table whose length is written there as a
// plain number.
constexpr std::string_view kSideKeys[] = {"LShift", "RShift", "LControl", "RControl", "LAlt",       "RAlt",
                                          "Pause",  "CapsLock", "NumLock", "ScrollLock", "PrintScreen"};

bool is_press(const InputEvent& e) { return e.kind == InputEvent::Kind::Key && e.pressed; }

// The one character of `text`, when it is one printable character.
std::optional<char32_t> single_character(std::string_view text) {
    // Validity is tested first because the code below takes the length from the lead byte and does
    // not check the continuation bytes again.
    if (!vlm::utf8::valid(text) || text.empty()) return std::nullopt;
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    if (text.size() != length) return std::nullopt;
    // The mask keeps the payload bits of the lead byte. For "é", bytes C3 A9, length is 2, C3 & 1F
    // gives 3, and (3 << 6) | 29 gives E9.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    // Control characters are refused, so a tab or a line break that arrives as text does not
    // become a "Char:" binding.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
    return c;
}

// The result points into the static table, or is null for an unknown id, which callers have to
// test for.
const KeyRow* row_of(std::string_view id) {
    for (const auto& row : kKeyRows)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

// The separate passes set a priority that does not depend on event order: side keys, Escape, the
// first fresh press, then typed text. A named key therefore wins over the character it types in
// the same frame.
std::optional<std::string> captured_key(const FrameInput& input) {
    const auto& events = input.events();
    for (std::string_view side : kSideKeys)
        for (const auto& e : events)
            if (is_press(e) && e.key == side) return std::string(side);
    for (const auto& e : events)
        if (is_press(e) && e.key == "Escape") return std::string("Escape");
    // Repeats are skipped in this pass, so an ordinary key still held from before the capture is
    // not taken.
    for (const auto& e : events)
        if (is_press(e) && !e.repeat && !e.key.empty()) return e.key;
    for (const auto& e : events)
        if (e.kind == InputEvent::Kind::Text && single_character(e.text)) return "Char:" + e.text;
    return std::nullopt;
}

std::optional<std::string> capture_editor_key(FrameInput& input, CaptureEditor editor, const SideKeyPoll& poll) {
    // The combo editor polls up to Pause.
    const std::size_t polled = editor == CaptureEditor::Binding ? 11 : 7;
    std::optional<std::string> found;
    if (poll)
        for (std::size_t i = 0; i < polled && !found; ++i)
            if (poll(kSideKeys[i])) found = std::string(kSideKeys[i]);
    const auto& events = input.events();
    auto is_side = [](std::string_view key) {
        return std::find(std::begin(kSideKeys), std::end(kSideKeys), key) != std::end(kSideKeys);
    };
    // In the binding editor a plain Escape beats other keys pressed in the same frame. With Ctrl
    // held, or in the combo editor, it has no priority and the next pass takes it like an ordinary
    // key.
    if (!found && editor == CaptureEditor::Binding)
        for (const auto& e : events)
            if (is_press(e) && e.key == "Escape" && (e.modifiers & KMOD_CTRL) == 0) {
                found = "Escape";
                break;
            }
    // Side keys are passed over here because only the poll may report them; without a poll they
    // cannot be captured at all.
    if (!found)
        for (const auto& e : events)
            if (is_press(e) && !e.key.empty() && !is_side(e.key)) {
                found = e.key;
                break;
            }
    if (!found)
        for (const auto& e : events)
            if (e.kind == InputEvent::Kind::Text && single_character(e.text)) {
                found = "Char:" + e.text;
                break;
            }
    // Dropping the keyboard events keeps later readers of this input from acting on the captured
    // key. `found` holds its own copy of the name.
    if (found) input.remove_keyboard();
    return found;
}

// Side keys are answered by the poll alone, so without one they count as not pressed. Other names
// need an event in this frame, and an auto-repeated press counts too.
bool bound_key_pressed(const FrameInput& input, std::string_view name, const SideKeyPoll& poll) {
    if (name.empty()) return false;
    if (std::find(std::begin(kSideKeys), std::end(kSideKeys), name) != std::end(kSideKeys)) return poll && poll(name);
    for (const auto& e : input.events()) {
        // The prefix is five characters long, so "Char:x" is compared with the text "x".
        if (name.starts_with("Char:") && e.kind == InputEvent::Kind::Text && e.text == name.substr(5)) return true;
        if (is_press(e) && e.key == name) return true;
    }
    return false;
}

// A finished capture is stored before the new requests are read, so a set request for the same row
// in that frame starts another capture instead of cancelling one. Starting or cancelling a capture
// alone returns false.
bool apply_key_page(ControlKeys& keys, std::optional<std::string>& capture_target,
                    const std::optional<std::string>& captured, const KeyRowRequests& requests) {
    bool changed = false;
    if (capture_target && captured) {
        if (const KeyRow* row = row_of(*capture_target)) keys.*(row->field) = *captured;
        capture_target.reset();
        changed = true;
    }
    if (requests.set) {
        // Asking again for the row being captured cancels the capture; asking for another row
        // moves it there.
        if (capture_target == requests.set)
            capture_target.reset();
        else
            capture_target = requests.set;
    }
    if (requests.clear) {
        if (const KeyRow* row = row_of(*requests.clear)) keys.*(row->field) = std::string();
        changed = true;
    }
    return changed;
}

// Counting has to finish before marking, because the first row of a pair is known to be a
// duplicate only once the second is seen. With up = "A", down = "A" and left = "", the result is
// up and down; unbound rows do not clash.
std::set<std::string> duplicate_key_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::map<std::string, int> counts;
    for (const auto& [id, key] : rows)
        if (!key.empty()) ++counts[key];
    std::set<std::string> marked;
    for (const auto& [id, key] : rows)
        if (!key.empty() && counts[key] > 1) marked.insert(id);
    return marked;
}

std::set<std::string> marked_key_rows(const ControlKeys& keys) {
    std::vector<std::pair<std::string, std::string>> main, pinball;
    // Each group is checked on its own, so one key may serve both "left" and "pinball_left"
    // without being marked.
    for (std::size_t i = 0; i < 12; ++i)
        (i < 8 ? main : pinball).emplace_back(std::string(kKeyRows[i].id), keys.*(kKeyRows[i].field));
    auto marked = duplicate_key_rows(main);
    marked.merge(duplicate_key_rows(pinball));
    return marked;
}

bool key_conflict(const ControlKeys& keys) { return !marked_key_rows(keys).empty(); }

// Swaps instead of overwriting, so that two pads do not end up with one player. With players 1 and
// 2, giving pad 0 player 2 hands player 1 to pad 1. Returns false when nothing changes or the pad
// is out of range.
bool choose_player(config::JoyPads& pads, std::size_t pad, std::uint32_t player) {
    if (pad >= pads.size() || pads[pad].player_index == player) return false;
    const std::uint32_t old = pads[pad].player_index;
    for (std::size_t i = 0; i < pads.size(); ++i)
        if (i != pad && pads[i].player_index == player) {
            pads[i].player_index = old;
            break;
        }
    pads[pad].player_index = player;
    return true;
}

// The user's explicit layout wins, then a detected one. Auto counts as no answer in both places,
// which leaves the backend to decide.
config::PadLayout effective_layout(config::PadLayout layout, std::optional<config::PadLayout> detected,
                                   PadBackendKind backend) {
    if (layout != config::PadLayout::Auto) return layout;
    if (detected && *detected != config::PadLayout::Auto) return *detected;
    return backend == PadBackendKind::DirectInput ? config::PadLayout::Custom : config::PadLayout::Xbox;
}

std::string binding_text(const config::Joy1ButtonAssignment& binding, const ui::UiTexts& texts) {
    if (binding.disabled) return std::string(texts.binding_disabled);
    std::string out;
    for (const auto& key : binding.keys) {
        // Empty keys are skipped before the arrow is added, so two named keys with an empty one
        // between them are joined by a single arrow.
        if (key.empty()) continue;
        if (!out.empty()) out += " \u2192 ";
        out += std::string(config::key_display_name(key, texts));
    }
    return out.empty() ? std::string("\u2014") : out;
}

std::size_t combos_with_key(const config::JoyPadConfig& pad) {
    return static_cast<std::size_t>(
        std::count_if(pad.combos.begin(), pad.combos.end(), [](const auto& c) { return !c.key.empty(); }));
}

bool InputDoubleClick::click(config::PadInputSource input, Clock::time_point at) {
    // The order test rejects a time earlier than the stored one. Clicks at 0, 300 and 500 ms give
    // false, true, false: the second completes the pair and clears it, so the third starts a new
    // one. A gap of exactly 400 ms is too long.
    if (last_ && last_->first == input && at >= last_->second && at - last_->second < std::chrono::milliseconds(400)) {
        last_.reset();
        return true;
    }
    last_ = std::make_pair(input, at);
    return false;
}

std::optional<config::RawDir> input_direction(config::PadInputSource input) {
    using Kind = config::PadInputSource::Kind;
    using config::RawDir;
    switch (input.kind) {
    case Kind::Button:
        // Codes 13 to 16 become the RawDir values 0 to 3, so the casts here and in the default
        // case depend on the numeric order of that enum.
        if (input.code >= 13 && input.code <= 16) return static_cast<RawDir>(input.code - 13);
        return std::nullopt;
    case Kind::AxisPos:
    case Kind::AxisNeg: {
        if (input.code > 3) return std::nullopt;
        // Axes 1 and 3 are vertical, 0 and 2 horizontal; the positive end means down or right.
        // Axis 3 negative gives Up.
        const bool vertical = input.code % 2 == 1;
        const bool positive = input.kind == Kind::AxisPos;
        if (vertical) return positive ? RawDir::Down : RawDir::Up;
        return positive ? RawDir::Right : RawDir::Left;
    }
    case Kind::RawButton:
        return std::nullopt;
    default:
        if (input.code <= 3) return static_cast<RawDir>(input.code);
        return std::nullopt;
    }
}

std::uint32_t shown_move_speed(const config::MouseAction& action) {
    return action.kind == config::MouseAction::Kind::Move ? action.speed : kDefaultMoveSpeed;
}

// Changing direction keeps the speed already set, while an action that was not a move starts at
// the default speed. Switching off drops the speed with the action.
config::MouseAction toggle_move(const config::MouseAction& action, config::RawDir dir, bool on) {
    return on ? config::MouseAction::move(dir, shown_move_speed(action)) : config::MouseAction::none();
}

const MouseActionTexts& mouse_action_texts(std::int64_t language) {
    static const MouseActionTexts kTexts[6] = {
        {"Acción de mouse", "Ninguno", "Click Izq.", "Click Der.", "Click Medio", "Mover cursor", "Velocidad",
         "Cursor (mouse)", "Relativo", "Absoluto",
         "Relativo: light-gun (Singe). Absoluto: apuntado por coordenada. Aplica a las 4 direcciones de este mando."},
        {"Mouse action", "None", "Left click", "Right click", "Middle click", "Move cursor", "Speed", "Cursor (mouse)",
         "Relative", "Absolute",
         "Relative: light-gun (Singe). Absolute: coordinate aiming. Applies to all 4 directions of this controller."},
        {"Ação do mouse", "Nenhum", "Clique Esq.", "Clique Dir.", "Clique Meio", "Mover cursor", "Velocidade",
         "Cursor (mouse)", "Relativo", "Absoluto",
         "Relativo: light-gun (Singe). Absoluto: por coordenada. Aplica às 4 direções deste controle."},
        {"Mausaktion", "Keine", "Linksklick", "Rechtsklick", "Mittelklick", "Cursor bewegen", "Tempo", "Cursor (Maus)",
         "Relativ", "Absolut",
         "Relativ: Light-Gun (Singe). Absolut: per Koordinate. Gilt für alle 4 Richtungen dieses Controllers."},
        {"Action souris", "Aucune", "Clic gauche", "Clic droit", "Clic milieu", "Déplacer curseur", "Vitesse",
         "Curseur (souris)", "Relatif", "Absolu",
         "Relatif : light-gun (Singe). Absolu : par coordonnée. S'applique aux 4 directions de cette manette."},
        {"Azione mouse", "Nessuno", "Click Sx", "Click Dx", "Click Centr.", "Muovi cursore", "Velocità",
         "Cursore (mouse)", "Relativo", "Assoluto",
         "Relativo: light-gun (Singe). Assoluto: per coordinata. Si applica alle 4 direzioni di questo controller."},
    };
    // The array order is the language numbering, so a new language goes at its own index and the
    // bound 6 has to grow with it. Numbers outside the range fall back to English at index 1.
    return kTexts[language >= 0 && language < 6 ? language : 1];
}

config::Joy1Combo new_combo() {
    using Kind = config::PadInputSource::Kind;
    return {{Kind::Button, 0}, {Kind::Button, 1}, {}};
}

// Keeps one blank row ready at the end. Repeated calls add nothing more while the last row has no
// key, and a full list gets no blank row.
void ensure_trailing_combo(config::JoyPadConfig& pad) {
    if (pad.combos.size() < kMaxCombos && (pad.combos.empty() || !pad.combos.back().key.empty()))
        pad.combos.push_back(new_combo());
}

bool add_combo(config::JoyPadConfig& pad) {
    if (pad.combos.size() >= kMaxCombos) return false;
    pad.combos.push_back(new_combo());
    return true;
}

bool assign_combo_key(config::JoyPadConfig& pad, std::size_t row, const std::string& key) {
    if (row >= pad.combos.size()) return false;
    pad.combos[row].key = key;
    return true;
}

// Drops whole characters until the rest plus the ellipsis fits, so a UTF-8 sequence is not cut in
// half. If not even one character fits, the ellipsis is returned alone without being measured.
std::string fit_with_ellipsis(std::string_view name, float width,
                              const std::function<float(std::string_view)>& measure) {
    if (measure(name) <= width) return std::string(name);
    std::string prefix(name);
    while (!prefix.empty()) {
        // One whole character off the end: its continuation bytes, then its lead.
        while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80) prefix.pop_back();
        if (!prefix.empty()) prefix.pop_back();
        const std::string candidate = prefix + "\u2026";
        if (!prefix.empty() && measure(candidate) <= width) return candidate;
    }
    return "\u2026";
}

// An empty filter keeps every system. Case is ignored for ASCII letters in the filter, but the
// profile lookup uses the name exactly as given.
std::vector<PickerEntry> profile_picker_entries(const std::vector<std::string>& systems, std::string_view filter,
                                                const config::ProfileMap& profiles) {
    const std::string needle = vlm::text::ascii_lower(filter);
    std::vector<PickerEntry> out;
    for (const auto& name : systems) {
        if (!needle.empty() && vlm::text::ascii_lower(name).find(needle) == std::string::npos) continue;
        out.push_back({name, profiles.contains(name)});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace vlm_desktop::ui
