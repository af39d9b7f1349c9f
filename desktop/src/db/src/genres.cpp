// The genre list and adding or renaming genres by name.
#include "desktop/src/db/genres.h"

#include <fmt/format.h>

#include "common/text.h"
#include "desktop/src/db/src/queries.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {

// A failed prepare gives an empty list and a failed step ends it early. The caller gets the rows
// read so far and no error.
std::vector<GenreEntry> list_genres(SystemDb& db) {
    std::vector<GenreEntry> out;
    auto q = db.conn().prepare(sql::kListGenres);
    if (!q) return out;
    for (;;) {
        auto more = q->step();
        if (!more || !*more) break;
        auto id = q->i64(0);
        auto label = q->text(1);
        auto parent = q->opt_i64(2);
        // One unreadable column drops only its own row, and the rows after it are still listed.
        if (!id || !label || !parent) continue;
        out.push_back({*id, std::move(*label), *parent});
    }
    return out;
}

// Each name is trimmed, counted and then inserted before the next one is looked at, so a name
// repeated in the list meets its own earlier row. No transaction is opened here: when a name
// fails, those inserted before it are not undone by this function.
vlm::Status add_genre(SystemDb& db, const std::vector<std::string>& names) {
    Connection& c = db.conn();
    for (const auto& raw : names) {
        const std::string_view name = trim(raw);
        if (name.empty()) continue;
        std::int64_t existing = 0;
        {
            // The inner block ends the use of the count statement before the insert statement is
            // fetched.
            auto count = c.cached(std::string(sql::kCountGenreName));
            if (!count) return vlm::fail(count.error());
            if (auto st = count->bind(1, name); !st) return st;
            auto row = count->step();
            if (!row) return vlm::fail(row.error());
            if (*row) {
                auto n = count->i64(0);
                if (!n) return vlm::fail(n.error());
                existing = *n;
            }
        }
        if (existing != 0) continue;
        auto ins = c.cached(std::string(sql::kInsertGenre));
        if (!ins) return vlm::fail(ins.error());
        if (auto st = ins->bind(1, name); !st) return st;
        if (auto st = ins->run(); !st) return st;
    }
    return {};
}

// The two lists pair up by position: a genre matching from[i] without regard to case becomes
// to[i]. With from {"Action"} and to {"Arcade"}, a genre "ACTION" is renamed and the result is 1.
vlm::Result<std::size_t> rename_default_genres(SystemDb& db, const std::vector<std::string>& from,
                                               const std::vector<std::string>& to) {
    Connection& c = db.conn();
    struct Genre {
        std::int64_t id;
        std::string name;
    };
    std::vector<Genre> genres;
    {
        // All names are read into memory first, so this query is finished before the updates start
        // and the clash test below needs no further queries.
        auto q = c.prepare(sql::kAllGenreNames);
        if (!q) return vlm::fail(q.error());
        for (;;) {
            auto more = q->step();
            if (!more) return vlm::fail(more.error());
            if (!*more) break;
            auto id = q->i64(0);
            auto name = q->text(1);
            if (id && name) genres.push_back({*id, std::move(*name)});
        }
    }
    std::vector<std::string> from_lower;
    for (const auto& f : from) from_lower.push_back(to_lower(f));

    // The renames take effect together at the commit; every error return below leaves before it.
    auto tx = Transaction::begin(c);
    if (!tx) return vlm::fail(tx.error());
    std::size_t changed = 0;
    for (auto& g : genres) {
        const std::string lowered = to_lower(g.name);
        std::size_t pos = 0;
        while (pos < from_lower.size() && from_lower[pos] != lowered) ++pos;
        // Left alone and not counted are genres not in the list, those whose position has no new
        // name, and those already spelled exactly so.
        if (pos >= from_lower.size() || pos >= to.size() || to[pos] == g.name) continue;
        const std::string target = vlm::text::ascii_lower(to[pos]);
        bool taken = false;
        // Its own id is left out, so a change of case alone, "puzzle" to "Puzzle", is not a clash.
        for (const auto& other : genres) taken = taken || (other.id != g.id && vlm::text::ascii_lower(other.name) == target);
        if (taken) continue;
        auto up = c.prepare(sql::kRenameGenre);
        if (!up) return vlm::fail(up.error());
        if (auto st = up->bind(1, to[pos]); !st) return vlm::fail(st.error());
        if (auto st = up->bind(2, g.id); !st) return vlm::fail(st.error());
        if (auto st = up->run(); !st) return vlm::fail(st.error());
        // The copy in memory must follow the table, because later genres are tested for clashes
        // against it.
        g.name = to[pos];
        ++changed;
    }
    if (auto st = tx->commit(); !st) return vlm::fail(st.error());
    return changed;
}

}  // namespace vlm_desktop::db
