// One frame of the main window: the stages in their fixed order.
#include "desktop/src/app/windows/component_windows.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/app/windows/emulators_host.h"
#include "desktop/src/app/windows/play_statistics.h"
#include "desktop/src/app/windows/repair_window.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game/detail_panel.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/other_writes.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/app/windows/import_window.h"
#include "desktop/src/app/frame/job_results.h"
#include "desktop/src/app/windows/rom_folder_rows.h"
#include "desktop/src/app/scraping/scrape_step.h"
#include "desktop/src/app/preview/preview_follow.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/app/game_list/game_menus.h"
#include "desktop/src/app/game_list/search_row.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/push_buttons.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

// Runs one frame of the main window. DesktopApp::update calls the stage functions one after
// another. They share the DesktopApp state, the frame's FrameInput, from which a stage removes the
// events it takes or forbids, and the FrameGui, through which they draw and ask for later frames.
// Input is filtered before gui.begin_frame, background results are collected next, and then the
// hosted windows, shortcuts, panels and exit question are handled, so the order of calls decides
// who sees a key. Ways of ending the program set exit_confirmed before they close the window,
// because handle_close_request would otherwise cancel the close and ask.
constexpr std::string_view kFrameTarget = "vlm_desktop";
constexpr std::string_view kFrameJoystickTarget = "vlm_desktop::joystick";
constexpr std::string_view kWindowsTarget = "vlm_desktop::ui::windows";

using ui::FrameGui;
using ui::FrameInput;

// ---- 2. Pending window commands.
void window_commands(DesktopApp& app, FrameGui& gui) {
    // Runs before reveal, so a position or maximise queued before the first frame is applied while
    // the window is still hidden. The queue is emptied afterwards; otherwise the same move would
    // be repeated on each frame and the user could not drag the window away.
    for (const auto& command : app.pending_window_commands) {
        if (command.kind == WindowCommand::Kind::MoveTo)
            gui.move_window(static_cast<float>(command.x), static_cast<float>(command.y));
        else
            gui.maximise_window();
    }
    app.pending_window_commands.clear();
}

// ---- 3. Reveal.
void reveal(DesktopApp& app, FrameGui& gui) {
    if (app.window_revealed) return;
    app.window_revealed = true;
    gui.show_window();
    vlm::log::info(kFrameTarget, fmt::format("[startup] ventana visible en frame={}", gui.frame_number()));
    // If the intro is already over when the window appears, the second guard in key_guards is
    // armed here. It drops key presses until no key is held, so a key held across the intro does
    // not act on the main window.
    if (app.post_intro_guard && !app.intro_playing) {
        app.post_intro_keys_cleared = false;
        vlm::log::info(kFrameTarget, "[startup] post_intro_keys_cleared=false (intro ya terminó)");
    }
}

