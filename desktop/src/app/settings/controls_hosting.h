#pragma once
// The main frame's side of the Controls window and its three child
// windows: how each closes, the keys the two editors capture before they
// are drawn, and the binding editor's OK.
#include "desktop/src/ui/windows/controls_model.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::app {

struct DesktopApp;

// This frame's answers about the side keys: the services' stand-in when
// one is set, else the keyboard record the frame feeds.
ui::SideKeyPoll side_key_poll(DesktopApp& app);

// Every way out of the Controls window stores the profile being edited
// and writes controls.json as its Close button does; the child windows
// close and every waiting capture is forgotten.
void close_controls_window(DesktopApp& app);

// Before the Controls window is drawn: Escape, or the bound exit key,
// closes it, unless a key row waits for a key, two keys clash or a child
// window is open. True when it closed.
bool controls_early_close(DesktopApp& app, ui::FrameInput& input, const ui::SideKeyPoll& poll);

// The title bar's close button: refused while two keys clash.
void controls_close_button(DesktopApp& app);

// Before the binding editor is drawn: a waiting key slot takes the key
// captured this frame (the press is consumed); with no capture running,
// Escape closes the editor without applying. True when it closed.
bool binding_editor_early_close(DesktopApp& app, ui::FrameInput& input, const ui::SideKeyPoll& poll);

// The same for the combo editor: the captured key goes into the waiting
// combo of the edited pad (configuration changed).
bool combo_editor_early_close(DesktopApp& app, ui::FrameInput& input, const ui::SideKeyPoll& poll);

// The binding editor's OK: the draft goes to the edited input's place on
// the edited pad and the configuration is marked changed; then the editor
// closes. With no input nothing is written and nothing marked.
void apply_binding_editor(DesktopApp& app);
// Cancel, the close button: the editor closes, the capture ends.
void close_binding_editor(DesktopApp& app);
// The combo editor's and the profile picker's ways out.
void close_combo_editor(DesktopApp& app);

}  // namespace vlm_desktop::app
