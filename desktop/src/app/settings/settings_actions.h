#pragma once
// What the Preferences window and the per-system configuration window do
// to the application state, apart from drawing: the opening snapshot,
// closing with unapplied display edits dropped, writing velmora.json once
// per change, the language change with its genre renaming, the display
// pages' per-frame rules and apply, and the per-system window's opening,
// picks and save.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/config/app_config.h"
#include "desktop/src/ui/windows/display_pages.h"

namespace vlm_desktop::app {

struct DesktopApp;

// ---- Preferences.

// The first frame after opening keeps the record as it is now.
void settings_begin_frame(DesktopApp& app);

// Writes velmora.json when the record (display fields as applied) differs
// from the one written last, once per change: then the media are looked
// up again after a media folder change, and the preview plays on with the
// new sound setting. A failed write leaves `config_dirty` set, so the
// frame's autosave tries again.
void settings_change_detection(DesktopApp& app);

// Close button, Escape or the title bar's close: unapplied display edits
// are dropped, the record is written one last time when it changed, and
// the window's memory is emptied.
void settings_close(DesktopApp& app);

// The language selector: the open database's default genres are renamed
// from the old language's names to the new one's in one transaction (a
// failure is logged and shown, the genres stay as they were), the genre
// list is read again, and the language changes in every case.
void change_language(DesktopApp& app, config::UiLanguage language);

// The monitor list the display pages work on: listed again when empty or
// more than 120 frames old.
const ui::MonitorList& display_page_monitors(DesktopApp& app, std::uint64_t frame);

// Facts of one display page on one frame.
struct DisplayPageState {
    std::size_t monitors = 0;
    bool few_monitors = true;
    bool third_available = false;
    bool pending = false;
    bool duplicate = false;
};

// Before the rows: the count rules and the default monitors.
void display_page_before_rows(DesktopApp& app, ui::DisplayPage page, std::size_t monitor_count);
// After the rows: role balancing, the page's applied snapshot made on its
// first frame, and whether anything is left to apply.
DisplayPageState display_page_after_rows(DesktopApp& app, ui::DisplayPage page, std::size_t monitor_count);

// "Apply displays". The Desktop page turns the displays in use (see
// ui::rotations_to_apply; an unlisted monitor is logged and left alone),
// moves the window to display 1's monitor (maximised again on the next
// frame when it was) and reloads the backglass; both pages then keep the
// values as applied and write the record.
void apply_displays(DesktopApp& app, ui::DisplayPage page, bool window_maximised);

// "Copy displays from …": the other page's thirteen fields, not applied.
void copy_displays(DesktopApp& app, ui::DisplayPage into);

// The cabinet's pinball options, written at once; turning virtual pinball
// off turns the automatic DMD size off too.
void set_virtual_pinball(DesktopApp& app, bool on);
void set_auto_dmd(DesktopApp& app, bool on);

// Starts an update check on the "update-check" thread; its answer is
// taken by the frame. False when one runs already or none can be made.
bool start_update_check(DesktopApp& app);

// Writes the record as the file may hold it now (display fields as
// applied). False when the write failed (logged; `config_dirty` set).
bool write_settings_record(DesktopApp& app);

// ---- Per-system configuration window.

// The preview panel's configure button: fills the window's form for
// system `index` from its database and RocketLauncher's files and opens
// the window.
void open_system_config(DesktopApp& app, std::size_t index);

// The emulators RocketLauncher offers for a system: sections of Global
// Emulators.ini, in file order, whose module file names the system.
std::vector<std::string> system_emulators(std::string_view rl_path, std::string_view system,
                                          std::string_view program_dir);

// The configured system's name, "Unknown system" text when it is gone.
std::optional<std::string> system_config_name(const DesktopApp& app);

// The first frame with a non-empty list selects its first emulator.
void system_config_ensure_emulator(DesktopApp& app);
void system_config_pick_emulator(DesktopApp& app, std::size_t index);
// A category pick is stored at once, whatever the window's buttons do.
void system_config_pick_category(DesktopApp& app, const std::string& key);
// "Detect media": the slots' switches from the media folders.
void system_config_detect_media(DesktopApp& app);

// Save: media views, backglass keys, RocketLauncher's files, the view
// check; the window closes. Failed writes are named in the status line.
void system_config_save(DesktopApp& app);
void close_system_config(DesktopApp& app);

}  // namespace vlm_desktop::app