// `ext` is given without its dot, while path::extension() includes it, hence the size + 1 and the
// comparison from begin() + 1. For "Table.DirectB2S" the extension has 10 characters against 9 in
// "directb2s", and the rest matches without regard to case.
bool has_extension_ci(const fs::path& p, std::string_view ext) {
    std::string e = p.extension().string();
    if (e.size() != ext.size() + 1) return false;
    // The casts to unsigned char matter: std::tolower has undefined behaviour for negative values,
    // which a plain char can hold for bytes above 127 in a file name.
    return std::equal(ext.begin(), ext.end(), e.begin() + 1,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

// Writes to the log only and changes no state. first_measure calls it once, after filling
// monitors_cache, so that the monitor lines below have something to list.
void backglass_diagnosis(DesktopApp& app) {
    auto info = [](const std::string& line) { vlm::log::info(kFrameTarget, line); };
    info("[b2s] === Diagnóstico B2S (config live) ===");
    std::string raw;
    // A closed database and a key that is absent both leave `raw` empty, and the log then reports
    // the path as not configured.
    if (app.db && app.db->is_open()) raw = db::get_app_state(*app.db, "b2s_path").value_or("");
    info(fmt::format("[b2s] b2s_path (sistema activo) raw: {}", raw));
    if (!raw.empty()) {
        // A relative path is taken from the program's folder, not from the current working
        // directory, which depends on how the program was started.
        fs::path resolved = fs::path(raw).is_absolute() ? fs::path(raw) : app.program_dir / raw;
        info(fmt::format("[b2s] b2s_path resolved: {}", resolved.string()));
        // The error_code overloads keep this diagnosis from throwing. A failed exists() counts as
        // a missing folder, and an error while listing ends the loop with the names gathered so
        // far.
        std::error_code ec;
        const bool exists = fs::exists(resolved, ec);
        info(fmt::format("[b2s] carpeta existe: {}", exists));
        if (exists) {
            // The names are collected first because their count is logged ahead of them.
            std::vector<std::string> names;
            for (fs::directory_iterator it(resolved, ec), end; !ec && it != end; it.increment(ec))
                if (has_extension_ci(it->path(), "directb2s")) names.push_back(it->path().filename().string());
            info(fmt::format("[b2s] archivos .directb2s encontrados: {}", names.size()));
            for (const auto& n : names) info(fmt::format("[b2s]   {}", n));
        }
    } else {
        info("[b2s] b2s_path no configurado para este sistema");
    }
    info(fmt::format("[b2s] desktop_principal={}", app.config.desktop_principal));
    for (std::size_t i = 0; i < app.config.desktop_displays.size(); ++i) {
        const auto& d = app.config.desktop_displays[i];
        info(fmt::format("[b2s] display{} enabled={} role={} monitor={}", i + 1, d.enabled,
                         config::EnumNames<config::DisplayRole>::list[static_cast<std::size_t>(d.role)], d.monitor));
    }
    info(fmt::format("[b2s] monitors_cache: {} monitores detectados", app.monitors_cache.size()));
    for (const auto& m : app.monitors_cache)
        info(fmt::format("[b2s]   monitor#{}: {}x{} pos=({},{}) primary={}", m.number, m.width, m.height, m.x, m.y,
                         m.primary));
    info("[b2s] === Fin diagnóstico ===");
}

// ---- 4. First measured frame.
void first_measure(DesktopApp& app, FrameGui& gui) {
    // Everything below the size test runs once per program run. Until then each frame comes back
    // here and tries again.
    if (app.screen_measured) return;
    // A window being maximised is measured at its maximised size.
    if (gui.window_settling()) return;
    const ui::ScreenRect screen = gui.screen_rect();
    const auto too_low = resolution_too_low(screen.width(), screen.height());
    // An empty result means that the window has no usable size yet, which is not the same as too
    // small. Returning before screen_measured is set leaves the measurement to a later frame.
    if (!too_low) return;
    app.screen_measured = true;
    vlm::log::warn(kFrameTarget, fmt::format("[startup] ventana medida {}x{}{}", screen.width(), screen.height(),
                                             *too_low ? " — resolución insuficiente" : ""));
    if (*too_low) app.show_low_res_warning = true;
    // The starting focus is region 4 with the games flag set, the same state that tab_cycle
    // produces when it arrives at region 4. The three fields have to be changed together.
    app.focus_region = 4;
    app.systems_focused = false;
    app.games_focused = true;
    // Monitors are listed only if nothing has filled the cache before. The frame number is stored
    // with them as the time of the listing.
    if (app.monitors_cache.empty() && app.services.displays) {
        app.monitors_cache = vlm::platform::enumerate_monitors(*app.services.displays);
        app.monitors_cache_frame = gui.frame_number();
    }
    backglass_diagnosis(app);
}

// ---- 5. Start-up update check.
void startup_update_check(DesktopApp& app) {
    // A check already in flight holds update_check_rx, and a second one must not replace its
    // receiver. The started flag stays false in that case, so the automatic check begins on a
    // later frame, once the first result has been taken.
    if (app.startup_update_check_started || !app.config.check_updates_on_startup || app.update_check_rx ||
        !app.services.run_update_check)
        return;
    app.startup_update_check_started = true;
    start_update_check(app);
    vlm::log::info(kFrameTarget, "[update-check] check automático de startup iniciado");
}

// ---- 6, 7. Key guards.
// The start-up guard's pace while it waits for its frames: slower than the
// intro's, which keeps its own.
constexpr ui::Millis kRepaintStartupGuard{100};

// Two independent guards, which can both act in one frame. The first covers the first frames of
// the program, the second the moment after the intro. Each drops key presses until the keyboard is
// at rest, and then stays open.
void key_guards(DesktopApp& app, FrameInput& input, FrameGui& gui) {
    const std::uint64_t frame = gui.frame_number();
    const int held = gui.keys_held();
    if (!app.startup_key_guard_done) {
        vlm::log::info(kFrameTarget, fmt::format("[startup-key-guard] frame={} keys_down={}", frame, held));
        // Both conditions are needed: frame 5 is the earliest that can open the guard, and a key
        // still held then keeps it closed. With a key held until frame 9, presses are dropped up
        // to there and frame 10 opens it.
        if (held == 0 && frame > 4) {
            vlm::log::info(kFrameTarget, fmt::format("[startup-key-guard] habilitado en frame={}", frame));
            app.startup_key_guard_done = true;
        } else {
            input.remove_key_presses();
            // The guard counts frames, and an idle window draws none: without
            // the next ones it would still be closed at the first key a
            // person presses, and that press would be lost.
            gui.request_repaint(kRepaintStartupGuard);
        }
    }
    // This guard waits for the window to be visible and the intro to be over, since intro_step
    // handles input while the intro plays. It opens on the first frame with no key held, whatever
    // the frame number.
    if (!app.post_intro_keys_cleared && app.window_revealed && !app.intro_playing) {
        if (held > 0) {
            vlm::log::info(kFrameTarget, fmt::format("[post-intro-key-guard] purgando frame={} keys_down={}", frame, held));
            input.remove_key_presses();
        } else {
            vlm::log::info(kFrameTarget, fmt::format("[post-intro-key-guard] habilitado en frame={}", frame));
            app.post_intro_keys_cleared = true;
        }
    }
}

// ---- 8. About logo.
void about_logo(DesktopApp& app, FrameGui& gui) {
    // The stored size doubles as the "already loaded" mark. It is set only after a successful
    // upload, so a missing image or a failed upload is tried again on the next frame.
    if (app.about_logo_size || !app.services.about_logo) return;
    auto image = app.services.about_logo();
    if (!image || !gui.upload_texture("about_logo", image->width, image->height, image->rgba)) return;
    app.about_logo_size = std::pair<std::uint64_t, std::uint64_t>(image->width, image->height);
}

// ---- 9. Kiosk watch.
void kiosk_watch(DesktopApp& app, FrameGui& gui) {
    // Tested on each frame rather than once, so full screen is restored whenever it is lost while
    // kiosk mode is on.
    if (!app.config.kiosk_mode || gui.is_fullscreen()) return;
    const ui::ScreenRect s = gui.screen_rect();
    vlm::log::info(kFrameTarget, fmt::format("[kiosk] fullscreen perdido (pantalla {}x{}) — reaplicando",
                                        static_cast<int>(s.width()), static_cast<int>(s.height())));
    gui.set_fullscreen(true);
    gui.request_repaint(kRepaintNow);
}

// ---- 10. Import activity.
void import_activity(DesktopApp& app) {
    // The scraping that follows an import counts as importing too, whatever the import status
    // says, and is answered without taking the lock.
    if (app.import_scrape_phase) {
        app.is_importing_cached = true;
        return;
    }
    // The status is read under the lock and copied into a plain bool. The later stages of the
    // frame use that bool, so they all work with one answer and need no lock of their own.
    db::ImportLock lock(*app.import_state);
    app.is_importing_cached = std::holds_alternative<db::ImportRunning>(lock.status());
}

// ---- 11. Theme colours.
std::uint8_t theme_index(const DesktopApp& app) { return static_cast<std::uint8_t>(app.config.theme); }

void theme_background(DesktopApp& app, FrameGui& gui) {
    // Only theme 0 has a gradient. Its bands meet at 30 % of the height with the same colour, {14,
    // 16, 26}, so no edge shows between them.
    if (theme_index(app) != 0) return;
    const ui::GradientBand bands[] = {
        {0.0f, 0.3f, {18, 22, 38, 255}, {14, 16, 26, 255}},
        {0.3f, 1.0f, {14, 16, 26, 255}, {10, 11, 18, 255}},
    };
    gui.paint_background(bands);
}

// ---- 13. Blocking test.
bool blocking_test(DesktopApp& app, FrameGui& gui) {
    const bool blocked = ui_blocked(app);
    // Renewed on each blocked frame, so after the block ends the value still names the frame that
    // follows the last blocked one. If frame 50 is the last blocked one, it stays at 51.
    if (blocked) app.modal_guard_frame = gui.frame_number() + 1;
    return blocked;
}

// ---- 15. Keyboard swallowed while importing.
void import_swallow(DesktopApp& app, FrameInput& input, FrameGui& gui) {
    // Called before begin_frame, so that the toolkit does not see the keys either. The close is
    // refused here and again in handle_close_request, which tests the same flag.
    if (!app.is_importing_cached) return;
    input.remove_keyboard();
    if (input.close_requested()) gui.cancel_close();
}

// ---- 36, 37. While the exit confirmation is open only its own two keys
// stay in the frame.
void isolate_exit_keys(FrameInput& input) {
    // Key releases are kept, because only events with `pressed` set are removed. Typed text goes
    // entirely, since it arrives as its own kind of event beside the key press.
    input.remove_if([](const ui::InputEvent& e) {
        return (e.kind == ui::InputEvent::Kind::Key && e.pressed && e.key != "Escape" && e.key != "Enter") ||
               e.kind == ui::InputEvent::Kind::Text;
    });
}

// ---- 29. Escape discarded until `until` (after a display change, while a
// native dialog opens); a passed time is forgotten.
void escape_block(std::optional<Clock::time_point>& until, FrameInput& input, Clock::time_point now) {
    // Used with two separate deadlines, escape_block_until and dialog_guard_until. Either one
    // alone is enough to drop Escape for the frame.
    if (!until) return;
    if (now < *until)
        input.remove_key_presses("Escape");
    else
        until.reset();
}

// ---- 26. Update check result: a manual check that found a newer version
// opens the update dialog.
void update_check_result(DesktopApp& app) {
    if (!app.update_check_rx) return;
    auto received = app.update_check_rx->try_recv();
    // Only "nothing yet" leaves the receiver in place. A channel that closed without an answer
    // goes on and becomes an error status, so a dead thread does not leave the check pending for
    // good.
    if (received.status() == vlm::RecvStatus::empty) return;
    config::UpdateStatus status =
        received ? std::move(*received) : config::UpdateStatus::error("hilo terminó sin respuesta");
    vlm::log::info(kFrameTarget, fmt::format("[update-check] resultado: {}", config::debug_text(status)));
    // An automatic check updates only update_status. The manual flag is cleared with any result,
    // also an error, so that the next automatic one is not taken for manual.
    if (app.update_check_manual) {
        if (status.kind == config::UpdateStatus::Kind::Available) app.update_available = status.text;
        app.update_check_manual = false;
    }
    app.update_status = std::move(status);
    app.update_check_rx.reset();
}

// ---- The self-update's progress; Done ends the program the normal way.
void self_update_step(DesktopApp& app, FrameGui& gui) {
    if (!poll_update_progress(app)) return;
    vlm::log::info(kFrameTarget, "[auto-update] listo — cerrando para aplicar la actualización");
    // These steps clear what would make handle_close_request cancel the close: open windows, an
    // open exit question and a missing confirmation. They have to come before close_window.
    close_all_windows(app);
    app.exit_dialog_open = false;
    app.exit_confirmed = true;
    gui.close_window();
}

// ---- The start script: reaped once it has ended.
void watched_process_step(DesktopApp& app) {
    if (app.watched_process && app.watched_process->try_wait()) app.watched_process.reset();
}

// ---- 30. Configuration autosave.
void autosave(DesktopApp& app, Clock::time_point now, ui::FrameGui& gui) {
    if (!app.config_dirty) return;
    // The first save of a run has no earlier time to wait for and goes out at once. Later ones are
    // at least kAutosaveInterval apart, so a value that changes on each frame, such as a dragged
    // slider, does not write the file each time.
    if (app.config_saved_at && now >= *app.config_saved_at && now - *app.config_saved_at < kAutosaveInterval) {
        // A window left alone draws no frames: the change waits for a frame
        // at the time it falls due, not for the next event.
        gui.request_repaint(std::chrono::ceil<ui::Millis>(*app.config_saved_at + kAutosaveInterval - now));
        return;
    }
    if (app.config_saved_at && now < *app.config_saved_at) return;  // cannot be measured
    // Without a save service the flag is simply cleared, so the configuration does not stay dirty
    // for the whole run.
    if (app.services.save_config_if_dirty) {
        app.services.save_config_if_dirty(app);
    } else {
        app.config_dirty = false;
    }
    // Set after each attempt without asking how it went, which keeps the interval between attempts
    // too.
    app.config_saved_at = now;
}

// ---- 32. Repaints while something runs.
void background_repaints(DesktopApp& app, FrameGui& gui) {
    if (app.game_running) gui.request_repaint(app.show_backglass ? kRepaintGameWithBackglass : kRepaintGame);
    if (app.is_importing_cached) gui.request_repaint(kRepaintNow);
    // The Controls window lights the inputs pressed on the pads.
    if (app.show_controls) gui.request_poll(ui::Millis(16));
    // Results of background jobs arrive without input: poll for them.
    if (any_job_pending(app)) gui.request_repaint(kRepaintJobPending);
}

// The resolution warning's body until its own window joins: the message
// and a button that closes it.
void low_resolution_body(DesktopApp&, const ui::UiTexts& texts, bool& open) {
    // The wrap position is measured from the window's edge, not from the cursor, so the cursor's
    // offset is added to get 420 units of text width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted(std::string(texts.low_resolution_message).c_str());
    ImGui::PopTextWrapPos();
    // The text is passed as an argument of "%s", so a percent sign in a translation is not read as
    // a format code. The std::string copies give ImGui the terminating zero that a string_view
    // does not promise.
    ImGui::TextDisabled("%s", std::string(texts.minimum_resolution).c_str());
    ImGui::Spacing();
    // The body only lowers `open`. hosted() sees that after drawing and runs the entry's own close
    // function, which updates the application state.
    if (ImGui::Button(std::string(texts.continue_anyway).c_str())) open = false;
}

// ---- Ctrl+J opens Controls on the profile the selected system uses.
void controls_shortcut(DesktopApp& app, FrameInput& input) {
    if (app.game_running || app.exit_dialog_open) return;
    // With a window open the shortcut is ignored, except when that is Controls without its binding
    // editor, combo editor or profile picker. Reopening it under one of those would change the
    // profile beneath an edit in progress.
    if (is_modal_active(app) && !(app.show_controls && !app.show_binding_editor && !app.show_combo_editor &&
                                  !app.show_profile_picker))
        return;
    // The press is removed as it is found, so later stages do not see it. Auto-repeat is skipped,
    // and Ctrl must be held without Alt or Shift, which leaves those combinations free for other
    // uses.
    const bool pressed = input.remove_first([](const ui::InputEvent& e) {
        return e.kind == ui::InputEvent::Kind::Key && e.pressed && !e.repeat && e.key == "J" &&
               (e.modifiers & KMOD_CTRL) != 0 && (e.modifiers & (KMOD_ALT | KMOD_SHIFT)) == 0;
    });
    if (!pressed) return;
    open_controls_window(app);
}

// ---- 34. Hosted windows.
void hosted(DesktopApp& app, FrameInput& input, FrameGui& gui, const ui::UiTexts& texts) {
    // Escape with a window's drop-down open closes the drop-down only.
    if (input.has_key_press("Escape") && is_modal_active(app) && gui.close_popups())
        input.remove_key_presses("Escape");
    // Read after the drop-down test above, which may just have removed the key. One Escape
    // therefore closes either the drop-down or the window, not both.
    const bool escape = input.has_key_press("Escape");
    // The keys of a frame that began with a dialog open are the dialog's,
    // also when it closes on them (Enter in a field, Escape).
    const bool dialog_had_keys = is_modal_active(app);
    if (app.show_repair_database) {
        take_repair_pick(app);
        if (app.repair_status->running()) gui.request_repaint(kRepaintRepair);
    }
    // A window opened while this loop runs (a question asked by a window
    // that refused to close) does not take this frame's Escape.
    const auto table = hosted_windows();
    // The state of each table entry as the loop starts, at the same index. Escape acts only on
    // windows that were open then, while drawing asks is_open afresh, since an earlier entry can
    // open or close a later one.
    std::vector<bool> open_before;
    for (const auto& entry : table) open_before.push_back(entry.is_open(app));
    // Window bodies receive only the app, the texts and `open`, so they reach the frame's input
    // and gui through these pointers. They are valid during this loop only and are cleared after
    // it.
    app.frame_input = &input;
    app.frame_gui = &gui;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const HostedEntry& entry = table[i];
        if (!entry.is_open(app)) continue;
        // Such an entry does its own drawing and key handling: Escape, early close, title and body
        // below are all skipped for it.
        if (entry.instead_of_window) {
            entry.instead_of_window(app, input, gui, texts);
            continue;
        }
        // An entry may replace plain closing by its own Escape function, which can also refuse and
        // leave the window open.
        if (entry.escape_closes && escape && open_before[i]) {
            if (entry.escape)
                entry.escape(app);
            else
                entry.close(app);
            // An entry that still draws this frame has Escape removed first, so that its body does
            // not react to the same press again. Otherwise a closed window is skipped at once, and
            // one that refused to close is drawn as usual.
            if (entry.escape_still_draws)
                input.remove_key_presses("Escape");
            else if (!entry.is_open(app))
                continue;
        }
        if (entry.early_close && entry.early_close(app, input)) continue;
        // A copy, because shape and title change from frame to frame while the table entry stays
        // as it is. The order counts: shape may change anything, the fixed title replaces its
        // title, and title_text has the last word.
        ui::HostedWindow window = entry.window;
        if (entry.shape) entry.shape(app, window);
        if (entry.title) window.title = std::string(texts.*(entry.title));
        if (entry.title_text) window.title = entry.title_text(app, texts);
        if (entry.before_draw) entry.before_draw(app, gui);
        bool open = true;
        static const WindowBody kLowResolution = low_resolution_body;
        // The first source that knows the id wins, with the service ahead of the built-in bodies,
        // so a service can replace any of them. A window that no source knows is still hosted,
        // with an empty inside.
        const WindowBody* body = app.services.window_body ? app.services.window_body(entry.window.id) : nullptr;
        static const WindowBody kImportDatabases = import_window_body;
        static const WindowBody kRomFolder = rom_folder_window_body;
        static const WindowBody kRepair = repair_window_body;
        static const WindowBody kStatistics = play_statistics_body;
        if (!body && entry.window.id == "low_resolution") body = &kLowResolution;
        if (!body) body = component_window_body(entry.window.id);
        if (!body) body = database_window_body(entry.window.id);
        if (!body) body = collection_window_body(entry.window.id);
        if (!body && entry.window.id == "import_databases") body = &kImportDatabases;
        if (!body && entry.window.id == "folder_import") body = &kRomFolder;
        if (!body && entry.window.id == "repair_database") body = &kRepair;
        if (!body && entry.window.id == "statistics") body = &kStatistics;
        if (!body && entry.window.id == "emulators") body = &emulators_window_body();
        static const WindowBody kDeleteSelectedGames = ui::delete_selected_games_dialog;
        if (!body && entry.window.id == "delete_selected_games") body = &kDeleteSelectedGames;
        static const WindowBody kMultiEditQuestion = multi_edit_save_question;
        if (!body && entry.window.id == "multi_edit_question") body = &kMultiEditQuestion;
        // Scraper settings are written on the frame they change.
        const bool scraper_settings = entry.window.id == "scraper_settings";
        // The settings as they were before the body was drawn. The value stays empty for the other
        // windows, and the comparison after drawing is then skipped.
        std::optional<config::ScraperConfig> scraper_before;
        if (scraper_settings) scraper_before = app.config.scraper;
        auto result = gui.host_window(window, [&] {
            if (body) (*body)(app, texts, open);
        });
        // A window can be closed from two sides: by its frame, reported in result.open, or by its
        // body through `open`. Both lead to the same close function.
        if (!result.open || !open) entry.close(app);
        if (scraper_before && app.config.scraper != *scraper_before && app.services.write_config) {
            if (auto saved = app.services.write_config(app.config); !saved)
                vlm::log::warn(kWindowsTarget, fmt::format("[scraper] no se pudo guardar: {}", saved.error().to_string()));
            vlm::log::debug(kWindowsTarget, "[scraper] ajustes guardados");
        }
    }
    app.frame_input = nullptr;
    app.frame_gui = nullptr;
    // The edit keys, shortcuts and panels run later in this frame and would otherwise see the key
    // that has just closed the window. The flag was taken before the loop because afterwards no
    // window may be open any more.
    if (dialog_had_keys)
        input.remove_if([](const ui::InputEvent& e) {
            return (e.kind == ui::InputEvent::Kind::Key && e.pressed) || e.kind == ui::InputEvent::Kind::Text;
        });
    // A RocketLauncher download may finish while its window is closed.
    apply_rocketlauncher_path(app);
}

// ---- 35. Tab focus cycle.
void tab_cycle(DesktopApp& app, FrameGui& gui) {
    const bool pressed = app.tab_pressed;
    // Cleared before anything else, so one press moves the focus by one step only.
    app.tab_pressed = false;
    if (!pressed) return;
    const int prev = app.focus_region;
    const int next = next_focus_region(prev);
    app.focus_region = next;
    static constexpr std::string_view kToolbarSelectors[] = {"vs", "name_mode", "sort_order", "media_view"};
    // A toolbar field that kept the toolkit's keyboard focus would go on receiving typed keys
    // although the focus region has moved on.
    gui.clear_keyboard_focus(kToolbarSelectors);
    // Region 4 gives the arrow focus to the games, 7 to 9 to the systems. The other regions leave
    // both flags as they were, so the last list keeps its mark while the focus is elsewhere.
    if (next == 4) {
        app.systems_focused = false;
        app.games_focused = true;
    } else if (next >= 7 && next <= 9) {
        app.systems_focused = true;
        app.games_focused = false;
    }
    if (next == 0 && prev != 0) gui.request_repaint(kRepaintNow);  // wrapped round
    vlm::log::trace(kFrameTarget, fmt::format("[tab] prev={} new={}", prev, next));
}

// ---- 38. Panels.
ui::PanelStyle panel_style(std::uint8_t theme) {
    static constexpr ui::Rgba kBorders[] = {
        {35, 42, 62, 255}, {172, 168, 153, 255}, {0, 160, 60, 255},
        {160, 0, 200, 255}, {155, 160, 175, 255}, {99, 109, 137, 255},
    };
    // A theme number beyond the six borders takes the first border instead of reading past the
    // array.
    return {ui::theme_palette(theme)[ui::PaletteSlot::panel_fill], kBorders[theme < 6 ? theme : 0]};
}

void main_panels(DesktopApp& app, FrameInput& input, FrameGui& gui, const ui::UiTexts& texts) {
    // A pending genre assignment blocks the panels as well, although it is tested apart from
    // is_modal_active.
    const bool block = is_modal_active(app) || app.exit_dialog_open || app.genre_assign_targets.has_value();
    // While a dialog holds the window no panel takes a key.
    FrameInput no_keys;
    // Panels read their keys through frame_input, so pointing it at an empty input cuts them off
    // without touching the real events, which exit_confirmation still needs afterwards.
    app.frame_input = block ? &no_keys : &input;
    auto& s = app.services;
    // A panel without a service keeps an empty function. The lambdas refer to locals of this
    // function, so gui.panels has to call them before it returns and must not store them.
    ui::PanelContents contents;
    if (s.toolbar) contents.toolbar = [&] { s.toolbar(app, texts); };
    if (s.detail) contents.detail = [&] { s.detail(app, texts); };
    if (s.preview) contents.preview = [&](const ui::ScreenRect& area) { s.preview(app, texts, area); };
    if (s.list) contents.list = [&] { s.list(app, texts); };
    gui.panels(panel_style(theme_index(app)), block, contents);
    // Must be cleared before returning: while blocked it points at no_keys, which ends with this
    // function.
    app.frame_input = nullptr;
}

// ---- 39. Exit confirmation.
void exit_confirmation(DesktopApp& app, FrameInput& input, FrameGui& gui, const ui::UiTexts& texts) {
    if (!app.exit_dialog_open) return;
    ExitAnswer answer;
    // The keys are taken before drawing. If one of them answers, the box is not drawn on this
    // frame any more, and the shared answer function does the rest.
    answer.enter = input.consume_key_press("Enter");
    answer.escape = input.consume_key_press("Escape");
    if (answer.enter || answer.escape) {
        answer_exit_dialog(app, gui, answer);
        return;
    }
    const bool shut_down = app.config.vlm_exit_action_shutdown;
    // With an unsaved edit the question says so and offers to save it.
    const bool unsaved = editor_open(app);
    // The order is fixed: with an unsaved edit save, discard, cancel, otherwise quit, cancel. The
    // buttons below use labels[0], labels[1] and back(), so a new label has to keep Cancel last.
    std::vector<std::string> labels;
    if (unsaved)
        labels = {std::string(shut_down ? texts.save_and_shut_down : texts.save_and_quit),
                  std::string(shut_down ? texts.shut_down_without_saving : texts.quit_without_saving),
                  std::string(texts.cancel)};
    else
        labels = {std::string(shut_down ? texts.shut_down : texts.quit), std::string(texts.cancel)};
    // Each button as wide as the longest label needs (110 at least).
    constexpr float kButton = 110, kGap = 12;
    // Text can be measured only with an ImGui context. Without one the fixed sizes stand: two
    // buttons need 2 * 110 + 12 = 232 and the box stays at its minimum of 340, while three need
    // 354 and give 354 + 8 + 8 = 370.
    const bool measured = ImGui::GetCurrentContext() != nullptr;
    float button = kButton, padding = 8;
    if (measured) {
        for (const auto& label : labels)
            button = std::max(button, ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x + 8);
        padding = 2 * ImGui::GetStyle().WindowPadding.x;
    }
    const float buttons = button * static_cast<float>(labels.size()) + kGap * static_cast<float>(labels.size() - 1);
    ui::HostedWindow window;
    window.id = "exit_confirm";
    window.title = std::string(texts.confirm_exit_title);
    window.box_width = std::max(340.0f, buttons + padding + 8);
    window.box_height = unsaved ? 160 : 140;
    window.size = ui::SizeRule::Content;
    window.clamped_centre = true;
    window.close_button = false;
    gui.host_window(window, [&] {
        // The box's full width, the message centred over the centred buttons.
        const float width = window.box_width - 2 * ImGui::GetStyle().WindowPadding.x;
        const float left = ImGui::GetCursorPosX();
        // Text that fits is moved right by half the space left over. Longer text starts at the
        // left edge and wraps at the full width, as half of a negative remainder would push it out
        // of the box.
        auto centred = [&](const std::string& message) {
            const float text_width = ImGui::CalcTextSize(message.c_str()).x;
            if (text_width <= width) {
                ImGui::SetCursorPosX(left + (width - text_width) / 2);
                ImGui::TextUnformatted(message.c_str());
            } else {
                ImGui::PushTextWrapPos(left + width);
                ImGui::TextUnformatted(message.c_str());
                ImGui::PopTextWrapPos();
            }
        };
        ImGui::Dummy(ImVec2(width, 6));
        // A multi-edit says how many games "Save & quit" writes to.
        if (const std::size_t count = multi_edit_count(app); unsaved && count)
            centred(ui::fill_placeholders(texts.exit_unsaved_multi_edit, {{"count", std::to_string(count)}}));
        else if (unsaved)
            centred(std::string(texts.exit_unsaved_edit));
        centred(std::string(shut_down ? texts.shut_down_question : texts.quit_question));
        ImGui::Dummy(ImVec2(width, 10));
        // Held at zero or more, so a row wider than the inside starts at the left edge instead of
        // left of it.
        ImGui::SetCursorPosX(left + std::max(0.0f, (width - buttons) / 2));
        if (unsaved) {
            answer.save = ui::success_button(labels[0].c_str(), button).clicked;
            ImGui::SameLine(0, kGap);
            answer.confirm = ui::danger_button(labels[1].c_str(), button).clicked;
        } else {
            answer.confirm = ui::danger_button(labels[0].c_str(), button).clicked;
        }
        ImGui::SameLine(0, kGap);
        answer.cancel = ui::primary_button(labels.back().c_str(), button).clicked;
        ImGui::Dummy(ImVec2(width, 4));
    });
    // On most frames nothing was clicked: all fields are then false, and the call returns without
    // changing anything.
    answer_exit_dialog(app, gui, answer);
}

}  // namespace

