#pragma once
// The cabinet's configuration: the record read from velmora.json, its
// reading and written form, the file's life cycle, the RocketLauncher path
// and language number derived from it, and the rotation of the main
// display that the record asks for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vlm::platform {
class DisplayControl;
}

namespace vlm_core::velmora {

// A monitor's orientation; the ordinal is the orientation handed to the system.
enum class DisplayRotation : std::uint8_t { Landscape = 0, Portrait = 1, LandscapeFlipped = 2, PortraitFlipped = 3 };
enum class DisplayRole : std::uint8_t { BackglassMarquee = 0, DMD = 1 };

std::string_view display_rotation_name(DisplayRotation r);
std::string_view display_role_name(DisplayRole r);

// The values of the record that depend on the machine: the language code
// from the user's locale and the RocketLauncher program beside the
// executable. `current()` asks the system each time.
struct ConfigEnvironment {
    std::string language;  // two-letter code: de, es, fr, it, pt or en
    std::string rl_path;

    static ConfigEnvironment current();
};

struct VelmoraConfig {
    std::string media_path = "Media";
    std::string on_start_script;
    std::string on_start_script_args;
    bool on_start_script_enabled = false;
    std::string on_close_script;
    std::string on_close_script_args;
    bool on_close_script_enabled = false;
    bool vlm_intro_video_enabled = true;
    bool vlm_stop_intro_on_keypress = true;
    bool vlm_exit_action_shutdown = false;
    std::uint8_t cabinet_principal = 1;
    std::uint32_t cabinet_monitor = 0;
    DisplayRotation cabinet_rotation = DisplayRotation::Landscape;
    bool cabinet_display1_enabled = false;
    DisplayRole cabinet_display1_role = DisplayRole::BackglassMarquee;
    std::uint32_t cabinet_monitor2 = 0;
    DisplayRotation cabinet_rotation2 = DisplayRotation::Landscape;
    bool cabinet_display2_enabled = false;
    DisplayRole cabinet_display2_role = DisplayRole::BackglassMarquee;
    std::uint32_t cabinet_monitor3 = 0;
    DisplayRotation cabinet_rotation3 = DisplayRotation::Landscape;
    bool cabinet_display3_enabled = false;
    DisplayRole cabinet_display3_role = DisplayRole::DMD;
    bool cabinet_confirm_exit = true;
    bool cabinet_shutdown_on_exit = false;
    bool cabinet_virtual_pinball = false;
    bool cabinet_auto_dmd = false;
    std::string cabinet_on_start_script;
    std::string cabinet_on_start_script_args;
    bool cabinet_on_start_script_enabled = false;
    std::string cabinet_on_close_script;
    std::string cabinet_on_close_script_args;
    bool cabinet_on_close_script_enabled = false;
    bool confirm_exit = true;
    std::string rl_path;  // absent value: ConfigEnvironment::rl_path
    std::string key_up = "ArrowUp";
    std::string key_down = "ArrowDown";
    std::string key_left = "ArrowLeft";
    std::string key_right = "ArrowRight";
    std::string key_start = "Enter";
    std::string key_exit = "Escape";
    std::string key_side_panel = "Num1";
    std::string key_select = "Num5";
    std::string key_pinball_left = "LShift";
    std::string key_pinball_right = "RShift";
    std::string key_pinball_prev_letter = "LControl";
    std::string key_pinball_next_letter = "RControl";
    std::optional<std::string> language;  // absent value: ConfigEnvironment::language; null: none
    bool vlm_attract_mode_enabled = true;
    bool mode_single = false;
    std::string mode_single_system;
    std::string vlm_wheel_view = "normal";
    std::uint32_t vlm_attract_timeout_secs = 300;
    bool vlm_attract_random_time = false;
    bool vlm_attract_next_system = true;
    bool vlm_attract_random_system = true;
    std::string vlm_sound_mode = "all";
    bool vlm_crt_enabled = false;
    std::string vlm_crt_mode = "full";
    bool vlm_show_game_info = true;
    bool vlm_show_game_count = true;
    bool vlm_remember_position = true;
    bool vlm_transitions_enabled = true;
    bool vlm_video_mode = false;
    std::uint32_t vlm_width = 1920;
    std::uint32_t vlm_height = 1080;
    bool vlm_fullscreen = true;
    std::uint32_t vlm_monitor = 0;
    float vlm_sound_volume = 1.0f;
    std::string vlm_start_system = "Main Menu";

    bool operator==(const VelmoraConfig&) const = default;

