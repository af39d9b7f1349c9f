#pragma once
// The one application state of the desktop manager. Start-up builds it
// (app_state_new, then app_new); the frame reads and writes it. Windows
// never call each other: they set an open flag or a pending action here
// and the frame acts on it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/thread.h"
#include "desktop/src/app/frame/hosted_state.h"
#include "desktop/src/config/keys.h"
#include "desktop/src/app/collection/audit.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_export_job.h"
#include "desktop/src/app/collection/marks.h"
#include "desktop/src/app/collection/collection_types.h"
#include "desktop/src/app/frame/frame_services.h"
#include "desktop/src/app/windows/import_window.h"
#include "desktop/src/app/frame/pad_workers.h"
#include "desktop/src/app/scraping/post_import_scrape.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/db/db_repair.h"
#include "desktop/src/app/windows/play_statistics.h"
#include "desktop/src/app/frame/services.h"
#include "desktop/src/config/update_check.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/config/controls.h"
#include "desktop/src/config/image_cache.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/import/import_state.h"
#include "desktop/src/import/mame_import.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/updater/component_download.h"
#include "desktop/src/updater/self_update.h"
#include "desktop/src/app/preview_panel/system_icons.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/controls_model.h"
#include "desktop/src/ui/windows/display_pages.h"
#include "desktop/src/ui/windows/emulators_window.h"
#include "desktop/src/video/player.h"
#include "vizodu/core/database_state.h"
#include "vizodu/directb2s/directb2s.h"

namespace vlm_desktop::ui {
class ArtworkLoader;
}

namespace vlm_desktop::app {

struct ListJobCache;  // list_jobs.h
class OtherWritesWatch;  // other_writes.h
class RluiSyncWorker;  // rlui_sync.h

// The game remembered from the last run, to select once the rows are in.
struct StartupGame {
    std::optional<std::int64_t> remembered;
};

using Clock = std::chrono::steady_clock;

// A window command for the coming frame.
struct WindowCommand {
    enum class Kind { Maximise, MoveTo } kind = Kind::Maximise;
    int x = 0, y = 0;
    bool operator==(const WindowCommand&) const = default;
};

struct RomFolderWindow;

// The per-system configuration window's form, filled when it opens.
struct SystemConfigForm {
    std::array<std::string, 5> slot_names{};
    std::array<bool, 5> slot_enabled{};
    std::string b2s_path;
    std::vector<std::string> emulators;
    std::optional<std::size_t> emulator;  // into `emulators`
    std::string emu_path, rom_path;
    std::string rom_paths;  // the system's Rom_Path list when the window opened
    // Where the window was last centred for (the system's database path).
    std::optional<std::string> placed_for;
};

// The ROM-folder import's extension choices.
std::vector<std::pair<std::string, bool>> default_rom_extensions();

// Import MAME's start values: "MAME", seven kinds of machines skipped,
// clones as additional entries, no catver.ini.
db::MameImportOptions mame_import_start_options();

struct DesktopApp {
    // ---- Current system and its games.
    std::optional<db::SystemDb> db;
    // Systems left for another one, closing on threads of their own: the
    // log's checkpoint as a handle closes waits for the list jobs' reads of
    // a large system, a second and more. Joined as the application goes.
    std::vector<vlm::Thread> closing_systems;
    std::string current_db_path = "velmora.sqlite";
    std::vector<db::SystemListEntry> systems;
    std::optional<std::size_t> selected_system;
    GameRows game_list;
    std::vector<db::GenreEntry> genre_list;
    db::GameListFilter filter;
    std::optional<std::int64_t> selected_game;
    std::optional<db::GameDetail> detail;
    Marks selected_ids;
    std::size_t game_list_top_row = 0;
    // The list scrolls just far enough to show the selected game when it
    // is next drawn (set where only the list knows how much fits).
    bool reveal_selected_game = false;
    db::DbStats db_stats;
    std::map<std::string, std::uint64_t> system_game_counts;  // by database path
    // Rows of the GlobalFavorites and Recent views.
    std::vector<FavoriteEntry> global_rows;
    std::optional<std::size_t> global_selected_index;
    std::optional<std::size_t> global_pending_select;
    std::optional<db::GameDetail> global_detail;
    std::optional<std::size_t> recent_selected_index;

