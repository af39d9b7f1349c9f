/*
 * Joins the emulators window's state, kept in DesktopApp, to the application's services. The step
 * function prepares that state, advances the catalogue and gathers download results. The body
 * passes the same state to the drawing code, with an environment built afresh on each call.
 */
#include "desktop/src/app/windows/emulators_host.h"

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/ui/windows/emulators_body.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/runner.h"

namespace vlm_desktop::app {

void emulators_window_step(DesktopApp& app, ui::FrameGui& gui) {
    ui::EmulatorsWindowState& s = app.emulators_window;
    // Set only while empty: the application's wake hook is preferred, and the runner's own wake
    // function serves when no hook is installed.
    if (!s.jobs.repaint) s.jobs.repaint = app.services.wake_frame ? app.services.wake_frame : ui::wake_gui_runner;
    if (!s.ready) reset_emulators_window(s);
    // A one-shot request, cleared here so that the window is recentred once and not on every
    // frame.
    if (s.center_request) {
        gui.set_recentre_marker("emulators");
        s.center_request = false;
    }
    catalogue_step(s);
    // The component downloads look their files up in the same catalogue.
    if (s.catalogue_state.kind == ui::CatalogueState::Kind::Loaded && app.emulator_catalogue.empty())
        app.emulator_catalogue = s.catalogue;
    collect_download_results(s);
}

void emulators_window_close(DesktopApp& app) {
    // Its questions sit above it and answer this frame's Escape themselves.
    if (app.show_stop_downloads || app.show_cancel_queue) return;
    ui::emulators_close_request(app.emulators_window, app.show_emulators, app.show_stop_downloads);
}

const WindowBody& emulators_window_body() {
    static const WindowBody body = [](DesktopApp& app, const ui::UiTexts& texts, bool&) {
        ui::EmulatorsBodyEnv env;
        env.language = static_cast<std::uint8_t>(app.config.language);
        env.program_folder = app.program_dir;
        env.opener = app.services.opener;
        env.gui = app.frame_gui;
        env.input = app.frame_input;
        // Textures are looked up by name only on a Dear ImGui frame. With another FrameGui, or a
        // null one, the cast gives null and env.texture keeps its default.
        if (auto* imgui = dynamic_cast<ui::ImGuiFrameGui*>(app.frame_gui))
            env.texture = [imgui](std::string_view name) { return imgui->texture(name); };
        ui::emulators_window_body(app.emulators_window, app.show_emulators, app.show_cancel_queue, texts, env);
    };
    return body;
}

}  // namespace vlm_desktop::app
