#pragma once
// Saving the in-app settings: the values the settings menu edits (and the
// window's size) go into the App's configuration copy, then the whole
// record is written to velmora.json beside the executable. Main thread.
#include <cstdint>
#include <filesystem>
#include <string>

#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// "normal", "vertical" or "horizontal" for the wheel layouts 0, 1 and 2.
std::string_view wheel_view_text(std::uint8_t view);

// Copies the App's runtime settings into `app.config`.
void copy_settings_into_config(App& app);

// Copies the settings into the configuration (always, first), then writes
// velmora.json in the executable's folder: the members changed since the
// cabinet read (or last saved) the file; every other value stays as the
// file holds it, whatever program saved it.
// Failures are logged as warnings and swallowed: the new values stay in
// memory and the next change tries again.
void save_velmora_settings(App& app);

// The attract idle time of the menu as whole seconds: truncated, negative
// and NaN give 0, values beyond the range the largest one.
std::uint32_t attract_timeout_for_file(float seconds);

}  // namespace vlm_vizodu