    std::filesystem::path program_dir;

    // ---- Views of the central panel and the list loader.
    ListView list_view = ListView::All;
    std::string list_category;  // the Category view's label
    MediaView media_view = MediaView::List;
    unsigned artwork_cols = 5;
    SystemMediaConfig media_config;
    std::string search_input;
    bool fuzzy_search = false;
    bool global_search_mode = false;  // the search field searches every system
    std::vector<vlm_core::database::RecentPlayEntry> recent_history;  // newest 50
    std::vector<FavoriteEntry> cross_system_results;  // the all-systems search
    std::optional<std::size_t> cross_system_selected, cross_system_pending_load;
    bool b2s_keep = false, marquee_keep = true;
    std::optional<vlm::Receiver<ListLoadResult>> list_loader;
    // The characters the list job gathered for the rows on screen, and the
    // rows they were gathered for (`GameRows::identity`).
    std::shared_ptr<const std::vector<char32_t>> game_list_characters;
    const void* game_list_characters_of = nullptr;
    std::shared_ptr<std::atomic<bool>> list_loader_cancel;
    // What the list jobs keep between jobs (list_jobs.h); made by the first job.
    std::shared_ptr<ListJobCache> list_job_cache;
    // The watch on the open system's file for another program's commits
    // (other_writes.h), and whether the view is still to be read again
    // for one.
    std::shared_ptr<OtherWritesWatch> other_writes;
    bool other_writes_pending = false;
    // Start-up's game choice, waiting for the first rows (`select_startup_game`).
    std::optional<StartupGame> startup_game;
    // What a reload leaves to do on its rows (`reload_game_list_then`): run
    // in the frame that installs them, dropped by a newer reload.
    std::function<void(DesktopApp&)> list_follow_up;
    // Counts reloads and database changes; a loader answer of an older
    // generation is dropped.
    std::uint64_t list_generation = 0;
    // The search box and the search over every system.
    std::vector<std::string> search_suggestions;
    bool suggestions_open = false, search_too_short = false;
    std::optional<std::size_t> suggestion_cursor;
    // The suggestions of the newest search text, worked out on a job over
    // a copy of the list; a newer text cancels the older job and drops its
    // answer.
    std::shared_ptr<std::atomic<bool>> suggestions_cancel;
    std::optional<vlm::Receiver<std::vector<std::string>>> suggestions_rx;
    std::shared_ptr<std::atomic<bool>> global_search_cancel;
    std::optional<vlm::Receiver<AllSystemsHits>> global_search_rx;
    // How many games match the all-systems search in all (each system
    // lists at most kSearchHitsPerSystem of them).
    std::uint64_t cross_system_matched = 0;
    std::uint64_t total_games = 0;
    // ---- Game list II: the count badge's total (the open database's
    // games, read once per list load or database change) and type-ahead
    // find's word and the time of its last key.
    std::uint64_t list_total_games = 0;
    std::string type_ahead_text;
    Clock::time_point type_ahead_time{};

    // ---- Configuration.
    config::AppConfig config;
    // The record as velmora.json last held it for this program (read at
    // start, then each record saved): a save writes only what differs.
    // None: the next save writes the whole record (a restore of defaults).
    std::optional<config::AppConfig> config_read;
    // velmora.json as this program last saw it (its inode, change time and
    // size), and when it was last looked at: a change another program saved
    // is taken in (see follow_settings_file).
    std::optional<std::array<std::int64_t, 4>> config_file_seen;
    std::optional<Clock::time_point> config_file_checked;
    config::ProfileMap control_profiles;
    std::set<std::string> collapsed_categories;
    bool config_dirty = false;
    std::optional<Clock::time_point> config_saved_at;

