/*
 * Writes the shell's log lines, one function per event, so that callers pass plain values and the
 * wording stays in one place. Each function goes through VLM_EVENT, which asks the current log
 * sink whether the level is wanted before it builds the fields. Small helpers turn keys, flags and
 * codes into text. Apart from the slow-frame counter no state is kept here; report_frame_time uses
 * it to thin out repeated warnings.
 */
#include "vizodu/src/main/shell/log_events.h"

#include <SDL_keyboard.h>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"

namespace vlm_vizodu::log_events {

using vlm::log::Level;
using namespace vlm_core::keys;
using vlm::text::debug_quote;

namespace {

// The one target of these lines, used both for the level test and for the line itself; the two
// must agree or the test would answer for another target.
constexpr std::string_view kLogEventsTarget = "vlm_vizodu";

// False when no sink is set, so events before logging starts or after it ends cost only this test.
bool on(Level level) {
    auto sink = vlm::log::sink();
    return sink && sink->enabled(level, kLogEventsTarget);
}

// Flags go out as text, so they read "true" or "false" in the log.
std::string_view flag(bool b) { return b ? "true" : "false"; }

// The first table is indexed by the enumerator's value, so its order must match NamedKey from
// Enter at 0 to Clear at 25. A key inserted in the enum without its name here would shift the
// names after it.
std::string_view named_key_name(NamedKey key) {
    static constexpr std::string_view kNames[] = {
        "Enter", "Tab", "Space", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
        "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "CapsLock", "NumLock", "ScrollLock", "Pause",
        "PrintScreen", "Shift", "Control", "Alt", "Super", "ContextMenu", "Clear"};
    const auto i = static_cast<std::size_t>(key);
    if (i < std::size(kNames)) return kNames[i];
    // The strings are static because the function returns a view into them.
    static const std::string kF[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                     "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                     "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    // The subtraction is unsigned: a key before F1 wraps to a huge number and fails the range test
    // below, giving "Unknown", while an offset of 3 gives "F4".
    const auto f = i - static_cast<std::size_t>(NamedKey::F1);
    return f < std::size(kF) ? std::string_view(kF[f]) : std::string_view("Unknown");
}

}  // namespace

// The kind is part of the text, so the named key Enter, written Named(Enter), cannot be confused
// with typed characters, which are written as Character with the text quoted.
std::string key_text(const KeyEvent& event) {
    switch (event.logical.kind) {
        case LogicalKey::Kind::Named: return fmt::format("Named({})", named_key_name(event.logical.named));
        case LogicalKey::Kind::Character: return fmt::format("Character({})", debug_quote(event.logical.text));
        case LogicalKey::Kind::Unidentified: return "Unidentified";
        case LogicalKey::Kind::Dead: return "Dead";
    }
    // Reached only by a kind outside the four above.
    return "Unidentified";
}

// Takes an SDL scancode, not a character: code 4 is the A key and gives "Code(A)".
std::string key_code_text(std::uint8_t code) {
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // SDL returns an empty name for a scancode it does not know, so the number is shown instead:
    // code 0 gives "Code(0)".
    if (!name || !*name) return fmt::format("Code({})", code);
    return fmt::format("Code({})", name);
}

// The fields stand inside the if, so key_text, debug_quote and fmt::format run only when the line
// will be written; arguments must therefore have no side effects the program relies on. Commas
// inside the braced fields split the macro's arguments, and __VA_ARGS__ joins them again. The
// do-while makes a call one statement, usable in an unbraced if.
#define VLM_EVENT(level, message, ...)                                                        \
    do {                                                                                      \
        if (on(level)) vlm::log::emit(level, kLogEventsTarget, message, {__VA_ARGS__});                \
    } while (0)

// ---- backglass window
void backglass_focus(bool focused) { VLM_EVENT(Level::Warn, "[diag] Focused → ventana BACKGLASS", {"focused", flag(focused)}); }
// Marks the end by focus of the time in which main-window resizes are ignored. That time can also
// run out by itself when the backglass window never takes the focus.
void backglass_focus_ends_spurious_resizes() {
    VLM_EVENT(Level::Warn, "[backglass] Focused(true) backglass — fin de Resized espurios");
}
// The state is logged too, since the release of a key arrives as an event of its own.
void backglass_key_dropped(const KeyEvent& event) {
    VLM_EVENT(Level::Warn, "[diag] KeyboardInput → ventana BACKGLASS (descartado)", {"key", key_text(event)},
              {"state", event.pressed ? "Pressed" : "Released"});
}
void backglass_device_lost() { VLM_EVENT(Level::Warn, "[backglass] DEVICE_LOST_BACKGLASS — reiniciando"); }
void backglass_present_error(const std::string& error) {
    VLM_EVENT(Level::Warn, "[backglass] present error", {"error", error});
}
// has_tex tells whether the window had a picture at its first present or came up without one.
void backglass_first_present(bool has_tex) {
    VLM_EVENT(Level::Warn, "[backglass] primer present OK — haciendo ventana visible", {"has_tex", flag(has_tex)});
}

// ---- focus of the main window
void main_focus_gained(std::uint32_t window_id) {
    // Written in the same WindowId form as in main_focus_lost, so the two lines of a window can be
    // matched.
    VLM_EVENT(Level::Warn, "[diag] Focused(true) → ventana PRINCIPAL", {"window_id", fmt::format("WindowId({})", window_id)});
}
// Logs both counters as the caller holds them. App::create starts them at 0 for presses and 1 for
// the guard.
void guard_on_focus(std::uint64_t press_generation, std::uint64_t guard_generation) {
    VLM_EVENT(Level::Warn, "[launch-guard] Focused(true) principal", {"press_generation", press_generation},
              {"guard_generation", guard_generation});
}
void focus_regained_resuming() { VLM_EVENT(Level::Debug, "ventana recuperó el foco — reanudando video y theme"); }
// The counterpart of focus_regained_resuming: the focus is back, but an open dialog or sidebar
// keeps the video paused.
void focus_regained_paused() {
    VLM_EVENT(Level::Debug, "ventana recuperó el foco con modal/sidebar abierto — video permanece pausado");
}
void main_focus_lost(std::uint32_t window_id) {
    VLM_EVENT(Level::Warn, "[diag] Focused(false) → ventana PRINCIPAL", {"window_id", fmt::format("WindowId({})", window_id)});
}
void focus_lost_during_backglass_init() {
    VLM_EVENT(Level::Debug, "ventana perdió el foco durante init backglass — ignorado");
}
void focus_lost_pausing() { VLM_EVENT(Level::Debug, "ventana perdió el foco — pausando video y theme"); }

// ---- size and redraw of the main window
void main_resized(std::uint32_t w, std::uint32_t h) {
    // A size with a zero side has no drawing area and is not logged.
    if (w == 0 || h == 0) return;
    VLM_EVENT(Level::Warn, "[diag] Resized ventana PRINCIPAL", {"w", w}, {"h", h});
}
// The resize counterpart of main_resized for the time the backglass guard is on; it logs the size
// that was not applied.
void spurious_resize_ignored(std::uint32_t w, std::uint32_t h) {
    VLM_EVENT(Level::Warn, "[backglass] Resized espurio ignorado (esperando Focused backglass)", {"w", w}, {"h", h});
}
void device_lost_exit() { VLM_EVENT(Level::Error, "[OpenGL] DEVICE_LOST confirmado en RedrawRequested — salida limpia"); }
// The 100 ms in the text is the limit tested in report_frame_time, so the two must change
// together. total_slow lets a reader see how many slow frames went by between two of these lines.
void frame_slow(std::uint64_t frame_ms, std::uint64_t frame, std::uint32_t total_slow, const std::string& system) {
    VLM_EVENT(Level::Warn, "[frame] LENTO — posible presión en GPU/CPU (>100ms)", {"frame_ms", frame_ms},
              {"frame", frame}, {"total_slow", total_slow}, {"system", debug_quote(system)});
}
void frame_very_slow(std::uint64_t frame_ms, std::uint64_t frame) {
    VLM_EVENT(Level::Warn, "[frame] MUY LENTO >500ms — riesgo de GPU TDR", {"frame_ms", frame_ms}, {"frame", frame});
}

// Every slow frame is counted, but only the first of each 30 is logged as slow, so a long bad
// stretch does not flood the log. The counter comes in as an argument and may be shared between
// threads.
void report_frame_time(std::atomic<std::uint32_t>& slow_frames, std::uint64_t frame_ms, std::uint64_t frame,
                       const std::string& system) {
    // Exactly 100 ms is not yet slow.
    if (frame_ms <= 100) return;
    const std::uint32_t before = slow_frames.fetch_add(1);
    // fetch_add returned the count before this frame: the 1st slow frame has 0 and is logged with
    // a total of 1, the next line comes at the 31st, where the count before is 30.
    if (before % 30 == 0) frame_slow(frame_ms, frame, before + 1, system);
    // Not thinned out: a 600 ms frame that is the 5th slow one gives this line alone.
    if (frame_ms > 500) frame_very_slow(frame_ms, frame);
}

// One counter for the whole process, made on first use. It is not reset here, so totals run across
// systems.
std::atomic<std::uint32_t>& slow_frame_count() {
    static std::atomic<std::uint32_t> count{0};
    return count;
}

// ---- settings menu
void settings_opened() { VLM_EVENT(Level::Info, "Ajustes abierto"); }
void settings_closed() { VLM_EVENT(Level::Debug, "Ajustes cerrado con Escape"); }
// Logged with the value that was kept; a cancelled change has its own line, without a value,
// because the old one is restored.
void attract_timeout_confirmed(std::uint32_t timeout_secs) {
    VLM_EVENT(Level::Info, "Attract timeout confirmado", {"timeout_secs", timeout_secs});
}
void attract_timeout_cancelled() { VLM_EVENT(Level::Debug, "Attract timeout cancelado — valor restaurado"); }
// The mode is spread over three switches, so all three are logged to tell the steps of the cycle
// apart.
void attract_mode_cycle(bool enabled, bool next, bool random) {
    VLM_EVENT(Level::Info, "Attract mode ciclo", {"enabled", flag(enabled)}, {"next", flag(next)},
              {"random", flag(random)});
}
void wheel_view_changed(std::uint8_t view) {
    // Uses the codes of wheel_view_code. A value above 2 would also read as Horizontal.
    VLM_EVENT(Level::Info, "Modo de vista cambiado desde Ajustes",
              {"view", view == 0 ? "Normal" : view == 1 ? "Vertical" : "Horizontal"});
}
void sound_mode_rotated(std::uint8_t mode) {
    static constexpr std::string_view kModes[] = {"All", "None", "ClickOnly", "WheelOnly"};
    // The names stand in the order of the codes from sound_mode_code. The mask keeps the index
    // inside the four entries, so a mode of 5 would read as entry 1, "None".
    VLM_EVENT(Level::Info, "Sound mode rotado desde Ajustes", {"mode", kModes[mode & 3]});
}
void transitions_toggled(bool enabled) { VLM_EVENT(Level::Info, "transitions_enabled toggled", {"enabled", flag(enabled)}); }
void video_mode_toggled(bool enabled) { VLM_EVENT(Level::Info, "video_mode toggled", {"enabled", flag(enabled)}); }
// The mode is written even when the effect is off, so it has to be read together with enabled.
void crt_rotated(bool enabled, bool scanline_only) {
    VLM_EVENT(Level::Info, "CRT rotado desde Ajustes", {"enabled", flag(enabled)},
              {"mode", scanline_only ? "ScanlineOnly" : "Full"});
}
void show_game_info_toggled(bool enabled) { VLM_EVENT(Level::Info, "show_game_info toggled", {"enabled", flag(enabled)}); }
void show_game_count_toggled(bool enabled) { VLM_EVENT(Level::Info, "show_game_count toggled", {"enabled", flag(enabled)}); }
void remember_position_toggled(bool enabled) {
    VLM_EVENT(Level::Info, "remember_position toggled", {"enabled", flag(enabled)});
}

// ---- sidebar and its dialogs
void sidebar_opened() { VLM_EVENT(Level::Debug, "sidebar abierto — pausando todo"); }
void sidebar_closed() { VLM_EVENT(Level::Debug, "sidebar cerrado — reanudando todo"); }
// sidebar_open is a fixed text, as the caller logs this only while the sidebar holds the keys.
void key_blocked_by_sidebar(const KeyEvent& event) {
    VLM_EVENT(Level::Debug, "KEY bloqueada por sidebar_open", {"sidebar_open", "true"}, {"logical_key", key_text(event)});
}
void keyboard_opened_for_search() { VLM_EVENT(Level::Debug, "VKB abierto: Buscar"); }
void keyboard_opened_for_global_search() { VLM_EVENT(Level::Debug, "VKB abierto: Búsqueda global"); }
void genres_pending() { VLM_EVENT(Level::Info, "Géneros: pendiente de implementación"); }
void recent_wheel_building() { VLM_EVENT(Level::Debug, "Recientes: construyendo rueda"); }
// Opening the database fails before an entry is written, so this line carries only the error;
// favourite_write_failed also names the entry.
void favourite_db_open_failed(const std::string& error) {
    VLM_EVENT(Level::Warn, "No se pudo abrir DB rw para set_fav", {"error", error});
}
void favourite_write_failed(std::int64_t id, const std::string& error) {
    VLM_EVENT(Level::Warn, "No se pudo guardar el favorito", {"id", id}, {"error", error});
}
// The id is the entry's number as passed by the caller, the same one favourite_write_failed logs,
// so a failed and a later successful change can be matched.
void favourite_added(std::int64_t id) { VLM_EVENT(Level::Info, "Favorito agregado (is_fav=1)", {"id", id}); }
void favourite_removed(std::int64_t id) { VLM_EVENT(Level::Info, "Favorito removido (is_fav=0)", {"id", id}); }
void system_picker_opened() { VLM_EVENT(Level::Info, "System picker abierto para modo Simple"); }
void single_mode_chosen(const std::string& system) {
    VLM_EVENT(Level::Info, "Modo Simple: sistema elegido", {"system", debug_quote(system)});
}
void system_picker_cancelled() { VLM_EVENT(Level::Debug, "System picker cancelado"); }
// The target is fixed text: if the caller returns to another wheel or position, this message has
// to change with it.
void single_mode_off() { VLM_EVENT(Level::Info, "Modo Simple desactivado → volviendo a Múltiple (Main Menu, idx=0)"); }
void about_opened() { VLM_EVENT(Level::Info, "About abierto — pausando todo"); }
void about_closed() { VLM_EVENT(Level::Debug, "About cerrado — sidebar reabierto"); }
void exit_from_sidebar() { VLM_EVENT(Level::Info, "Salir desde sidebar → diálogo de confirmación"); }

// ---- on-screen keyboard
void keyboard_char_added(const std::string& query) { VLM_EVENT(Level::Debug, "VKB char added", {"query", debug_quote(query)}); }
// Apart from the message it does what keyboard_char_added does: the query is quoted, so spaces at
// its ends stay visible.
void keyboard_digit_added(const std::string& query) { VLM_EVENT(Level::Debug, "VKB num added", {"query", debug_quote(query)}); }
void keyboard_closed_by_escape() { VLM_EVENT(Level::Debug, "VKB cerrado con Escape (panel queda abierto)"); }

// ---- wheel keys and the launch guard
void key_input(const KeyEvent& event, const std::string& key_up, const std::string& key_down,
               const std::string& key_start, const std::string& key_exit) {
    // The pressed key and the four bindings stand in one line, so a key that does nothing can be
    // compared with what the profile expects. The forms differ: the key carries its kind, as in
    // Named(Enter), the bindings are only quoted.
    VLM_EVENT(Level::Debug, "KEY_INPUT", {"logical_key", key_text(event)}, {"key_up", debug_quote(key_up)},
              {"key_down", debug_quote(key_down)}, {"key_start", debug_quote(key_start)}, {"key_exit", debug_quote(key_exit)});
}
void keyboard_snapshot_captured() { VLM_EVENT(Level::Warn, "[nav] snapshot capturado en KeyboardNav"); }
// Both values are written as the caller passes them, to show how far the wheel's animation was
// when the key came.
void keyboard_nav(float pointer_anim_t, float wheel_alpha) {
    VLM_EVENT(Level::Debug, "NAV_EVENT KeyboardNav", {"pointer_anim_t", pointer_anim_t}, {"wheel_alpha", wheel_alpha});
}
// A select dropped because its key is in keys_held_at_start, which App::create fills: a key still
// down from before the start must not launch anything. The way out is guard_released, logged when
// the key is let go.
void guard_held_at_start(std::uint8_t code, std::uint64_t guard_generation) {
    VLM_EVENT(Level::Warn, "[launch-guard] WheelSelect DESCARTADO — tecla en keys_held_at_start",
              {"key", key_code_text(code)}, {"guard_generation", guard_generation});
}
// The other reason to drop a select: the key event came, but the key is not physically down.
void guard_spurious(std::uint8_t code, std::uint64_t guard_generation) {
    VLM_EVENT(Level::Warn, "[launch-guard] WheelSelect DESCARTADO — tecla no presionada físicamente (evento espurio)",
              {"key", key_code_text(code)}, {"guard_generation", guard_generation});
}
// Logged at Info, below the Warn of the dropped selects, since it belongs to an ordinary key
// press.
void guard_press_generation(std::uint64_t press_generation, std::uint64_t guard_generation) {
    VLM_EVENT(Level::Info, "[launch-guard] press_generation actualizado en Pressed", {"press_generation", press_generation},
              {"guard_generation", guard_generation});
}
void guard_released(std::uint8_t code) {
    VLM_EVENT(Level::Warn, "[launch-guard] Released — tecla removida de keys_held_at_start", {"key", key_code_text(code)});
}
void filter_favourites(bool only_favorites) {
    VLM_EVENT(Level::Info, "Filtro favoritos toggled", {"only_favorites", flag(only_favorites)});
}
void filter_clones(bool hide_clones) { VLM_EVENT(Level::Info, "Filtro hide_clones toggled", {"hide_clones", flag(hide_clones)}); }
void filter_adult(bool hide_adult) { VLM_EVENT(Level::Info, "Filtro hide_adult toggled", {"hide_adult", flag(hide_adult)}); }
// System names are quoted here but written bare in events such as local_search_reloaded, so a
// search of the log has to allow for both forms.
void previous_system(const std::string& from, const std::string& to) {
    VLM_EVENT(Level::Info, "← sistema anterior", {"from", debug_quote(from)}, {"to", debug_quote(to)});
}
void next_system(const std::string& from, const std::string& to) {
    VLM_EVENT(Level::Info, "→ sistema siguiente", {"from", debug_quote(from)}, {"to", debug_quote(to)});
}
// The argument in the text is the direction: false goes back a letter, true forward.
void pinball_prev_letter() { VLM_EVENT(Level::Debug, "pinball_prev_letter → jump_to_next_letter(false)"); }
void pinball_next_letter() { VLM_EVENT(Level::Debug, "pinball_next_letter → jump_to_next_letter(true)"); }

// ---- debug key
void f1_variant(std::string_view variant) {
    VLM_EVENT(Level::Warn, "[F1] entrance variant actual del wheel", {"variant", variant});
}
// Takes the place of f1_variant while no entrance has run yet, so the debug key always leaves a
// line.
void f1_no_variant() {
    VLM_EVENT(Level::Warn, "[F1] todavía no se disparó ninguna entrance variant (entrá a un sistema)");
}

// ---- desktop program
void launching_desktop(const std::string& path) { VLM_EVENT(Level::Info, "Lanzando vlm_desktop.exe", {"path", debug_quote(path)}); }
// The path is quoted like in launching_desktop, so the two lines match; the error text is written
// as it comes.
void desktop_start_failed(const std::string& path, const std::string& error) {
    VLM_EVENT(Level::Error, "No se pudo iniciar vlm_desktop", {"path", debug_quote(path)}, {"error", error});
}

// ---- frame update: background lists and the theme's answer
void favourites_snapshot_saved(const std::string& system, std::uint64_t snap_idx, bool global) {
    // snap_idx is the wheel position saved before the favourites replace the list, and global
    // tells which of the two favourites lists was asked for.
    VLM_EVENT(Level::Debug, "Snapshot pre-favoritos guardado", {"system", system}, {"snap_idx", snap_idx},
              {"global", flag(global)});
}
// count is the size of the reloaded list and restore_idx the position to return to in it, so a
// restore beyond the list shows up in one line.
void local_search_reloaded(const std::string& system, std::uint64_t count, std::uint64_t restore_idx) {
    VLM_EVENT(Level::Info, "Wheel recargado (local search bg)", {"system", system}, {"count", count},
              {"restore_idx", restore_idx});
}
// Logged when the theme's answer finds the transition already running; starting it again would
// play it twice.
void theme_transition_already_started() {
    VLM_EVENT(Level::Debug, "[poll_pending_theme] transición ya iniciada por on_enter/on_back — no re-iniciar");
}
void theme_fullscreen_fallback(const std::string& game) {
    VLM_EVENT(Level::Warn, "[theme] sin ZIP — activando fallback video/imagen a pantalla completa", {"game", game});
}
// The background video is first written to a temporary file and then played. This line means the
// first step failed, bg_video_player_failed the second, and bg_video_started that both went
// through.
void bg_video_write_failed(const std::string& error) {
    VLM_EVENT(Level::Warn, "bg_video_player: no se pudo escribir FLV temp", {"error", error});
}
void bg_video_started(const std::string& path) {
    VLM_EVENT(Level::Warn, "bg_video_player: FLV escrito y player iniciado", {"path", path});
}
void bg_video_player_failed(const std::string& error) {
    VLM_EVENT(Level::Warn, "bg_video_player: MpvPlayer::new falló", {"error", error});
}
// needed arrives as one finished text, so the caller decides how several artworks are listed.
void theme_external_artwork(const std::string& game, const std::string& system, const std::string& needed) {
    VLM_EVENT(Level::Debug, "[poll_theme] solicitando artworks externos", {"game", game}, {"system", system},
              {"needed", needed});
}
// has_theme tells whether the video belongs to a game with a theme of its own; parent is logged
// next to the game because both are names the video can be looked up by.
void theme_deferred_video(const std::string& game, const std::string& system, const std::string& parent,
                          bool has_theme) {
    VLM_EVENT(Level::Warn, "[poll_theme] llamando set_game para video", {"game", game}, {"system", system},
              {"parent", parent}, {"has_theme", flag(has_theme)});
}
void theme_applied(const std::string& game) { VLM_EVENT(Level::Debug, "[theme] async theme aplicado OK", {"game", game}); }

#undef VLM_EVENT

}  // namespace vlm_vizodu::log_events
