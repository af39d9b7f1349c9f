#pragma once
// controls.json as the cabinet reads it: once, read-only, into a
// ControlsConfig. The desktop manager writes the file; the cabinet never
// creates, rewrites or repairs it, and falls back to its built-in record
// whenever the file is missing or not acceptable.
#include <filesystem>
#include <string_view>

#include "common/json.h"
#include "vizodu/joystick/types.h"

namespace vlm_joystick::controls {

using types::ControlProfile;
using types::ControlProfileEntry;
using types::ControlsConfig;

inline constexpr std::string_view kFileName = "controls.json";
inline constexpr std::string_view kLogTarget = "vlm_joystick::controls";

// Reads "controls.json" in `base_dir`. Never fails: a missing or unreadable
// file (info event) and an unacceptable one (warn event) both give
// ControlsConfig::defaults(); an accepted file gives its record with empty
// navigation key names refilled. Emits exactly one log event.
ControlsConfig load_controls_config(const std::filesystem::path& base_dir);

// Parses the text of a whole controls.json (a leading byte-order mark is
// skipped; only blanks may follow the value). The record is as read: empty
// key names are not refilled.
vlm::json::Result<ControlsConfig> parse_controls_config(std::string_view text);

// Gives the seven navigation keys that must never be empty their default
// names when they are; the side-panel and pinball keys may stay empty.
void fill_empty_root_keys(ControlsConfig& config);

}  // namespace vlm_joystick::controls
