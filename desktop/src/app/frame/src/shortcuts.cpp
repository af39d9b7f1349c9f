// The main window's keyboard shortcuts. A shortcut never does the work
// itself: it opens a window (drawn from the next frame), moves a focus or
// a selection, or calls one service.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/windows/repair_window.h"
#include "desktop/src/app/windows/rom_folder_rows.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/import/import_state.h"

namespace vlm_desktop::app {

namespace {

constexpr std::string_view kShortcutsTarget = "vlm_desktop";

bool import_idle_enough(const DesktopApp& app) {
    db::ImportLock lock(*app.import_state);
    return !std::holds_alternative<db::ImportRunning>(lock.status());
}

bool typed_text(const ui::FrameInput& input, std::string_view text) {
    return std::any_of(input.events().begin(), input.events().end(), [&](const ui::InputEvent& e) {
        return e.kind == ui::InputEvent::Kind::Text && e.text == text;
    });
}

void open_controls(DesktopApp& app) { open_controls_window(app); }

void open_new_database_by_key(DesktopApp& app, ui::FrameGui& gui, std::string_view log_line) {
    gui.set_recentre_marker("new_database");
    open_new_database(app);
    vlm::log::debug(kShortcutsTarget, log_line);
}

// The pop-up of the preview panel closes when the window changed size by
// more than 2 points, a key other than Escape was pressed, or the window
// lost the system's keyboard focus. The size is noted every frame.
void popup_watch(DesktopApp& app, const ui::FrameInput& input, const ui::FrameGui& gui) {
    const ui::ScreenRect screen = gui.screen_rect();
    const ui::Point size{screen.width(), screen.height()};
    if (app.preview_popup_open()) {
        const bool measured = app.content_size_seen.x != 0 || app.content_size_seen.y != 0;
        const bool resized = measured && (std::fabs(size.x - app.content_size_seen.x) > 2 ||
                                          std::fabs(size.y - app.content_size_seen.y) > 2);
        const bool other_key = std::any_of(input.events().begin(), input.events().end(), [](const ui::InputEvent& e) {
            return e.kind == ui::InputEvent::Kind::Key && e.pressed && e.key != "Escape";
        });
        if (resized || other_key || !gui.window_active()) {
            app.preview_popup_target.reset();
            app.preview_popup_state = 0;
        }
    }
    app.content_size_seen = size;
}

}  // namespace

bool key_pressed_now(const ui::FrameInput& input, std::string_view name) {
    if (name.empty()) return false;
    if (name.starts_with("Char:")) return typed_text(input, name.substr(5));
    return input.has_key_press(name);
}

void consume_key_now(ui::FrameInput& input, std::string_view name) {
    if (name.empty()) return;
    if (name.starts_with("Char:")) {
        const std::string_view text = name.substr(5);
        input.remove_if([&](const ui::InputEvent& e) { return e.kind == ui::InputEvent::Kind::Text && e.text == text; });
    }
    input.remove_key_presses(name);
}

void toggle_kiosk(DesktopApp& app, ui::FrameGui& gui) {
    const bool next = !app.config.kiosk_mode;
    vlm::log::info(kShortcutsTarget, fmt::format("[f11] toggle: kiosk_mode={} → next={}", app.config.kiosk_mode, next));
    app.config.kiosk_mode = next;
    gui.set_fullscreen(next);
    if (!next) {
        // Back to a normal window in the same frame: maximised, with its icon.
        gui.maximise_window();
        gui.restore_window_icon();
    }
    app.config_dirty = true;
}

void shortcut_keys(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui, const ShortcutFrame& frame) {
    if (app.exit_dialog_open || app.game_running || is_modal_active(app) || app.select_guard) return;

    // Reading the keys.
    const bool f1 = input.remove_key_presses("F1") > 0;
    const bool ctrl = ui::ctrl_held(input);
    bool ctrl_p = false, ctrl_t = false, ctrl_j = false, ctrl_f = false, ctrl_d = false;
    if (ctrl && !input.empty()) {
        ctrl_p = input.remove_key_presses("P") > 0;
        ctrl_t = input.remove_key_presses("T") > 0;
        ctrl_j = input.remove_key_presses("J") > 0;
        ctrl_f = input.remove_key_presses("F") > 0;
        ctrl_d = input.remove_key_presses("D") > 0;
    }
    // Left in the input: a focused text field selects its own text, and
    // then only that (not every game of the list as well).
    const bool ctrl_a = ctrl && !gui.text_entry_active() && input.has_key_press("A");

    // The effects, in their order.
    if (ctrl_a) {
        if (app.systems_focused) {
            for (const auto& system : app.systems) {
                const std::string path = system.db_path.string();
                if (std::find(app.selected_systems.begin(), app.selected_systems.end(), path) ==
                    app.selected_systems.end())
                    app.selected_systems.push_back(path);
            }
        } else {
            for (std::size_t k = 0; k < app.game_list.size(); ++k) app.selected_ids.insert(app.game_list.id(k));
        }
    }
    if (f1) {
        app.show_about = true;
        gui.set_recentre_marker("about");
    }
    if (ctrl_t) {
        app.stats_cache.reset();  // counted afresh
        app.show_statistics = true;
        gui.set_recentre_marker("statistics");
    }
    if (ctrl_j) open_controls(app);
    if (ctrl_d) {
        gui.set_recentre_marker("emulators");
        ui::open_emulators_window(app.emulators_window, app.show_emulators);
    }
    if (ctrl_f && !app.systems.empty()) {
        app.focus_region = 0;
        app.focus_search_field = true;
        vlm::log::debug(kShortcutsTarget, "[shortcut] Ctrl+F → foco en campo de búsqueda");
    }
    if (ui::consume_ctrl_key(input, "N"))
        open_new_database_by_key(app, gui, "[new_db] abierta desde sistema (Ctrl+N o menú)");
    if (ui::consume_ctrl_key(input, "I") && import_idle_enough(app)) {
        app.show_import_databases = true;
        gui.set_recentre_marker("import_databases");
    }
    if (ui::consume_ctrl_key(input, "M") && import_idle_enough(app)) app.show_mame_import = true;
    if (ui::consume_ctrl_key(input, "R") && import_idle_enough(app)) {
        reset_rom_folder_window(app);
        app.show_folder_import = true;
    }
    if (ui::consume_ctrl_key(input, "B")) {
        open_repair_window(app, frame.now);
    }
    if (ui::consume_ctrl_key(input, "K")) app.show_custom_categories = true;

    const bool text_entry = gui.text_entry_active();
    const bool widget_focused = gui.widget_focused();
    if (app.games_focused && !text_entry && key_pressed_now(input, app.config.keys.side_panel)) toggle_favorite(app);
    if (!widget_focused && key_pressed_now(input, app.config.keys.select)) {
        app.systems_focused = app.games_focused;
        app.games_focused = !app.games_focused;
    }
    const bool plus = input.has_key_press("Plus") || (!gui.window_active() && typed_text(input, "+"));
    if (plus && !text_entry) {
        input.remove_key_presses("Plus");
        input.remove_if([](const ui::InputEvent& e) { return e.kind == ui::InputEvent::Kind::Text && e.text == "+"; });
        if (app.systems.empty() || app.systems_focused) {
            open_new_database_by_key(app, gui, "[new_db] abierta desde shortcut de teclado");
        } else if (app.db && app.db->is_open()) {
            open_add_game(app);
        }
    }
    // Escape ends the program only in kiosk mode. The press that opens the
    // question is spent: the question drawn later this frame must not take
    // it as its own answer.
    const std::string& exit_key = app.config.keys.exit;
    if ((exit_key != "Escape" || app.config.kiosk_mode) && frame.windows_closed_at_start && !widget_focused &&
        key_pressed_now(input, exit_key)) {
        app.exit_dialog_open = true;
        consume_key_now(input, exit_key);
    }

    popup_watch(app, input, gui);

    if (input.remove_key_presses("F11") > 0 && !app.exit_dialog_open) toggle_kiosk(app, gui);
    if (ctrl_p) {
        app.show_settings = true;
        vlm::log::debug(kShortcutsTarget, "[settings] abriendo desde atajo Ctrl+P — marcando force_center");
        gui.set_recentre_marker("settings");
    }
    if (app.detail && ctrl) {
        static constexpr std::string_view kTabs[] = {"Num1", "Num2", "Num3", "Num4", "Num5"};
        for (std::uint8_t tab = 0; tab < 5; ++tab) {
            if (input.remove_key_presses(kTabs[tab]) > 0) {
                app.detail_tab = tab;
                break;
            }
        }
    }
    if (!widget_focused && ui::consume_key(input, "Delete")) {
        if (app.systems_focused) {
            // No fall-back to the selected game: the user is on the systems.
            if (app.selected_system && *app.selected_system < app.systems.size())
                app.delete_system_target = app.systems[*app.selected_system].db_path.string();
        } else if (!app.selected_ids.empty()) {
            // Marked games: the question counts every one that goes, not
            // the one game selected.
            app.show_delete_selected_games = true;
        } else if (app.selected_game) {
            app.delete_game_target = app.selected_game;
        }
    }
}

}  // namespace vlm_desktop::app
