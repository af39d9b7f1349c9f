#pragma once
// The "Repair database" window: the user picks a system database, the
// repair job rebuilds it beside the original, and the window shows the
// running step, then what was saved and lost, with a button that makes the
// rebuilt file the current system.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/db_repair.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

// Where the SQLite shell is looked for: the data folder's tools, then PATH.
// Missing: the tools path, which the "not found" texts name.
std::filesystem::path repair_shell_path(const DesktopApp& app);
bool repair_shell_present(const DesktopApp& app);

// The main menu's entry: a finished result is dropped (a running repair
// keeps its progress), the window opens and the file picker starts.
void open_repair_window(DesktopApp& app, std::chrono::steady_clock::time_point now);

// Before the window is drawn: a chosen file starts the repair (refused
// while one runs); a cancelled dialog closes a window that shows nothing.
void take_repair_pick(DesktopApp& app);

// The step text of a running repair's phase key.
std::string_view repair_step_text(std::string_view phase);

// Makes the rebuilt file the current system's database and selects it in
// the rescanned system list. A file that cannot be opened leaves the
// current system as it was and answers the reason.
vlm::Status load_repaired_database(DesktopApp& app, const std::filesystem::path& rebuilt);

// The window's content; `open` goes false when it closes itself.
void repair_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);

// Closing by the title bar or Escape: a finished result is dropped.
void close_repair_window(DesktopApp& app);

}  // namespace vlm_desktop::app
