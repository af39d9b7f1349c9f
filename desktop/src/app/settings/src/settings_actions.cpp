/*
 * Carries out the actions behind the preferences window and the per-system configuration window.
 * For preferences, a snapshot taken at opening, or the last written record, is compared with the
 * current configuration, and a difference is written out. Display edits sit in app.config as
 * pending until apply_displays copies them to settings_memory.applied, and written records leave
 * pending ones out. For a system, open_system_config fills the form and sets the target, the pick
 * and detect functions alter the form, and system_config_save stores it and closes the window.
 */
#include "desktop/src/app/settings/settings_actions.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/channel.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/config/genre_taxonomy.h"
#include "desktop/src/config/monitors.h"
#include "desktop/src/config/update_check.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/db/text.h"
#include "desktop/src/launcher/path_text.h"
#include "desktop/src/launcher/rl_settings.h"
#include "desktop/src/launcher/rl_settings_edit.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

namespace {

constexpr std::string_view kLog = "vlm_desktop::ui::windows";
// The emulator lines of "Configure system" belong to the application.
constexpr std::string_view kAppLog = "vlm_desktop::app";
// Counted in frames, not in time: a list read at frame 1000 is read again from frame 1121 on.
constexpr std::uint64_t kMonitorListFrames = 120;

using ui::DisplayPage;
using ui::DisplaySet;

std::size_t page_index(DisplayPage page) { return static_cast<std::size_t>(page); }

std::string program_dir_text(const DesktopApp& app) { return app.program_dir.string(); }

}  // namespace

// ---- Preferences.

void settings_begin_frame(DesktopApp& app) {
    // Taken once per opening. Refreshing it on later frames would make edits compare equal to
    // themselves and go unsaved; settings_close empties it for the next opening.
    if (!app.settings_memory.opening) app.settings_memory.opening = app.config;
}

// Writes the configuration without pending display edits. Returns false only when the write
// service reports an error; with no service set the record is just remembered.
bool write_settings_record(DesktopApp& app) {
    const config::AppConfig record = ui::config_without_unapplied_displays(app.config, app.settings_memory);
    // Remembered before the write is tried, so a failing write does not make change detection try
    // again on each frame. The retry is left to config_dirty.
    app.settings_memory.last_written = record;
    if (!app.services.write_config) return true;
    if (auto st = app.services.write_config(record); !st) {
        vlm::log::warn(kLog, fmt::format("[settings] no se pudo guardar velmora.json: {}", st.error().to_string()));
        app.set_status(ui::fill_placeholders(texts_of(app).config_save_failed, {{"err", st.error().to_string()}}));
        app.config_dirty = true;
        return false;
    }
    return true;
}

void settings_change_detection(DesktopApp& app) {
    auto& memory = app.settings_memory;
    if (!memory.opening) return;
    // This is a reference into memory, and write_settings_record replaces last_written. The media
    // and audio comparisons must therefore be made before the write, or they could compare the new
    // record with itself.
    const config::AppConfig& previous = memory.last_written ? *memory.last_written : *memory.opening;
    // Comparing the filtered record, not app.config, keeps a display edit that is still pending
    // from causing a write.
    const config::AppConfig record = ui::config_without_unapplied_displays(app.config, memory);
    if (record == previous) return;
    const bool media_changed = record.media_path != previous.media_path;
    const bool audio_changed = record.preview_audio != previous.preview_audio;
    write_settings_record(app);
    // Forgetting the loaded key lets media be loaded again under the new path.
    if (media_changed) app.loaded_media_key.reset();
    // A preview that is already loaded is loaded again to take the new audio setting. A path that
    // is not valid UTF-8 is not passed to the player.
    if (audio_changed && app.preview_video_path && app.preview_player &&
        vlm::utf8::valid(app.preview_video_path->string()))
        app.preview_player->load(*app.preview_video_path, app.config.preview_audio);
}

// Closing drops display edits that were never applied, then saves whatever else still differs.
void settings_close(DesktopApp& app) {
    auto& memory = app.settings_memory;
    app.show_settings = false;
    vlm::log::debug(kLog, "[settings] ventana cerrada — marcando force_center para próxima apertura");
    if (memory.opening) {
        // The applied sets must go back into app.config while memory still holds them, so this
        // comes before the reset at the end.
        for (DisplayPage page : {DisplayPage::Desktop, DisplayPage::Cabinet})
            ui::store_display_set(app.config, page, ui::applied_display_set(app.config, memory, page));
        settings_change_detection(app);
    }
    memory = ui::SettingsMemory{};
}

