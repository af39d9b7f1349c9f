#pragma once
// The stages of one frame of the main window, and the rules they share:
// the modal test, the close request, the Tab focus cycle, the pad
// hand-over, the hosted windows and the exit. `DesktopApp::update` runs
// the stages in their fixed order; each is reachable here so every
// rule is tested on its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

// Repaint intervals the frame asks for.
inline constexpr ui::Millis kRepaintNow{0};
inline constexpr ui::Millis kRepaintControls{16};
inline constexpr ui::Millis kRepaintGameWithBackglass{33};
inline constexpr ui::Millis kRepaintGame{500};
inline constexpr ui::Millis kRepaintJobPending{100};
inline constexpr ui::Millis kRepaintRepair{150};  // a repair runs: its step shows
inline constexpr std::chrono::seconds kAutosaveInterval{5};

// Any hosted window of the main window is open (the exit confirmation
// aside). Reads fields only.
bool is_modal_active(const DesktopApp& app);

// A modal window or the exit confirmation blocks the main window.
bool ui_blocked(const DesktopApp& app);

// Some window a close request first closes is open.
bool any_window_open(const DesktopApp& app);

// Closes every window a close request closes, cancels a running audit
// and forgets the update offer.
void close_all_windows(DesktopApp& app);

// The main window's close request: cancelled (a window closed, the exit
// confirmation opened or kept, an import running) or let through.
void handle_close_request(DesktopApp& app, ui::FrameGui& gui);

// Some background job waits for an answer the frame polls.
bool any_job_pending(const DesktopApp& app);

// The focus region after a Tab press from `region`.
int next_focus_region(int region);

// Pads' player numbers: any above 3 or repeated resets all four to 0..3.
void normalise_player_numbers(config::JoyPads& pads);

// Profile follow, legacy mirror, player numbers, worker start, binding
// sets and status reports.
void joystick_handover(DesktopApp& app, ui::FrameGui& gui);

// The minutes credited to a game that ran `elapsed`: none under a second,
// else whole minutes with at least one.
std::optional<std::uint32_t> credited_minutes(std::chrono::nanoseconds elapsed);

// Checkpoints every existing "*.sqlite" and "*.db" in `folder`; never
// creates a file and never deletes the write-ahead companions.
void sweep_databases(const std::filesystem::path& folder);

// Stops the four pad workers: every control channel closed first, then
// one shared wait of at most `bound` for all of them; the ones still
// running are left to end with the process.
void stop_pad_workers(DesktopApp& app, std::chrono::milliseconds bound = std::chrono::milliseconds(200));

// The first measure of the screen: none while a side is 100 or less (not
// laid out yet), else whether it is below 1280 x 800.
std::optional<bool> resolution_too_low(float width, float height);

// Takes the self-update job's messages of this frame into
// `update_progress`. True when Done arrived: the program then ends through
// its orderly exit. A job gone without a word leaves an Error.
bool poll_update_progress(DesktopApp& app);

// What the exit confirmation got on one frame: its two keys, its buttons
// (with an unsaved edit, `save` is "Save & quit" and `confirm` "Quit
// without saving").
// A close request asks first: `confirm_exit` is on, or the editor holds an
// edit not saved yet; never once the exit was confirmed.
bool asks_before_exit(const DesktopApp& app);

struct ExitAnswer {
    bool enter = false, escape = false, confirm = false, cancel = false, save = false;
};

// Escape or Cancel closes the confirmation; Enter or the confirm button
// confirms the exit, keeps a configured power-off for the end of the
// orderly exit and asks the main window to close. While the editor is
// open, Enter and "Save & quit" save the edit first: when the save fails
// (the status line says why) the program goes on with the edit open; the
// confirm button leaves the edit unsaved.
void answer_exit_dialog(DesktopApp& app, ui::FrameGui& gui, const ExitAnswer& answer);

// An existing system database opened for one update; none when the file
// is missing (it is never created) or cannot be opened.
std::optional<db::SystemDb> open_existing_system_db(const std::filesystem::path& path);

// F2, Escape and Ctrl+S of edit mode, and Ctrl+S outside it.
void edit_mode_keys(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui);

// What the shortcuts need of the frame around them.
struct ShortcutFrame {
    Clock::time_point now{};
    // When the hosted windows began, none of them, no exit confirmation and
    // no genre picker was open, and edit mode was off.
    bool windows_closed_at_start = true;
};

// A configured key name pressed on this frame: a key press of that name,
// or for "Char:x" the typed text "x".
bool key_pressed_now(const ui::FrameInput& input, std::string_view name);
// Takes that key's presses (and for "Char:x" the typed "x") out of the
// frame, so nothing drawn later sees them.
void consume_key_now(ui::FrameInput& input, std::string_view name);

// F11: kiosk mode (full screen) on or off; off maximises the window and
// gives it its icon back in the same frame. The configuration is marked
// for saving either way.
void toggle_kiosk(DesktopApp& app, ui::FrameGui& gui);

// The main window's shortcuts (F1, Ctrl+letters, the configured favourite,
// select and exit keys, "+", F11, Ctrl+1..5, Delete) and the preview
// pop-up's size watch. Nothing while the exit confirmation or a hosted
// window is open, a game runs or edit mode is on.
void shortcut_keys(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui, const ShortcutFrame& frame);

// One hosted window of the main window.
struct HostedEntry {
    ui::HostedWindow window;
    std::string_view ui::UiTexts::*title = nullptr;  // none: the window keeps an empty title
    // A title made from the state (it wins over `title`).
    std::function<std::string(const DesktopApp&, const ui::UiTexts&)> title_text;
    bool escape_closes = true;
    // Escape is taken out of the frame's input, and the window, though
    // closed, is still drawn on that frame.
    bool escape_still_draws = false;
    // A window whose Escape first undoes a state of its own (a pending
    // question, a name being typed); it replaces `close` for Escape.
    std::function<void(DesktopApp&)> escape;
    std::function<bool(const DesktopApp&)> is_open;
    std::function<void(DesktopApp&)> close;
    // Runs before the window is placed on each frame it is open.
    std::function<void(DesktopApp&, ui::FrameGui&)> before_draw;
    // The window's own test before drawing (captures, keys, a vanished
    // target); true when it closed the window, which is then not drawn.
    std::function<bool(DesktopApp&, ui::FrameInput&)> early_close;
    // Sizes that follow the state (the About logo's height).
    std::function<void(const DesktopApp&, ui::HostedWindow&)> shape;
    // Drawn by the frame itself in place of a window (the image viewer).
    std::function<void(DesktopApp&, ui::FrameInput&, ui::FrameGui&, const ui::UiTexts&)> instead_of_window;
};

// The About window's placement height: the logo shown 420 points wide
// (230.333 points without a logo) and 254 points below it.
float about_box_height(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& logo_size);

// The hosted windows in drawing order.
std::span<const HostedEntry> hosted_windows();

}  // namespace vlm_desktop::app