    // Reads velmora.json in `folder`. Never fails: a missing file is
    // created with the default record; a file that cannot be parsed is
    // kept as velmora.json.bad and replaced by the default record; a file
    // that exists but cannot be read is left alone and the defaults are
    // used in memory. A file that reads is never written.
    static VelmoraConfig load_or_create(const std::filesystem::path& folder);
    static VelmoraConfig load_or_create(const std::filesystem::path& folder, const ConfigEnvironment& env);
};

inline constexpr std::size_t kConfigKeyCount = 70;

// The text of velmora.json to a record, or the first reading error (with
// its line and column). "{}" gives the default record.
vlm::Result<VelmoraConfig> parse_velmora_config(std::string_view text);
vlm::Result<VelmoraConfig> parse_velmora_config(std::string_view text, const ConfigEnvironment& env);
VelmoraConfig default_config(const ConfigEnvironment& env);

// The written form: pretty JSON with the 70 keys in order, no final newline.
std::string serialize_velmora_config(const VelmoraConfig& config);

// The written form of the record over an existing file's text: the 70 keys
// first, in order, then every other member of the existing object as it
// was (key order and value text kept). Text that is not a JSON object
// keeps nothing: the result is the plain written form.
std::string serialize_velmora_config_over(const VelmoraConfig& config, std::string_view existing_text);

// Saves the record into folder/velmora.json, keeping the members of other
// programs that the file holds. The write is atomic (temporary file,
// flushed, renamed) and the file gets mode 0600. An existing file that
// cannot be parsed is first kept as velmora.json.bad.
// A failed save names its stage: building the text (reading the existing
// file or keeping its unreadable copy), writing the temporary file, or
// replacing velmora.json with it (the temporary file is then removed).
enum class SaveStage { build_text, write_temp, rename };
struct SaveError : vlm::Error {
    SaveError(SaveStage s, vlm::Error e) : vlm::Error(std::move(e)), stage(s) {}
    SaveStage stage;
};
using SaveStatus = std::expected<void, SaveError>;
// Given `read` (the record as this program last read or saved the file),
// the file is read afresh and only the members changed since then are
// written: every other value stays as it is on disk (another program may
// have saved it meanwhile), and with no change the file is left alone.
// Without it the whole record is written.
SaveStatus save_velmora_config(const std::filesystem::path& folder, const VelmoraConfig& config,
                               const VelmoraConfig* read = nullptr);

// The record a save writes over the file's record `on_disk`: each member
// changed from `read` to `current`, and each member the file does not hold
// (`held_keys` are the keys it does), as in `current`; every other one as
// on disk.
VelmoraConfig with_changes_over(const VelmoraConfig& on_disk, const VelmoraConfig& read, const VelmoraConfig& current,
                                std::span<const std::string> held_keys);

// The record as folder/velmora.json holds it: `media_path` and `rl_path`
// inside the folder relative to it. A path elsewhere is kept as it is.
VelmoraConfig config_as_stored(VelmoraConfig config, const std::filesystem::path& folder);

// The RocketLauncher program named by rl_path: none when empty; an absolute
// path as is; else joined to the executable's folder by Windows path rules
// (a rooted path goes to the root of the executable's drive, a drive
// without separator replaces the folder). Paths in / form work alike.
std::optional<std::filesystem::path> resolve_rl_path(const VelmoraConfig& config);
std::optional<std::string> resolve_rl_path_text(std::string_view rl_path, std::optional<std::string_view> exe_path);

// Language number of a two-letter code (ASCII case ignored): en 1, pt 2,
// de 3, fr 4, it 5; anything else 0 (Spanish).
std::uint8_t parse_language_code(std::string_view code);

// Two-letter code of a locale name ("pt_BR.UTF-8" -> "pt"): de, es, fr,
// it, pt, else en.
std::string language_code_of_locale(std::string_view locale_name);

std::string default_key_name_escape();
std::string default_key_name_enter();
std::string default_key_name_num5();
std::string default_key_name_num1();
std::string default_key_name_lshift();
std::string default_key_name_rshift();
std::string default_key_name_rcontrol();
std::string default_key_name_lcontrol();

// ---- rotation of the main display ----

struct MainDisplay {
    std::uint32_t monitor;
    DisplayRotation rotation;
};
// Display 2 or 3 when cabinet_principal names it, else display 1.
MainDisplay main_display(const VelmoraConfig& config);

// The rotation start-up must apply: none on a virtual-pinball cabinet or
// when the main display is to stay Landscape.
std::optional<MainDisplay> startup_rotation(const VelmoraConfig& config);

// Turns monitor N (1-based place in the system's monitor list; 0 acts as 1)
// to `target` for this session only and returns its previous orientation.
// An unknown monitor is an error and nothing else is touched.
vlm::Result<DisplayRotation> apply_display_rotation(vlm::platform::DisplayControl& displays, std::uint32_t monitor,
                                                    DisplayRotation target);

// Puts the main display back to `saved` at exit, unless the configuration
// already asks for that orientation. Failures are logged.
void restore_display_rotation(vlm::platform::DisplayControl& displays, const VelmoraConfig& config,
                              DisplayRotation saved);

}  // namespace vlm_core::velmora