void change_language(DesktopApp& app, config::UiLanguage language) {
    // The old list has to be read before app.config.language changes. Genres are renamed from one
    // list to the other, which needs both to have the same length; otherwise the stored names
    // stay.
    const auto from = config::genre_taxonomy(static_cast<std::uint8_t>(app.config.language));
    const auto to = config::genre_taxonomy(static_cast<std::uint8_t>(language));
    if (app.db && from.size() == to.size()) {
        if (auto renamed = db::rename_default_genres(*app.db, from, to); !renamed) {
            vlm::log::warn(kLog, fmt::format("[settings] no se pudieron traducir los géneros: {}",
                                             renamed.error().to_string()));
            // The message uses the new language, which app.config does not hold yet at this point.
            // A failed rename does not stop the language change.
            app.set_status(ui::fill_placeholders(ui::ui_texts(static_cast<std::int64_t>(language)).genre_rename_failed,
                                                 {{"err", renamed.error().to_string()}}));
        }
        app.genre_list = db::list_genres(*app.db);
    }
    app.config.language = language;
    app.config.language_null_at_load.reset();
}

const ui::MonitorList& display_page_monitors(DesktopApp& app, std::uint64_t frame) {
    // An empty list is read again on each call, so a monitor that appears later is found without
    // waiting for the frame limit. The returned reference is to the cache, whose contents change
    // at the next read.
    if (app.monitors_cache.empty() || frame > app.monitors_cache_frame + kMonitorListFrames) {
        app.monitors_cache =
            app.services.displays ? config::enumerate_monitors(*app.services.displays) : ui::MonitorList{};
        app.monitors_cache_frame = frame;
    }
    return app.monitors_cache;
}

// Brings the stored set in line with the number of monitors before the rows are drawn. The
// defaults come from monitors_cache, so display_page_monitors has to run first.
void display_page_before_rows(DesktopApp& app, DisplayPage page, std::size_t monitor_count) {
    DisplaySet set = ui::display_set(app.config, page);
    ui::apply_count_rules(set, monitor_count);
    ui::fill_default_monitors(set, app.monitors_cache);
    ui::store_display_set(app.config, page, set);
}

// Settles the roles after the rows may have changed them, then reports the state of the page.
DisplayPageState display_page_after_rows(DesktopApp& app, DisplayPage page, std::size_t monitor_count) {
    DisplaySet set = ui::display_set(app.config, page);
    ui::balance_roles(set, monitor_count);
    ui::store_display_set(app.config, page, set);
    auto& snapshot = app.settings_memory.applied[page_index(page)];
    // The first pass takes the already adjusted set as applied, so the automatic corrections alone
    // do not show as pending changes.
    if (!snapshot) snapshot = set;
    DisplayPageState state;
    state.monitors = monitor_count;
    // One monitor gives few_monitors, two give neither flag, and three or more give
    // third_available.
    state.few_monitors = monitor_count < 2;
    state.third_available = monitor_count >= 3;
    state.pending = set != *snapshot;
    state.duplicate = ui::has_duplicate_monitor(set, state.third_available);
    return state;
}

void apply_displays(DesktopApp& app, DisplayPage page, bool window_maximised) {
    const DisplaySet set = ui::display_set(app.config, page);
    // Only the desktop page rotates monitors and moves the window. Applying the cabinet page just
    // records its set.
    if (page == DisplayPage::Desktop) {
        if (auto* displays = app.services.displays) {
            std::vector<int> unlisted;
            const auto changes = ui::rotations_to_apply(
                set, app.monitors_cache,
                [&](std::uint32_t m) { return config::read_display_rotation(*displays, m); }, &unlisted);
            // These are display numbers counted from 1, so number 2 reads displays[1].
            for (int n : unlisted)
                vlm::log::warn("vlm_desktop::config",
                               fmt::format("[rotation] pantalla {}: el monitor {} no está en la lista, no se gira", n,
                                           set.displays[static_cast<std::size_t>(n - 1)].monitor));
            for (const auto& c : changes) config::apply_monitor_rotation(*displays, c.monitor, c.rotation);
        }
        const auto monitor = std::find_if(app.monitors_cache.begin(), app.monitors_cache.end(),
                                          [&](const auto& m) { return m.number == set.displays[0].monitor; });
        if (monitor != app.monitors_cache.end()) {
            // The move is queued ahead of the maximise, so the window is maximised on the monitor
            // it was moved to. If the first display's monitor is not listed, neither command is
            // queued.
            app.pending_window_commands.push_back({WindowCommand::Kind::MoveTo, monitor->x, monitor->y});
            if (window_maximised) app.pending_window_commands.push_back({WindowCommand::Kind::Maximise});
        }
    }
    // The snapshot must be updated before writing, or the record would still treat this set as
    // unapplied and leave it out.
    app.settings_memory.applied[page_index(page)] = set;
    write_settings_record(app);
}