// ---------------------------------------------------------------------------

int next_focus_region(int region) {
    switch (region) {
        case 0: return 1;
        case 1: return 2;
        case 2: case 3: return 4;
        case 4: case 5: case 6: return 7;
        default: return region >= 7 && region < 20 ? region + 1 : 0;
    }
}

// Keeps the players' numbers within 0 to 3 and distinct. One bad value renumbers all pads by
// position: {0, 1, 1, 3} becomes {0, 1, 2, 3}, while {3, 2, 1, 0} is valid and stays.
void normalise_player_numbers(config::JoyPads& pads) {
    std::array<bool, 4> seen{};
    bool reset = false;
    for (const auto& pad : pads) {
        // The range test has to come first, since `seen` has four places and the number is used as
        // its index.
        if (pad.player_index > 3 || seen[pad.player_index]) {
            reset = true;
            break;
        }
        seen[pad.player_index] = true;
    }
    if (!reset) return;
    for (std::uint32_t i = 0; i < pads.size(); ++i) pads[i].player_index = i;
}

// Keeps the pad configuration in step with the selected system and passes it to one worker per
// pad. It runs first in each frame and only sends what has changed, so calling it often costs
// little.
void joystick_handover(DesktopApp& app, FrameGui& gui) {
    // Profile follow.
    std::string system;
    // No selection, or an index left over from a longer list, gives the empty name, which is
    // looked up like any other.
    if (app.selected_system && *app.selected_system < app.systems.size())
        system = app.systems[*app.selected_system].name;
    // The profile is applied only when the system changes. Applying it on each frame would
    // overwrite whatever the Controls window has changed in app.config since.
    if (system != app.active_profile_system) {
        auto entry = app.control_profiles.find(system);
        // A system's own profile counts only while it is enabled; otherwise the default profile
        // applies. The result is a copy, so applying it leaves the stored profiles alone.
        const config::ControlProfile profile =
            entry != app.control_profiles.end() && entry->second.enabled ? entry->second.profile : app.default_profile;
        config::apply_profile_to_config(profile, app.config);
        app.active_profile_system = system;
        vlm::log::debug(kFrameTarget, fmt::format("[controls] perfil activo → {}", system));
    }
    // Legacy single-pad mirror.
    app.config.joy1 = app.config.joy_pads[0];
    normalise_player_numbers(app.config.joy_pads);

    const bool suppressed = app.show_controls || app.show_binding_editor || app.show_combo_editor;
    for (std::size_t i = 0; i < 4; ++i) {
        auto set = joystick::collect_pad_bindings(i, app.config.joy_pads[i], app.config);
        // While bindings are being edited, a press on a pad must not act as a command. The
        // switched-off set differs from the one last sent, so it goes to the worker below, and
        // closing the windows sends the active set again in the same way.
        if (suppressed) set.enabled = false;
        if (!app.joystick_workers[i]) {
            // A pad whose worker could not start is not tried again; otherwise the error and its
            // status text would return on each frame.
            if (app.pad_worker_failed[i]) continue;
            auto [binding_tx, binding_rx] = vlm::channel<joystick::PadBindingSet>(joystick::kBindingChannelCapacity);
            auto [status_tx, status_rx] = vlm::channel<joystick::PadStatus>(joystick::kStatusChannelCapacity);
            auto [control_tx, control_rx] = vlm::channel<joystick::WorkerControl>(joystick::kControlChannelCapacity);
            // Recorded before `set` is moved into the worker, which starts with these bindings.
            // The comparison below then finds no difference and sends nothing until something
            // changes.
            app.pad_binding_sent[i] = set;
            // Without a start service an empty thread counts as success. The pad then has its
            // channels and an entry, and this branch is not taken again.
            auto thread = app.services.start_pad_worker
                              ? app.services.start_pad_worker(joystick::WorkerEnds{
                                    std::move(binding_rx), std::move(control_rx), std::move(status_tx), std::move(set)})
                              : vlm::Result<vlm::Thread>(vlm::Thread());
            if (!thread) {
                // The pad goes without; the rest of the program runs on.
                app.pad_worker_failed[i] = true;
                vlm::log::error(kFrameJoystickTarget, fmt::format("[joystick{}] no se pudo arrancar hilo joystick: {}",
                                                             i + 1, thread.error().chain()));
                const std::string pad = std::to_string(i + 1);
                const std::string error = thread.error().to_string();
                app.set_status(ui::fill_placeholders(
                    ui::ui_texts(static_cast<std::int64_t>(app.config.language)).pad_worker_failed,
                    {{"pad", pad}, {"error", error}}));
                continue;
            }
            app.joystick_workers[i].reset();
            app.joystick_workers[i] = joystick::JoystickWorker{std::move(*thread), std::move(control_tx)};
            app.pad_binding_tx[i] = std::move(binding_tx);
            app.pad_status_rx[i] = std::move(status_rx);
            vlm::log::info(kFrameJoystickTarget, fmt::format("[joystick{}] hilo iniciado", i + 1));
        } else if (app.pad_binding_tx[i] && set != app.pad_binding_sent[i]) {
            // Full or gone: the worker keeps its set, and the next frame tries again.
            if (app.pad_binding_tx[i]->try_send(set) == vlm::SendStatus::sent) app.pad_binding_sent[i] = std::move(set);
        }
        // Empties the queue and keeps the newest status. Reading one per frame would fall behind a
        // worker that reports faster than frames are drawn.
        if (app.pad_status_rx[i])
            while (auto status = app.pad_status_rx[i]->try_recv()) app.pad_status[i] = std::move(*status);
    }
    if (app.show_controls) gui.request_poll(kRepaintControls);
}

