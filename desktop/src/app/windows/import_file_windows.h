#pragma once
// The windows that name a new system database before an import job
// builds it: "Import MAME" (MAME's machine list, with its clone and skip
// choices and an optional catver.ini) and the two file windows, one for
// an EmulationStation gamelist.xml and one for an Access game database.
// The jobs themselves are the collection import's (import_jobs.h).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/import/mame_import.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::ui {
class FrameGui;
}

namespace vlm_desktop::app {

struct DesktopApp;

// The database file an import of `name` creates: `Databases/<name>.sqlite`
// beside the program, the name trimmed and cleaned as the jobs clean it;
// none for a blank name or one that makes no file name.
std::optional<std::filesystem::path> new_system_database_file(const std::filesystem::path& program_dir,
                                                              std::string_view name);
// Something is already at that path. False when there is no path or the
// program's folder is unknown.
bool new_system_database_exists(const std::filesystem::path& program_dir, std::string_view name);

// ---- Import MAME.

// The main menu's "Import MAME": the window opens centred with the last
// choices.
void open_mame_import(DesktopApp& app, ui::FrameGui* gui);
// The MAME program an import runs: the configured file (a relative path
// taken beside the program) when it is there, else the one found in
// tools/, on PATH or in /usr/games, else the configured path as it is (the
// job then names it as missing); empty when nothing is configured or found.
struct MameProgram {
    std::string path;
    bool exists = false;
};
MameProgram resolve_mame_program(const DesktopApp& app);
std::string mame_program_for_import(const DesktopApp& app);
// "Generate database" can be used: a name, a MAME program and no database
// of that file name yet.
bool mame_generate_enabled(const DesktopApp& app);
// The generate request: the window closes and the job starts with a copy
// of the options (a blank catver.ini path dropped). False when nothing
// started (no free space, no thread). `start` replaces the real job's
// start (`start_import_mame`) in tests.
using MameJobStart = std::function<bool(DesktopApp&, const std::string& program, const db::MameImportOptions&,
                                        const ImportStartContext&)>;
bool start_mame_generate(DesktopApp& app, const ImportStartContext& context = {}, const MameJobStart& start = {});

// ---- Import from a file (EmulationStation, Access).

enum class ImportFileKind { EmulationStation, Access };

// Every way of closing without importing: file, name and category emptied.
void close_import_file_window(DesktopApp& app, ImportFileKind kind);
// "Import" can be used: a name and no database of that file name yet.
bool import_file_possible(const DesktopApp& app, ImportFileKind kind);
// The import: the window closes (its fields emptied) and the job starts
// with the file, the trimmed name and the category, which the new
// database stores as its own. False when nothing started.
bool start_import_file(DesktopApp& app, ImportFileKind kind, const ImportStartContext& context = {});

// ---- Window bodies.
void mame_import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);
void es_import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);
void mdb_import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);

}  // namespace vlm_desktop::app
