// What the main window's dialogs decide, on plain values: the delete and
// restore confirmations, the import progress, the update job's messages,
// the side-art chooser's keys and the exit and resolution texts.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "common/log.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/frame/theme.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/app/panels/main_window_dialogs.h"

namespace vlm_desktop::ui {

namespace fs = std::filesystem;
using app::DesktopApp;

namespace {

constexpr std::string_view kTarget = "vlm_desktop::ui::windows";

std::optional<fs::path> exe_folder_of(const DesktopApp& app) {
    if (app.program_dir.empty()) return std::nullopt;
    return app.program_dir;
}

}  // namespace

// ---- Confirmations.

std::string warning_sentence(std::string_view question) {
    std::string text(question);
    for (auto at = text.find("{name}"); at != std::string::npos; at = text.find("{name}", at)) text.erase(at, 6);
    const auto mark = text.find('?');
    if (mark == std::string::npos) return {};
    std::string_view rest = std::string_view(text).substr(mark + 1);
    rest = rest.substr(0, rest.find('?'));
    return std::string(db::trim(rest));
}

std::string delete_game_name(const DesktopApp& app, std::int64_t id) {
    if (const auto at = app.game_list.find_id(id)) return std::string(app.game_list.name(*at));
    if (app.detail && app.detail->id == id) return app.detail->name;
    return "#" + std::to_string(id);
}

namespace {

// The frame's side of a game deleted from the database at `db_path`: the
// favourites and marks without it, the count one less, its row out of the
// list and the selection on the first game left.
void show_deleted_game(DesktopApp& app, std::int64_t id, const std::string& db_path, std::int64_t removed) {
    vlm::log::info(kTarget, fmt::format("[delete] juego {} eliminado", id));
    const std::int64_t deleted[] = {id};
    app::forget_deleted_games(app, deleted, db_path);
    if (!app::same_db_path(db_path, app.current_db_path) || !app.db) {
        // Another system is open now: its list stays as it is.
        if (app.system_game_counts.contains(db_path)) app::change_game_count(app, db_path, -removed);
        return;
    }
    if (app.selected_game == id) {
        // The editor held the deleted game: edit mode ends with it, so the
        // next selection is not parked behind an unsaved-changes question.
        app.select_guard = false;
        app.multi_edit_mode = false;
        app.edit_dirty = false;
        app.edit_form = {};
        app.pending_select.reset();
        app.detail_editing = false;
    }
    // The count less the games taken out: a million games are not counted
    // again for one.
    if (app.system_game_counts.contains(db_path))
        app::change_game_count(app, db_path, -removed);
    else
        app.system_game_counts[db_path] = static_cast<std::uint64_t>(std::max<std::int64_t>(db::count_games(*app.db), 0));
    app.selected_ids.erase(id);
    // The selection moves to the first game of the new rows.
    app::reload_game_row_then(app, id, [id](DesktopApp& app) {
        const auto next = std::find_if(app.game_list.begin(), app.game_list.end(),
                                       [id](const db::GameListRow& row) { return row.id != id; });
        if (next != app.game_list.end()) {
            if (app.selected_game == id) {
                app.selected_game.reset();  // the deleted game's note is not written
                app.notes_dirty = false;
            }
            app::select_game(app, next->id);
        } else {
            app.selected_game.reset();
            app.detail.reset();
        }
    });
    app::sync_rocketlauncher_ui(app, exe_folder_of(app));
}

}  // namespace

void delete_game_confirmed(DesktopApp& app, const UiTexts& texts) {
    const auto target = std::exchange(app.delete_game_target, std::nullopt);
    if (!target || !app.db || !app.db->is_open()) return;
    const std::int64_t id = *target;
    if (refuse_when_read_only(app)) return;
    const std::string db_path = app.current_db_path;
    // On the games-write worker: its commit (and the copy of the log into
    // a large file that may follow it) and a database another program
    // holds make the worker wait, not the frame.
    const bool started = app::start_games_write(
        app, app::GamesWriteKind::delete_games, db_path, {id}, {},
        [id, db_path](DesktopApp& app, app::GamesWriteOutcome& out) {
            if (!out.stopped_by && !out.written.empty()) {
                show_deleted_game(app, id, db_path, static_cast<std::int64_t>(out.written.size()));
                return;
            }
            if (out.stopped && !out.stopped_by) return;  // the program is ending
            const UiTexts& texts = ui_texts(static_cast<std::int64_t>(app.config.language));
            if (out.held_by_other)
                app.set_status(std::string(texts.database_held_not_saved));
            else
                app.set_status(std::string(texts.error_deleting_game) + " " +
                               (out.stopped_by ? out.stopped_by->to_string() : std::string()));
        });
    if (started) return;
    // Another write on its way, or no thread: the game is deleted here.
    const auto removed = db::delete_games(*app.db, {id});
    if (!removed) {
        app.set_status(std::string(texts.error_deleting_game) + " " + removed.error().to_string());
        return;
    }
    show_deleted_game(app, id, db_path, static_cast<std::int64_t>(*removed));
}

std::vector<std::string> selected_system_names(const DesktopApp& app) {
    std::vector<std::string> names;
    for (const auto& path : app.selected_systems)
        for (const auto& system : app.systems)
            if (app::same_db_path(system.db_path.string(), path)) names.push_back(system.name);
    std::sort(names.begin(), names.end());
    return names;
}

float selected_systems_list_height(std::size_t names) {
    return std::clamp(static_cast<float>(names) * 19.0f, 30.0f, 130.0f);
}

void delete_selected_systems_confirmed(DesktopApp& app) {
    const std::vector<std::string> paths(app.selected_systems.begin(), app.selected_systems.end());
    app::delete_systems(app, paths);
    app.selected_systems.clear();
    app.show_delete_all_systems = false;
}

void restore_default_configuration(DesktopApp& app, const config::AppEnvironment& env,
                                   const std::function<void(const config::AppConfig&)>& save, FrameGui* gui) {
    const config::ScraperConfig kept = app.config.scraper;
    const config::UiTheme theme_before = app.config.theme;
    const bool kiosk_before = app.config.kiosk_mode;
    config::AppConfig fresh = config::default_app_config(env);
    config::ScraperConfig& s = fresh.scraper;
    s.tgdb_api_key = kept.tgdb_api_key;
    s.igdb_client_id = kept.igdb_client_id;
    s.igdb_client_secret = kept.igdb_client_secret;
    s.igdb_access_token = kept.igdb_access_token;
    s.igdb_token_expiry = kept.igdb_token_expiry;
    s.local_db_path = kept.local_db_path;
    s.local_db_enabled = kept.local_db_enabled;
    s.fuzzy_threshold = kept.fuzzy_threshold;
    s.platform_overrides = kept.platform_overrides;
    // Values this user could not read stay stored until new ones are typed.
    s.undecrypted_credentials = kept.undecrypted_credentials;
    // In-memory lists kept elsewhere (state database, controls.json).
    fresh.systems_order = std::move(app.config.systems_order);
    fresh.categories_order = std::move(app.config.categories_order);
    fresh.profiles = std::move(app.config.profiles);
    if (!fs::path(fresh.rl_path).is_absolute()) fresh.rl_path = config::exe_dir(fresh.rl_path, env.exe_folder).string();
    app.config = std::move(fresh);
    // Every value is the default now: the whole record is written, and the
    // settings window forgets what it showed before.
    app.config_read.reset();
    ui::take_settings_snapshots_again(app.settings_memory, app.config);
    // The controls live in controls.json with their own "Restore defaults":
    // the profile in force comes back into the working controls.
    app::choose_profile_again(app);
    app.show_reset_settings = false;
    vlm::log::info(kTarget, "[settings] configuración restaurada a los valores por defecto");
    // The restored look, now: the toolkit's colours and shapes of the theme,
    // and full screen following kiosk mode.
    if (app.config.theme != theme_before && ImGui::GetCurrentContext())
        app::apply_theme_visuals(ImGui::GetStyle(), app.config.theme);
    if (app.config.kiosk_mode != kiosk_before && gui) {
        gui->set_fullscreen(app.config.kiosk_mode);
        if (!app.config.kiosk_mode) {
            gui->maximise_window();
            gui->restore_window_icon();
        }
    }
    if (save) save(app.config);
}

// ---- Import progress.

std::optional<ImportStatusView> import_status_view(const DesktopApp& app, const UiTexts& texts) {
    if (app::import_scrape_phase_on(app)) return std::nullopt;
    db::ImportLock lock(*app.import_state);
    if (const auto* running = std::get_if<db::ImportRunning>(&lock.status()))
        return ImportStatusView{false, false, app::import_progress_line(running->message, texts), running->fraction};
    if (const auto* failed = std::get_if<db::ImportFailed>(&lock.status()))
        return ImportStatusView{true, failed->cancelled,
                                failed->cancelled ? failed->text : app::import_error_line(failed->text, texts),
                                std::nullopt};
    return std::nullopt;
}

std::string progress_percent_text(float fraction) {
    const float v = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    return fmt::format("{}%", static_cast<int>(v * 100.0f));
}

float scrape_batch_fraction(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
}

// ---- Update.

std::uint32_t update_percent(float fraction) {
    const double v = static_cast<double>(fraction) * 100.0;
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

void start_update(DesktopApp& app, const UpdateStarter& starter) {
    if (!app.update_available || app.update_progress_rx) return;
    std::string version = *app.update_available;
    auto [tx, rx] = vlm::channel<updater::UpdateProgress>(updater::kUpdateProgressCapacity);
    if (starter) {
        if (auto started = starter(std::move(tx), version); !started)
            vlm::log::error(kTarget, fmt::format("[auto-update] no se pudo crear el hilo: {}", started.error().chain()));
    }
    // Without a job the sender is gone: the next poll reports it.
    app.update_progress_rx = std::move(rx);
    app.update_progress.reset();
    app.update_note.reset();
    vlm::log::info(kTarget, fmt::format("[auto-update] iniciado para versión {}", version));
}

void close_update_dialog(DesktopApp& app) {
    app.update_available.reset();
    app.update_note.reset();
    app.update_progress_rx.reset();
    app.update_progress.reset();
}

// ---- Side-art chooser.

std::vector<SideArtEntry> side_art_entries(const app::SystemMediaConfig& media) {
    static constexpr std::string_view kFolders[] = {"Artwork1", "Artwork2", "Artwork3", "Artwork4", "Wheel"};
    std::vector<SideArtEntry> entries;
    for (std::size_t i = 0; i < 5; ++i) entries.push_back({std::string(kFolders[i]), media.names[i]});
    return entries;
}

std::string& side_art_folder(DesktopApp& app, bool left) {
    return left ? app.config.side_art_left_folder : app.config.side_art_right_folder;
}

bool side_art_selected(std::string_view folder, std::string_view current, bool left) {
    if (folder == current) return true;
    return current.empty() && ((folder == "Artwork1" && left) || (folder == "Artwork2" && !left));
}

std::size_t side_art_start_highlight(const std::vector<SideArtEntry>& entries, std::string_view current, bool left) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!current.empty() && entries[i].folder == current) return i;
    return left ? 0 : 1;
}