// exit_confirmed outranks both reasons to ask. Without that, the close_window call that follows a
// "yes" would bring the question back.
bool asks_before_exit(const DesktopApp& app) {
    // An unsaved edit is never dropped unasked, whatever `confirm_exit` says.
    return !app.exit_confirmed && (app.config.confirm_exit || editor_open(app));
}

// If no branch applies, the request is not cancelled and the window closes. The order of the tests
// matters: a running import refuses first, open windows come next, and only then the question.
void handle_close_request(DesktopApp& app, FrameGui& gui) {
    auto open_exit_dialog = [&] {
        app.show_emulators = false;
        app.exit_dialog_open = true;
    };
    if (app.is_importing_cached) {
        gui.cancel_close();
    } else if (any_window_open(app)) {
        // With windows open, the request closes those instead of the program. If nothing has to be
        // asked, the user closes once more to quit. The question is tested after the windows are
        // gone, because closing them may change whether an editor is open.
        close_all_windows(app);
        gui.cancel_close();
        if (asks_before_exit(app)) open_exit_dialog();
    } else if (app.exit_dialog_open) {
        gui.cancel_close();
    } else if (asks_before_exit(app)) {
        gui.cancel_close();
        open_exit_dialog();
    }
}

// Shared by the keys and the buttons. Enter means "save and quit" while an editor is open and
// plain "quit" otherwise; `confirm` discards the edit in the first case.
void answer_exit_dialog(DesktopApp& app, FrameGui& gui, const ExitAnswer& answer) {
    if (answer.escape || answer.cancel) app.exit_dialog_open = false;
    // Cancel and Escape end here with the dialog closed, and so does a frame without an answer,
    // which leaves the dialog as it is.
    if (!answer.enter && !answer.confirm && !answer.save) return;
    app.exit_dialog_open = false;
    if (editor_open(app)) {
        if (answer.enter || answer.save) {
            // A multi-edit and a single edit are written by different services. Without the
            // matching one nothing is saved, the editor stays open and the exit is dropped by the
            // test further down.
            const auto& write = app.multi_edit_mode ? app.services.save_multi_edit : app.services.save_game_edits;
            if (write) write(app);
            // A save of many games on its way: the program ends once it is
            // written.
            if (games_write_running(app)) {
                // The close is left to update(), which waits for the write to end and for
                // exit_confirmed. Closing here would cut off a write that is still under way.
                app.exit_after_games_write = true;
                return;
            }
            // A refused save keeps the editor open with what was typed.
            if (editor_open(app)) return;
        } else {
            leave_editor(app);  // "Quit without saving"
        }
    }
    // Set before close_window, so that asks_before_exit lets the resulting close request through.
    app.exit_confirmed = true;
    // The power-off waits for the orderly exit: the configuration, a note
    // and a running game's minutes are saved first.
    if (app.config.vlm_exit_action_shutdown) app.power_off_at_exit = true;
    gui.close_window();
}

