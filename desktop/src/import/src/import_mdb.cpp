// Access game databases, read one table at a time through mdb-export.
#include <sqlite3.h>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/mdb_export.h"
#include "desktop/src/import/src/import_common.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;
using namespace import_detail;

namespace {

// `positions` lists the source fields for ?1, ?2 and so on of `sql`, in that order, so the two
// must agree in number or import_table_tsv skips each row of the table. `fraction` is the progress
// shown when the copy starts, not when it ends.
struct LookupCopy {
    const char* table;
    const char* sql;
    std::vector<std::string> positions;
    float fraction;
};

// Fractions rise by 0.0625 a table up to 0.8125, which leaves 0.875 and above for the games step
// in import_mdb. Positions need not rise: for Musicians, "2" in second place puts source field 2
// into name, and the "1" after it puts field 1 into grp.
const LookupCopy kLookups[] = {
    {"Genres", "INSERT OR IGNORE INTO genres (id, parent_id, name) VALUES (?1, ?2, ?3)", {"0", "1", "2"}, 0.0625f},
    {"Years", "INSERT OR IGNORE INTO years (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.125f},
    {"Publishers", "INSERT OR IGNORE INTO publishers (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.1875f},
    {"Developers", "INSERT OR IGNORE INTO developers (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.25f},
    {"Programmers", "INSERT OR IGNORE INTO programmers (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.3125f},
    {"Artists", "INSERT OR IGNORE INTO artists (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.375f},
    {"Musicians", "INSERT OR IGNORE INTO musicians (id, name, grp, nick, photo) VALUES (?1, ?2, ?3, ?4, ?5)",
     {"0", "2", "1", "3", "4"}, 0.4375f},
    {"Languages", "INSERT OR IGNORE INTO languages (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.5f},
    {"Rarities", "INSERT OR IGNORE INTO rarities (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.5625f},
    {"Difficulty", "INSERT OR IGNORE INTO difficulty (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.625f},
    {"Crackers", "INSERT OR IGNORE INTO crackers (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.6875f},
    {"Licenses", "INSERT OR IGNORE INTO licenses (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.75f},
    {"PGenres", "INSERT OR IGNORE INTO pgenres (id, name) VALUES (?1, ?2)", {"0", "1"}, 0.8125f},
};

// Game columns with their source field and whether an empty value is NULL.
struct GameColumn {
    const char* column;
    int field;
    bool null_when_empty;
};

// The order sets the parameter numbers, since games_insert_sql and import_mdb_games both walk this
// array: entry i is ?i+1. `field` counts in the exported row, which has fields that are not read
// (5 and 6, for instance), so it cannot be derived from the place here. The first four entries are
// also the values quoted when a row fails.
const GameColumn kGameColumns[] = {
    {"id", 0, false},           {"name", 1, false},           {"year_id", 2, true},
    {"filename", 3, false},     {"file_to_run", 4, false},    {"musician_id", 7, true},
    {"genre_id", 8, true},      {"publisher_id", 9, true},    {"difficulty_id", 10, true},
    {"cracker_id", 11, true},   {"sid_filename", 12, false},  {"date_last_played", 13, false},
    {"times_played", 14, false}, {"high_score", 16, false},   {"is_fav", 19, true},
    {"programmer_id", 20, true}, {"language_id", 21, true},   {"is_classic", 23, true},
    {"rating", 24, true},       {"v_title_screen", 25, true}, {"v_playable", 26, true},
    {"v_original", 27, true},   {"players_from", 28, true},   {"players_to", 29, true},
    {"players_sim", 30, true},  {"is_adult", 31, true},       {"memo_text", 32, false},
    {"prequel", 33, false},     {"sequel", 34, false},        {"related", 35, false},
    {"control", 36, false},     {"version", 39, false},       {"v_length_type", 41, true},
    {"comment", 42, false},     {"v_loading_screen", 43, true}, {"v_hss", 44, true},
    {"v_docs", 45, true},       {"v_pal_ntsc", 46, true},     {"v_trainers", 47, true},
    {"artist_id", 48, true},    {"developer_id", 49, true},   {"license_id", 50, true},
    {"rarity_id", 51, true},    {"weblink_name", 52, false},  {"weblink_url", 53, false},
    {"v_tde", 56, true},        {"v_length", 57, true},       {"v_comment", 58, false},
    {"clone_of", 59, false},    {"review_rating", 60, true},
};

// A field as stored: trailing carriage returns dropped, surrounding
// quotes removed, doubled quotes made single and escapes undone.
std::string clean_field(std::string_view field) {
    while (field.ends_with('\r')) field.remove_suffix(1);
    // The carriage returns have to go first: in a field such as "Elite"\r the closing quote would
    // otherwise not be the last character.
    return mdb_field_value(field);
}

// Builds both lists from kGameColumns, so a column added there needs no change here. The text
// starts with "id, name, year_id" against "?1, ?2, ?3"; the numbers begin at 1 because SQLite
// counts parameters from 1.
std::string games_insert_sql() {
    std::string cols, params;
    for (std::size_t i = 0; i < std::size(kGameColumns); ++i) {
        if (i) {
            cols += ", ";
            params += ", ";
        }
        cols += kGameColumns[i].column;
        params += fmt::format("?{}", i + 1);
    }
    return fmt::format("INSERT OR IGNORE INTO games ({}) VALUES ({})", cols, params);
}

std::string debug_option(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", vlm::text::debug_quote(*text)) : std::string("None");
}

}  // namespace

// Copies one exported table through `insert_sql`, giving parameter i+1 the field at positions[i].
// A failed export, prepare, BEGIN or COMMIT is returned as an error, while a row that fails is
// only logged and skipped. An empty table and an unusable position both end in success with
// nothing written.
vlm::Status import_table_tsv(Connection& conn, const fs::path& tool, const std::string& mdb_path,
                             const std::string& table, std::string_view insert_sql,
                             const std::vector<std::string>& positions) {
    auto data = run_mdb_export(tool, mdb_path, table);
    if (!data) return vlm::fail(data.error());
    if (data->rows.empty()) return {};
    std::vector<std::size_t> fields;
    for (const auto& p : positions) {
        std::string_view digits = p;
        // One leading plus is accepted, so "+3" means 3. The sign test below then rejects "++3"
        // and "-1", which keeps the cast to size_t from turning a negative number into a huge
        // index.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        auto v = parse_i64(digits);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+' || !v) {
            vlm::log::warn(kLogTarget, fmt::format("import_table_tsv({}): algún índice de columna no es numérico", table));
            return {};
        }
        fields.push_back(static_cast<std::size_t>(*v));
    }
    auto stmt = conn.prepare(insert_sql);
    if (!stmt) return vlm::fail(stmt.error());
    // One transaction for the whole table spares SQLite a commit for each row. It starts after the
    // prepare, so a statement that does not compile returns without leaving a transaction open.
    if (auto st = conn.exec("BEGIN DEFERRED"); !st) return st;
    const int params = sqlite3_bind_parameter_count(stmt->raw());
    for (const auto& row : data->rows) {
        vlm::Status st;
        // With a wrong number of positions no row is run, because parameters left unbound would be
        // stored as NULL without any error.
        if (params != static_cast<int>(fields.size())) {
            st = vlm::fail(fmt::format("{} valores para {} parámetros", fields.size(), params));
        } else {
            // A row too short for a position gives an empty string, not NULL. The loop stops at
            // the first bind that fails, and `st` keeps that error for the log.
            for (std::size_t i = 0; i < fields.size() && st; ++i)
                st = stmt->bind(static_cast<int>(i + 1), fields[i] < row.size() ? clean_field(row[fields[i]]) : std::string());
            if (st) st = stmt->run();
        }
        // Done after failures too, since SQLite refuses new bindings on a statement that has been
        // stepped and not reset.
        stmt->reset();
        if (!st) vlm::log::warn(kLogTarget, fmt::format("[import] tabla={} fila ignorada: {}", table, st.error().to_string()));
    }
    return conn.exec("COMMIT");
}

// Inserts the exported games in one transaction and tolerates bad rows: only the first error is
// kept, and the result is a failure only when no row at all went through. An empty `rows` is a
// success here; import_mdb turns that case away before the call.
vlm::Status import_mdb_games(Connection& conn, const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return {};
    auto stmt = conn.prepare(games_insert_sql());
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = conn.exec("BEGIN;"); !st) return st;
    std::size_t inserted = 0;
    std::optional<std::string> first_err;
    for (const auto& row : rows) {
        std::vector<std::optional<std::string>> values;
        values.reserve(std::size(kGameColumns));
        for (const GameColumn& c : kGameColumns) {
            // A field past the end of a short row counts as empty, so it becomes NULL or an empty
            // string according to null_when_empty, just like a field that is present but blank.
            std::string v = static_cast<std::size_t>(c.field) < row.size() ? clean_field(row[c.field]) : std::string();
            if (v.empty() && c.null_when_empty)
                values.emplace_back(std::nullopt);
            else
                values.emplace_back(std::move(v));
        }
        vlm::Status st;
        for (std::size_t i = 0; i < values.size() && st; ++i) st = stmt->bind(static_cast<int>(i + 1), values[i]);
        if (st) st = stmt->run();
        stmt->reset();
        // Counts statements that ran without error. SQLite reports no error for a row that OR
        // IGNORE skips as a duplicate, so this number can be higher than the number of rows in the
        // table.
        if (st) {
            ++inserted;
        } else if (!first_err) {
            std::string vals = "[";
            for (std::size_t i = 0; i < 4; ++i) {
                if (i) vals += ", ";
                vals += values[i] ? vlm::text::debug_quote(*values[i]) : std::string("NULL");
            }
            vals += "]";
            first_err = fmt::format("id={} err={} vals[0..4]={}", debug_option(values[0]), st.error().to_string(), vals);
        }
    }
    if (auto st = conn.exec("COMMIT;"); !st) return st;
    const std::size_t total = rows.size(), failed = total - inserted;
    vlm::log::info(kLogTarget, fmt::format("[import] Games: total={} inserted={} failed={} first_err={}", total, inserted,
                                           failed, debug_option(first_err)));
    if (inserted == 0) return vlm::fail(fmt::format("No se pudo insertar ningún juego. Error: {}", debug_option(first_err)));
    // Small imports are left out, as a few bad rows would soon be half of them. The division
    // rounds down: with 11 rows total / 2 is 5, so 6 failures give the warning and 5 do not.
    if (total >= 11 && failed > total / 2)
        vlm::log::warn(kLogTarget, fmt::format("[import] Más del 50% de filas fallaron ({}/{})", failed, total));
    return {};
}

// Checks the name, the target path and the export tool before anything is written, then fills the
// new database inside write_new_system_db: schema, lookup tables, games, statistics. The callback
// returns the number of games stored, or the error that ends the import.
vlm::Result<std::string> import_mdb(const MdbImportJob& job) {
    std::string name(trim(job.system_name));
    if (name.empty()) return vlm::fail("El nombre del sistema no puede estar vacío.");
    if (job.data_folder.empty()) return vlm::fail("No se pudo obtener el path del ejecutable");
    auto path = new_system_db_path(job.data_folder, name);
    if (!path) return vlm::fail(path.error());
    const std::string db_path = path->string();
    if (!vlm::utf8::valid(db_path)) return vlm::fail("Path inválido");
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink also counts as a name already
    // taken.
    if (fs::exists(fs::symlink_status(*path, ec)))
        return vlm::fail(fmt::format(
            "Ya existe una base de datos con ese nombre:\n  {}\n\nEliminala primero o elegí otro nombre.", db_path));
    auto tool = find_mdb_export(job.data_folder);
    if (!tool)
        return vlm::fail(fmt::format(
            "No se encontró mdb-export en:\n  {}\nni en el PATH.\n\nInstalá el paquete mdbtools (apt-get install "
            "mdbtools) o copiá mdb-export en la carpeta tools junto a vlm_desktop.",
            (job.data_folder / "tools" / "mdb-export").string()));

    // A failed pragma batch, like any other failure, leaves nothing that
    // would block the name.
    ImportState& state = *job.state;
    return write_new_system_db(*path, state, [&](SystemDb& db) -> vlm::Result<std::uint64_t> {
        // These run before any transaction is opened, because SQLite ignores a change of
        // foreign_keys inside one and cannot switch to WAL there. With foreign keys off, a game is
        // accepted even if its genre or publisher row was skipped earlier.
        if (auto st = db.conn().exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = OFF;");
            !st)
            return vlm::fail(st.error());
        if (auto st = ensure_schema(db.conn()); !st) return vlm::fail(st.error());
        for (const LookupCopy& l : kLookups) {
            // Cancelling is looked at between tables only, so a request made during a copy takes
            // effect once that table has been committed.
            if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
            set_import_running(state, fmt::format("step:{}", l.table), l.fraction);
            if (auto st = import_table_tsv(db.conn(), *tool, job.mdb_path, l.table, l.sql, l.positions); !st)
                return vlm::fail(st.error());
        }
        if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
        set_import_running(state, "step:Games", 0.875f);
        auto games = run_mdb_export(*tool, job.mdb_path, "Games");
        if (!games) return vlm::fail(games.error());
        // Lookup tables may be empty, but a source without games is an error, so that no empty
        // database passes for a finished import.
        if (games->rows.empty()) return vlm::fail(fmt::format("{}{}", kNoGameFound, job.mdb_path));
        set_import_running(state, fmt::format("count:{}", games->rows.size()), 0.9375f);
        if (auto st = import_mdb_games(db.conn(), games->rows); !st) return vlm::fail(st.error());
        // Taken from the table itself, so duplicates that were ignored do not count. If the query
        // fails the count stays 0 and the import still goes on.
        std::uint64_t inserted = 0;
        if (auto stmt = db.conn().prepare("SELECT count(*) FROM games")) {
            if (auto row = stmt->step(); row && *row) inserted = static_cast<std::uint64_t>(stmt->i64(0).value_or(0));
        }
        set_import_running(state, "step:done", 1.0f);
        // Comes after all inserts, since ANALYZE records statistics for the rows present when it
        // runs.
        if (auto st = db.conn().exec("ANALYZE;"); !st) return vlm::fail(st.error());
        return inserted;
    });
}

}  // namespace vlm_desktop::db
