/*
 * Builds the desktop's application state, fills it at start-up and keeps its settings in step with
 * the file on disk. Start-up runs in two stages: app_state_new reads configuration, controls and
 * the list of systems, then app_fill applies the stored state keys, opens the remembered system
 * and deals with script, intro and monitors. Later saves and looks at the settings file share two
 * fields: config_read, the settings as last agreed with the file, and config_file_seen, the stamp
 * of the file they belong to. A difference from config_read is what marks a value as changed by
 * another program.
 */
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/settings/control_profiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fs.h"
#include "common/log.h"
#include "common/order.h"
#include "desktop/src/db/locate.h"
#include "desktop/src/db/row_counts.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

// velmora.json's inode, change time and size; none when it is not there.
std::optional<std::array<std::int64_t, 4>> settings_file_stamp(const fs::path& program_dir);

constexpr std::string_view kDesktopAppTarget = "vlm_desktop::app";

// A JSON array of texts; nothing for anything else.
std::optional<std::vector<std::string>> text_array(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // turns into nothing.
    auto doc = nlohmann::json::parse(*value, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : doc) {
        // One item of another type rejects the whole array: ["a",1] gives nothing. An empty array
        // is a valid answer and gives an empty list, so it does replace a stored order in
        // app_fill.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::string> state_key(const StartupServices& services, std::string_view key) {
    return services.state ? services.state->get(key) : std::nullopt;
}

// Finds the remembered system by name, since its position may differ from the last run. A missing
// key or a name no longer listed leaves index 0, the first system.
void load_current_system(DesktopApp& app, const StartupServices& services) {
    auto last_system = state_key(services, "vl:last_system");
    auto last_game = state_key(services, "vl:last_game_id");

    std::size_t index = 0;
    if (last_system) {
        auto it = std::find_if(app.systems.begin(), app.systems.end(),
                               [&](const db::SystemListEntry& s) { return s.name == *last_system; });
        if (it != app.systems.end()) index = static_cast<std::size_t>(it - app.systems.begin());
    }
    // The rows come from the list thread, so the first frame does not wait
    // for a large list; the game is chosen once they are in.
    if (!open_system(app, index, ListRows::InBackground)) return;
    // Set after open_system, which clears any pending start-up choice. A missing or unreadable id
    // is still recorded, as a choice without a remembered game, so that the first row gets
    // selected.
    app.startup_game = StartupGame{parse_remembered_game_id(last_game.value_or(""))};
    if (!app.list_loader) select_startup_game(app);  // the rows were read here
    app.scroll_to_system = true;
}

// Keeps at most one watched script: a new run starts only once the process in watched_process has
// ended. When the script cannot start, the slot stays empty.
void run_start_script(DesktopApp& app, const StartupServices& services) {
    const auto& c = app.config;
    if (!c.on_start_script_enabled || c.on_start_script.empty() || !services.run_hook_script) return;
    if (app.watched_process) {
        if (!app.watched_process->try_wait()) return;  // the earlier run still goes on
        app.watched_process.reset();
    }
    if (auto process = services.run_hook_script(c.on_start_script)) app.watched_process = std::move(*process);
}

// The orientations are recorded before any rotation is applied, because the orderly exit restores
// from this record. Recording afterwards would make the rotated state the one restored.
void apply_display_rotations(DesktopApp& app, vlm::platform::DisplayControl& displays) {
    app.monitors_cache = config::enumerate_monitors(displays);
    app.monitor_orientations = config::record_monitor_orientations(displays, app.monitors_cache);
    config::apply_startup_rotations(displays, app.config, app.monitor_orientations);
}

}  // namespace