SideArtKeys side_art_keys(FrameInput& input, const std::vector<SideArtEntry>& entries, std::size_t& highlight) {
    SideArtKeys out;
    if (entries.empty()) return out;
    const std::size_t last = entries.size() - 1;
    if (consume_key(input, "Escape")) out.close = true;
    for (std::string_view key : {"ArrowDown", "PageDown"})
        while (consume_key(input, key)) highlight = std::min(highlight + 1, last);
    for (std::string_view key : {"ArrowUp", "PageUp"})
        while (consume_key(input, key)) highlight = highlight == 0 ? 0 : std::min(highlight - 1, last);
    if (consume_key(input, "Home")) highlight = 0;
    if (consume_key(input, "End")) highlight = last;
    if (consume_key(input, "Enter") && highlight <= last) out.choice = entries[highlight].folder;
    for (std::size_t n = 1; n <= 5; ++n) {
        const std::string key = fmt::format("Num{}", n);
        const bool pressed = input.remove_first([&](const InputEvent& e) {
            return e.kind == InputEvent::Kind::Key && e.pressed && e.key == key && (e.modifiers & KMOD_CTRL) != 0;
        });
        if (pressed && n <= entries.size()) {
            highlight = n - 1;
            out.choice = entries[n - 1].folder;
        }
    }
    return out;
}

void apply_side_art(DesktopApp& app, const SideArtKeys& result, bool restore) {
    if (!app.side_art_picker) return;
    const bool left = *app.side_art_picker == 0;
    if (restore) {
        app.config.side_art_left_folder.clear();
        app.config.side_art_right_folder.clear();
        app.config_dirty = true;
        app.side_art_picker.reset();
        return;
    }
    if (result.choice) {
        side_art_folder(app, left) = *result.choice;
        app.config_dirty = true;
        app.side_art_picker.reset();
    } else if (result.close) {
        app.side_art_picker.reset();
    }
}

}  // namespace vlm_desktop::ui