// Only app.config changes here, so the copied set still has to be applied on its own page.
void copy_displays(DesktopApp& app, DisplayPage into) {
    const DisplayPage from = into == DisplayPage::Desktop ? DisplayPage::Cabinet : DisplayPage::Desktop;
    ui::store_display_set(app.config, into, ui::display_set(app.config, from));
}

bool start_update_check(DesktopApp& app) {
    // A receiver that is still set means an earlier check has not been cleared away, and a second
    // one is refused.
    if (app.update_check_rx || !app.services.run_update_check) return false;
    auto [tx, rx] = vlm::unbounded_channel<config::UpdateStatus>();
    // The thread gets its own copy of the job and owns the sender; the lambda captures no
    // reference to app.
    config::spawn_update_check_thread([tx = std::move(tx), job = app.services.run_update_check] {
        tx.try_send(job());
    });
    app.update_check_rx = std::move(rx);
    app.update_status.reset();
    app.update_check_manual = true;
    return true;
}

void set_virtual_pinball(DesktopApp& app, bool on) {
    app.config.cabinet_virtual_pinball = on;
    // Auto DMD is never left on without virtual pinball. set_auto_dmd keeps the same rule by
    // ignoring calls while virtual pinball is off.
    if (!on) app.config.cabinet_auto_dmd = false;
    write_settings_record(app);
}

void set_auto_dmd(DesktopApp& app, bool on) {
    if (!app.config.cabinet_virtual_pinball) return;
    app.config.cabinet_auto_dmd = on;
    write_settings_record(app);
}

// ---- Per-system configuration window.