// Takes the pending start-up choice once and selects its game, or the first row when the
// remembered id is missing, not positive or no longer in the list. It needs the rows to be loaded:
// on an empty list the choice is used up and nothing is selected.
void select_startup_game(DesktopApp& app) {
    if (!app.startup_game) return;
    const std::optional<std::int64_t> remembered = app.startup_game->remembered;
    app.startup_game.reset();
    std::optional<std::int64_t> chosen;
    std::size_t row_index = 0;
    if (remembered && *remembered > 0) {
        for (std::size_t i = 0; i < app.game_list.size(); ++i)
            if (app.game_list.id(i) == *remembered) {
                chosen = remembered;
                row_index = i;
                break;
            }
    }
    if (!chosen && !app.game_list.empty()) chosen = app.game_list.id(0);
    if (chosen && *chosen > 0) {
        // row_index is still 0 when the first row stands in for the remembered game, so the list
        // then starts at its top.
        app.game_list_top_row = initial_top_row(app.game_list.size(), row_index);
        select_game_inner(app, *chosen, true);
    }
}

// Makes the system at this index the current one. Both failures, an index out of range and a
// database that does not open, return before the state is touched, so the former system stays
// usable.
bool open_system(DesktopApp& app, std::size_t index, ListRows rows) {
    if (index >= app.systems.size()) return false;
    const std::string path = app.systems[index].db_path.string();
    std::optional<std::filesystem::path> program_dir;
    if (!app.program_dir.empty()) program_dir = app.program_dir;
    auto opened = db::resolve_system_db_path(path, program_dir);
    if (!opened) {
        vlm::log::warn(kDesktopAppTarget, fmt::format("[startup] no se pudo abrir {}: {}", path, opened.error().to_string()));
        return false;
    }
    // Genres and counts are read through the local handle, which is empty once it has been moved
    // into app.db below.
    app.genre_list = db::list_genres(*opened);
    app.db_stats = db::get_db_stats(*opened);
    if (app.db) app.db->close();
    app.db = std::move(*opened);
    app.current_db_path = path;
    // Reads both app.db and current_db_path, so it has to follow their assignment.
    tell_when_read_only(app);
    // Its stored view, as a later switch reads it: the orderly exit writes
    // the view back, so a view left unread here would be lost.
    load_system_view(app, app.systems[index].db_path.stem().string());
    app.startup_game.reset();
    if (rows == ListRows::InBackground) {
        // Nothing of another system stays on screen meanwhile.
        app.game_list.clear();
        // Shows a total while the rows are still on their way. A negative count is raised to 0
        // first, as -1 converted to unsigned would become 18446744073709551615.
        app.list_total_games = static_cast<std::uint64_t>(std::max<std::int64_t>(0, app.db_stats.game_count));
    }
    // ListRows::Now never starts the thread; InBackground tries it and reads the rows here when it
    // cannot start. Either way the rows are loaded or being loaded on return.
    if (rows == ListRows::Now || !start_game_list_load(app))
        refresh_game_rows(app);  // the rows with their lower-cased names and the game count
    app.preview_image_cache.clear();
    app.game_list_image_cache.clear();
    app.selected_system = index;
    app.selected_game.reset();
    app.detail.reset();
    app.game_list_top_row = 0;
    return true;
}

// Gives the six leading extensions in their written order, then the others sorted by byte value,
// so digits come before letters and "1dd" follows "iso". Every entry starts switched off.
std::vector<std::pair<std::string, bool>> default_rom_extensions() {
    static constexpr std::string_view first[] = {"7z", "zip", "rar", "bin", "chd", "iso"};
    static constexpr std::string_view others[] = {
        "1dd", "2d",  "2hd", "2mg", "32x", "3ds", "a26", "a52", "a78", "ace", "adf", "atr", "atx", "bas",
        "bigpimg", "binar", "c10", "c64", "caq", "car", "cas", "ccc", "ccd", "cci", "cdi", "cdt", "cof", "col",
        "com", "cpr", "crt", "cso", "csw", "cue", "d64", "d77", "d81", "d88", "dat", "ddp", "dim", "do", "dsk",
        "dsd", "fdi", "fds", "fpt", "g41", "g64", "gba", "gb",  "gbc", "gcm", "gcz", "gdi", "gen", "gg", "hdf",
        "hdi", "hdm", "img", "int", "ipf", "j64", "jag", "k7",  "lnx", "lvt", "m3u", "md",  "mdf", "mds", "msa",
        "mx2", "n64", "nca", "nds", "nes", "ngc", "ngp", "nib", "nro", "nrg", "nso", "nsp", "p",   "p00", "p01",
        "pak", "pbp", "pce", "pk3", "po",  "prg", "rka", "rkm", "rkp", "rom", "rpx", "rvz", "sad", "scl", "sfc",
        "sg",  "smc", "smd", "sms", "sna", "ssd", "st",  "stx", "szx", "t64", "t77", "t88", "tap", "trd", "tzx",
        "uef", "v64", "vb",  "vdk", "vec", "vsf", "wad", "wav", "wbfs", "ws", "wsc", "wua", "wud", "wux", "xci",
        "xex", "xfd", "z64", "z80", "zar"};
    std::vector<std::string> rest(std::begin(others), std::end(others));
    std::sort(rest.begin(), rest.end());
    // unique drops only neighbouring duplicates, hence the sort before it.
    rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
    std::vector<std::pair<std::string, bool>> out;
    for (auto e : first) out.emplace_back(std::string(e), false);
    // An extension that also stands in the leading group is skipped here, so it appears once.
    for (auto& e : rest)
        if (std::find(std::begin(first), std::end(first), e) == std::end(first)) out.emplace_back(std::move(e), false);
    return out;
}

