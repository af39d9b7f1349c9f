// Play counters, played minutes and the play history of a system.
#include "desktop/src/db/play_history.h"

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/db/src/queries.h"

namespace vlm_desktop::db {

// The insert, the trim and the counter update succeed or fail as one: an early return leaves tx
// uncommitted and its destructor rolls the work back. Each cached statement sits in its own block,
// so its handle is reset before the next step and before the commit.
vlm::Status record_play_in_system_db(SystemDb& db, std::int64_t game_id, const std::string& game_name) {
    Connection& c = db.conn();
    auto tx = Transaction::begin(c);
    if (!tx) return vlm::fail(tx.error());
    {
        auto ins = c.cached(std::string(sql::kInsertPlay));
        if (!ins) return vlm::fail(ins.error());
        if (auto st = ins->bind(1, game_id); !st) return st;
        if (auto st = ins->bind(2, game_name); !st) return st;
        if (auto st = ins->run(); !st) return st;
    }
    {
        auto trim = c.cached(std::string(sql::kTrimHistory));
        if (!trim) return vlm::fail(trim.error());
        if (auto st = trim->run(); !st) return st;
    }
    {
        auto count = c.cached(std::string(sql::kCountStart));
        if (!count) return vlm::fail(count.error());
        if (auto st = count->bind(1, game_id); !st) return st;
        if (auto st = count->run(); !st) return st;
    }
    if (auto st = tx->commit(); !st) return st;
    (void)c.exec(std::string(sql::kPassiveCheckpoint));
    // The play is already committed here, so a checkpoint that fails does not turn the call into a
    // failure.
    return {};
}

// A single UPDATE needs no transaction of its own. A game_id without a row changes nothing and
// still returns success; a failure is logged here and also returned.
vlm::Status add_play_minutes(SystemDb& db, std::int64_t game_id, std::uint32_t minutes) {
    Connection& c = db.conn();
    vlm::Status st;
    if (auto up = c.cached(std::string(sql::kAddMinutes)); !up) {
        st = vlm::fail(up.error());
    } else {
        st = up->bind(1, static_cast<std::int64_t>(minutes));
        if (st) st = up->bind(2, game_id);
        if (st) st = up->run();
    }
    if (!st) {
        vlm::log::error("vlm_desktop::db", fmt::format("[play] no se pudieron sumar {} minutos al juego {}: {}",
                                                       minutes, game_id, st.error().to_string()));
        return st;
    }
    (void)c.exec(std::string(sql::kPassiveCheckpoint));
    return {};
}

// A failed prepare, bind or step ends the list, so the caller gets the rows read so far and no
// error. SQLite takes a negative limit as no limit.
std::vector<PlayHistoryEntry> read_play_history(SystemDb& db, const std::string& db_path, int limit) {
    std::vector<PlayHistoryEntry> out;
    auto q = db.conn().prepare(sql::kPlayHistory);
    if (!q || !q->bind(1, static_cast<std::int64_t>(limit))) return out;
    for (;;) {
        auto more = q->step();
        if (!more || !*more) break;
        auto id = q->i64(0);
        auto name = q->text(1);
        auto at = q->opt_text(2);
        // A row with a NULL id or name is skipped, while a NULL time is kept and becomes an empty
        // string.
        if (!id || !name || !at) continue;
        out.push_back({*id, std::move(*name), at->value_or(std::string()), db_path});
    }
    return out;
}

std::vector<TopPlayed> read_top_played(SystemDb& db) {
    std::vector<TopPlayed> out;
    auto q = db.conn().prepare(sql::kTopPlayed);
    if (!q) return out;
    for (;;) {
        auto more = q->step();
        if (!more || !*more) break;
        auto name = q->text(0);
        auto minutes = q->i64(1);
        // Checked before the cast, which would wrap: 4294967296 would turn into 0.
        if (!name || !minutes || *minutes < 0 || *minutes > 4294967295LL) continue;
        out.push_back({std::move(*name), static_cast<std::uint32_t>(*minutes)});
    }
    return out;
}

// Returns 0 on failure too, so 0 does not prove that the table is empty.
std::int64_t count_games(SystemDb& db) {
    auto q = db.conn().prepare(sql::kCountGames);
    if (!q) return 0;
    auto row = q->step();
    if (!row || !*row) return 0;
    auto n = q->i64(0);
    return n ? *n : 0;
}

}  // namespace vlm_desktop::db
