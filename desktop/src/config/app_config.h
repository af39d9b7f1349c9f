#pragma once
// velmora.json as the desktop sees it: the configuration record AppConfig
// with the nested scraper settings, the fresh default record, reading
// (object and array form, every member optional), the written form that
// keeps the members other programs own, and the file's load and save.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "desktop/src/config/controls.h"
#include "desktop/src/config/enums.h"
#include "desktop/src/config/pad.h"

namespace vlm::platform {
class CredentialProtector;
}

namespace vlm_desktop::config {

// Interface language: the index of the interface text tables.
enum class UiLanguage : std::uint8_t { Spanish, English, Portuguese, German, French, Italian };
inline constexpr std::string_view ui_language_codes[] = {"es", "en", "pt", "de", "fr", "it"};
inline std::string_view ui_language_code(UiLanguage l) { return ui_language_codes[static_cast<std::size_t>(l)]; }
// A stored language text: codes and native names in any letter case
// ("ES", "Deutsch"); anything else is English.
UiLanguage parse_ui_language(std::string_view text);

// The scraper's progress and media-kind texts (never stored).
struct ScraperTexts {
    std::string source_not_found = "{name}: Not found, trying next source\u2026";
    std::string source_error = "{name}: Error \u2014 trying next source\u2026";
    std::string querying_tgdb = "{name}: Querying TheGamesDB\u2026";
    std::string querying_igdb = "{name}: Querying IGDB\u2026";
    std::string downloading = "Downloading {kind}\u2026";
    std::string scraping = "Scraping: {name}";
    std::string not_found = "Not found: {name}";
    std::string error = "Error: {msg}";
    std::string complete = "Complete: {found}/{total} found, {errors} errors";
    std::string insufficient_disk = "Insufficient disk: {free} MB free, need {min} MB";
    std::string no_games = "No games in the active list.";
    std::string starting = "Starting scraping of {n} games\u2026";
    std::string media_folder_error = "Error creating Media folder: {err}";
    std::string kind_artwork = "Artwork {n}";
    std::string kind_wheel = "Wheel";
    std::string kind_image = "Image";
    std::string kind_video = "Video";
    std::string kind_backglass_image = "Backglass Image";
    std::string kind_backglass_video = "Backglass Video";
    std::string kind_pointer = "Pointer";
    std::string kind_theme = "Theme";
    bool operator==(const ScraperTexts&) const = default;
};

// IGDB and TheGamesDB platform numbers used for one system.
using PlatformOverride = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

struct ScraperConfig {
    std::string tgdb_api_key;        // credential
    std::string igdb_client_id;
    std::string igdb_client_secret;  // credential
    std::string igdb_access_token;   // credential
    std::uint64_t igdb_token_expiry = 0;
    std::vector<ScraperSource> sources{ScraperSource::LocalDB, ScraperSource::IGDB, ScraperSource::TheGamesDB};
    bool igdb_enabled = true;
    bool tgdb_enabled = true;
    std::array<ArtworkKind, 4> artwork_kind{ArtworkKind::BoxFront, ArtworkKind::None, ArtworkKind::None, ArtworkKind::None};
    WheelKind wheel_kind = WheelKind::Transparent;
    VideoKind video_kind = VideoKind::Video;
    bool overwrite_existing = false;
    bool overwrite_existing_media = false;
    std::uint8_t fuzzy_threshold = 72;
    std::uint64_t min_free_mb = 500;
    std::string local_db_path;
    bool local_db_enabled = false;
    std::map<std::string, PlatformOverride> platform_overrides;
    ScraperTexts texts;
    // Protected credentials this user could not decrypt (another user's or
    // machine's key, a key file missing for now), by member name. A save
    // writes them back unchanged until a new value is entered, so such a
    // value is never lost by reading it as empty.
    std::map<std::string, std::string, std::less<>> undecrypted_credentials;
    bool operator==(const ScraperConfig&) const = default;
};

// Pay-per-play settings: read, never written by the desktop (the file
// keeps them as they are).
struct PaymentSettings {
    bool qr_payment_enabled = false, qr_disable_side_panel = false, mercadopago_enabled = false;
    std::string mercadopago_access_token, mercadopago_public_key, mercadopago_item_description;
    double mercadopago_amount = 0;
    std::string mercadopago_currency = "ARS";
    std::uint32_t mercadopago_qr_timeout_secs = 0;
    std::string mercadopago_webhook_url;
    bool paypal_enabled = false;
    std::string paypal_client_id, paypal_client_secret, paypal_item_description, paypal_item_description2;
    double paypal_amount = 0;
    std::string paypal_currency;
    std::uint32_t paypal_qr_timeout_secs = 0;
    bool paypal_sandbox = false;
    struct Plan {
        bool enabled = false;  // plan 1 has no stored switch
        std::string item_description, item_description2;
        double amount = 0;
        std::string currency;
        std::uint32_t qr_timeout_secs = 0, game_duration_secs = 0;
        bool operator==(const Plan&) const = default;
    };
    std::array<Plan, 3> plans{};
    bool operator==(const PaymentSettings&) const = default;
};

struct DisplaySlot {
    std::uint32_t monitor = 0;
    DisplayRotation rotation = DisplayRotation::Landscape;
    bool enabled = false;
    DisplayRole role = DisplayRole::BackglassMarquee;
    bool operator==(const DisplaySlot&) const = default;
};

struct AppConfig {
    std::string rl_path;
    std::string media_path = "Media";
    std::string db_browser_path;
    std::string mame_exe_path;
    bool show_preview = true;
    bool preview_audio = true;
    bool mute_on_minimize = true;
    UiLanguage language = UiLanguage::English;
    bool confirm_exit = true;
    bool vlm_exit_action_shutdown = false;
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
    bool vlm_video_mode = false;
    std::uint32_t vlm_width = 1920;
    std::uint32_t vlm_height = 1080;
    bool vlm_fullscreen = true;
    std::uint32_t vlm_monitor = 0;
    float vlm_sound_volume = 1.0f;
    std::string vlm_start_system = "Main Menu";
    bool vlm_intro_video_enabled = true;
    bool vlm_stop_intro_on_keypress = true;
    bool vlm_transitions_enabled = true;
    std::string on_start_script, on_start_script_args;
    bool on_start_script_enabled = false;
    std::string on_close_script, on_close_script_args;
    bool on_close_script_enabled = false;
    bool show_categories = true;
    bool show_rl_names = false;
    std::vector<std::string> custom_categories;
    UiTheme theme = UiTheme::Dark;
    // In memory only, never read from or written to the file: the saved
    // order of the system list and of its categories (kept in the state
    // database), and the named control profiles (kept in controls.json).
    std::vector<std::string> systems_order;
    std::vector<std::string> categories_order;
    ProfileMap profiles;
    bool kiosk_mode = false, kiosk_show_date = true, kiosk_show_time = true;
    bool check_for_updates = true, check_updates_on_startup = true;
    bool side_art_left = true, side_art_right = true, side_art_swapped = false;
    std::string side_art_left_folder, side_art_right_folder;
    ScraperConfig scraper;
    std::string cabinet_on_start_script, cabinet_on_start_script_args;
    bool cabinet_on_start_script_enabled = false;
    std::string cabinet_on_close_script, cabinet_on_close_script_args;
    bool cabinet_on_close_script_enabled = false;
    bool cabinet_confirm_exit = true;
    bool cabinet_shutdown_on_exit = false;
    std::uint8_t desktop_principal = 1;
    std::array<DisplaySlot, 3> desktop_displays{};
    std::uint8_t cabinet_principal = 1;
    std::array<DisplaySlot, 3> cabinet_displays{};
    bool cabinet_virtual_pinball = false;
    bool cabinet_auto_dmd = false;
    // Read only: never written by the desktop.
    PaymentSettings payment;
    // The working copy of the controls (read from the legacy members, then
    // replaced by controls.json at start).
    ControlKeys keys = ControlKeys::defaults();
    JoyPadConfig joy1;
    JoyPads joy_pads{};

