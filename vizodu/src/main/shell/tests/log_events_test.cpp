// The window-event handler's log vocabulary, event by event.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <functional>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/src/main/shell/log_events.h"

using namespace vlm_vizodu::log_events;
using vlm::log::Level;
using vlm::log::ScopedCapture;
using vlm_core::keys::KeyCode;
using vlm_core::keys::KeyEvent;
using vlm_core::keys::LogicalKey;
using vlm_core::keys::NamedKey;
using vlm_core::keys::PhysicalKey;

namespace {

// Calls the log emitters one by one under a log capture and compares level, target, message and
// fields with tables of expected values. A table row holds a deferred call, and expect_events,
// declared before the tests and defined after the tables, runs each row under its own capture. Two
// more tests cover the cases where nothing may be written and the counting of slow frames. The
// sample key event made here sets only the keys, so the "Pressed" expected in the first table
// comes from the default state of KeyEvent.
KeyEvent arrow_down() {
    KeyEvent e;
    e.logical = LogicalKey::of(NamedKey::ArrowDown);
    e.physical = PhysicalKey::of(KeyCode::ArrowDown);
    return e;
}

// One row of a table. Values are compared as the text the log sink stores, so numbers and booleans
// are written as strings here, and the fields must stand in the order in which the emitter adds
// them.
struct Case {
    // Kept as a callable and not run while the table is built, because the capture that has to
    // receive the event is only created in expect_events.
    std::function<void()> emit;
    Level level;
    const char* message;
    std::vector<std::pair<const char*, const char*>> fields;  // name, value
};

// Each emitter writes one event with the case's level, message and fields.
void expect_events(const std::vector<Case>& cases);

// Pins the exact wording, so changing a message, a level, a field name or the field order in an
// emitter means changing its row too. A new event needs a new row, since nothing here finds
// emitters that have none.
TEST(LogEvents, EveryEventHasItsLevelMessageAndFieldsInOrder) {
    // Declared before the table because some rows capture it by reference and read it only when
    // expect_events runs them; it has to outlive `cases`.
    const KeyEvent key = arrow_down();
    // Watch how values are rendered. Some texts are logged in quotes with inner quotes escaped, so
    // AB"C becomes "AB\"C", while others, such as the error texts, appear bare. Codes are turned
    // into names: sound mode 2 gives ClickOnly, wheel view 7 gives Horizontal, and CRT (true,
    // true) gives enabled with ScanlineOnly. Floats print in short form, 0.001 and 1.
    const std::vector<Case> cases = {
        {[] { backglass_focus(true); }, Level::Warn, "[diag] Focused → ventana BACKGLASS", {{"focused", "true"}}},
        {[] { backglass_focus_ends_spurious_resizes(); }, Level::Warn,
         "[backglass] Focused(true) backglass — fin de Resized espurios", {}},
        {[&] { backglass_key_dropped(key); }, Level::Warn, "[diag] KeyboardInput → ventana BACKGLASS (descartado)",
         {{"key", "Named(ArrowDown)"}, {"state", "Pressed"}}},
        {[] { backglass_device_lost(); }, Level::Warn, "[backglass] DEVICE_LOST_BACKGLASS — reiniciando", {}},
        {[] { backglass_present_error("lost"); }, Level::Warn, "[backglass] present error", {{"error", "lost"}}},
        {[] { backglass_first_present(false); }, Level::Warn,
         "[backglass] primer present OK — haciendo ventana visible", {{"has_tex", "false"}}},
        {[] { main_focus_gained(3); }, Level::Warn, "[diag] Focused(true) → ventana PRINCIPAL",
         {{"window_id", "WindowId(3)"}}},
        {[] { guard_on_focus(4, 5); }, Level::Warn, "[launch-guard] Focused(true) principal",
         {{"press_generation", "4"}, {"guard_generation", "5"}}},
        {[] { focus_regained_resuming(); }, Level::Debug, "ventana recuperó el foco — reanudando video y theme", {}},
        {[] { focus_regained_paused(); }, Level::Debug,
         "ventana recuperó el foco con modal/sidebar abierto — video permanece pausado", {}},
        {[] { main_focus_lost(3); }, Level::Warn, "[diag] Focused(false) → ventana PRINCIPAL",
         {{"window_id", "WindowId(3)"}}},
        {[] { focus_lost_during_backglass_init(); }, Level::Debug,
         "ventana perdió el foco durante init backglass — ignorado", {}},
        {[] { focus_lost_pausing(); }, Level::Debug, "ventana perdió el foco — pausando video y theme", {}},
        {[] { main_resized(1920, 1080); }, Level::Warn, "[diag] Resized ventana PRINCIPAL", {{"w", "1920"}, {"h", "1080"}}},
        {[] { spurious_resize_ignored(10, 20); }, Level::Warn,
         "[backglass] Resized espurio ignorado (esperando Focused backglass)", {{"w", "10"}, {"h", "20"}}},
        {[] { device_lost_exit(); }, Level::Error, "[OpenGL] DEVICE_LOST confirmado en RedrawRequested — salida limpia", {}},
        {[] { frame_slow(150, 9, 1, "Arcade"); }, Level::Warn, "[frame] LENTO — posible presión en GPU/CPU (>100ms)",
         {{"frame_ms", "150"}, {"frame", "9"}, {"total_slow", "1"}, {"system", "\"Arcade\""}}},
        {[] { frame_very_slow(600, 9); }, Level::Warn, "[frame] MUY LENTO >500ms — riesgo de GPU TDR",
         {{"frame_ms", "600"}, {"frame", "9"}}},
        {[] { settings_opened(); }, Level::Info, "Ajustes abierto", {}},
        {[] { settings_closed(); }, Level::Debug, "Ajustes cerrado con Escape", {}},
        {[] { attract_timeout_confirmed(120); }, Level::Info, "Attract timeout confirmado", {{"timeout_secs", "120"}}},
        {[] { attract_timeout_cancelled(); }, Level::Debug, "Attract timeout cancelado — valor restaurado", {}},
        {[] { attract_mode_cycle(true, true, false); }, Level::Info, "Attract mode ciclo",
         {{"enabled", "true"}, {"next", "true"}, {"random", "false"}}},
        {[] { wheel_view_changed(7); }, Level::Info, "Modo de vista cambiado desde Ajustes", {{"view", "Horizontal"}}},
        {[] { sound_mode_rotated(2); }, Level::Info, "Sound mode rotado desde Ajustes", {{"mode", "ClickOnly"}}},
        {[] { transitions_toggled(false); }, Level::Info, "transitions_enabled toggled", {{"enabled", "false"}}},
        {[] { video_mode_toggled(true); }, Level::Info, "video_mode toggled", {{"enabled", "true"}}},
        {[] { crt_rotated(true, true); }, Level::Info, "CRT rotado desde Ajustes",
         {{"enabled", "true"}, {"mode", "ScanlineOnly"}}},
        {[] { show_game_info_toggled(true); }, Level::Info, "show_game_info toggled", {{"enabled", "true"}}},
        {[] { show_game_count_toggled(false); }, Level::Info, "show_game_count toggled", {{"enabled", "false"}}},
        {[] { remember_position_toggled(true); }, Level::Info, "remember_position toggled", {{"enabled", "true"}}},
        {[] { sidebar_opened(); }, Level::Debug, "sidebar abierto — pausando todo", {}},
        {[] { sidebar_closed(); }, Level::Debug, "sidebar cerrado — reanudando todo", {}},
        {[&] { key_blocked_by_sidebar(key); }, Level::Debug, "KEY bloqueada por sidebar_open",
         {{"sidebar_open", "true"}, {"logical_key", "Named(ArrowDown)"}}},
        {[] { keyboard_opened_for_search(); }, Level::Debug, "VKB abierto: Buscar", {}},
        {[] { keyboard_opened_for_global_search(); }, Level::Debug, "VKB abierto: Búsqueda global", {}},
        {[] { genres_pending(); }, Level::Info, "Géneros: pendiente de implementación", {}},
        {[] { recent_wheel_building(); }, Level::Debug, "Recientes: construyendo rueda", {}},
        {[] { favourite_db_open_failed("locked"); }, Level::Warn, "No se pudo abrir DB rw para set_fav",
         {{"error", "locked"}}},
        {[] { favourite_added(-7); }, Level::Info, "Favorito agregado (is_fav=1)", {{"id", "-7"}}},
        {[] { favourite_removed(7); }, Level::Info, "Favorito removido (is_fav=0)", {{"id", "7"}}},
        {[] { system_picker_opened(); }, Level::Info, "System picker abierto para modo Simple", {}},
        {[] { single_mode_chosen("MAME"); }, Level::Info, "Modo Simple: sistema elegido", {{"system", "\"MAME\""}}},
        {[] { system_picker_cancelled(); }, Level::Debug, "System picker cancelado", {}},
        {[] { single_mode_off(); }, Level::Info, "Modo Simple desactivado → volviendo a Múltiple (Main Menu, idx=0)", {}},
        {[] { about_opened(); }, Level::Info, "About abierto — pausando todo", {}},
        {[] { about_closed(); }, Level::Debug, "About cerrado — sidebar reabierto", {}},
        {[] { exit_from_sidebar(); }, Level::Info, "Salir desde sidebar → diálogo de confirmación", {}},
        {[] { keyboard_char_added("AB\"C"); }, Level::Debug, "VKB char added", {{"query", "\"AB\\\"C\""}}},
        {[] { keyboard_digit_added("A1"); }, Level::Debug, "VKB num added", {{"query", "\"A1\""}}},
        {[] { keyboard_closed_by_escape(); }, Level::Debug, "VKB cerrado con Escape (panel queda abierto)", {}},
        {[&] { key_input(key, "ArrowUp", "ArrowDown", "Enter", "Escape"); }, Level::Debug, "KEY_INPUT",
         {{"logical_key", "Named(ArrowDown)"}, {"key_up", "\"ArrowUp\""}, {"key_down", "\"ArrowDown\""},
          {"key_start", "\"Enter\""}, {"key_exit", "\"Escape\""}}},
        {[] { keyboard_snapshot_captured(); }, Level::Warn, "[nav] snapshot capturado en KeyboardNav", {}},
        {[] { keyboard_nav(0.001f, 1.0f); }, Level::Debug, "NAV_EVENT KeyboardNav",
         {{"pointer_anim_t", "0.001"}, {"wheel_alpha", "1"}}},
        {[] { guard_held_at_start(SDL_SCANCODE_RETURN, 2); }, Level::Warn,
         "[launch-guard] WheelSelect DESCARTADO — tecla en keys_held_at_start",
         {{"key", "Code(Return)"}, {"guard_generation", "2"}}},
        {[] { guard_spurious(SDL_SCANCODE_RETURN, 2); }, Level::Warn,
         "[launch-guard] WheelSelect DESCARTADO — tecla no presionada físicamente (evento espurio)",
         {{"key", "Code(Return)"}, {"guard_generation", "2"}}},
        {[] { guard_press_generation(2, 2); }, Level::Info, "[launch-guard] press_generation actualizado en Pressed",
         {{"press_generation", "2"}, {"guard_generation", "2"}}},
        {[] { guard_released(SDL_SCANCODE_RETURN); }, Level::Warn,
         "[launch-guard] Released — tecla removida de keys_held_at_start", {{"key", "Code(Return)"}}},
        {[] { filter_favourites(true); }, Level::Info, "Filtro favoritos toggled", {{"only_favorites", "true"}}},
        {[] { filter_clones(false); }, Level::Info, "Filtro hide_clones toggled", {{"hide_clones", "false"}}},
        {[] { filter_adult(true); }, Level::Info, "Filtro hide_adult toggled", {{"hide_adult", "true"}}},
        {[] { previous_system("A", "B"); }, Level::Info, "← sistema anterior", {{"from", "\"A\""}, {"to", "\"B\""}}},
        {[] { next_system("B", "A"); }, Level::Info, "→ sistema siguiente", {{"from", "\"B\""}, {"to", "\"A\""}}},
        {[] { pinball_prev_letter(); }, Level::Debug, "pinball_prev_letter → jump_to_next_letter(false)", {}},
        {[] { pinball_next_letter(); }, Level::Debug, "pinball_next_letter → jump_to_next_letter(true)", {}},
        {[] { f1_variant("Wobble"); }, Level::Warn, "[F1] entrance variant actual del wheel", {{"variant", "Wobble"}}},
        {[] { f1_no_variant(); }, Level::Warn,
         "[F1] todavía no se disparó ninguna entrance variant (entrá a un sistema)", {}},
        {[] { launching_desktop("/cab/vlm_desktop"); }, Level::Info, "Lanzando vlm_desktop.exe",
         {{"path", "\"/cab/vlm_desktop\""}}},
    };
    expect_events(cases);
}

// In these events the system and game names are logged without quotes, unlike the system in the
// slow-frame row of the first table. An empty text is still logged: the deferred video row expects
// a `parent` field with an empty value.
TEST(LogEvents, FrameUpdateEventsOfListsAndTheThemesAnswer) {
    expect_events({
        {[] { favourites_snapshot_saved("Arcade", 4, true); }, Level::Debug, "Snapshot pre-favoritos guardado",
         {{"system", "Arcade"}, {"snap_idx", "4"}, {"global", "true"}}},
        {[] { local_search_reloaded("Arcade", 12, 3); }, Level::Info, "Wheel recargado (local search bg)",
         {{"system", "Arcade"}, {"count", "12"}, {"restore_idx", "3"}}},
        {[] { theme_transition_already_started(); }, Level::Debug,
         "[poll_pending_theme] transición ya iniciada por on_enter/on_back — no re-iniciar", {}},
        {[] { theme_fullscreen_fallback("galaxy"); }, Level::Warn,
         "[theme] sin ZIP — activando fallback video/imagen a pantalla completa", {{"game", "galaxy"}}},
        {[] { bg_video_write_failed("disco lleno"); }, Level::Warn, "bg_video_player: no se pudo escribir FLV temp",
         {{"error", "disco lleno"}}},
        {[] { bg_video_started("/tmp/x/a.flv"); }, Level::Warn, "bg_video_player: FLV escrito y player iniciado",
         {{"path", "/tmp/x/a.flv"}}},
        {[] { bg_video_player_failed("sin ffmpeg"); }, Level::Warn, "bg_video_player: MpvPlayer::new falló",
         {{"error", "sin ffmpeg"}}},
        {[] { theme_external_artwork("galaxy", "Arcade", "[2, 4]"); }, Level::Debug,
         "[poll_theme] solicitando artworks externos", {{"game", "galaxy"}, {"system", "Arcade"}, {"needed", "[2, 4]"}}},
        {[] { theme_deferred_video("galaxy", "Arcade", "", false); }, Level::Warn,
         "[poll_theme] llamando set_game para video",
         {{"game", "galaxy"}, {"system", "Arcade"}, {"parent", ""}, {"has_theme", "false"}}},
        {[] { theme_applied("galaxy"); }, Level::Debug, "[theme] async theme aplicado OK", {{"game", "galaxy"}}},
    });
}

// Returns void because the ASSERT macros leave the function with a plain return. A wrong event
// count or field count therefore ends the whole table and the later rows are not run, while a
// wrong text or level is reported and the loop goes on.
void expect_events(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // A new capture for each row keeps earlier events out of the count below. Its default
        // level lets Debug events through, which many rows depend on.
        ScopedCapture capture;
        c.emit();
        const auto events = capture.sink().events();
        // Exactly one event: an emitter that writes nothing fails here, and so does one that
        // writes a second line. The check also protects the access to events[0].
        ASSERT_EQ(events.size(), 1u) << c.message;
        const auto& e = events[0];
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.level, c.level) << c.message;
        EXPECT_EQ(e.target, "vlm_vizodu") << c.message;
        // The sizes must agree before the loop, which indexes both lists with the same counter. An
        // extra field in the event is a failure too, not just a missing one.
        ASSERT_EQ(e.fields.size(), c.fields.size()) << c.message;
        // Compared position by position, so the same fields in another order fail.
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(e.fields[i].name, c.fields[i].first) << c.message;
            EXPECT_EQ(e.fields[i].value, c.fields[i].second) << c.message;
        }
    }
}

