#pragma once
// The control profiles: the global one and one per system name. The
// working configuration holds the profile being edited; select loads a
// profile into it, store puts it back and writes controls.json.
#include <cstdint>
#include <string>

#include "common/error.h"

#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {

// controls.json as it is written: the global profile at the top level
// (what the cabinet uses for systems without an enabled profile, and what
// start-up reads back as the global profile), the named profiles under
// "profiles".
config::ControlsConfig controls_document(const DesktopApp& app);

// The next frame applies the current system's profile (or the global one)
// to the working controls again.
void choose_profile_again(DesktopApp& app);

// Loads the global profile (empty name), an existing named profile
// (whatever its enabled flag), or creates the named profile from the
// global one (enabled, written to controls.json at once) and loads it.
// Never stores the working configuration first: callers that switch
// profiles store before.
void select_control_profile(DesktopApp& app, const std::string& name);

// Puts the working configuration's controls into the profile being
// edited (a named one keeps its enabled flag; one that was deleted comes
// back enabled) and writes controls.json; the write's outcome.
vlm::Status store_control_profile(DesktopApp& app);

// ---- The Controls window's actions.

// Opens the window on the profile in force: the selected system's own
// when it is switched on, else the global one. Ctrl+J and the main menu
// both open it so, and the profile edited is always the one whose values
// the window shows (a system's keys are never stored as the global ones).
void open_controls_window(DesktopApp& app);

// Close or the title bar's close: the profile stored, the window and its
// editors closed, and the current system's profile applied again on the
// next frame. A failed write keeps `config_dirty` set (the frame's
// autosave tries again) and shows the reason in the status line.
void close_controls(DesktopApp& app);

// "Restore defaults": page 0 the twelve keys, else pad `pad` (0..3); then
// stored as Close does.
void restore_controls_defaults(DesktopApp& app, std::uint8_t page, std::size_t pad);

// The default pad 2..4 (index 1..3): not enabled, player `index`, its
// bindings from the working keys and its fixed di_map keys.
config::JoyPadConfig default_extra_pad(std::size_t index, const config::ControlKeys& keys);

// The profiles panel's toggle and delete. The edits of the profile being
// edited are stored first, so the automatic choice the next frame makes
// again never discards them.
void toggle_control_profile(DesktopApp& app, const std::string& name);
void delete_control_profile(DesktopApp& app, const std::string& name);
// A click on a profile row or "Default" (empty name).
void switch_control_profile(DesktopApp& app, const std::string& name);

}  // namespace vlm_desktop::app
