// The sidebar's rows and entries, and the settings menu's entries and
// timeout editor.
#include "vizodu/src/main/menus/menus.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>

#include "common/log.h"
#include "vizodu/src/main/frame/attract.h"
#include "vizodu/src/main/launch/launch.h"
#include "vizodu/src/main/wheel/keyboard.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/menus/menu_layers.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/menus/settings_save.h"

namespace vlm_vizodu {

namespace {

// The current wheel is one of the known systems (never the Main Menu).
bool in_known_system(const App& app) {
    return app.current_system != kMainMenu && app.is_known_system(app.current_system);
}

// One entry is enough to answer. A missing database, a failed read and an empty history all give
// false, so the sidebar hides its recent row.
bool read_recent_history(const App& app) {
    if (!app.state_db) return false;
    auto recent = app.state_db->recent_history(1);
    return recent && !recent->empty();
}

}  // namespace

// ---- sidebar rows

SidebarContext sidebar_context(const App& app) {
    // Only copies flags held on the app and queries no database, so it can be built for each use
    // but is no fresher than the last refresh of those flags.
    SidebarContext ctx{app};
    ctx.has_genres = app.current_db && app.system_has_genres;
    ctx.has_favourites = app.current_db && app.system_has_favourites;
    ctx.global_favourites = app.any_favorites;
    ctx.has_recent = app.sidebar_has_recent;
    const WheelItem* selected = app.wheel ? app.wheel->selected_item() : nullptr;
    ctx.game_selected = selected && (app.global_search_mode || in_known_system(app));
    ctx.selected_is_favourite = selected && selected->is_fav;
    return ctx;
}

// The one rule for which rows act: the cursor steps over skipped rows and sidebar_activate refuses
// them. Rows 7 and 8 are opposites: with a game selected exactly one acts, adding or removing the
// favourite, and without one neither does.
bool sidebar_row_skipped(const SidebarContext& ctx, std::uint64_t row) {
    // A virtual-pinball cabinet has one mode: its row only says which.
    if (row == 9) return ctx.app.config.cabinet_virtual_pinball;
    if (row > 8) return false;
    const bool known = in_known_system(ctx.app);
    const bool no_game_context = !known && !ctx.app.global_search_mode;
    switch (row) {
        // Searching one system needs that system, so unlike rows 2 to 4 a global search does not
        // bring this row back.
        case 0: return !known;
        case 1: return ctx.app.mode_single;
        case 2: return no_game_context;
        case 3: return no_game_context || !ctx.has_genres;
        case 4: return no_game_context || !ctx.has_favourites;
        case 5: return !ctx.global_favourites;
        case 6: return !ctx.has_recent;
        case 7: return !ctx.game_selected || ctx.selected_is_favourite;
        default: return !ctx.game_selected || !ctx.selected_is_favourite;
    }
}

// Keeps the cursor in place when no later row acts, rather than wrapping. From row 6 with a
// selected game that is not a favourite it gives 7, with a favourite 8, and with no game 9, or 10
// on a virtual-pinball cabinet.
std::uint64_t sidebar_row_below(const SidebarContext& ctx, std::uint64_t row) {
    for (std::uint64_t r = row + 1; r < kSidebarRows; ++r)
        if (!sidebar_row_skipped(ctx, r)) return r;
    return row;
}

std::uint64_t sidebar_row_above(const SidebarContext& ctx, std::uint64_t row) {
    // The test runs before the decrement, so the body sees row - 1 down to 0 and the unsigned
    // counter never wraps inside it; row 0 makes no pass and is returned as it is. The min makes a
    // row past the end start at the last one.
    for (std::uint64_t r = std::min(row, kSidebarRows); r-- > 0;)
        if (!sidebar_row_skipped(ctx, r)) return r;
    return row;
}

std::optional<std::size_t> find_wheel_entry(std::string_view name, const vlm_ui::WheelItems& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name) return i;
    return std::nullopt;
}

// ---- sidebar entries

void refresh_sidebar_recent(App& app) { app.sidebar_has_recent = read_recent_history(app); }

void open_sidebar(App& app) {
    app.sidebar_open = true;
    layers::pause_for_layer(app);
    // The answers the rows need, read once here rather than per frame or key.
    refresh_sidebar_answers(app);
    refresh_sidebar_recent(app);
    refresh_any_favorites_flag(app);
    // The cursor opens on the first row that acts, from the search the
    // wheel offers.
    const std::uint64_t first = is_top_level(app) && !app.global_search_mode ? 1 : 0;
    const SidebarContext ctx = sidebar_context(app);
    // When first is 1 but single mode hides the global search, the cursor moves on to the next row
    // that acts.
    app.sidebar_index = sidebar_row_skipped(ctx, first) ? sidebar_row_below(ctx, first) : first;
    log_events::sidebar_opened();
}