TEST(LogEvents, FilteredLevelsAndZeroSizesEmitNothing) {
    // Captures Warn and above. The first two calls below are Debug and Info events, so the level
    // alone keeps them out.
    ScopedCapture capture(Level::Warn);
    keyboard_nav(0.001f, 1.0f);
    settings_opened();
    // main_resized writes at Warn, which this capture would accept, so the silence here comes from
    // the zero size. One zero side is enough, as the two calls show with the width and then the
    // height.
    main_resized(0, 1080);
    main_resized(1920, 0);
    EXPECT_TRUE(capture.sink().events().empty());
}

TEST(LogEvents, SlowFramesAreCountedAndReportedOncePerThirty) {
    // The caller owns the count and passes it to each call, so the test can read it and its value
    // carries over from one call to the next.
    std::atomic<std::uint32_t> slow{0};
    ScopedCapture capture;
    // Collects one value from each event with the given message. The slow line has four fields and
    // gives the third, total_slow; the very slow line has only two and gives the first, frame_ms.
    auto lines = [&](std::string_view message) {
        std::vector<std::string> totals;
        for (const auto& e : capture.sink().events())
            if (e.message == message) totals.push_back(e.fields.size() > 2 ? e.fields[2].value : e.fields[0].value);
        return totals;
    };
    // The limit is strict: 100 ms leaves the count at 0, and 101 ms below is the first to raise
    // it.
    report_frame_time(slow, 100, 1, "Arcade");  // exactly 100 ms is not slow
    EXPECT_EQ(slow.load(), 0u);
    report_frame_time(slow, 101, 2, "Arcade");  // the 1st slow frame
    // Adds 29 slow frames, which brings the count from 1 to 30 without another slow line. The
    // frame at i = 10 takes 501 ms, just over the second limit; it writes the very slow line and
    // still counts as a slow frame.
    for (int i = 2; i <= 30; ++i) report_frame_time(slow, i == 10 ? 501 : 150, 2 + i, "Arcade");
    // Raises the count to 31, thirty after the first report, so the slow line is written again.
    report_frame_time(slow, 150, 40, "Arcade");  // the 31st
    EXPECT_EQ(slow.load(), 31u);
    // Out of 31 slow frames only the 1st and the 31st are reported, and the total in the line
    // tells how many there have been so far.
    EXPECT_EQ(lines("[frame] LENTO — posible presión en GPU/CPU (>100ms)"), (std::vector<std::string>{"1", "31"}));
    // The very slow line does not wait for its turn among thirty: it appeared at the 10th slow
    // frame, where no slow line was due.
    EXPECT_EQ(lines("[frame] MUY LENTO >500ms — riesgo de GPU TDR"), (std::vector<std::string>{"501"}));
    // Empties only the captured events. The count stays at 31, so the next slow frame is the 32nd
    // and not a new first one.
    capture.sink().clear();
    // Shows that the two reports are decided separately: at count 32 no slow line is due, yet 501
    // ms still writes the very slow one.
    report_frame_time(slow, 501, 41, "Arcade");  // the 32nd: very slow, no LENTO
    EXPECT_TRUE(lines("[frame] LENTO — posible presión en GPU/CPU (>100ms)").empty());
    EXPECT_EQ(lines("[frame] MUY LENTO >500ms — riesgo de GPU TDR").size(), 1u);
}

}  // namespace
