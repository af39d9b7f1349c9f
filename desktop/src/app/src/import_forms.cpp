#include "desktop/src/app/import_forms.h"

#include <filesystem>

#include "desktop/src/app/desktop_app.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

// The request of a form, taken before the form is emptied.
struct FileRequest {
    std::string file, name, category;
};

FileRequest take_es_form(DesktopApp& app) {
    FileRequest r{app.es_import_file, std::string(db::trim(app.es_import_name)), app.es_import_category};
    app.es_import_file.clear();
    app.es_import_name.clear();
    app.es_import_category.clear();
    app.es_import_error.reset();
    return r;
}

FileRequest take_mdb_form(DesktopApp& app) {
    FileRequest r{app.mdb_import_file, std::string(db::trim(app.mdb_import_name)), app.mdb_import_category};
    app.mdb_import_file.clear();
    app.mdb_import_name.clear();
    app.mdb_import_category.clear();
    app.mdb_import_error.reset();
    return r;
}

}  // namespace

void close_es_import(DesktopApp& app) {
    app.show_es_import = false;
    (void)take_es_form(app);
}

void close_mdb_import(DesktopApp& app) {
    app.show_mdb_import = false;
    (void)take_mdb_form(app);
}

bool start_es_import_from_form(DesktopApp& app, const ImportStartContext& context) {
    const FileRequest r = take_es_form(app);
    app.show_es_import = false;
    return start_import_emulationstation(app, r.file, r.name, r.category, context);
}

bool start_mdb_import_from_form(DesktopApp& app, const ImportStartContext& context) {
    // The Access job makes its system without a category.
    const FileRequest r = take_mdb_form(app);
    app.show_mdb_import = false;
    return start_import_mdb(app, r.file, r.name, context);
}

bool start_mame_import_from_form(DesktopApp& app, const db::MameImportOptions& options,
                                 const ImportStartContext& context) {
    app.show_mame_import = false;
    fs::path mame = app.config.mame_exe_path;
    if (!mame.empty() && mame.is_relative() && !app.program_dir.empty()) mame = app.program_dir / mame;
    std::error_code ec;
    // The stored default names the Windows program; a MAME found in the
    // tools folder or on PATH stands in when that file is not there.
    if (mame.empty() || !fs::exists(mame, ec))
        if (auto found = db::find_mame(app.program_dir)) mame = *found;
    return start_import_mame(app, mame.string(), options, context);
}

}  // namespace vlm_desktop::app