void close_sidebar_for_action(App& app) {
    app.sidebar_open = false;
    app.event_loop_active = true;
}

// Finds the selected game's system, passes the write to write_game_db and closes the sidebar even
// on failure. The wheel item changes only in the completion callback, so a failed write leaves the
// list as it was.
bool set_selected_favourite(App& app, bool favourite) {
    const WheelItem* item = app.wheel ? app.wheel->selected_item() : nullptr;
    if (!item) {
        close_sidebar_for_action(app);
        return false;
    }
    // In lists spanning systems the entry names its own system.
    const std::string& system = app.global_search_mode && !item->gemus.empty() ? item->gemus : app.current_system;
    auto entry = std::find_if(app.systems.begin(), app.systems.end(),
                              [&](const SystemEntry& s) { return s.name == system; });
    if (entry == app.systems.end()) {
        close_sidebar_for_action(app);
        return false;
    }
    const std::int64_t id = item->id;
    // The wheel follows once the flag is in the file: its entries of that
    // game in that system (the list may have changed meanwhile).
    auto written_now = std::make_shared<bool>(false);
    // The first callback writes, the second handles the outcome. They copy the id, the flag and
    // the system name because the selection may have changed by then, and written_now is shared so
    // that a callback running after this function returns still has a live flag to set.
    write_game_db(
        app, "[fav] " + entry->name, entry->db_path, entry->name,
        [id, favourite](GameDb& db) { return db.set_fav(id, favourite); },
        [id, favourite, system, written_now](App& app, bool opened, const vlm_core::database::WriteOutcome& outcome) {
            if (!outcome.written) {
                if (!opened) log_events::favourite_db_open_failed(outcome.error.chain());
                else log_events::favourite_write_failed(id, outcome.error.chain());
                return;
            }
            *written_now = true;
            if (app.wheel) {
                auto& items = app.wheel->items;
                // Goes on after a hit, so repeated entries of the game stay alike. Ids are
                // compared together with the system: in a global search, id 7 of one system must
                // not mark id 7 of another.
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const auto& entry = items[i];
                    const std::string& own = app.global_search_mode && !entry.gemus.empty() ? entry.gemus
                                                                                            : app.current_system;
                    if (entry.id == id && own == system) items.edit(i).is_fav = favourite;
                }
            }
            if (favourite) log_events::favourite_added(id);
            else log_events::favourite_removed(id);
            refresh_sidebar_answers(app);
            refresh_any_favorites_flag(app);
        });
    close_sidebar_for_action(app);
    // With a writer, true does not promise that the flag is stored: a later failure reaches only
    // the callback. Without one, it is true only if the callback has already reported the write.
    return *written_now || app.services.writer;
}

void return_to_multiple_mode(App& app) {
    app.mode_single = false;
    app.config.mode_single = false;
    if (app.state_db) (void)app.state_db->set("mode_single", "0");
    // The stack is cut down to the Main Menu and the filter cleared before the switch, so neither
    // carries anything over from the single system.
    app.system_stack = {{std::string(kMainMenu), 0}};
    app.wheel_filter = WheelFilter{};
    switch_to_system(app, std::string(kMainMenu), 0);
    close_sidebar_for_action(app);
    log_events::single_mode_off();
}

void open_about(App& app) {
    app.about_open = true;
    app.sidebar_open = false;
    layers::pause_for_layer(app);
    stop_attract(app);
    log_events::about_opened();
}

void open_system_picker(App& app) {
    app.system_picker_open = true;
    auto it = std::find_if(app.systems.begin(), app.systems.end(),
                           [&](const SystemEntry& s) { return s.name == app.config.mode_single_system; });
    // Starts on the configured system, or at 0 if its name is not listed. With no systems at all,
    // 0 is already past the end.
    app.system_picker_index = it == app.systems.end() ? 0 : static_cast<std::uint64_t>(it - app.systems.begin());
    log_events::system_picker_opened();
}

