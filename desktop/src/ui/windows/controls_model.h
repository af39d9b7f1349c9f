#pragma once
// The rules of the Controls window apart from drawing: capturing a key
// for a row, the keys marked as assigned twice, the joystick page's
// player swap, effective layout, binding texts and double clicks, and the
// per-system profile picker's list.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/config/controls.h"
#include "desktop/src/config/pad.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

// ---- Keyboard page.

// The twelve rows: row id, the member of ControlKeys it edits.
struct KeyRow {
    std::string_view id;
    std::string config::ControlKeys::*field;
};
extern const KeyRow kKeyRows[12];  // navigation 4, actions 4, pinball 4

// The key a waiting row takes from this frame's input, first hit wins:
// a modifier or lock key pressed this frame (LShift, RShift, LControl,
// RControl, LAlt, RAlt, Pause, CapsLock, NumLock, ScrollLock,
// PrintScreen), Escape (assigned, not a cancel), the first key press, or
// one typed character with no key name of its own as "Char:x".
std::optional<std::string> captured_key(const FrameInput& input);

// What the rows' buttons asked on one frame.
struct KeyRowRequests {
    std::optional<std::string> set, clear;
};

// One frame of the keyboard page's capture: a captured key goes into the
// waiting row (capture ends), "Set" on the waiting row cancels and on
// another moves the wait, "Clear" empties a row. True when the keys changed.
bool apply_key_page(config::ControlKeys& keys, std::optional<std::string>& capture_target,
                    const std::optional<std::string>& captured, const KeyRowRequests& requests);

// Row ids whose non-empty key occurs more than once among `rows`.
std::set<std::string> duplicate_key_rows(const std::vector<std::pair<std::string, std::string>>& rows);
// Marked rows of the page: navigation and actions together, pinball apart.
std::set<std::string> marked_key_rows(const config::ControlKeys& keys);
// Some row is marked.
bool key_conflict(const config::ControlKeys& keys);

// ---- The editors' key capture.

// Whether a side key ("LShift", "CapsLock", ...) is held now and was
// pressed since the previous question about it (asking takes the press).
using SideKeyPoll = std::function<bool(std::string_view name)>;

// The binding editor polls all eleven side keys and takes Escape (without
// Ctrl) as a key; the combo editor polls LShift .. Pause only and meets
// Escape as any other key press.
enum class CaptureEditor : std::uint8_t { Binding, Combo };

// The key an editor's waiting slot takes on this frame, first hit wins: a
// polled side key, Escape (binding editor), the first key press with a
// name of its own (side and lock keys have none here), one typed
// printable character as "Char:x". When a key is found the frame's
// keyboard input is removed, so nothing drawn later sees the press.
std::optional<std::string> capture_editor_key(FrameInput& input, CaptureEditor editor, const SideKeyPoll& poll);

// A bound key was pressed on this frame: side keys through `poll`,
// "Char:x" as the typed x, any other name as a press of that key.
bool bound_key_pressed(const FrameInput& input, std::string_view name, const SideKeyPoll& poll);

// ---- Joystick page.

// Player `player` chosen on pad `pad`: the first other pad holding that
// player takes this pad's old one. False (nothing changed) when it is
// already this pad's.
bool choose_player(config::JoyPads& pads, std::size_t pad, std::uint32_t player);

// What the worker reports of a pad's device.
enum class PadBackendKind : std::uint8_t { None, XInput, DirectInput };
// Auto gives the detected layout; none detected: Custom for DirectInput,
// Xbox otherwise.
config::PadLayout effective_layout(config::PadLayout layout, std::optional<config::PadLayout> detected,
                                   PadBackendKind backend);

// "Disabled", the key names joined by " → ", or "—".
std::string binding_text(const config::Joy1ButtonAssignment& binding, const ui::UiTexts& texts);

// Combos that send a key.
std::size_t combos_with_key(const config::JoyPadConfig& pad);

// Two clicks on one input less than 400 ms apart.
class InputDoubleClick {
public:
    using Clock = std::chrono::steady_clock;
    // True when this click completes a pair (the memory is then emptied).
    bool click(config::PadInputSource input, Clock::time_point at);

private:
    std::optional<std::pair<config::PadInputSource, Clock::time_point>> last_;
};

// ---- Binding editor's mouse action.

// The direction an input points in, which offers "Move cursor": the
// cross's buttons, the sticks' half-axes (axes 0..3) and raw directions.
std::optional<config::RawDir> input_direction(config::PadInputSource input);
inline constexpr std::uint32_t kDefaultMoveSpeed = 6;
// The speed the slider shows: the Move action's own, else 6.
std::uint32_t shown_move_speed(const config::MouseAction& action);
// "Move cursor" ticked (Move along `dir` at the shown speed) or unticked (none).
config::MouseAction toggle_move(const config::MouseAction& action, config::RawDir dir, bool on);

// The window's own mouse-action words in the configured language
// (0 Spanish, 1 English, 2 Portuguese, 3 German, 4 French, 5 Italian;
// others English).
struct MouseActionTexts {
    std::string_view heading, none, left, right, middle, move, speed, cursor, relative, absolute, help;
};
const MouseActionTexts& mouse_action_texts(std::int64_t language);

// ---- Combo editor.

inline constexpr std::size_t kMaxCombos = 8;
// South + east, no key yet.
config::Joy1Combo new_combo();
// Before drawing: one empty combo at the end while there is room (the
// list is empty or its last combo has a key). Not an edit of the user's.
void ensure_trailing_combo(config::JoyPadConfig& pad);
// "+ Add combo": false when the pad has eight already.
bool add_combo(config::JoyPadConfig& pad);
// A key captured for row `row`; false (dropped) when the row is gone.
bool assign_combo_key(config::JoyPadConfig& pad, std::size_t row, const std::string& key);

// ---- Profiles column.

// The name as a profile row shows it: whole when it measures at most
// `width`, else its longest prefix (whole characters) that fits with "…"
// after it, else "…" alone.
std::string fit_with_ellipsis(std::string_view name, float width,
                              const std::function<float(std::string_view)>& measure);

// A new profile can be made while fewer than 64 exist.
inline bool can_add_profile(const config::ProfileMap& profiles) { return profiles.size() < 64; }

// What the Controls window keeps while the program runs.
struct ControlsWindowState {
    std::uint8_t page = 0;  // 0 keyboard, 1 joystick
    std::size_t pad = 0;    // the joystick page's pad, 0..3
    std::optional<std::string> capture_target;  // the key row waiting for a key
    InputDoubleClick row_clicks;
    // The input the binding editor edits, its label and the edited copy.
    // None: nothing to write on OK.
    std::optional<config::PadInputSource> binding_input;
    std::string binding_label;
    config::Joy1ButtonAssignment binding_draft;
    std::string picker_filter;
    std::optional<std::size_t> combo_capture;    // the combo row waiting for a key
    std::optional<std::size_t> binding_capture;  // the binding editor's key slot waiting
};

// ---- Per-system profile picker.

struct PickerEntry {
    std::string name;
    bool has_profile = false;  // a profile of exactly that name exists: not offered
    bool operator==(const PickerEntry&) const = default;
};
// The systems whose name contains `filter` (ASCII case ignored), in byte
// order.
std::vector<PickerEntry> profile_picker_entries(const std::vector<std::string>& systems, std::string_view filter,
                                                const config::ProfileMap& profiles);

}  // namespace vlm_desktop::ui
