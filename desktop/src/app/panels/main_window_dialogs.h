#pragma once
// The main window's confirmation, progress, update, side-art, exit and
// About dialogs, and the scraper settings and scrape windows. What the
// dialogs decide is reachable here on plain values; the bodies are drawn
// on Dear ImGui by main_window_dialog_bodies.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/scraper/types.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/updater/self_update.h"
#include "platform/disk_space.h"
#include "platform/open.h"

namespace vlm_desktop::ui {

// ---- Confirmations.

// The sentence after the question of a delete confirmation: "{name}"
// taken out, the piece after the first "?" (empty without one), trimmed.
std::string warning_sentence(std::string_view question);

// The game named by the delete dialog: its list row's name, the detail's
// name when it belongs to the id, else "#<id>".
std::string delete_game_name(const app::DesktopApp& app, std::int64_t id);

// "Yes, delete": the game and its extras go in one transaction, then the
// favourites, the history, the list, the counts and the selection follow.
// A failure leaves both and shows "Error deleting game: <error>".
void delete_game_confirmed(app::DesktopApp& app, const UiTexts& texts);

// The names the multi-system dialog lists (sorted by bytes) and the
// list's height: 19 a name, between 30 and 130.
std::vector<std::string> selected_system_names(const app::DesktopApp& app);
float selected_systems_list_height(std::size_t names);

// "Delete all": every selected system, highest index first, one status
// line per failure; the selection is emptied and the dialog closes.
void delete_selected_systems_confirmed(app::DesktopApp& app);

// "Restore": defaults everywhere but the scraper's credentials, token,
// local database, fuzzy threshold and platform overrides; a relative
// RocketLauncher path is made absolute against the executable's folder;
// the configuration is saved through `save`. The restored look shows at
// once: the theme's visuals are applied and, when kiosk mode changes, the
// window leaves or enters full screen through `gui` (when given).
void restore_default_configuration(app::DesktopApp& app, const config::AppEnvironment& env,
                                   const std::function<void(const config::AppConfig&)>& save,
                                   FrameGui* gui = nullptr);

// ---- Import progress.

// What the import window shows of the shared import state; none while
// nothing runs or failed (or the import-and-scrape batch is shown).
struct ImportStatusView {
    bool is_error = false;  // an ended import: its error, or its cancel
    bool cancelled = false;
    std::string message;
    std::optional<float> fraction;
};
std::optional<ImportStatusView> import_status_view(const app::DesktopApp& app, const UiTexts& texts);
// A bar's percent text: the whole part of value x 100 of the clamped value.
std::string progress_percent_text(float fraction);
// The scrape batch's bar: done / total, at most 1; 0 without a total.
float scrape_batch_fraction(std::uint64_t done, std::uint64_t total);

// ---- Update.

// The whole part of fraction x 100; 0 below 0, saturating.
std::uint32_t update_percent(float fraction);

// Starts the self-update for the offered version (a no-op while one runs).
using UpdateStarter = std::function<vlm::Result<void>(vlm::Sender<updater::UpdateProgress>, std::string version)>;
void start_update(app::DesktopApp& app, const UpdateStarter& starter);
// Close: the offer and any running update are dropped.
void close_update_dialog(app::DesktopApp& app);

// ---- Side-art chooser.

struct SideArtEntry {
    std::string folder, label;
};
std::vector<SideArtEntry> side_art_entries(const app::SystemMediaConfig& media);
// The folder field the chooser edits.
std::string& side_art_folder(app::DesktopApp& app, bool left);
// The row drawn as the one in use.
bool side_art_selected(std::string_view folder, std::string_view current, bool left);
// Where the highlight starts: the row in use, else row 0 (left) or 1 (right).
std::size_t side_art_start_highlight(const std::vector<SideArtEntry>& entries, std::string_view current, bool left);

// One frame of the chooser's keys (taken from the input). Answers the
// folder picked, and whether the chooser closes.
struct SideArtKeys {
    std::optional<std::string> choice;
    bool close = false;
};
SideArtKeys side_art_keys(FrameInput& input, const std::vector<SideArtEntry>& entries, std::size_t& highlight);
// After the window: a choice or Restore is stored and marked for saving.
void apply_side_art(app::DesktopApp& app, const SideArtKeys& result, bool restore);

// ---- Scraper settings.

// IGDB needs a client id, TheGamesDB a key, the local database its file.
bool is_source_configured(const config::ScraperConfig& cfg, config::ScraperSource source,
                          const std::optional<std::filesystem::path>& exe_folder);
// Appends IGDB, TheGamesDB and the local database where missing.
void complete_sources(std::vector<config::ScraperSource>& sources);
// Exchanges two rows of the source order (out of range: nothing).
void swap_sources(std::vector<config::ScraperSource>& sources, std::size_t a, std::size_t b);
// The minimum-space field's text: a decimal number (optional "+") is
// stored, raised to 50; anything else is ignored (false).
bool apply_min_free_text(config::ScraperConfig& cfg, std::string_view text);
// The token line, when id, secret and token are set: minutes left or expired.
std::optional<std::string> igdb_token_line(const config::ScraperConfig& cfg, std::uint64_t now_seconds,
                                           const UiTexts& texts);

// ---- Scrape window and scrape start.

struct PlatformIds {
    std::optional<std::uint32_t> igdb, tgdb;
    bool operator==(const PlatformIds&) const = default;
};
// The override for the system's name, else the longest table fragment in
// the lower-cased name (the earlier on equal length).
PlatformIds platform_ids_for(std::string_view system, const config::ScraperConfig& cfg);

// The sources the scrape window lists (in the configured order).
std::vector<config::ScraperSource> usable_sources(const config::ScraperConfig& cfg,
                                                  const std::optional<std::filesystem::path>& exe_folder);

// One row of the scrape window's media-kinds grid: the slot's label, its
// drop-down's id, the label of the stored kind, and the kinds the list
// offers (code and label). A stored kind the list does not offer is still
// shown.
struct MediaKindRow {
    std::string label;
    std::string id;
    std::string_view shown;
    std::uint8_t current = 0;
    std::vector<std::pair<std::uint8_t, std::string_view>> choices;
};
// The four artwork rows, the wheel row and the video row, from the
// system's folder names (four artwork slots, then the wheel).
std::vector<MediaKindRow> scraper_media_rows(const config::ScraperConfig& cfg,
                                             const std::array<std::string, 5>& folder_names, const UiTexts& texts);
// Stores the code picked in row `row` of those rows.
void set_scraper_media_kind(config::ScraperConfig& cfg, std::size_t row, std::uint8_t code);

// What the start reaches outside the state.
struct ScrapeStartServices {
    std::optional<std::filesystem::path> exe_folder;
    // Free bytes of a folder; none: the check is skipped.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes;
    // The system's ROM folder; empty: none.
    std::function<std::filesystem::path(const std::string& system)> rom_folder;
    std::function<scraper::ScrapeHandle(std::vector<scraper::ScrapeTarget>, config::ScraperConfig)> start_scraper;
};
// "Start scraping": checks, targets, the job. Every refusal is a status text.
void start_scrape(app::DesktopApp& app, const UiTexts& texts, const ScrapeStartServices& services);
// "Cancel": the job is told to stop and forgotten.
void cancel_scrape(app::DesktopApp& app, const UiTexts& texts);
// The running status split at the first ": " (line, detail).
std::pair<std::string, std::string> split_scrape_status(std::string_view status);

// ---- About.

// The About window's links, opened through the platform.
struct AboutLink {
    std::string_view label, address;
};
std::span<const AboutLink> about_links();

// ---- Bodies and frame hooks.

struct DialogEnv {
    PanelEnv* panels = nullptr;
    vlm::platform::Opener* opener = nullptr;
    UpdateStarter update_starter;
    ScrapeStartServices scrape;
    config::AppEnvironment config_env;
    std::function<void(const config::AppConfig&)> save_config;
    // Seconds since 1970 (the token line).
    std::function<std::uint64_t()> now_seconds;
};

// The hosted windows' bodies of these dialogs, by window identifier.
std::vector<std::pair<std::string_view, app::WindowBody>> main_window_dialog_bodies(DialogEnv& env);

}  // namespace vlm_desktop::ui