void sidebar_activate(App& app) {
    const SidebarContext ctx = sidebar_context(app);
    const std::uint64_t row = app.sidebar_index;
    // Each entry tests its own condition again.
    if (sidebar_row_skipped(ctx, row)) return;
    switch (row) {
        case 0:
        case 1:
            app.vkb_open = true;
            app.vkb_global = row == 1;
            app.vkb_row = 0;
            app.vkb_col = 0;
            if (row == 0) log_events::keyboard_opened_for_search();
            else log_events::keyboard_opened_for_global_search();
            return;
        case 2:
            close_sidebar_for_action(app);
            open_letter_picker(app);
            return;
        case 3: log_events::genres_pending(); return;
        case 4:
        case 5:
            close_sidebar_for_action(app);
            request_favorites_wheel(app, row == 5);
            return;
        case 6:
            close_sidebar_for_action(app);
            build_recent_wheel(app);
            log_events::recent_wheel_building();
            return;
        case 7:
        case 8: set_selected_favourite(app, row == 7); return;
        case 9:
            if (app.config.cabinet_virtual_pinball) return;
            // Entering single mode needs a system to be chosen first, hence the picker; leaving
            // needs no choice and happens at once.
            if (!app.mode_single) open_system_picker(app);
            else return_to_multiple_mode(app);
            return;
        case 10: open_settings_menu(app, true); return;
        case 11: open_about(app); return;
        case 12:
            log_events::exit_from_sidebar();
            app.sidebar_open = false;
            open_exit_confirmation(app);
            return;
        default: return;
    }
}

// ---- settings menu

bool settings_row_usable(const App& app, std::uint64_t row) {
    // A fixed timeout matters only when attract mode is on and its time is not random. Row 2 has
    // no such condition, so attract mode can be switched on again from the menu.
    if (row == 0) return app.attract_enabled && !app.attract_random_time;
    if (row == 1) return app.attract_enabled;
    // A virtual-pinball cabinet has neither wheel views nor video themes.
    if (row == 3 || row == 6) return !app.config.cabinet_virtual_pinball;
    return row < kSettingsRows;
}

// Taking the ids empties the cache, so each texture is freed once. Call it after changing a value
// the menu shows, or its old text could stay. Without a renderer the ids are simply dropped.
void refresh_settings_texts(App& app) {
    auto held = app.settings_text_cache.take_all();
    if (app.renderer)
        for (TextureId id : held) app.renderer->free_texture(id);
}

void open_settings_menu(App& app, bool from_sidebar) {
    app.settings_open = true;
    // Moves on to the first usable row: with attract mode off, rows 0 and 1 are passed over and
    // the cursor rests on 2. The bound keeps the index inside the menu.
    app.settings_index = 0;
    while (app.settings_index + 1 < kSettingsRows && !settings_row_usable(app, app.settings_index)) ++app.settings_index;
    app.settings_edit = 0;
    refresh_settings_texts(app);
    if (from_sidebar) app.sidebar_open = false;
    layers::pause_for_layer(app);
    if (from_sidebar) log_events::settings_opened();
}

std::uint32_t step_attract_timeout(std::uint32_t seconds, TimeoutStep step) {
    // Signed: a step below zero must not wrap round.
    const std::int64_t m = seconds / 60, s = seconds % 60;
    std::int64_t v = seconds;
    switch (step) {
        // 59:30 becomes 3630 here and is cut to 3600 below. Stepping down, 0:45 stays 0:45, since
        // the minutes stop at 0 and the seconds are kept.
        case TimeoutStep::MinuteUp: v = (std::min<std::int64_t>(m, 59) + 1) * 60 + s; break;
        case TimeoutStep::MinuteDown: v = std::max<std::int64_t>(m - 1, 0) * 60 + s; break;
        // Seconds going up never carry into the minutes: 2:50 gives 2:55, and 2:55 stays there.
        case TimeoutStep::SecondsUp: v = m * 60 + std::min<std::int64_t>(s, 50) + 5; break;
        // Five seconds less borrows from the minutes: 5:00 gives 4:55.
        case TimeoutStep::SecondsDown: v = std::max<std::int64_t>(v - 5, 0); break;
    }
    // The floor is 5 seconds: 0:08 less five is 3, which becomes 5.
    if (v < 6) v = 5;
    // Every reader clamps the stored value to an hour: so does the editor.
    return static_cast<std::uint32_t>(std::min<std::int64_t>(v, 3600));
}

// Commits the edited value and stores it in both the state database and the settings file, with
// the same whole-second conversion. attract_timeout_current is updated too, since a later cancel
// may fall back on it.
void confirm_attract_timeout(App& app) {
    const std::uint32_t v = attract_timeout_for_file(app.attract_timeout_secs);
    app.attract_timeout_current = app.attract_timeout_secs;
    restart_attract_wait(app);
    if (app.state_db) (void)app.state_db->set("attract_timeout_secs", std::to_string(v));
    save_velmora_settings(app);
    app.settings_edit = 0;
    refresh_settings_texts(app);
    log_events::attract_timeout_confirmed(v);
}