// Decides whether an idle window keeps drawing in order to collect results. A new background job
// has to be added here, or its answer would lie unread until the next input event.
bool any_job_pending(const DesktopApp& app) {
    return app.update_check_rx.has_value() || app.update_progress_rx.has_value() || app.is_importing_cached ||
           app.audit_rx.has_value() || app.list_loader.has_value() || app.scrape.scrape_handle.has_value() ||
           app.global_search_rx.has_value() || app.list_export.has_value() || app.suggestions_rx.has_value();
}

// The logo is scaled to a width of 420 with its proportions kept. A logo of 1000 x 500 is 210 high
// and gives 210 + 210 + 44 = 464; without a size, or with width 0, which would divide by zero, the
// box is 484.333 high.
float about_box_height(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& logo_size) {
    const float logo = logo_size && logo_size->first > 0
                           ? 420.0f * static_cast<float>(logo_size->second) / static_cast<float>(logo_size->first)
                           : 230.333f;
    return logo + 210 + 44;
}

// Three answers: empty for a window of 100 or less in either direction, which has no real size
// yet, otherwise whether it is too small. 1280 x 800 is just enough, and 1279 x 800 or 1280 x 799
// is too low.
std::optional<bool> resolution_too_low(float width, float height) {
    if (width <= 100 || height <= 100) return std::nullopt;
    return width < 1280 || height < 800;
}