    // ---- Window-open flags.
    bool show_settings = false, show_scraper_settings = false, show_about = false, show_emulators = false;
    bool show_rl_download = false, show_mame_download = false, show_notes = false, show_new_database = false;
    bool show_add_game = false, show_merge_databases = false, show_delete_all_systems = false;
    bool show_system_config = false, show_audit_progress = false, show_move_games = false;
    bool show_delete_selected_games = false, show_clean_database = false, exit_dialog_open = false;
    bool show_reset_settings = false, show_stop_downloads = false, show_cancel_queue = false;
    bool show_custom_categories = false, show_mame_import = false, show_mdb_import = false;
    bool show_import_databases = false, show_es_import = false, show_repair_database = false;
    bool show_folder_import = false, show_low_res_warning = false;
    // The editor on several games asks before its save writes them all.
    bool show_multi_edit_question = false;
    // "Delete selected" was confirmed while another write to the games
    // was still ending: the deletion starts once that write is done.
    bool delete_after_games_write = false;
    bool show_statistics = false, show_controls = false, show_binding_editor = false, show_combo_editor = false;
    bool show_profile_picker = false, show_genres = false;

    // ---- Pending actions and window targets. Fields that name a system
    // across frames hold its database path.
    std::optional<std::string> delete_system_target, rename_system_target, scrape_target, move_target_system;
    std::optional<std::string> system_config_target;
    std::vector<std::string> selected_systems;
    std::optional<std::int64_t> delete_game_target, rename_game_target, rl_name_target, pending_select;
    // A way out of the edited game other than another game of the list
    // (another system, a search, a filter, an import, a window's reload),
    // waiting behind the unsaved-changes question (`leave_edited_game`).
    std::function<void(DesktopApp&)> pending_leave;
    std::optional<std::int64_t> genre_delete_target, genre_rename_target;
    std::optional<std::string> category_delete_target;
    std::optional<std::vector<std::int64_t>> genre_assign_targets;
    // The Assign genre dialog's choice and the genre the game had when it
    // opened (none: no genre, or several games).
    std::optional<std::int64_t> genre_assign_choice, genre_assign_current;
    std::optional<std::filesystem::path> image_viewer_path;
    std::optional<int> side_art_picker;  // 0 left, 1 right
    std::optional<std::string> update_available;
    // Why the last update did not land (the apply program started this
    // desktop again to say so), shown in the update dialog above its offer
    // to try again.
    std::optional<std::string> update_note;
    // What the start found of an update that was stopped half way, shown in
    // the Updates section of the settings.
    std::optional<std::string> installation_note;
    std::vector<WindowCommand> pending_window_commands;
    bool scroll_to_system = false;
    bool search_reload_pending = false;
    std::optional<Clock::time_point> search_changed_at;
    bool notes_dirty = false, exit_confirmed = false, select_guard = false;

    // ---- Window inputs.
    std::string rename_game_buffer, rename_game_error, rename_system_buffer, rename_system_error;
    std::string rl_name_buffer, rl_name_error, notes_buffer;
    std::string new_db_name, new_db_category, new_game_name, new_game_error;
    std::string new_system_name, new_system_category, move_games_error, clean_database_status;
    // ---- Database windows (collection_windows.h): the New database and
    // merge messages, the merge form, the move window's mode (kept between
    // openings) and whether the new-database field took the focus yet.
    std::optional<std::string> new_db_error, merge_error;
    std::string merge_name, merge_category;
    bool move_to_existing = false;
    bool new_db_focus_claimed = false;
    std::vector<std::pair<std::string, bool>> rom_extensions = default_rom_extensions();
    // The "Import ROM folder" window's form and count, made when it first opens.
    std::shared_ptr<RomFolderWindow> rom_folder_window;
    bool multi_edit_mode = false;
    bool edit_dirty = false;
    db::GameEditForm edit_form;
    std::uint8_t scraper_settings_tab = 0;