// Undoes the edit, preferring the value in the state database; attract_timeout_current serves when
// there is no database, no entry or no readable number.
void cancel_attract_timeout(App& app) {
    std::optional<std::uint32_t> stored;
    if (app.state_db)
        if (auto text = app.state_db->get("attract_timeout_secs")) {
            std::uint32_t n = 0;
            auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
            // The whole text must be a number that fits 32 bits: "300" is taken, while "300s",
            // "-5", an empty text and "4294967296" are not.
            if (ec == std::errc() && end == text->data() + text->size() && !text->empty()) stored = n;
        }
    if (stored) {
        // Same range as the editor: a stored 2 becomes 5 and 7200 becomes 3600.
        const float n = static_cast<float>(std::clamp<std::uint32_t>(*stored < 6 ? 5 : *stored, 5, 3600));
        app.attract_timeout_secs = n;
        app.attract_timeout_current = n;
    } else {
        app.attract_timeout_secs = app.attract_timeout_current;
    }
    app.settings_edit = 0;
    refresh_settings_texts(app);
    log_events::attract_timeout_cancelled();
}

// Changes one setting in memory. Cases that break go on to the shared save and text refresh at the
// end; those that return have changed nothing to save or have saved it themselves.
void settings_act(App& app, std::uint64_t row) {
    if (!settings_row_usable(app, row)) return;
    const bool vp = app.config.cabinet_virtual_pinball;
    switch (row) {
        case 0:
            app.settings_edit = kEditingTimeout;
            refresh_settings_texts(app);
            return;
        case 1: app.attract_random_time = !app.attract_random_time; break;
        case 2:
            // A ring of three: off, next system, random system, off again. attract_next_system
            // stays on in the random step, so attract_random_system tells the two apart. Turning
            // off also calls stop_attract.
            if (!app.attract_enabled) {
                app.attract_enabled = true;
                app.attract_next_system = true;
                app.attract_random_system = false;
            } else if (!app.attract_random_system) {
                app.attract_next_system = true;
                app.attract_random_system = true;
            } else {
                app.attract_enabled = false;
                app.attract_next_system = false;
                app.attract_random_system = false;
                stop_attract(app);
            }
            log_events::attract_mode_cycle(app.attract_enabled, app.attract_next_system, app.attract_random_system);
            break;
        case 3:
            if (vp) return;
            app.wheel_view = app.wheel_view == 0 ? 1 : app.wheel_view == 1 ? 2 : 0;
            log_events::wheel_view_changed(app.wheel_view);
            break;
        case 4:
            app.sound_mode = app.sound_mode >= 3 ? 0 : static_cast<std::uint8_t>(app.sound_mode + 1);
            // Mode 1 silences all three, 2 keeps music and the click, 3 keeps music and the random
            // wheel. Without audio the mode still advances and is saved.
            if (app.audio) {
                app.audio->set_music_enabled(app.sound_mode != 1);
                app.audio->wheel_click_enabled = app.sound_mode == 0 || app.sound_mode == 2;
                app.audio->random_wheel_enabled = app.sound_mode == 0 || app.sound_mode == 3;
            }
            log_events::sound_mode_rotated(app.sound_mode);
            break;
        case 5:
            app.transitions_enabled = !app.transitions_enabled;
            log_events::transitions_toggled(app.transitions_enabled);
            break;
        case 6:
            if (vp) return;
            app.video_mode = !app.video_mode;
            // Saved and refreshed here rather than at the end, so that both are done before
            // after_navigation runs.
            save_velmora_settings(app);
            refresh_settings_texts(app);
            log_events::video_mode_toggled(app.video_mode);
            // The selection's media follow the new mode.
            after_navigation(app);
            return;
        case 7: {
            if (!app.renderer) return;
            auto& crt = app.renderer->crt;
            // A ring of off, full, scanlines only and off. The renderer's flags and the app's must
            // change together, because the settings file is written from the app's alone.
            if (!crt.crt_active) {
                crt.crt_active = true;
                crt.flat_mode = false;
                app.crt_enabled = true;
                app.crt_scanline_only = false;
            } else if (app.crt_scanline_only) {
                crt.crt_active = crt.flat_mode = false;
                app.crt_enabled = app.crt_scanline_only = false;
            } else {
                crt.flat_mode = true;
                app.crt_scanline_only = true;
            }
            log_events::crt_rotated(app.crt_enabled, app.crt_scanline_only);
            break;
        }
        case 8:
            app.show_game_info = !app.show_game_info;
            log_events::show_game_info_toggled(app.show_game_info);
            break;
        case 9:
            app.show_game_count = !app.show_game_count;
            log_events::show_game_count_toggled(app.show_game_count);
            break;
        case 10:
            app.remember_position = !app.remember_position;
            log_events::remember_position_toggled(app.remember_position);
            break;
        default: return;
    }
    save_velmora_settings(app);
    refresh_settings_texts(app);
}

}  // namespace vlm_vizodu
