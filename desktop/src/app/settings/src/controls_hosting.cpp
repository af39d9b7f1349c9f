/*
 * Decides how the controls window and its binding and combo editors react to a frame's input, and
 * what closing them resets. In either editor a running capture gets the key first, and only
 * without one does Escape close the editor. Binding edits collect in a draft that reaches the pad
 * through apply_binding_editor, while combo keys go straight into the pad's configuration. The
 * early-close functions return true only when they closed something.
 */
#include "desktop/src/app/settings/controls_hosting.h"

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/ui/windows/pad_choices.h"

namespace vlm_desktop::app {

ui::SideKeyPoll side_key_poll(DesktopApp& app) {
    if (app.services.side_key_pressed) return app.services.side_key_pressed;
    // The fallback holds a reference to app, so the returned poll must not outlive it.
    return [&app](std::string_view name) { return app.key_frame.is_bound_key_down(name); };
}

void close_controls_window(DesktopApp& app) {
    auto& w = app.controls_window;
    w.capture_target.reset();
    w.binding_capture.reset();
    w.combo_capture.reset();
    close_controls(app);
}

bool controls_early_close(DesktopApp& app, ui::FrameInput& input, const ui::SideKeyPoll& poll) {
    // In these states Escape belongs to something else, or the key conflict still has to be
    // solved, so the input is left untouched.
    if (app.controls_window.capture_target || ui::key_conflict(app.config.keys) || app.show_binding_editor ||
        app.show_combo_editor || app.show_profile_picker)
        return false;
    const std::string& exit_key = app.config.keys.exit;
    const bool by_exit_key = exit_key != "Escape" && ui::bound_key_pressed(input, exit_key, poll);
    const bool by_escape = input.has_key_press("Escape");
    if (!by_escape && !by_exit_key) return false;
    // Taking the presses out keeps later code in the same frame from acting on the key that closed
    // the window.
    input.remove_key_presses("Escape");
    if (by_exit_key && !exit_key.starts_with("Char:")) input.remove_key_presses(exit_key);
    close_controls_window(app);
    return true;
}

void controls_close_button(DesktopApp& app) {
    if (!app.show_controls) return;  // closed earlier on this frame
    if (ui::key_conflict(app.config.keys)) return;
    close_controls_window(app);
}

bool binding_editor_early_close(DesktopApp& app, ui::FrameInput& input, const ui::SideKeyPoll& poll) {
    auto& w = app.controls_window;
    if (w.binding_capture) {
        if (auto key = ui::capture_editor_key(input, ui::CaptureEditor::Binding, poll)) {
            // A slot outside 0 to 3 stores nothing, but the capture still ends.
            if (*w.binding_capture < 4) w.binding_draft.keys[*w.binding_capture] = *key;
            w.binding_capture.reset();
        }
        return false;  // a capture that ends here leaves the editor open
    }
    if (!input.consume_key_press("Escape")) return false;
    close_binding_editor(app);
    return true;
}

bool combo_editor_early_close(DesktopApp& app, ui::FrameInput& input, const ui::SideKeyPoll& poll) {
    auto& w = app.controls_window;
    if (w.combo_capture) {
        if (auto key = ui::capture_editor_key(input, ui::CaptureEditor::Combo, poll)) {
            if (w.pad < 4 && ui::assign_combo_key(app.config.joy_pads[w.pad], *w.combo_capture, *key))
                app.config_dirty = true;
            w.combo_capture.reset();
        }
        return false;
    }
    if (!input.consume_key_press("Escape")) return false;
    close_combo_editor(app);
    return true;
}

void apply_binding_editor(DesktopApp& app) {
    auto& w = app.controls_window;
    // With no input chosen or a pad beyond the fourth, the draft is not stored and the editor just
    // closes.
    if (w.binding_input && w.pad < 4) {
        ui::set_binding_for_input(app.config.joy_pads[w.pad], *w.binding_input, w.binding_draft);
        app.config_dirty = true;
    }
    close_binding_editor(app);
}

void close_binding_editor(DesktopApp& app) {
    app.show_binding_editor = false;
    app.controls_window.binding_capture.reset();
}

void close_combo_editor(DesktopApp& app) {
    app.show_combo_editor = false;
    app.controls_window.combo_capture.reset();
}

}  // namespace vlm_desktop::app