    // ---- Background work.
    db::SharedImportState import_state = db::make_import_state();
    bool is_importing_cached = false, scrape_after_import = false;
    // The running scrape and the import-and-scrape batch.
    PostImportScrapeState scrape;
    // The import window's pages and lists.
    ImportWindowModel import_window;
    // Answers of the pickers running on threads of their own.
    std::optional<ui::PickReceiver> gamelist_pick_rx, mdb_pick_rx, repair_db_pick_rx;
    // The database repair: its shared progress and the file last chosen.
    std::shared_ptr<db::RepairStatusCell> repair_status = std::make_shared<db::RepairStatusCell>();
    std::string repair_db_path;
    // The play statistics, read once per opening of their window.
    std::optional<StatsCache> stats_cache;
    // What the pickers answered: the Access and gamelist import windows'
    // files, names and errors.
    std::string mdb_import_file, mdb_import_name, es_import_file, es_import_name;
    std::optional<std::string> mdb_import_error, es_import_error;
    // Until then the frame discards presses of Escape (a native dialog
    // opening over the window).
    std::optional<Clock::time_point> dialog_guard_until;

    // ---- ROM audit (audit.cpp): the running audit's channel and cancel
    // flag, its progress, and the answers of every audit since start-up
    // (by database path and game id; per system: every game found).
    std::optional<vlm::Receiver<AuditMessage>> audit_rx;
    AuditCancel audit_cancel;
    bool audit_running = false;
    std::uint64_t audit_checked = 0, audit_total = 0;
    std::map<std::pair<std::filesystem::path, std::int64_t>, bool> audit_game_status;
    std::map<std::filesystem::path, bool> audit_system_status;

    // ---- A write to many games under way (games_write_job.h).
    std::optional<GamesWriteJob> games_write;
    // The exit confirmed with "save" while that write goes on: the program
    // ends once it is written whole.
    bool exit_after_games_write = false;

    // ---- RocketLauncherUI's files being written (rlui_sync.h); made by
    // the first sync.
    std::shared_ptr<RluiSyncWorker> rlui_sync;

    // ---- The systems menus' list export being made (list_export_job.h).
    std::optional<ListExportJob> list_export;

    // ---- RocketLauncher and MAME downloads (component_windows.cpp); the
    // RocketLauncher path is pointed at a finished installation once.
    std::shared_ptr<updater::ComponentDownloadState> rl_download = std::make_shared<updater::ComponentDownloadState>();
    std::shared_ptr<updater::ComponentDownloadState> mame_download = std::make_shared<updater::ComponentDownloadState>();
    bool rl_path_applied = false;
    std::vector<updater::EmuEntry> emulator_catalogue;  // empty until loaded

    // ---- Emulators window (Download Center, emulators_host.cpp): its
    // catalogue, downloads, queue and selection between frames; it is open
    // while `show_emulators` is set.
    ui::EmulatorsWindowState emulators_window;

    // ---- Media and processes.
    std::optional<ChildProcess> watched_process;
    std::optional<ChildProcess> launched_process;
    std::optional<std::int64_t> launched_game_id;
    std::optional<std::string> launched_db_path;
    bool game_running = false;
    bool intro_playing = false;
    std::optional<Clock::time_point> intro_started_at;
    // The preview panel's player, which also plays the intro; the
    // backglass video's player (replaced per video).
    std::unique_ptr<video::FfmpegPlayer> preview_player;
    // What the preview shows and for which
    // game and system (cleared to have the media looked up again); the
    // picture shown when the game has no video; the last system's "Video"
    // folder; the size the video's frames are asked at.
    std::optional<std::filesystem::path> preview_video_path;
    std::optional<std::filesystem::path> preview_image_path;
    std::optional<std::pair<std::int64_t, std::string>> loaded_media_key;
    std::optional<std::pair<std::string, std::filesystem::path>> system_video_dir_cache;
    std::pair<std::uint32_t, std::uint32_t> preview_video_size{320, 240};
    // Recent random picks per system name (at most ten each).
    std::map<std::string, std::vector<std::int64_t>> random_pick_history;
    // The backglass video of the selection and the outside backglass
    // program; the rest of the backglass lives with the viewport below.
    std::unique_ptr<video::FfmpegPlayer> backglass_player;
    std::optional<ChildProcess> backglass_child;
    MediaHooks media_hooks;
    // The user confirmed a shut-down: the exit powers the computer off last.
    bool power_off_at_exit = false;

