// Moving games and merging systems.
#include "desktop/src/db/collection_moves.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/log.h"
#include "desktop/src/db/copy_games.h"
#include "desktop/src/db/games.h"

namespace vlm_desktop::db {
namespace {

// Copies or moves games between system databases. A move keeps only the ids the source still has,
// copies them with their records, checks that the copied ids equal the requested ones, and only
// then deletes them from the source. A merge opens each source read only and copies all its games,
// noting the result per source so one bad file doesn't stop the rest.
constexpr std::string_view kAppTarget = "vlm_desktop::app";

// The first column of every row, as game ids.
vlm::Result<std::vector<std::int64_t>> collect_ids(Statement& q) {
    // An error part way drops the ids read so far, so a caller never takes a partial list for the
    // whole.
    std::vector<std::int64_t> ids;
    for (;;) {
        auto more = q.step();
        if (!more) return vlm::fail(more.error());
        if (!*more) break;
        auto id = q.i64(0);
        if (!id) return vlm::fail(id.error());
        ids.push_back(*id);
    }
    return ids;
}

vlm::Result<std::vector<std::int64_t>> ids_present(SystemDb& db, const std::vector<std::int64_t>& ids) {
    // The ids travel as one JSON text parameter, so their number doesn't change the SQL: {7, 3, 7}
    // becomes "[7,3,7]" and gives back 3 and 7 once each, as far as they exist. An empty list
    // gives "[]" and no rows.
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? "," : "") + std::to_string(ids[i]);
    list += ']';
    auto q = db.conn().prepare("SELECT id FROM games WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id");
    if (!q) return vlm::fail(q.error());
    if (auto st = q->bind(1, list); !st) return vlm::fail(st.error());
    return collect_ids(*q);
}

vlm::Result<std::vector<std::int64_t>> all_game_ids(SystemDb& db) {
    auto q = db.conn().prepare("SELECT id FROM games ORDER BY id");
    if (!q) return vlm::fail(q.error());
    return collect_ids(*q);
}

}  // namespace

std::expected<std::uint64_t, MoveFailure> move_games(SystemDb& dest, SystemDb& source,
                                                     const std::vector<std::int64_t>& ids) {
    auto copy_failure = [](vlm::Error e) { return std::unexpected(MoveFailure{MoveFailure::Stage::Copy, std::move(e)}); };
    auto present = ids_present(source, ids);
    if (!present) return copy_failure(present.error());
    auto copied = copy_games_with_their_records(dest, source, *present);
    if (!copied) return copy_failure(copied.error());
    std::vector<std::int64_t> moved = *copied;
    // The copied ids come in copying order while present is ascending, so they are sorted before
    // the comparison.
    std::sort(moved.begin(), moved.end());
    if (moved != *present) {
        // Never delete a game whose copy is not known to exist.
        return std::unexpected(MoveFailure{
            MoveFailure::Stage::Delete,
            vlm::Error(fmt::format("{} de {} juegos copiados; el origen no se modificó", moved.size(),
                                   present->size()))});
    }
    // The copy is already committed in dest here. If the delete fails, the games stay there, and
    // the Delete stage tells the caller so.
    auto deleted = delete_games(source, moved);
    if (!deleted) return std::unexpected(MoveFailure{MoveFailure::Stage::Delete, deleted.error()});
    return moved.size();
}

MergeReport merge_sources_into(SystemDb& target, const std::vector<MergeSource>& sources) {
    MergeReport report;
    for (const auto& source : sources) {
        auto db = open_system_db_read_only(source.db_path);
        if (!db) {
            const std::string reason = db.error().to_string();
            vlm::log::warn(kAppTarget, fmt::format("[merge] No se pudo abrir '{}': {}", source.name, reason));
            report.failed.emplace_back(source.name, reason);
            continue;
        }
        auto ids = all_game_ids(*db);
        // A failure to list the ids is passed on as a failed copy, so the branch below reports
        // both.
        auto copied = ids ? copy_games_to_database(target, *db, *ids) : vlm::Result<std::uint64_t>(vlm::fail(ids.error()));
        if (!copied) {
            const std::string reason = copied.error().to_string();
            vlm::log::warn(kAppTarget, fmt::format("[merge] Error copiando '{}': {}", source.name, reason));
            report.failed.emplace_back(source.name, reason);
            continue;
        }
        vlm::log::info(kAppTarget, fmt::format("[merge] '{}': {} juegos copiados", source.name, *copied));
        report.merged.emplace_back(source.name, *copied);
    }
    return report;
}

}  // namespace vlm_desktop::db