    // media_path as loading left it: a save leaves the file's value alone
    // unless media_path has been changed since.
    std::optional<std::string> media_path_at_load;
    // The file held "language": null (the cabinet's "no language"): the
    // value put in its place. While `language` still holds it a save writes
    // null again; the settings screen clears this when the user picks one.
    std::optional<UiLanguage> language_null_at_load;
    // Members of the document the desktop does not write (other programs'
    // and unknown ones), raw, in file order; kept by a save.
    std::vector<std::pair<std::string, std::string>> other_members;

    bool operator==(const AppConfig&) const = default;
};

// What a fresh record depends on.
struct AppEnvironment {
    std::optional<std::filesystem::path> exe_folder;  // none: unknown
    std::optional<std::string> program_files;          // the PROGRAMFILES variable, if any
    UiLanguage locale_language = UiLanguage::English;

    // The running process: executable folder, environment, locale.
    static AppEnvironment current();
};

// The fresh record: new-file values, pad 1 seeded from the default keys.
AppConfig default_app_config(const AppEnvironment& env);

// Reads the document. Absent members take their new-file values (the
// display-3 roles excepted: absent is "BackglassMarquee"). Protected
// credentials are decrypted with `creds`; one that cannot be decrypted
// reads as empty with a warning. Members not read are kept raw in
// other_members.
vlm::json::Result<AppConfig> parse_app_config(std::string_view text, const AppEnvironment& env,
                                              const vlm::platform::CredentialProtector* creds);

// The written form: the desktop's members in its order, then every other
// member of `existing_text` (another program's, unknown) unchanged, or of
// other_members when that text is no JSON object. Credentials are written
// protected (never in clear: one that cannot be protected is left out).
std::string serialize_app_config(const AppConfig& c, const vlm::platform::CredentialProtector* creds,
                                 std::string_view existing_text = {});

// ---- Pad-1 mirror and seeding.
// Rebuilds a pad-1 slot from a key: a configured or user-disabled slot is
// kept; any other one becomes the single key (possibly empty).
Joy1ButtonAssignment rebuild_assignment(const Joy1ButtonAssignment& existing, std::string_view key);
// Seeds pad 1 of the settings from their key members and makes the first
// pad equal to the pad-1 members.
void build_legacy_keymap(AppConfig& c);
// The controls document made from the settings' working controls.
ControlsConfig controls_from_app_config(const AppConfig& c);
// Copies the loaded controls into the settings (keys, pads, pad 1 from the first pad).
void apply_controls_to_config(const ControlsConfig& controls, AppConfig& c);
ControlProfile profile_from_config(const AppConfig& c);
// The controls document whose top level is `global`: the cabinet takes its
// top level as the keys of every system without an enabled profile of its
// own, and the desktop reads it back as its global profile.
ControlsConfig controls_from_profile(const ControlProfile& global);
void apply_profile_to_config(const ControlProfile& p, AppConfig& c);

// ---- The file beside the executable.
inline constexpr std::string_view config_file_name = "velmora.json";

// Loads velmora.json from `folder`. Missing: defaults, written. Unparsable:
// kept as velmora.json.bad, then defaults written. Present but unreadable:
// defaults in memory, the file left alone. Never fails.
AppConfig load_config(const std::optional<std::filesystem::path>& folder, const AppEnvironment& env,
                      const vlm::platform::CredentialProtector* creds);

// The members written here (and media_path) whose value in `current`
// differs from the one in `read`: what the user changed in this program
// since it read (or last saved) the file.
std::vector<std::string> changed_members(const AppConfig& read, const AppConfig& current);

// The record a save writes over the file's record `on_disk`: each member
// changed from `read` to `current` as in `current`, every other written
// member as on disk; what the file does not hold (controls, profiles,
// orders) as in `current`.
AppConfig with_changes_over(const AppConfig& on_disk, const AppConfig& read, const AppConfig& current);

// Another program's save seen by this one: every written member that
// `target` still holds as in `before` (not changed here) and that the file
// (its text, read as `on_disk`) now holds otherwise takes the file's
// value. A member the file does not hold is left alone. The keys taken.
std::vector<std::string> take_changes_from(std::string_view file_text, const AppConfig& on_disk,
                                           const AppConfig& before, AppConfig& target);

// Saves atomically (velmora.json.tmp, flush, rename; mode 0600), keeping
// the members of other programs that the file holds now. Given `read` (the
// record as this program last read or saved the file), the file is read
// afresh and only the members changed since then are written: every other
// value stays as it is on disk, and with no change the file is left alone.
// Without it (a fresh default record) the whole record is written.
vlm::Status save_config(const std::optional<std::filesystem::path>& folder, const AppConfig& c,
                        const vlm::platform::CredentialProtector* creds, const AppConfig* read = nullptr);

// A configured path: absolute as is, relative joined to the executable's folder.
std::filesystem::path exe_dir(std::string_view path, const std::optional<std::filesystem::path>& exe_folder);

}  // namespace vlm_desktop::config