    // ---- Image textures: the side panel's preview and the game list's artwork.
    config::ImageCache preview_image_cache{100};
    config::ImageCache game_list_image_cache{300};
    // ---- Artwork grid: picture paths known to be missing or undecodable
    // (not looked up on disk again) and the worker decoding new pictures.
    std::set<std::filesystem::path> missing_artwork;
    std::uint64_t missing_artwork_clears = 0;  // the picture cache's clear count it belongs to
    std::shared_ptr<ui::ArtworkLoader> artwork_loader;

    // ---- Displays.
    std::vector<MonitorInfo> monitors_cache;
    // ---- Backglass viewport: what the selection's lookup left for upload
    // (a decoded .directb2s picture or a picture file), whether the
    // viewport shows, whether "b2s_backglass" and "b2s_video_frame" hold a
    // picture, the frames during which the main window takes the focus
    // back, and the frames until the viewport goes on top of a running
    // game again.
    std::optional<RgbaImage> backglass_native_pending;
    std::optional<std::filesystem::path> backglass_fallback_pending;
    bool show_backglass = false;
    bool backglass_has_image = false, backglass_is_native = false, backglass_has_video_frame = false;
    std::uint8_t backglass_focus_frames = 0, backglass_topmost_countdown = 0;
    // How each monitor stood at start-up; the exit turns them back.
    config::MonitorOrientations monitor_orientations;

    // ---- Frame: first-frame work, key guards and the intro.
    bool window_revealed = false, screen_measured = false, startup_update_check_started = false;
    bool startup_key_guard_done = false, post_intro_guard = true, post_intro_keys_cleared = true;
    std::uint64_t monitors_cache_frame = 0;
    // Why the backglass was last not shown (the missing monitor's number, 0:
    // no display has the role); none while it is shown. Logged on a change.
    std::optional<std::uint32_t> backglass_miss;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> about_logo_size;  // set once "about_logo" is uploaded
    bool import_scrape_phase = false;
    bool tab_pressed = false;
    // Tab pressed while the search suggestions are open: taken from the
    // toolkit's input (whose field would write its old text back) for the
    // suggestions' own keys.
    bool suggestion_tab = false;
    std::optional<Clock::time_point> escape_block_until;
    std::optional<Clock::time_point> launch_started_at;

    // ---- Update check.
    std::optional<vlm::Receiver<config::UpdateStatus>> update_check_rx;
    std::optional<config::UpdateStatus> update_status;
    bool update_check_manual = false;
    // The self-update started from the "Update available" dialog (offered
    // in `update_available`): the job's messages and the newest one.
    std::optional<vlm::Receiver<updater::UpdateProgress>> update_progress_rx;
    std::optional<updater::UpdateProgress> update_progress;

    // ---- Scraper windows: the games "Scrape selected" chose for the
    // scrape window and the side-art chooser's highlighted row.
    std::optional<std::set<std::int64_t>> scrape_selection;
    std::optional<std::size_t> side_art_highlight;
    bool exit_done = false;  // the orderly exit has run

    // ---- Side panel: the systems browser's filter, scroll offset, icon
    // cache (by system name, with its insertion order), type-ahead, the two
    // menus it hosts (single system: index and place; multi-selection:
    // place) and the drag under way (a system's index or a category's
    // key); the number of the video frame the "mpv_frame" texture holds.
    std::string systems_filter;
    float systems_scroll = 0;
    ui::SystemIconCache system_icon_cache;
    std::deque<std::string> system_icon_lru;
    std::size_t system_icon_cache_limit = ui::kSystemIconCacheLimit;
    std::string system_type_ahead_text;
    std::optional<Clock::time_point> system_type_ahead_time;
    std::optional<std::pair<std::size_t, ui::Point>> system_menu;
    std::optional<ui::Point> system_multi_menu;
    std::optional<std::variant<std::size_t, std::string>> system_drag;
    bool system_drag_active = false;
    float system_drag_y = 0;
    std::optional<std::uint64_t> preview_frame_serial;

