// Renaming games and systems.
#include "desktop/src/app/collection/collection_renames.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/other_writes.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/system_file_name.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCollectionRenamesTarget = "vlm_desktop::app";

// Needs app.db, so a path left in current_db_path after the database was closed does not count as
// current. Ask this before resetting app.db.
bool is_current(const DesktopApp& app, const fs::path& path) {
    return app.db && same_db_path(app.current_db_path, vlm::utf8::lossy(path.string()));
}

}  // namespace

// Writes the new name to the open database first. The copies in memory change only once that
// update has succeeded, so a failure leaves the screen showing what the file holds.
vlm::Status rename_game(DesktopApp& app, std::int64_t game_id, std::string_view typed) {
    const ui::UiTexts& texts = texts_of(app);
    const std::string name(db::trim(typed));
    if (name.empty()) return vlm::fail(std::string(texts.name_cannot_be_empty));
    if (!app.db) return vlm::fail(std::string(texts.error_saving_game));
    auto stmt = app.db->conn().prepare("UPDATE games SET name = ?1 WHERE id = ?2");
    // Each step runs only when the one before it succeeded, so a failed prepare, bind or run ends
    // in the same error branch below.
    vlm::Status done = stmt ? stmt->bind(1, name) : vlm::Status(vlm::fail(stmt.error()));
    if (done) done = stmt->bind(2, game_id);
    if (done) done = stmt->run();
    if (!done) {
        vlm::log::error(kCollectionRenamesTarget, fmt::format("[rename] juego {}: {}", game_id, done.error().to_string()));
        return vlm::fail(std::string(texts.error_saving_game));
    }

    const std::string current = app.current_db_path;
    for (std::size_t i = 0; i < app.game_list.size(); ++i) {
        if (app.game_list.id(i) != game_id) continue;
        app.game_list.rename(i, name);
    }
    // The detail can belong to a game other than the selected one. The edit form is touched only
    // when both are the renamed game.
    if (app.detail && app.detail->id == game_id) {
        app.detail->name = name;
        if (app.selected_game == game_id) app.edit_form.name = name;
    }
    // These lists mix rows of several databases, where the same game id can stand for different
    // games, so the path must match as well as the id.
    auto here = [&](const std::string& path) { return same_db_path(path, current); };
    for (auto& entry : app.global_rows)
        if (entry.game_id == game_id && entry.db_path && here(entry.db_path->string())) entry.game_name = name;
    for (auto& entry : app.recent_history)
        if (entry.game_id == game_id && here(entry.db_path)) entry.game_name = name;

    (void)queue_state_write(app.program_dir, [name = std::string(name), game_id,
                                              current = std::string(current)](db::Connection& conn) {
        if (auto fav = conn.prepare("UPDATE favorites SET game_name = ?1 WHERE game_id = ?2 AND db_path = ?3");
            fav && fav->bind(1, name) && fav->bind(2, game_id) && fav->bind(3, current))
            (void)fav->run();
    });
    return {};
}

