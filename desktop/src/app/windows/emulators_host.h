#pragma once
// The Emulators window in the main window's frame: the steps before it is
// drawn (reset after a full close, the catalogue's load, the downloads'
// results), what Escape and the close button do, and its body.
#include <string_view>

#include "desktop/src/app/frame/frame_services.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

// Before the window is drawn on a frame it is open: resets it on the first
// frame after a full close (and starts the catalogue's fetch), takes the
// catalogue's message and the results of finished downloads.
void emulators_window_step(DesktopApp& app, ui::FrameGui& gui);

// Escape or the title bar's close: refused while a download runs or waits
// (the stop-downloads question opens instead).
void emulators_window_close(DesktopApp& app);

// The window's body; it draws with the frame's GUI and input held in
// `DesktopApp::frame_gui` and `frame_input`.
const WindowBody& emulators_window_body();

}  // namespace vlm_desktop::app
