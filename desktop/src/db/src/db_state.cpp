// Counts of a system database and its per-system settings.
#include "desktop/src/db/db_state.h"

#include "desktop/src/db/src/queries.h"

namespace vlm_desktop::db {
namespace {

// A failed prepare, a failed step, a missing row and an unreadable column all give 0, so callers
// can't tell an error from an empty table.
std::int64_t count(Connection& c, std::string_view query) {
    auto q = c.prepare(query);
    if (!q) return 0;
    auto row = q->step();
    if (!row || !*row) return 0;
    auto n = q->i64(0);
    return n ? *n : 0;
}

}  // namespace

DbStats get_db_stats(SystemDb& db) {
    Connection& c = db.conn();
    DbStats s;
    s.game_count = count(c, sql::kCountGames);
    s.publisher_count = count(c, sql::kCountPublishers);
    s.genre_count = count(c, sql::kCountGenres);
    if (auto q = c.prepare(sql::kYearRange)) {
        if (auto row = q->step(); row && *row) {
            auto lo = q->opt_text(0);
            auto hi = q->opt_text(1);
            // This tests only that both reads succeeded. A NULL column passes as an empty
            // optional, and the two bounds are assigned together or not at all.
            if (lo && hi) {
                s.min_year = std::move(*lo);
                s.max_year = std::move(*hi);
            }
        }
    }
    return s;
}

std::optional<std::string> get_app_state(SystemDb& db, std::string_view key) {
    auto q = db.conn().cached(std::string(sql::kGetState));
    if (!q || !q->bind(1, key)) return std::nullopt;
    auto row = q->step();
    if (!row || !*row) return std::nullopt;
    auto v = q->opt_text(0);
    // The outer layer is the read result, the inner one the nullable column. A failed read, a NULL
    // value and an absent key all reach the caller as nullopt.
    return v ? *v : std::nullopt;
}

vlm::Status set_app_state(SystemDb& db, std::string_view key, std::string_view value) {
    // An equal value skips the write. A failed read looks like an absent key and goes on to the
    // write, which then reports its own error.
    if (const auto held = get_app_state(db, key); held && *held == value) return {};
    auto q = db.conn().cached(std::string(sql::kSetState));
    if (!q) return vlm::fail(q.error());
    if (auto st = q->bind(1, key); !st) return st;
    if (auto st = q->bind(2, value); !st) return st;
    return q->run();
}

}  // namespace vlm_desktop::db
