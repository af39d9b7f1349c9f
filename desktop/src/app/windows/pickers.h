#pragma once
// The file pickers the main window starts on threads of their own: the
// EmulationStation gamelist and the Access database of the import window,
// and the database to repair. Each keeps its receiver in the application
// state (a new picker replaces, and so drops, the receiver of an earlier
// one); the frame polls the receivers without waiting.
#include <chrono>

namespace vlm_desktop::app {

struct DesktopApp;

void start_gamelist_picker(DesktopApp& app);
void start_mdb_picker(DesktopApp& app);

// The repair picker, started in the Databases folder; presses of Escape
// are discarded for 400 ms after it opens (`dialog_guard_until`).
inline constexpr std::chrono::milliseconds kDialogGuard{400};
void spawn_repair_db_picker(DesktopApp& app, std::chrono::steady_clock::time_point now);

}  // namespace vlm_desktop::app
