#pragma once
// controls.json: the twelve front-end keys, pad 1 in flat "joy1_" form,
// the four pads and the named control profiles. Reading, writing, the
// clean-up after loading, pad-1 seeding and the file's load and save.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "desktop/src/config/pad.h"

namespace vlm_desktop::config {

// The key names of the twelve front-end actions ("ArrowUp", "Num5", ...,
// empty for none).
struct ControlKeys {
    std::string up, down, left, right, start;
    std::string side_panel;  // stored as "key_side_panel"; "key_fav" in a profile
    std::string exit, select, pinball_left, pinball_right, pinball_prev_letter, pinball_next_letter;

    // "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Enter", "Num1",
    // "Escape", "Num5", "LShift", "RShift", "LControl", "RControl".
    static ControlKeys defaults();
    bool operator==(const ControlKeys&) const = default;
};
inline constexpr std::string ControlKeys::*control_key_members[12] = {
    &ControlKeys::up, &ControlKeys::down, &ControlKeys::left, &ControlKeys::right,
    &ControlKeys::start, &ControlKeys::side_panel, &ControlKeys::exit, &ControlKeys::select,
    &ControlKeys::pinball_left, &ControlKeys::pinball_right, &ControlKeys::pinball_prev_letter,
    &ControlKeys::pinball_next_letter};
// Stored names, in stored order.
inline constexpr std::string_view control_key_names[12] = {
    "key_up", "key_down", "key_left", "key_right", "key_start", "key_side_panel", "key_exit", "key_select",
    "key_pinball_left", "key_pinball_right", "key_pinball_prev_letter", "key_pinball_next_letter"};

// A saved control setup. Its pad-1 members have no mouse move mode on
// file (the in-memory one is unused).
struct ControlProfile {
    ControlKeys keys{};  // no defaults: absent or empty stays empty
    JoyPadConfig joy1{};
    JoyPads joy_pads{};
    bool operator==(const ControlProfile&) const = default;
};

struct ControlProfileEntry {
    bool enabled = false;
    ControlProfile profile{};
    bool operator==(const ControlProfileEntry&) const = default;
};

// Profile name to entry; written in name order so saves are stable.
using ProfileMap = std::map<std::string, ControlProfileEntry>;

// The whole controls.json document.
struct ControlsConfig {
    ControlKeys keys = ControlKeys::defaults();
    JoyPadConfig joy1{};
    JoyPads joy_pads{};
    ProfileMap profiles{};
    bool operator==(const ControlsConfig&) const = default;
};

// ---- Reading and writing the document.
vlm::json::Result<ControlsConfig> parse_controls(std::string_view text);
// A profile map alone (the "profiles" value, or control_profiles.json).
vlm::json::Status read_profile_map(vlm::json::Reader& r, ProfileMap& out);
vlm::json::Result<ProfileMap> parse_profile_map(std::string_view text);
vlm::json::Status read_control_profile(vlm::json::Reader& r, ControlProfile& out);
// The document's text: pretty, 2-space indentation, every member always.
std::string serialize_controls(const ControlsConfig& c);
// One profile's 45 members into an open object.
void write_control_profile_members(vlm::json::Writer& w, const ControlProfile& p);

// ---- Seeding and clean-up.
// Gives a key-mapped slot a single key, but only when the slot is empty
// and the user did not disable it; an empty key changes nothing.
void seed_assignment(Joy1ButtonAssignment& a, std::string_view key);
// Empty top-level keys get their default names.
void fill_default_keys(ControlsConfig& c);
// Seeds the pad-1 slots and direction bindings from the key names, then
// makes the first pad equal to the pad-1 members.
void seed_joy1_from_keys(ControlKeys& keys, JoyPadConfig& joy1, JoyPads& pads);
// Drops raw bindings whose names name no input; completes pads 2-4 that
// have no configuration at all with key-based slots and the default raw
// bindings of their table.
void normalize_joy_pads(ControlsConfig& c);

// ---- The file beside the executable.
inline constexpr std::string_view controls_file_name = "controls.json";

// Reads controls.json from `folder`. A missing file migrates from
// `migrated` (the settings' controls) plus control_profiles.json; a
// corrupt one is first kept as controls.json.bad, then migrated. Without a
// folder it migrates silently. Never fails.
ControlsConfig load_controls(const std::optional<std::filesystem::path>& folder, const ControlsConfig& migrated);

// Writes the document atomically (temporary file, flush, rename; mode
// 0600). Failures are logged and returned; the old file then survives.
vlm::Status save_controls(const std::optional<std::filesystem::path>& folder, const ControlsConfig& c);

}  // namespace vlm_desktop::config