// Accepts decimal digits with at most one sign and nothing else: "+5" gives 5 and "-5" gives -5,
// while "", "+-5" and "12a" give nothing. Negative ids pass here and are turned down in
// select_startup_game.
std::optional<std::int64_t> parse_remembered_game_id(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars understands a minus but not a plus. Reading front() is valid because the digits
    // were just found not to be empty.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: 9223372036854775808 is one past the largest value and gives
    // nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Rounds the row down to a multiple of 24, but goes no further than 72 rows before the end. Row 50
// of 200 gives 48; row 50 of 100 gives 28, as 100 - 72 is less than 48. With 72 rows or fewer the
// result is 0, and the comparison keeps the unsigned subtraction from wrapping.
std::size_t initial_top_row(std::size_t rows, std::size_t index) {
    const std::size_t last_page = rows > 72 ? rows - 72 : 0;
    return std::min(last_page, (index / 24) * 24);
}

std::string startup_displays_record(const config::AppConfig& config) {
    std::string record = fmt::format("[b2s] desktop_principal={}", config.desktop_principal);
    for (std::size_t i = 0; i < config.desktop_displays.size(); ++i) {
        // Slots count from 0 in the array and from 1 in the text, so the first is written as
        // display1. The role's numeric value indexes the name list, so the two must keep the same
        // order.
        const config::DisplaySlot& d = config.desktop_displays[i];
        record += fmt::format(" display{}(en={},role={},mon={})", i + 1, d.enabled,
                              config::EnumNames<config::DisplayRole>::list[static_cast<std::size_t>(d.role)], d.monitor);
    }
    return record;
}

// First stage of start-up: it uses neither the state keys nor the monitors. Without a program
// folder the state has no systems and program_dir stays empty, which later turns off the looks at
// the settings file.
std::unique_ptr<DesktopApp> app_state_new(const StartupServices& services) {
    auto app = std::make_unique<DesktopApp>();
    app->config_saved_at = Clock::now();  // changes of the first seconds wait too
    config::AppEnvironment env = config::AppEnvironment::current();
    env.exe_folder = services.program_dir;
    app->config = config::load_config(services.program_dir, env, services.credentials);
    // Copied before the controls are laid over the configuration, so that it holds the settings as
    // loaded and can serve as the base for later comparisons.
    app->config_read = app->config;
    app->config_file_seen = settings_file_stamp(services.program_dir.value_or(fs::path()));
    auto controls = config::load_controls(services.program_dir, config::controls_from_app_config(app->config));
    config::apply_controls_to_config(controls, app->config);
    app->control_profiles = controls.profiles;
    // Taken after the controls have been applied, so the default profile reflects them.
    app->default_profile = config::profile_from_config(app->config);
    if (services.program_dir) {
        app->program_dir = *services.program_dir;
        // Imports a crash cut short left only files the list never shows.
        db::remove_import_leftovers(*services.program_dir);
        app->systems = db::scan_system_databases(*services.program_dir);
    }
    return app;
}

// Second stage, run on the state app_state_new returned. A state key that is missing or malformed
// leaves the configured value as it was.
void app_fill(DesktopApp& app, const StartupServices& services) {
    if (auto order = text_array(state_key(services, "systems_order"))) app.config.systems_order = std::move(*order);
    if (auto order = text_array(state_key(services, "categories_order")))
        app.config.categories_order = std::move(*order);
    if (auto collapsed = text_array(state_key(services, "collapsed_categories")))
        app.collapsed_categories = std::set<std::string>(collapsed->begin(), collapsed->end());
    // Must come before a system is opened: selected_system is an index into this list, and sorting
    // later would make it point at another system.
    vlm::apply_systems_order(app.systems, app.config.systems_order);

    count_all_games(app);

    if (!vlm::find_tool(services.program_dir.value_or(fs::path()), "ffmpeg")) {
        app.set_status(std::string(ui::ui_texts(static_cast<std::int64_t>(app.config.language)).ffmpeg_missing));
        vlm::log::warn("vlm_desktop", "[startup] ffmpeg.exe no encontrado — preview de video desactivado");
    }

    auto start_intro = [&] {
        if (!services.start_intro) return;
        app.intro_playing = services.start_intro();
        if (app.intro_playing) app.intro_started_at = Clock::now();
    };
    // Without systems there is nothing to open, and the start script and the monitor rotations are
    // skipped as well; only the intro is tried.
    if (app.systems.empty()) {
        start_intro();
        return;
    }
    load_current_system(app, services);
    run_start_script(app, services);
    start_intro();
    if (!services.displays) return;
    apply_display_rotations(app, *services.displays);

    const std::uint32_t monitor = app.config.desktop_displays[0].monitor;
    if (monitor != 0 && !app.config.kiosk_mode) {
        // The monitors are listed again instead of taken from monitors_cache, which was filled
        // before the rotations and may hold outdated positions.
        for (const auto& m : config::enumerate_monitors(*services.displays))
            if (m.number == monitor) {
                // The move is queued ahead of the maximise, so that the window fills the monitor
                // it was moved to.
                app.pending_window_commands.push_back({WindowCommand::Kind::MoveTo, m.x, m.y});
                app.pending_window_commands.push_back({WindowCommand::Kind::Maximise});
                break;
            }
    }
}

namespace {

// The inode shows a file replaced by renaming, and the nanoseconds show a second write within the
// same second even when the size is equal. An empty folder or a failed stat reads as none.
std::optional<std::array<std::int64_t, 4>> settings_file_stamp(const fs::path& program_dir) {
    struct stat st {};
    if (program_dir.empty() || ::stat((program_dir / config::config_file_name).c_str(), &st) != 0) return std::nullopt;
    return std::array<std::int64_t, 4>{static_cast<std::int64_t>(st.st_ino), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                       static_cast<std::int64_t>(st.st_size)};
}

// Merges another program's edits in three ways: the file is compared with config_read, and what
// differs is taken into the live configuration, so unsaved changes made here to other settings
// survive.
void follow_settings_file_at(DesktopApp& app, Clock::time_point now, bool at_once) {
    if (app.program_dir.empty() || !app.config_read) return;
    // Looks at most once a second unless at_once is set. A time earlier than the last look does
    // not hold the check back.
    if (!at_once && app.config_file_checked && now >= *app.config_file_checked &&
        now - *app.config_file_checked < std::chrono::seconds(1))
        return;
    app.config_file_checked = now;
    const auto stamp = settings_file_stamp(app.program_dir);
    if (!stamp || stamp == app.config_file_seen) return;
    // Noted before the file is read, so a write that lands in between gives a new stamp and is
    // picked up next time. A file that cannot be read or parsed is not tried again until it
    // changes.
    app.config_file_seen = stamp;
    auto text = vlm::read_file(app.program_dir / config::config_file_name);
    if (!text) return;
    auto disk = config::parse_app_config(*text, config::AppEnvironment{}, app.services.credentials);
    if (!disk) return;
    // A copy, because config_read itself is updated below while the snapshots and display pages
    // still have to be compared with the old values.
    const config::AppConfig before = *app.config_read;
    const auto taken = config::take_changes_from(*text, *disk, before, app.config);
    if (taken.empty()) return;
    (void)config::take_changes_from(*text, *disk, before, *app.config_read);
    // The Preferences window shows and applies the new values too.
    auto& memory = app.settings_memory;
    for (auto* snapshot : {&memory.opening, &memory.last_written})
        if (*snapshot) (void)config::take_changes_from(*text, *disk, before, **snapshot);
    for (ui::DisplayPage page : {ui::DisplayPage::Desktop, ui::DisplayPage::Cabinet}) {
        auto& applied = memory.applied[static_cast<std::size_t>(page)];
        // A page follows the file only while its applied values equal the old base; one applied
        // with other values keeps them.
        if (applied && *applied == ui::display_set(before, page)) applied = ui::display_set(*app.config_read, page);
    }
    std::string keys;
    for (const auto& key : taken) keys += (keys.empty() ? "" : ",") + key;
    vlm::log::info(kDesktopAppTarget, fmt::format("[config] velmora.json guardado por otro programa: {}", keys));
}

}  // namespace

vlm::Status write_settings(DesktopApp& app, const config::AppConfig& record) {
    std::optional<fs::path> folder;
    if (!app.program_dir.empty()) folder = app.program_dir;
    // What the other program saved since the last look is taken in first.
    follow_settings_file_at(app, Clock::now(), true);
    auto saved = config::save_config(folder, record, app.services.credentials,
                                     app.config_read ? &*app.config_read : nullptr);
    if (saved) {
        app.config_read = record;
        // Base and stamp move together, and only after a successful save, so the program's own
        // write is not taken for another program's.
        app.config_file_seen = settings_file_stamp(app.program_dir);
    }
    return saved;
}

void follow_settings_file(DesktopApp& app, Clock::time_point now) { follow_settings_file_at(app, now, false); }

// Writes settings and controls as one unit: the dirty mark is cleared only when both succeed. The
// controls are attempted even if the settings failed, and when both fail the settings error is the
// one shown.
void save_config_if_dirty(DesktopApp& app) {
    if (!app.config_dirty) return;
    std::optional<fs::path> folder;
    if (!app.program_dir.empty()) folder = app.program_dir;
    // While Preferences is open its display pages' edits count only once
    // applied: the file keeps the applied values.
    const config::AppConfig record = app.show_settings && app.settings_memory.opening
                                         ? ui::config_without_unapplied_displays(app.config, app.settings_memory)
                                         : app.config;
    auto saved = write_settings(app, record);
    auto controls_saved = config::save_controls(folder, controls_document(app));
    // Set after a failed attempt too, so it marks the last try and not the last success.
    app.config_saved_at = Clock::now();
    if (!saved || !controls_saved) {
        // Kept dirty: a later frame tries again.
        const vlm::Error& error = !saved ? saved.error() : controls_saved.error();
        app.set_status(ui::fill_placeholders(ui::ui_texts(static_cast<std::int64_t>(app.config.language)).config_save_failed,
                                             {{"err", error.to_string()}}));
        return;
    }
    app.config_dirty = false;
}

void tell_when_read_only(DesktopApp& app) {
    if (!app.db || !app.db->is_open() || app.db->accepts_writes()) return;
    vlm::log::warn(kDesktopAppTarget,
                   fmt::format("[db] {} se abre solo para lectura: la carpeta no admite cambios", app.current_db_path));
    app.set_notice(std::string(texts_of(app).folder_accepts_no_changes));
}

// True means the caller must drop its change. False also covers having no open database, so it is
// no proof that one can be written.
bool refuse_when_read_only(DesktopApp& app) {
    if (!app.db || !app.db->is_open() || app.db->accepts_writes()) return false;
    // A change the user asked for was refused: a problem, not a notice.
    app.set_status(std::string(texts_of(app).folder_accepts_no_changes));
    return true;
}

}  // namespace vlm_desktop::app
