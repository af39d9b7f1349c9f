#pragma once
// The cabinet keyboard: every key event of the main window passes the
// screen's layers in a fixed order (running game, locked input, attract
// mode, intro, the no-systems screen, auto-repeats, About, settings,
// releases, the exit dialog, the sidebar, the pickers, the on-screen
// keyboard) and reaches the wheel only when no layer takes it. Main thread
// only.
#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>

#include "vizodu/core/keys.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/wheel/letters.h"

namespace vlm_vizodu {

// One key event with its physical key code when the event has one that
// fits the launch guard.
void handle_keyboard(App& app, const vlm_core::keys::KeyEvent& event, std::optional<std::uint8_t> code);
// An SDL key event with the text its press typed (paired by the caller).
void handle_sdl_key(App& app, const SDL_KeyboardEvent& key, std::optional<std::string> text);

// The desktop program beside the running executable; none when the
// executable's path has no folder.
std::optional<std::filesystem::path> desktop_exe_path(const std::filesystem::path& exe);

// The no-systems screen's start key: starts the desktop program beside
// the running executable without waiting for it, then asks the cabinet to
// leave. When it cannot be started the reason is logged as an error and
// the cabinet stays on its screen. True when the program was started.
bool start_desktop_program(App& app);

}  // namespace vlm_vizodu
