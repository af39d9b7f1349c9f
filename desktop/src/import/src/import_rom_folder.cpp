// A new system database from the files of a ROM folder.
#include <fmt/format.h>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/file_listing.h"
#include "desktop/src/import/src/import_common.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;
using namespace import_detail;

// Lists the files first and opens the database only when there is something to store. Unlike the
// row by row tolerance of import_mdb_games, any failed bind or insert here ends the import with an
// error.
vlm::Result<std::string> import_rom_folder(const RomFolderImportJob& job) {
    if (trim(job.system_name).empty()) return vlm::fail("El nombre del sistema no puede estar vacío.");
    if (trim(job.folder).empty()) return vlm::fail("Seleccioná una carpeta primero.");
    if (job.extensions.empty()) return vlm::fail("Seleccioná al menos una extensión.");
    if (job.data_folder.empty()) return vlm::fail("No se pudo obtener el path del ejecutable");
    auto path = new_system_db_path(job.data_folder, trim(job.system_name));
    if (!path) return vlm::fail(path.error());
    const std::string db_path = path->string();
    if (!vlm::utf8::valid(db_path)) return vlm::fail("Path inválido");
    std::error_code ec;
    // Looks at the entry itself and not at a link's target, so a dangling symlink blocks the name
    // as well.
    if (fs::exists(fs::symlink_status(*path, ec)))
        return vlm::fail(fmt::format("Ya existe una base de datos con ese nombre:\n  {}\n\nElegí otro nombre.", db_path));

    ImportState& state = *job.state;
    set_import_running(state, "folder:scanning", 0.05f);
    // A folder that cannot be listed would give an empty database that
    // looks like a success.
    const fs::path folder(job.folder);
    // Opened only for its error code: the listing below returns just the files, which would make
    // an unreadable folder look like one without matches.
    fs::directory_iterator probe(folder, ec);
    if (ec) return vlm::fail(vlm::Error(fmt::format("No se pudo leer la carpeta: {}", job.folder), vlm::Error(ec.message())));
    auto files = list_files_recursive(folder, job.extensions, job.include_subfolders);
    const std::size_t n = files.size();
    if (n == 0) return vlm::fail(fmt::format("{}{}", kNoGameFound, job.folder));
    const std::string count_message = fmt::format("count:{}", n);
    set_import_running(state, count_message, 0.25f);

    auto writer = SystemWriter::open(*path);
    if (!writer) return vlm::fail(writer.error());
    if (auto st = writer->begin(); !st) return vlm::fail(st.error());
    auto stmt = writer->conn().prepare("INSERT OR IGNORE INTO games (name, filename) VALUES (?1, ?2)");
    if (!stmt) return vlm::fail(stmt.error());
    for (std::size_t i = 0; i < n; ++i) {
        // Every 500 files, starting with the first, cancelling is checked and progress moves
        // within 0.25 to 0.95. With 1000 files, i = 500 gives 0.5 * 0.7 + 0.25 = 0.6.
        if (i % 500 == 0) {
            if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
            set_import_running(state, count_message,
                               static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(n, 1)) * 0.7f + 0.25f);
        }
        // The stem becomes the game's name, while the second parameter keeps the full file name.
        if (auto st = stmt->bind(1, files[i].stem); !st) return vlm::fail(st.error());
        if (auto st = stmt->bind(2, files[i].file_name); !st) return vlm::fail(st.error());
        if (auto st = stmt->run(); !st) return vlm::fail(st.error());
        stmt->reset();
    }
    // The rows are committed before the statistics are gathered and before progress shows 0.98.
    if (auto st = writer->commit(); !st) return vlm::fail(st.error());
    set_import_running(state, "step:done", 0.98f);
    if (auto st = writer->finish_analyze(); !st) return vlm::fail(st.error());
    vlm::log::info(kLogTarget, fmt::format("[import] Folder: roms={} db={}", n, db_path));
    *stmt = Statement();
    // The statement had to be released just before, as SQLite does not fully close a connection
    // that still has prepared statements.
    if (auto st = writer->close(); !st) return vlm::fail(st.error());
    // Reached only after a successful close, so a failed import adds nothing to the report. It
    // adds the number of files listed.
    count_import_games(state, n, 0);
    return db_path;
}

}  // namespace vlm_desktop::db
