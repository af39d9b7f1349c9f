// Copying games between system databases.
#include "desktop/src/db/copy_games.h"

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/db/src/queries.h"

namespace vlm_desktop::db {
namespace {

// Copies games from one system database into another. The source file is attached to the
// destination connection, and inside one transaction the lookup tables are filled first, then each
// game is read through the source's own connection, its lookup names are turned into destination
// ids, and it is inserted. The source is detached once that transaction is over. Reading and
// binding go by position, so the field order in collect_copy_rows and bind_all has to stay in step
// with the select and insert statements.
constexpr std::string_view kCopyGamesLogTarget = "vlm_desktop::db";

// Lookup tables in copy and resolution order, with the games column.
constexpr std::string_view kCopyTables[13] = {"genres",    "years",    "publishers", "developers", "programmers",
                                              "artists",   "musicians", "languages", "rarities",   "difficulty",
                                              "crackers",  "licenses", "pgenres"};

// Reads optional columns left to right. The first error sticks and turns later reads into no-ops,
// so the caller can read a whole row and check err_ once at the end.
class RowReader {
public:
    explicit RowReader(const Statement& s) : s_(s) {}
    void text(std::optional<std::string>& out) {
        if (err_) return;
        auto v = s_.opt_text(col_++);
        if (v) out = std::move(*v);
        else err_ = v.error();
    }
    void number(std::optional<std::int64_t>& out) {
        if (err_) return;
        auto v = s_.opt_i64(col_++);
        if (v) out = *v;
        else err_ = v.error();
    }
    std::optional<vlm::Error> err_;
    int col_ = 0;

private:
    const Statement& s_;
};

// Binds in the insert's parameter order: the name is 1, the four file texts are 2 to 5, the 13
// lookup ids 6 to 18, the nine numbers from players_from on 19 to 27, and so on to v_comment. Once
// a bind fails, st keeps that error and the later binds are skipped. A new field must go in at the
// same place here, in the insert and in the row reader.
vlm::Status bind_all(Statement& ins, const GameCopyRow& r, const std::optional<std::int64_t> (&ids)[13]) {
    int i = 1;
    auto put_text = [&](const std::optional<std::string>& v) { return ins.bind(i++, v); };
    auto put_num = [&](const std::optional<std::int64_t>& v) { return ins.bind(i++, v); };
    vlm::Status st = ins.bind(i++, r.name);
    for (auto* t : {&r.filename, &r.file_to_run, &r.sid_filename, &r.version}) st = st ? put_text(*t) : st;
    for (const auto& id : ids) st = st ? put_num(id) : st;
    for (auto* n : {&r.players_from, &r.players_to, &r.players_sim, &r.control, &r.is_adult, &r.is_fav,
                    &r.is_classic, &r.rating, &r.review_rating}) {
        st = st ? put_num(*n) : st;
    }
    st = st ? put_text(r.high_score) : st;
    st = st ? put_num(r.times_played) : st;
    for (auto* t : {&r.date_last_played, &r.clone_of, &r.comment, &r.memo_text, &r.weblink_url, &r.weblink_name,
                    &r.prequel, &r.sequel, &r.related, &r.gemus}) {
        st = st ? put_text(*t) : st;
    }
    for (const auto& v : r.v_codes) st = st ? put_num(v) : st;
    st = st ? put_text(r.v_comment) : st;
    return st;
}

// With `carried` the copies also take the game's RocketLauncher name, its
// play minutes and its extras, and `carried` lists the source ids copied.
vlm::Result<std::uint64_t> copy_in_transaction(SystemDb& dest, SystemDb& source, const std::vector<std::int64_t>& ids,
                                               std::vector<std::int64_t>* carried) {
    Connection& d = dest.conn();
    // Any return before the commit below leaves the copy uncommitted, lookup rows included.
    auto tx = Transaction::begin(d);
    if (!tx) return vlm::fail(tx.error());

    // Parent genres first: genres find their parent by its name.
    for (std::string_view q : {sql::kCopyParentGenres, sql::kCopyGenres}) {
        if (auto st = d.exec(std::string(q)); !st) return vlm::fail(st.error());
    }
    for (std::string_view table : kCopyTables) {
        // Both were filled by the loop above. They stay in kCopyTables because each game still has
        // its genre and parent genre resolved by name.
        if (table == "genres" || table == "pgenres") continue;
        std::string q = table == "musicians" ? std::string(sql::kCopyMusicians)
                                             : fmt::format(fmt::runtime(sql::kCopyLookupTemplate), table);
        if (auto st = d.exec(q); !st) return vlm::fail(st.error());
    }

    auto src = source.conn().prepare(sql::kCopySource);
    if (!src) return vlm::fail(src.error());
    std::string id_list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) id_list += ',';
        id_list += std::to_string(ids[i]);
    }
    id_list += ']';
    if (auto st = src->bind(1, id_list); !st) return vlm::fail(st.error());
    auto ins = d.prepare(sql::kCopyInsert);
    if (!ins) return vlm::fail(ins.error());
    // Prepared only when carrying, and before the first row, so a bad statement fails before any
    // game is inserted.
    std::optional<Statement> carry_play, carry_extras;
    if (carried) {
        auto play = d.prepare(sql::kCarryPlayAndName);
        if (!play) return vlm::fail(play.error());
        auto extras = d.prepare(sql::kCarryExtras);
        if (!extras) return vlm::fail(extras.error());
        carry_play.emplace(std::move(*play));
        carry_extras.emplace(std::move(*extras));
    }