    // ---- Pads: per slot the worker, its binding sender and status
    // receiver, and the newest status; the profile in force.
    std::array<std::optional<joystick::JoystickWorker>, 4> joystick_workers;
    std::array<std::optional<vlm::Sender<joystick::PadBindingSet>>, 4> pad_binding_tx;
    // The set each worker last took: a frame sends only a set that differs
    // (each send wakes the window's loop for another frame).
    std::array<std::optional<joystick::PadBindingSet>, 4> pad_binding_sent;
    std::array<std::optional<vlm::Receiver<joystick::PadStatus>>, 4> pad_status_rx;
    std::array<joystick::PadStatus, 4> pad_status{};
    std::array<bool, 4> pad_worker_failed{};  // could not start: the pad goes without
    std::string active_profile_system;
    std::string edited_profile;  // the profile the controls window edits; empty: the global one
    ui::ControlsWindowState controls_window;
    config::ControlProfile default_profile;

    // ---- Preferences and the per-system configuration window.
    std::uint8_t settings_tab = 0;  // 0 General, 1 Paths, 2 Desktop, 3 Cabinet
    ui::SettingsMemory settings_memory;
    SystemConfigForm system_config;

    // ---- Database windows: Manage Genres (the new genre's name while
    // `genre_rename_target` is -1, the default-genres question, the row
    // being dragged), Manage categories, Clean database (the row cleared
    // last and why the last click failed), Import MAME's choices and the
    // categories of the EmulationStation and Access import windows.
    std::string genre_rename_buffer;
    bool genre_defaults_confirm = false;
    std::optional<std::size_t> genre_drag_from;
    bool genre_drag_active = false;
    float genre_drag_pointer_y = 0;
    std::string new_category_name, category_error;
    std::size_t selected_category = 0;
    std::optional<std::size_t> clean_done_index;
    std::string clean_database_error;
    db::MameImportOptions mame_import = mame_import_start_options();
    std::string es_import_category, mdb_import_category;

    // What the frame reaches outside the state.
    FrameServices services;

    // ---- Hosted windows (frame side): the keyboard record the editors'
    // captures and the exit key read the side keys from, and the image
    // viewer's one texture.
    config::KeyFrame key_frame;
    ImageViewerState image_viewer;

    // ---- Game list: what the central list keeps between frames.
    std::optional<ui::ScreenRect> list_rect;  // the list's area on the previous frame
    bool launch_lock = false;                  // a launch is starting: no selection moves
    bool detail_editing = false;               // the detail panel's editor is open
    std::uint8_t detail_tab = 0;               // the detail panel's tab, 0..4
    std::uint64_t edit_started_frame = 0;      // the frame the Edit button opened the editor
    bool scrape_running = false;               // a metadata scrape of the collection runs
    // The open game menu (game, pointer position) and selection menu.
    std::optional<std::pair<std::int64_t, ui::Point>> game_menu;
    std::optional<ui::Point> selection_menu;
    // The frame's input and GUI while the panels are drawn; null otherwise.
    ui::FrameInput* frame_input = nullptr;
    ui::FrameGui* frame_gui = nullptr;

    // ---- Interface state.
    // The status box's problem, shown until the user closes it.
    std::string status_message;
    // A finished action's confirmation: shown for 5 s from its time.
    // Progress and notices (a bulk save under way, the folder takes no
    // changes, the window brought forward): drawn in a box of their own,
    // apart from the problems of `status_message`.
    std::string notice_message;
    std::optional<std::string> success_message;
    std::optional<Clock::time_point> success_time;
    int focus_region = 0;
    bool systems_focused = false, games_focused = false;
    // Ctrl+F asks the search field to take the keyboard; its drawer clears it.
    bool focus_search_field = false;
    // The preview panel's pop-up (its game, or a non-zero state word: open)
    // and the window's content size on the previous frame.
    std::optional<std::int64_t> preview_popup_target;
    std::uint32_t preview_popup_state = 0;
    bool preview_popup_open() const { return preview_popup_target.has_value() || preview_popup_state != 0; }
    ui::Point content_size_seen;
    std::uint64_t modal_guard_frame = 0;
    std::uint64_t frame_number = 0;