// Takes all waiting messages in one frame and returns true only on the call that reads the Done
// message. The receiver is dropped at that point, so later calls return false at once.
bool poll_update_progress(DesktopApp& app) {
    if (!app.update_progress_rx) return false;
    bool done = false;
    for (;;) {
        auto received = app.update_progress_rx->try_recv();
        if (received.status() == vlm::RecvStatus::empty) break;
        if (!received) {
            // The channel closed without a final message. Unless the last known state is already
            // final, it is turned into an error; otherwise the window would show a download that
            // no longer moves.
            if (!app.update_progress || std::holds_alternative<updater::UpdateDownloading>(*app.update_progress) ||
                std::holds_alternative<updater::UpdateApplying>(*app.update_progress))
                app.update_progress = updater::UpdateError{std::string(texts_of(app).update_thread_gone)};
            app.update_progress_rx.reset();
            break;
        }
        vlm::log::info(kWindowsTarget, fmt::format("[auto-update] progreso: {}", updater::debug_text(*received)));
        const auto* d = std::get_if<updater::UpdateDownloading>(&*received);
        // A start message with all counters at zero does not replace progress already known, so
        // the bar does not jump back. It is taken only when there is nothing to show yet.
        const bool empty_start = d && d->fraction == 0 && d->bytes_done == 0 && d->bytes_total == 0;
        if (!empty_start || !app.update_progress) app.update_progress = std::move(*received);
        if (std::holds_alternative<updater::UpdateError>(*app.update_progress)) {
            app.update_progress_rx.reset();
            break;
        }
        if (std::holds_alternative<updater::UpdateDone>(*app.update_progress)) {
            app.update_progress_rx.reset();
            done = true;
            break;
        }
    }
    return done;
}