    std::uint64_t copied = 0;
    for (;;) {
        auto more = src->step();
        if (!more) return vlm::fail(more.error());
        if (!*more) break;
        auto row = collect_copy_rows(*src);
        if (!row) return vlm::fail(row.error());
        std::optional<std::int64_t> resolved[13];
        // Ids differ between databases, so links go by name. A name that is empty or not found
        // gives no id, and the game is still copied without that link.
        for (int i = 0; i < 13; ++i) resolved[i] = find_lookup_id(dest, kCopyTables[i], row->lookups[i]);
        if (auto st = bind_all(*ins, *row, resolved); !st) return vlm::fail(st.error());
        if (auto st = ins->run(); !st) return vlm::fail(st.error());
        // The statement is reused for the next row, and SQLite refuses new bindings on one that
        // has run and not been reset.
        ins->reset();
        ++copied;
        if (carried) {
            // Must be read before the carry statements run, as any insert they make on this
            // connection would change it.
            const std::int64_t new_id = d.last_insert_rowid();
            // Read by fixed index from the row src still stands on, so these indexes move if
            // columns are added to the select.
            auto old_id = src->i64(51);
            auto rl_name = src->opt_text(52);
            auto minutes = src->opt_i64(53);
            if (!old_id) return vlm::fail(old_id.error());
            if (!rl_name) return vlm::fail(rl_name.error());
            if (!minutes) return vlm::fail(minutes.error());
            auto st = carry_play->bind(1, *rl_name);
            if (st) st = carry_play->bind(2, minutes->value_or(0));
            if (st) st = carry_play->bind(3, new_id);
            if (st) st = carry_play->run();
            // Reset even after a failure. st holds the first error, and the guarded steps below
            // are skipped until it is returned.
            carry_play->reset();
            if (st) st = carry_extras->bind(1, new_id);
            if (st) st = carry_extras->bind(2, *old_id);
            if (st) st = carry_extras->run();
            carry_extras->reset();
            if (!st) return vlm::fail(st.error());
            // Filled before the commit, so the list means something only when the whole copy
            // succeeds.
            carried->push_back(*old_id);
        }
    }
    if (auto st = tx->commit(); !st) return vlm::fail(st.error());
    return copied;
}

}  // namespace

