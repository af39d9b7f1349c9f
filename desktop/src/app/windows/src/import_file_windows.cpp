// The import windows' decisions: the new database's file name, the
// MAME options and program, the pickers' answers and the start of the
// jobs.
#include "desktop/src/app/windows/import_file_windows.h"

#include "common/path.h"

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/db/text.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

// Gives no path for a blank name or one that system_db_file_name turns down, so callers must treat
// an empty result as "no usable name".
std::optional<fs::path> new_system_database_file(const fs::path& program_dir, std::string_view name) {
    const std::string_view trimmed = db::trim(name);
    if (trimmed.empty()) return std::nullopt;
    auto file = db::system_db_file_name(trimmed);
    if (!file) return std::nullopt;
    return vlm::data_folder_child(program_dir, "Databases") / *file;
}

bool new_system_database_exists(const fs::path& program_dir, std::string_view name) {
    if (program_dir.empty()) return false;
    auto path = new_system_database_file(program_dir, name);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as an
    // existing file. A name that yields no path counts as not existing.
    return path && fs::exists(fs::symlink_status(*path, ec));
}

// ---- Import MAME.

db::MameImportOptions mame_import_start_options() {
    db::MameImportOptions o;
    o.system_name = "MAME";
    o.skip_not_working = true;
    o.skip_mechanical = true;
    o.skip_prototypes = true;
    o.skip_casino = true;
    o.skip_fruit_machines = true;
    o.skip_playchoice = true;
    o.skip_mahjong = true;
    // The value matches the window's radio buttons: 0 lists clones as entries, 1 skips them, 2
    // treats them as games.
    o.clone_mode = 0;
    return o;
}

void open_mame_import(DesktopApp& app, ui::FrameGui* gui) {
    app.show_mame_import = true;
    if (gui) gui->set_recentre_marker("mame_import");
}

// Tries three answers in order: the configured file if it is there, a program that find_mame
// locates, then the configured path again with exists set to false. With no setting and nothing
// found, the path is empty.
MameProgram resolve_mame_program(const DesktopApp& app) {
    const std::string_view configured = db::trim(app.config.mame_exe_path);
    std::optional<fs::path> exe_folder;
    if (!app.program_dir.empty()) exe_folder = app.program_dir;
    std::optional<fs::path> chosen;
    if (!configured.empty()) {
        chosen = config::exe_dir(configured, exe_folder);
        // The error code keeps a bad path from throwing while the window is being drawn. A folder
        // does not pass this test, so the search goes on.
        std::error_code ec;
        if (fs::is_regular_file(*chosen, ec)) return {ui::path_text(*chosen), true};
    }
    // The default setting names a Windows installation that is seldom
    // there: the usual places come before a path that leads nowhere.
    if (auto found = db::find_mame(app.program_dir)) return {ui::path_text(*found), true};
    if (chosen) return {ui::path_text(*chosen), false};
    return {};
}

// Drops the exists flag: a configured path whose file is missing is still returned, and
// mame_generate_enabled refuses only an empty one.
std::string mame_program_for_import(const DesktopApp& app) { return resolve_mame_program(app).path; }

bool mame_generate_enabled(const DesktopApp& app) {
    return !db::trim(app.mame_import.system_name).empty() && !mame_program_for_import(app).empty() &&
           !new_system_database_exists(app.program_dir, app.mame_import.system_name);
}

bool start_mame_generate(DesktopApp& app, const ImportStartContext& context, const MameJobStart& start) {
    const std::string program = mame_program_for_import(app);
    // A copy, so dropping a blank catver path below leaves the window's own options as they were.
    db::MameImportOptions options = app.mame_import;
    if (options.catver_path && db::trim(*options.catver_path).empty()) options.catver_path.reset();
    app.show_mame_import = false;
    // A caller may supply its own start function, which then replaces start_import_mame and
    // receives the same arguments.
    if (start) return start(app, program, options, context);
    return start_import_mame(app, program, options, context);
}

// ---- Import from a file.

namespace {

// Points into the DesktopApp given to fields_of, so that both file windows share one set of
// functions. It owns nothing and must not outlive that object.
struct FileWindowFields {
    bool* open;
    std::string* file;
    std::string* name;
    std::string* category;
    std::optional<std::string>* error;
};

FileWindowFields fields_of(DesktopApp& app, ImportFileKind kind) {
    if (kind == ImportFileKind::EmulationStation)
        return {&app.show_es_import, &app.es_import_file, &app.es_import_name, &app.es_import_category,
                &app.es_import_error};
    return {&app.show_mdb_import, &app.mdb_import_file, &app.mdb_import_name, &app.mdb_import_category,
            &app.mdb_import_error};
}

}  // namespace

void close_import_file_window(DesktopApp& app, ImportFileKind kind) {
    FileWindowFields f = fields_of(app, kind);
    *f.open = false;
    // Clearing the fields, and the error with them, makes the window start blank the next time it
    // opens.
    f.file->clear();
    f.name->clear();
    f.category->clear();
    f.error->reset();
}

// Looks only at the name: it must not be blank and its database must not exist yet. The file and
// the category are not checked here.
bool import_file_possible(const DesktopApp& app, ImportFileKind kind) {
    const std::string& name = kind == ImportFileKind::EmulationStation ? app.es_import_name : app.mdb_import_name;
    return !db::trim(name).empty() && !new_system_database_exists(app.program_dir, name);
}

bool start_import_file(DesktopApp& app, ImportFileKind kind, const ImportStartContext& context) {
    FileWindowFields f = fields_of(app, kind);
    // These copies must be taken before the window is closed, because closing clears the very
    // strings that f points to.
    const std::string file = *f.file;
    const std::string name(db::trim(*f.name));
    const std::string category = *f.category;
    close_import_file_window(app, kind);
    if (kind == ImportFileKind::EmulationStation)
        return start_import_emulationstation(app, file, name, category, context);
    // The lambda captures the file, name and category by value, so it does not depend on this
    // function's locals after the return.
    return start_single_db_import(
        app,
        [=](const db::SharedImportState& state, const fs::path& data_folder) {
            auto made = db::import_mdb({file, name, state, data_folder});
            // The Access file has no category of its own: the window's
            // choice is stored as the new system's, as the other imports do.
            if (made && !category.empty()) (void)store_system_category(*made, category);
            // The result of storing the category is discarded, so a failure there does not turn a
            // finished import into a failed one.
            return made;
        },
        context);
}

}  // namespace vlm_desktop::app