void DesktopApp::raw_input_hook(FrameInput& input) {
    // Tab applies a search suggestion while their pop-up is open.
    const bool suggestions_shown = suggestions_open && !search_suggestions.empty();
    const bool main_window = !game_running && !is_modal_active(*this) && !exit_dialog_open;
    // The removal stands last in each condition, so Tab is taken only when this view may use it.
    // In a game, a dialog or a window it stays in the input. At most one of the two flags can be
    // true, as they ask for opposite states of the suggestions.
    tab_pressed = main_window && !suggestions_shown && input.remove_key_presses("Tab") > 0;
    suggestion_tab = main_window && suggestions_shown && input.remove_key_presses("Tab") > 0;
}

void DesktopApp::update(FrameInput& input, FrameGui& gui, const FrameClock& clock) {
    DesktopApp& app = *this;
    const Clock::time_point now = clock.now();
    // Compared with the same test at the end of the frame, to notice that the last job ended in
    // between.
    const bool jobs_pending_at_start = any_job_pending(app);
    // Native dialogs opened while this frame draws clean up its input.
    ui::DialogFrame dialog_frame;
    dialog_frame.dialogs = app.services.file_dialogs.get();
    dialog_frame.input = &input;
    dialog_frame.gui = &gui;
    if (!app.program_dir.empty()) dialog_frame.exe_folder = app.program_dir;
    const ui::DialogFrameScope dialog_scope(std::move(dialog_frame));
    // The side keys' record: held now, pressed since the last question.
    app.key_frame.begin_frame();
    // Fed from the full event list, before the guards below remove anything, so this record also
    // holds keys that the rest of the frame does not get to see.
    for (const auto& e : input.events())
        if (e.has_raw) app.key_frame.feed(e.raw);
    // The trailing numbers name the stages and are not the running order: 29, for example, runs
    // ahead of 12. The calls depend on their position, so move one only after checking which input
    // and state it reads.
    joystick_handover(app, gui);                 // 1
    window_commands(app, gui);                   // 2
    reveal(app, gui);                            // 3
    first_measure(app, gui);                     // 4
    startup_update_check(app);                   // 5
    key_guards(app, input, gui);                 // 6, 7
    about_logo(app, gui);                        // 8
    kiosk_watch(app, gui);                       // 9
    import_activity(app);                        // 10
    gui.store_theme(theme_index(app), ui::theme_palette(theme_index(app)));  // 11

    // What the toolkit must never see goes before it starts its frame.
    bool blocked = false;
    if (app.intro_playing) {
        // For the first kIntroKeyGuard of the intro, key presses are dropped, so the key that
        // started the program does not skip it.
        if (app.intro_started_at && now - *app.intro_started_at < kIntroKeyGuard) input.remove_key_presses();
    } else {
        blocked = blocking_test(app, gui);       // 13
        import_swallow(app, input, gui);         // 15
        escape_block(app.escape_block_until, input, now);  // 29
        escape_block(app.dialog_guard_until, input, now);
        // The import window's keys and drops, before it is drawn.
        if (app.show_import_databases) import_window_input(app, input);
        if (app.exit_dialog_open) isolate_exit_keys(input);  // 36, 37
    }
    gui.begin_frame(input);
    theme_background(app, gui);                  // 11
    const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(app.config.language));
    // A close request during the intro asks as at any other time (the
    // intro gives way to the question, see intro_step).
    if (app.intro_playing && input.close_requested()) handle_close_request(app, gui);
    // True ends the frame here: result polling, autosave, windows and panels do not run while the
    // intro has the screen.
    if (intro_step(app, input, gui, now)) return;  // 12
    preview_pause_step(app, gui, blocked);       // 14

    if (input.close_requested()) handle_close_request(app, gui);  // 15
    if (!app.status_message.empty() && input.click_completed()) app.status_message.clear();
    search_debounce(app, gui, now);              // the search field's delayed reload
    // Both are read before the poll, which may end the write. Together with the state afterwards
    // they tell a write that ended on this frame from one that was not there.
    const bool writing = app.games_write.has_value(), exit_waits = app.exit_after_games_write;
    poll_games_write(app);                       // a write to games: its progress, its end
    // The deletion was put off so as not to run beside another write. The flag is cleared first,
    // so it is started once only.
    if (app.delete_after_games_write && !app.games_write) {
        app.delete_after_games_write = false;
        ui::delete_selected_games(app, texts);
    }
    // Drawn again while a write runs (the deletion just started after the
    // last one too) and after the end: the window leaves its shade and the
    // status box takes the size of the outcome's text.
    if (writing || app.games_write) gui.request_repaint(kSearchRepaint);
    // "Save & quit" waited for the save: written, the program ends.
    if (writing && !app.games_write && exit_waits && app.exit_confirmed) {
        if (app.config.vlm_exit_action_shutdown) app.power_off_at_exit = true;
        gui.close_window();
    }
    poll_list_loader(app);                       // the fuzzy search's answer
    ui::poll_search_suggestions(app);            // the search text's suggestions
    poll_global_search(app);                     // the all-systems search's answer
    watched_process_step(app);                   // the start script
    finished_import_step(app);                   // a finished import
    poll_import_scrape_jobs(app);                // scraper messages, before the audit
    run_audit(app, gui);                         // 27
    if (app.scrape.scrape_handle) gui.request_repaint(kSearchRepaint);
    game_end_step(app, now);                     // 25
    picker_results(app);                         // the pickers' answers
    update_check_result(app);                    // 26
    self_update_step(app, gui);                  // 27
    global_selection_step(app);                  // a game of the all-systems views
    backglass_step(app, gui);                    // the backglass viewport
    follow_settings_file(app, now);              // another program's save
    follow_other_writes(app);                    // another program's writes to the open system
    autosave(app, now, gui);                     // 30
    background_repaints(app, gui);               // 32
    if (blocked) gui.modal_backdrop();           // 33
    controls_shortcut(app, input);
    ShortcutFrame shortcut_frame;
    shortcut_frame.now = now;
    // Taken before hosted(), which can close windows. Asked afterwards, the same test would also
    // be true for a window closed on this frame, and the key that closed it could act as a
    // shortcut as well.
    shortcut_frame.windows_closed_at_start =
        !is_modal_active(app) && !app.exit_dialog_open && !app.genre_assign_targets && !app.select_guard;
    hosted(app, input, gui, texts);              // 34
    // `blocked` is the answer from the start of the frame, so a dialog closed by hosted() just now
    // still keeps the focus from moving.
    if (!app.game_running && !blocked) tab_cycle(app, gui);  // 35
    edit_mode_keys(app, input, gui);             // 36
    shortcut_keys(app, input, gui, shortcut_frame);  // 37
    // Set anew because hosted() clears it when it ends. Here it covers the panels, which find the
    // gui through the app just as the windows do.
    app.frame_gui = &gui;
    main_panels(app, input, gui, texts);         // 38
    app.frame_gui = nullptr;
    exit_confirmation(app, input, gui, texts);   // 39
    mute_step(app, gui.window_active());         // 40
    // A job whose end this frame took in may have been taken after the
    // part of the window that shows it was drawn: the next frame shows it
    // (an idle window draws nothing until it is asked).
    if (jobs_pending_at_start && !any_job_pending(app)) gui.request_repaint(kRepaintNow);
}

}  // namespace vlm_desktop::app