// Runs all checks on the name before touching anything. Then it closes this program's handles,
// moves the file, rewrites the stored and in-memory paths, rescans the systems and reopens the
// database if it was current. A refused move reopens it under the old path.
vlm::Status rename_system(DesktopApp& app, std::size_t index, std::string_view typed) {
    const ui::UiTexts& texts = texts_of(app);
    const std::string name(db::trim(typed));
    if (name.empty()) return vlm::fail(std::string(texts.name_cannot_be_empty));
    if (index >= app.systems.size()) return vlm::fail("Índice de sistema fuera de rango");
    // From here on the checks use the sanitized stem and not the typed text, because the stem
    // becomes both the file name and the system's name.
    const std::string stem = db::sanitize_system_name(name);
    if (!db::is_usable_file_stem(stem)) return vlm::fail(std::string(texts.name_cannot_be_empty));
    if (!db::is_listed_file_stem(stem)) return vlm::fail(std::string(texts.system_name_hidden));
    if (app.program_dir.empty()) return vlm::fail("No se pudo determinar el directorio del ejecutable.");
    const fs::path target = vlm::data_folder_child(app.program_dir, "Databases") / (stem + ".sqlite");
    std::error_code ec;
    // exists follows links and says no for a link whose target is gone. The second test catches
    // that case, so the name still counts as taken.
    if (fs::exists(target, ec) || fs::is_symlink(target, ec)) return vlm::fail(std::string(texts.database_name_exists));
    // One name per system: the cabinet finds systems ignoring case.
    const std::string folded = vlm::text::unicode_lower(stem);
    // The system's own entry is skipped by path, so this test does not refuse a change of case
    // alone, such as "amiga" to "Amiga".
    for (const auto& system : app.systems)
        if (vlm::text::unicode_lower(system.name) == folded && system.db_path != app.systems[index].db_path)
            return vlm::fail(std::string(texts.database_name_exists));

    const db::SystemListEntry old = app.systems[index];
    // Asked before app.db is reset, since is_current answers no without an open database.
    const bool was_current = is_current(app, old.db_path);
    if (was_current) {
        app.db->close();
        app.db.reset();
    }
    // This program's own readers of the file let go of it first.
    release_list_cache_file(app, old.db_path.string());
    if (was_current) stop_watching_other_writes(app);
    // Threads started by earlier system changes may still hold this file open. They are joined
    // first, or the test for other connections would find one of this program's own.
    for (auto& closing : app.closing_systems) closing.join();
    app.closing_systems.clear();
    // The file is moved only while no other connection has it open: the
    // cabinet inside this system would go on writing its plays to the old
    // name, and rows in its write-ahead log would stay behind. Held here, no
    // one opens it between the test and the move.
    std::string refusal;
    auto alone = db::hold_alone(old.db_path.string());
    // Three outcomes: the test itself failed, another connection has the file open, or the file is
    // held here. Only the last leaves refusal empty and lets the move go ahead.
    if (!alone) refusal = alone.error().to_string();
    else if (!*alone) refusal = std::string(texts.database_open_elsewhere);
    if (refusal.empty()) {
        fs::rename(old.db_path, target, ec);
        if (ec) refusal = ec.message();
    }
    // The hold is released on both paths, before load_database opens the file again under either
    // name.
    if (alone && *alone) (*alone)->close();
    if (!refusal.empty()) {
        vlm::log::warn(kCollectionRenamesTarget, fmt::format("[rename] sistema '{}' no renombrado: {}", old.name, refusal));
        // The system stays as it was, and current when it was.
        if (was_current) load_database(app, old.db_path);
        return vlm::fail(ui::fill_placeholders(texts.error_renaming, {{"err", refusal}}));
    }
    // These companions are named after the old file, so moving the database does not move them.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(fs::path(old.db_path.string() + suffix), ignored);  // empty after the checkpoint
    }
    vlm::log::info(kCollectionRenamesTarget, fmt::format("[rename] sistema '{}' → '{}'", old.name, stem));

    // Favourites and the system's place in the order follow the new file.
    const std::string old_text = vlm::utf8::lossy(old.db_path.string());
    const std::string new_text = vlm::utf8::lossy(target.string());
    (void)queue_state_write(app.program_dir, [new_stored = vlm::path_to_store(new_text, app.program_dir), stem, old_text,
                                              old_stored = vlm::path_to_store(old_text, app.program_dir)](
                                                 db::Connection& conn) {
        // A row may hold the full path or the stored form, so both are matched and the stored form
        // of the new path is written. Table names cannot be bound as parameters, hence the
        // formatting from this fixed list.
        for (const char* table : {"favorites", "play_history"}) {
            auto moved = conn.prepare(
                fmt::format("UPDATE {} SET db_path = ?1, system_name = ?2 WHERE db_path IN (?3, ?4)", table));
            if (moved && moved->bind(1, new_stored) && moved->bind(2, stem) && moved->bind(3, old_text) &&
                moved->bind(4, old_stored))
                (void)moved->run();
        }
    });
    // Replaced in place, so the system keeps its position: Amiga, C64 becomes Amiga 500, C64.
    std::replace(app.config.systems_order.begin(), app.config.systems_order.end(), old.name, stem);
    (void)write_state_value(app.program_dir, "systems_order", systems_order_json(app.config.systems_order));
    // One path object is shared by the moved rows. It is const, so a row is given a new pointer
    // rather than having its path edited.
    auto renamed = std::make_shared<const fs::path>(target);
    for (auto& entry : app.global_rows)
        if (entry.db_path && same_db_path(entry.db_path->string(), old_text)) {
            entry.db_path = renamed;
            entry.system_name = stem;
        }
    for (auto& entry : app.recent_history)
        if (same_db_path(entry.db_path, old_text)) {
            entry.db_path = new_text;
            entry.system_name = stem;
        }
    app.config_dirty = true;

    const std::string current = app.current_db_path;
    rescan_systems(app);
    // The rescan can change positions, so the old index means nothing now. The selection is found
    // again by path: the new path if the renamed system was current, otherwise the one still open.
    app.selected_system.reset();
    const std::string keep = was_current ? new_text : current;
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (!keep.empty() && same_db_path(vlm::utf8::lossy(app.systems[i].db_path.string()), keep)) app.selected_system = i;
    // Comes after the selection is set, because loading ends by saving the selected system's name
    // as the last one used.
    if (was_current) load_database(app, target);
    return {};
}

}  // namespace vlm_desktop::app