// The name is the one column read as required. The others may be null and go through RowReader,
// starting at column 1.
vlm::Result<GameCopyRow> collect_copy_rows(const Statement& row) {
    GameCopyRow r;
    RowReader rd(row);
    {
        auto name = row.text(0);
        if (!name) return vlm::fail(name.error());
        r.name = std::move(*name);
        rd.col_ = 1;
    }
    for (auto* t : {&r.filename, &r.file_to_run, &r.sid_filename, &r.version}) rd.text(*t);
    for (auto& l : r.lookups) rd.text(l);
    for (auto* n : {&r.players_from, &r.players_to, &r.players_sim, &r.control, &r.is_adult, &r.is_fav,
                    &r.is_classic, &r.rating, &r.review_rating}) {
        rd.number(*n);
    }
    rd.text(r.high_score);
    rd.number(r.times_played);
    for (auto* t : {&r.date_last_played, &r.clone_of, &r.comment, &r.memo_text, &r.weblink_url, &r.weblink_name,
                    &r.prequel, &r.sequel, &r.related, &r.gemus}) {
        rd.text(*t);
    }
    for (auto& v : r.v_codes) rd.number(v);
    rd.text(r.v_comment);
    if (rd.err_) return vlm::fail(*rd.err_);
    return r;
}

std::optional<std::int64_t> find_lookup_id(SystemDb& db, std::string_view table,
                                           const std::optional<std::string>& name) {
    // The table name becomes part of the SQL text, as a parameter can't stand for a table, so only
    // known lookup tables get through. The name itself is bound.
    if (!name || name->empty() || !is_lookup_table(table)) return std::nullopt;
    auto q = db.conn().prepare(fmt::format(fmt::runtime(sql::kFindLookupTemplate), table));
    // Errors and missing rows both come back as no id. A lookup problem costs the game a link and
    // doesn't stop the copy.
    if (!q || !q->bind(1, *name)) return std::nullopt;
    auto row = q->step();
    if (!row || !*row) return std::nullopt;
    auto id = q->opt_i64(0);
    return id ? *id : std::nullopt;
}

namespace {

vlm::Result<std::uint64_t> attached_copy(SystemDb& dest, SystemDb& source, const std::vector<std::int64_t>& ids,
                                         std::vector<std::int64_t>* carried) {
    Connection& d = dest.conn();
    std::string source_file;
    if (auto q = source.conn().prepare(sql::kSourceFile)) {
        if (auto row = q->step(); row && *row) {
            if (auto f = q->opt_text(2); f && *f) source_file = **f;
        }
    }
    {
        // The inner scope ends the ATTACH statement before the copy starts.
        auto attach = d.prepare(sql::kAttachSource);
        if (!attach) return vlm::fail(attach.error());
        if (auto st = attach->bind(1, source_file); !st) return vlm::fail(st.error());
        if (auto st = attach->run(); !st) return vlm::fail(st.error());
    }

    vlm::Result<std::uint64_t> result;
    {
        // Held for the copy only and released before the DETACH.
        GenreParentWriteGuard genre_parents(d);
        result = copy_in_transaction(dest, source, ids, carried);
    }

    // Runs after success and failure alike, and only after copy_in_transaction has returned, since
    // SQLite refuses DETACH inside a transaction.
    if (auto st = d.exec(std::string(sql::kDetachSource)); !st) {
        // The copy itself is complete (or rolled back); a source left
        // attached only costs an open file until the handle closes.
        vlm::log::warn(kCopyGamesLogTarget, fmt::format("DETACH de la base de origen falló: {}", st.error().to_string()));
    }
    return result;
}

}  // namespace

vlm::Result<std::uint64_t> copy_games_to_database(SystemDb& dest, SystemDb& source,
                                                  const std::vector<std::int64_t>& ids) {
    // Without a carried list the copies leave out the RocketLauncher name, the play minutes and
    // the extras.
    return attached_copy(dest, source, ids, nullptr);
}

vlm::Result<std::vector<std::int64_t>> copy_games_with_their_records(SystemDb& dest, SystemDb& source,
                                                                     const std::vector<std::int64_t>& ids) {
    // On an error the partly filled list is dropped, so the ids returned are those of committed
    // copies.
    std::vector<std::int64_t> carried;
    auto copied = attached_copy(dest, source, ids, &carried);
    if (!copied) return vlm::fail(copied.error());
    return carried;
}

}  // namespace vlm_desktop::db