    // One frame of the main window (frame.cpp).
    void update(ui::FrameInput& input, ui::FrameGui& gui, const FrameClock& clock);
    // Edits the frame's raw input before the toolkit sees it: the Tab
    // presses the main window's own focus cycle takes.
    void raw_input_hook(ui::FrameInput& input);
    // The orderly exit, once, before the state is dropped (exit.cpp).
    void on_exit(const FrameClock& clock);

    void set_status(std::string text) { status_message = std::move(text); }
    void set_notice(std::string text) { notice_message = std::move(text); }
    void set_success(std::string text, Clock::time_point now = Clock::now()) {
        success_message = std::move(text);
        success_time = now;
    }
};

// The fresh record: configuration, controls, system list, defaults.
// Touches no GUI context.
std::unique_ptr<DesktopApp> app_state_new(const StartupServices& services);

// Everything of start-up after the record exists that needs no GUI
// context: theme choice aside, state keys, game counts, the video tool
// check, the current system and selection, start script, intro, display
// rotation and the window placement commands. Never fails.
void app_fill(DesktopApp& app, const StartupServices& services);

// The start-up information record of the desktop's displays: the principal
// display and, for the three extra display slots, their enabled flag, role
// and monitor number.
std::string startup_displays_record(const config::AppConfig& config);

// A remembered game id: an optional sign and digits; anything else is none.
std::optional<std::int64_t> parse_remembered_game_id(std::string_view text);

// First visible row that shows row `index` of `rows` in the 24-row pages
// of a 72-row window.
std::size_t initial_top_row(std::size_t rows, std::size_t index);

// Opens system `index` as the current one: its database, genres,
// statistics and game list; the previous database is closed. False (and
// nothing changed) when it cannot be opened. With `ListRows::InBackground`
// the list comes from the list job (the rows are empty until
// `poll_list_loader` takes them; without a thread they are read here).
enum class ListRows { Now, InBackground };
bool open_system(DesktopApp& app, std::size_t index, ListRows rows = ListRows::Now);

// Start-up's choice of game once the current system's rows are in: the
// remembered game when it is listed, else the first row, scrolled into the
// first page that shows it. Nothing when no choice is waiting.
void select_startup_game(DesktopApp& app);

// Writes velmora.json from `record` with the app's credential protector:
// the one way the desktop writes its settings file, so the scraper
// credentials are never written in clear nor dropped. Only the members
// `record` changed since `config_read` are written (the rest stays as the
// file holds it); once saved, `record` is what was read.
vlm::Status write_settings(DesktopApp& app, const config::AppConfig& record);

// At most once a second: when velmora.json changed since this program
// last read or saved it (another program saved it), the members not
// changed here take the file's values, in the settings and in the
// Preferences window's snapshots alike.
void follow_settings_file(DesktopApp& app, Clock::time_point now);

// Saves the configuration and the controls when `config_dirty` is set,
// clears it and notes the time. Failures are logged by the savers.
void save_config_if_dirty(DesktopApp& app);


// True, with the reason on the status line, when the current system's
// database lies in a folder that takes no writes: every edit of it is
// refused before it starts.
bool refuse_when_read_only(DesktopApp& app);
// Once a system's database is open: a database that takes no writes is
// logged and the status line says that the folder accepts no changes.
void tell_when_read_only(DesktopApp& app);

// The interface texts in the language the configuration names.
inline const ui::UiTexts& texts_of(const DesktopApp& app) {
    return ui::ui_texts(static_cast<std::int64_t>(app.config.language));
}

}  // namespace vlm_desktop::app