namespace {

// The target is kept as a database path, not an index, so reordering the list does not switch
// systems. The pointer is good only until app.systems changes.
const db::SystemListEntry* configured_system(const DesktopApp& app) {
    if (!app.system_config_target) return nullptr;
    for (const auto& s : app.systems)
        if (s.db_path.string() == *app.system_config_target) return &s;
    return nullptr;
}

// The last "Module=" value of each section, sections in file order.
std::vector<std::pair<std::string, std::string>> module_sections(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> sections;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = db::trim(text.substr(0, end));
        // The text "[MAME]" followed by "Module=MAME.ahk" gives the pair MAME and MAME.ahk. A
        // Module line before the first section is ignored, and one with a space before the equals
        // sign does not match. A section without a module keeps an empty string.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            sections.emplace_back(std::string(db::trim(line.substr(1, line.size() - 2))), std::string());
        else if (!sections.empty() && line.starts_with("Module="))
            sections.back().second = std::string(db::trim(line.substr(7)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return sections;
}

// A module naming the system: on a line holding "msystem" (any letter
// case), one double-quoted item equal to the system's name, both
// lower-cased the full Unicode way. Quotes on other lines count for
// nothing, and a name that is only part of an item does not match.
bool module_names_system(std::string_view text, std::string_view system) {
    const std::string wanted = vlm::text::unicode_lower(system);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string lower = vlm::text::unicode_lower(db::trim(text.substr(0, end)));
        if (lower.find("msystem") != std::string::npos) {
            bool inside = false;
            std::string item;
            // Each quote flips inside, and an item is compared only at its closing quote. With
            // MSystem = "NEC","Sega CD" the items are nec and sega cd, so Sega CD matches and Sega
            // does not.
            for (char c : lower) {
                if (c == '"') {
                    if (inside && item == wanted) return true;
                    inside = !inside;
                    item.clear();
                } else if (inside) {
                    item += c;
                }
            }
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

// Lists, in file order, the emulators whose module file names the system. An unreadable global
// file gives an empty list, while an unreadable module only drops its own emulator.
std::vector<std::string> system_emulators(std::string_view rl_path, std::string_view system,
                                          std::string_view program_dir) {
    const std::string rl_folder = launcher::rocketlauncher_folder(rl_path, program_dir);
    const std::string global =
        launcher::join_path_text(launcher::join_path_text(rl_folder, "Settings"), "Global Emulators.ini");
    auto text = vlm::read_file(global);
    // Bad encoding is turned into a read error, so both cases share the warning and the early
    // return below.
    if (text && !vlm::utf8::valid(*text)) text = vlm::fail("the file is not UTF-8 text");
    if (!text) {
        vlm::log::warn(kAppLog, fmt::format("[emulators] No se pudo leer {}: {}", vlm::text::debug_quote(global),
                                            text.error().to_string()));
        return {};
    }
    std::vector<std::string> out;
    for (const auto& [section, module] : module_sections(*text)) {
        if (module.empty()) continue;
        // Section MAME with module MAME.ahk is looked up as Modules, then MAME, then MAME.ahk
        // under the RocketLauncher folder.
        const std::string file = launcher::join_path_text(
            launcher::join_path_text(launcher::join_path_text(rl_folder, "Modules"), section), module);
        auto body = vlm::read_file(file);
        if (!body) {
            vlm::log::debug(kAppLog, fmt::format("[emulators] módulo no encontrado: {}", vlm::text::debug_quote(file)));
            continue;
        }
        if (module_names_system(*body, system)) out.push_back(section);
    }
    return out;
}

// Loads everything the form shows for one system. An index past the end leaves the window as it
// was.
void open_system_config(DesktopApp& app, std::size_t index) {
    if (index >= app.systems.size()) return;
    const auto& system = app.systems[index];
    auto& form = app.system_config;
    // The current system's media views as stored, the window's first values.
    app.media_config = load_media_config(app);
    const SystemMediaConfig& media = app.media_config;
    form.slot_names = media.names;
    form.slot_enabled = media.enabled;
    auto key = [&](std::string_view k) -> std::optional<std::string> {
        return app.db ? db::get_app_state(*app.db, k) : std::nullopt;
    };
    form.b2s_path = key("b2s_path").value_or("");
    // The two flags have opposite defaults: a missing b2s_keep_backglass counts as off, since only
    // "1" turns it on, while a missing marquee_keep counts as on, since only "0" turns it off.
    app.b2s_keep = key("b2s_keep_backglass") == std::optional<std::string>("1");
    app.marquee_keep = key("marquee_keep") != std::optional<std::string>("0");
    const std::string dir = program_dir_text(app);
    form.emulators = system_emulators(app.config.rl_path, system.name, dir);
    const auto values = launcher::read_emulators_ini_values(app.config.rl_path, system.name, dir);
    // Cleared first, since the default emulator may not be in this system's list and the choice
    // from an earlier opening would otherwise remain.
    form.emulator.reset();
    for (std::size_t i = 0; i < form.emulators.size(); ++i)
        if (form.emulators[i] == values.default_emulator) {
            form.emulator = i;
            break;
        }
    form.emu_path = form.emulator
                        ? launcher::read_global_emu_path(app.config.rl_path, form.emulators[*form.emulator], dir)
                              .value_or("")
                        : std::string();
    // The form edits the folder alone. The whole value is kept beside it and handed back as
    // opened_rom_paths when saving.
    const auto rom = launcher::read_rom_path(app.config.rl_path, system.name, dir);
    form.rom_path = rom.folder;
    form.rom_paths = rom.whole;
    app.system_config_target = system.db_path.string();
    app.show_system_config = true;
}

std::optional<std::string> system_config_name(const DesktopApp& app) {
    if (const auto* s = configured_system(app)) return s->name;
    return std::nullopt;
}

// Falls back to the first emulator when the configured default was not among those found. Once a
// choice exists, further calls change nothing.
void system_config_ensure_emulator(DesktopApp& app) {
    auto& form = app.system_config;
    if (form.emulators.empty() || form.emulator) return;
    system_config_pick_emulator(app, 0);
}

void system_config_pick_emulator(DesktopApp& app, std::size_t index) {
    auto& form = app.system_config;
    if (index >= form.emulators.size()) return;
    form.emulator = index;
    // The path is read again for the newly picked emulator, replacing any text typed for the one
    // before.
    form.emu_path =
        launcher::read_global_emu_path(app.config.rl_path, form.emulators[index], program_dir_text(app)).value_or("");
}

void system_config_pick_category(DesktopApp& app, const std::string& key) {
    // The category is stored at once instead of waiting for the form to be saved, so closing the
    // window without saving does not undo it.
    if (app.db) (void)db::set_app_state(*app.db, "category", key);
    if (app.system_config_target)
        for (auto& s : app.systems)
            if (s.db_path.string() == *app.system_config_target) s.category = key;
    app.config_dirty = true;
}

void system_config_detect_media(DesktopApp& app) {
    const auto name = system_config_name(app);
    if (!name) return;
    const SystemMediaConfig found = detect_artwork_folders(media_root_dir(app), *name);
    // Only the enabled flags are taken over; the slot names in the form stay, and nothing is
    // stored until the form is saved.
    app.system_config.slot_enabled = found.enabled;  // the lookup logs what it found
}

// Runs all its steps even when one fails, gathers the errors into one message and closes the
// window in either case. What was stored before a failure stays stored.
void system_config_save(DesktopApp& app) {
    auto& form = app.system_config;
    // The order matches the slot order of the form, so index 4 is the wheel.
    static constexpr std::array<std::string_view, 5> kSlotKeys = {"Artwork1", "Artwork2", "Artwork3", "Artwork4",
                                                                  "Wheel"};
    std::vector<std::string> failures;
    // 1. Media views: blank names become the slot's own.
    for (std::size_t i = 0; i < 5; ++i)
        if (db::trim(form.slot_names[i]).empty()) form.slot_names[i] = std::string(kSlotKeys[i]);
    if (app.db) {
        // A setting of this system still waiting for the writer thread
        // would land after these and undo them.
        (void)flush_state_writes(std::chrono::seconds(10));
        SystemMediaConfig media;
        media.names = form.slot_names;
        media.enabled = form.slot_enabled;
        if (auto st = db::set_app_state(*app.db, "media_config", media_config_json(media)); !st)
            failures.push_back("media_config: " + st.error().to_string());
        else
            app.media_config = media;
        // 2. Backglass keys.
        if (db::trim(form.b2s_path).empty()) app.b2s_keep = false;
        // A blank path has already cleared b2s_keep, so "1" is not written for a backglass without
        // a path. The path is stored trimmed, though the form keeps its text.
        const std::pair<std::string_view, std::string> keys[] = {
            {"b2s_path", std::string(db::trim(form.b2s_path))},
            {"b2s_keep_backglass", app.b2s_keep ? "1" : "0"},
            {"marquee_keep", app.marquee_keep ? "1" : "0"},
        };
        for (const auto& [k, v] : keys)
            if (auto st = db::set_app_state(*app.db, k, v); !st)
                failures.push_back(std::string(k) + ": " + st.error().to_string());
        vlm::log::info(kLog, fmt::format("[b2s] guardado: b2s_keep={} marquee_keep={}", app.b2s_keep,
                                         app.marquee_keep));
    }
    // 3. RocketLauncher's files.
    if (const auto name = system_config_name(app)) {
        launcher::RocketLauncherEdit edit;
        // With no valid choice, edit.emulator keeps its initial value.
        if (form.emulator && *form.emulator < form.emulators.size()) edit.emulator = form.emulators[*form.emulator];
        edit.emulator_path = form.emu_path;
        edit.rom_folder = form.rom_path;
        edit.opened_rom_paths = form.rom_paths;
        for (auto& f : launcher::write_rocketlauncher_settings(app.config.rl_path, *name, program_dir_text(app), edit))
            failures.push_back(std::move(f));
    }
    // 4. Saved with the next autosave.
    app.config_dirty = true;
    // 5. A view that was switched off goes back to the list.
    const SystemMediaConfig stored = load_media_config(app);
    // This checks the settings as loaded back, not the form, so a view is not dropped for a change
    // that failed to be stored.
    if (app.media_view != MediaView::List) {
        // View values start one above the slots: value 1 is slot 0 and value 5 is slot 4. List has
        // been excluded above.
        const auto slot = static_cast<std::size_t>(app.media_view) - 1;
        if (slot < 5 && !stored.enabled[slot]) {
            app.media_view = MediaView::List;
            // The cached images belong to the view that was just left.
            app.game_list_image_cache.clear();
        }
    }
    if (!failures.empty()) {
        std::string joined;
        for (const auto& f : failures) joined += (joined.empty() ? "" : "; ") + f;
        vlm::log::warn(kLog, fmt::format("[sys_config] guardado incompleto: {}", joined));
        app.set_status(ui::fill_placeholders(texts_of(app).system_config_save_failed, {{"err", joined}}));
    }
    close_system_config(app);
}

// Without a target, system_config_name returns nothing, so detection and the RocketLauncher step
// do nothing. The form keeps its old contents until the next opening fills it again.
void close_system_config(DesktopApp& app) {
    app.show_system_config = false;
    app.system_config_target.reset();
}

}  // namespace vlm_desktop::app
