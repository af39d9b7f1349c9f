// Saving a game's edits, deleting games, multi-edit and field clearing.
#include <array>

#include <fmt/format.h>

#include "desktop/src/db/games.h"
#include "desktop/src/db/src/queries.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {
namespace {

// Evaluates the expression once and, on failure, returns its error from the enclosing function. In
// functions with a transaction that means leaving before tx->commit(). The do/while wrapper makes
// it a single statement, so it also works as the unbraced body of an if or for.
#define VLM_TRY(expr)                                  \
    do {                                               \
        if (auto vlm_st_ = (expr); !vlm_st_) {         \
            return vlm::fail(std::move(vlm_st_.error())); \
        }                                              \
    } while (0)

// The ten integer code fields of the form with their columns, in the
// order the save statement assigns them.
struct CodeField {
    std::string GameEditForm::*field;
    std::string_view column;
};
// update_game binds entry i to parameter 21 + i, so v_trainers is 21 and v_tde is 30. Reordering
// entries without changing sql::kUpdateGame would store codes in the wrong columns. The multi-edit
// goes by the column name and does not depend on the order.
constexpr CodeField kCodeFields[] = {
    {&GameEditForm::v_trainers, "v_trainers"},         {&GameEditForm::v_playable, "v_playable"},
    {&GameEditForm::v_length, "v_length"},             {&GameEditForm::v_pal_ntsc, "v_pal_ntsc"},
    {&GameEditForm::v_original, "v_original"},         {&GameEditForm::v_loading_screen, "v_loading_screen"},
    {&GameEditForm::v_title_screen, "v_title_screen"}, {&GameEditForm::v_docs, "v_docs"},
    {&GameEditForm::v_hss, "v_hss"},                   {&GameEditForm::v_tde, "v_tde"},
};

// The lookup names a save makes sure exist, in order. The genre name is
// used only while no genre id was picked.
struct LookupField {
    // Becomes part of the SQL text in ensure_lookup_name, so it must be a name that
    // is_lookup_table accepts, or the save fails.
    std::string_view table;
    std::string GameEditForm::*field;
};
constexpr LookupField kLookupFields[] = {
    {"years", &GameEditForm::year},         {"developers", &GameEditForm::developer},
    {"programmers", &GameEditForm::programmer}, {"musicians", &GameEditForm::musician},
    {"artists", &GameEditForm::artist},     {"licenses", &GameEditForm::license},
    {"genres", &GameEditForm::genre},       {"languages", &GameEditForm::language},
    {"rarities", &GameEditForm::rarity},    {"crackers", &GameEditForm::cracker},
    {"difficulty", &GameEditForm::difficulty},
};

vlm::Status ensure_form_lookups(SystemDb& db, const GameEditForm& form) {
    for (const auto& lf : kLookupFields) {
        // Any genre id, including -1 for no genre, overrides the typed name. Skipping it here
        // avoids adding a genre row that the save would not use.
        if (lf.table == "genres" && form.genre_id) continue;
        VLM_TRY(ensure_lookup_name(db, lf.table, form.*(lf.field)));
    }
    return {};
}

// Serves two purposes: clear_assignment indexes it by the ClearField value, so the order must
// follow that enum, and update_games_set accepts only texts found here. An entry may set two
// columns at once, as the players range does.
constexpr std::string_view kClearAssignments[] = {
    "year_id = NULL",     "developer_id = NULL", "programmer_id = NULL",
    "musician_id = NULL", "artist_id = NULL",    "license_id = NULL",
    "genre_id = NULL",    "players_from = NULL, players_to = NULL",
    "language_id = NULL", "control = NULL",      "rarity_id = NULL",
    "comment = NULL, weblink_name = NULL",
};

}  // namespace

// The position in names is the code to store: " Paddle " is trimmed and lowered to "paddle" and
// gives 5. Unknown or blank text gives nullopt, which update_game binds as NULL but the multi-edit
// takes as leave unchanged.
std::optional<int> parse_control(std::string_view text) {
    static constexpr std::string_view names[] = {"joystick", "keyboard",        "mouse", "trackball",
                                                  "double joystick", "paddle", "lightgun"};
    const std::string lowered = to_lower(trim(text));
    for (int i = 0; i < 7; ++i) {
        if (lowered == names[i]) return i;
    }
    return std::nullopt;
}

vlm::Status ensure_lookup_name(SystemDb& db, std::string_view table, std::string_view name) {
    // A table name can't be a bound parameter and is formatted into the SQL below, so this check
    // has to come before either statement is built.
    if (!is_lookup_table(table)) return vlm::fail(fmt::format("not a lookup table: {}", table));
    const std::string_view trimmed = trim(name);
    // A blank name is a success that adds nothing, which lets ensure_form_lookups pass empty form
    // fields straight through.
    if (trimmed.empty()) return {};
    // Looks before inserting, so saving the same name twice keeps one row. Both statements use the
    // trimmed name, so surrounding blanks don't create a second entry.
    auto find = db.conn().prepare(fmt::format("SELECT 1 FROM {} WHERE name = ?1 LIMIT 1", table));
    if (!find) return vlm::fail(find.error());
    VLM_TRY(find->bind(1, trimmed));
    auto found = find->step();
    if (!found) return vlm::fail(found.error());
    if (*found) return {};
    auto insert = db.conn().prepare(fmt::format("INSERT INTO {} (name) VALUES (?1)", table));
    if (!insert) return vlm::fail(insert.error());
    VLM_TRY(insert->bind(1, trimmed));
    return insert->run();
}

// Replaces the game's fields with the form as a whole: a field left blank overwrites what was
// stored, unlike in apply_multi_edit_to_game. Lookup names, the game row, the musician's details
// and rl_name share one transaction, and each failure returns before the commit at the end.
vlm::Status update_game(SystemDb& db, std::int64_t game_id, const GameEditForm& form,
                        const std::optional<std::string>& rl_name) {
    Connection& conn = db.conn();
    auto tx = Transaction::begin(conn);
    if (!tx) return vlm::fail(tx.error());

    const PlayersRange players = parse_players(form.players);
    const std::optional<int> control = parse_control(form.control);
    // Must run before the genre query and the update, so that a name typed for the first time
    // already has a lookup row when it is needed.
    VLM_TRY(ensure_form_lookups(db, form));

    std::optional<std::int64_t> genre_id;
    if (form.genre_id) {
        // An id of 5 is stored as 5. An id of -1 leaves genre_id empty, so NULL is bound and the
        // typed name is ignored. The name is looked up only when no id was given.
        if (*form.genre_id != -1) genre_id = *form.genre_id;
    } else if (auto genre = optional_text(form.genre)) {
        auto q = conn.prepare(sql::kGenreByName);
        if (!q) return vlm::fail(q.error());
        VLM_TRY(q->bind(1, *genre));
        auto row = q->step();
        if (!row) return vlm::fail(row.error());
        if (*row) {
            auto id = q->opt_i64(0);
            if (!id) return vlm::fail(id.error());
            genre_id = *id;
        }
    }

    // The musician row the game has now: it keeps it while its name stays
    // the same, and only then receive the nick, group and photo.
    std::optional<std::int64_t> kept_musician;
    {
        // Reads the musician before the update below can change the reference. The enclosing block
        // also ends this statement before the update runs.
        auto q = conn.prepare(sql::kGameMusician);
        if (!q) return vlm::fail(q.error());
        VLM_TRY(q->bind(1, game_id));
        auto row = q->step();
        if (!row) return vlm::fail(row.error());
        if (*row) {
            auto id = q->opt_i64(0);
            auto name = q->opt_text(1);
            if (!id) return vlm::fail(id.error());
            if (!name) return vlm::fail(name.error());
            const std::string_view typed = trim(form.musician);
            // The match is exact apart from blanks around the typed name, so a change of case
            // counts as a different musician. In that case the nick, group and photo from the form
            // are not written.
            if (*id && *name && !typed.empty() && **name == typed) kept_musician = *id;
        }
    }

    auto up = conn.prepare(sql::kUpdateGame);
    if (!up) return vlm::fail(up.error());
    Statement& s = *up;
    VLM_TRY(s.bind(1, trim(form.name)));
    VLM_TRY(s.bind(2, optional_text(form.year)));
    VLM_TRY(s.bind(3, optional_text(form.developer)));
    VLM_TRY(s.bind(4, optional_text(form.programmer)));
    VLM_TRY(s.bind(5, optional_text(form.musician)));
    VLM_TRY(s.bind(6, optional_text(form.artist)));
    VLM_TRY(s.bind(7, optional_text(form.license)));
    VLM_TRY(s.bind(8, genre_id));
    VLM_TRY(s.bind(9, optional_text(form.language)));
    VLM_TRY(s.bind(10, optional_text(form.rarity)));
    VLM_TRY(s.bind(11, optional_text(form.cracker)));
    VLM_TRY(s.bind(12, optional_text(form.version)));
    VLM_TRY(s.bind(13, optional_text(form.v_comment)));
    VLM_TRY(s.bind(14, optional_text(form.high_score)));
    VLM_TRY(s.bind(15, optional_text(form.difficulty)));
    VLM_TRY(s.bind(16, optional_text(form.weblink_name)));
    VLM_TRY(s.bind(17, optional_text(form.comment)));
    VLM_TRY(s.bind(18, players.from));
    VLM_TRY(s.bind(19, players.to));
    VLM_TRY(s.bind(20, control));
    // The ten codes fill parameters 21 to 30, directly before the game id at 31. An eleventh entry
    // in kCodeFields would collide with it, so the SQL and the numbers below would have to move
    // too.
    for (std::size_t i = 0; i < std::size(kCodeFields); ++i) {
        VLM_TRY(s.bind(21 + static_cast<int>(i), parse_i32(form.*(kCodeFields[i].field))));
    }
    VLM_TRY(s.bind(31, game_id));
    VLM_TRY(s.bind(32, kept_musician));
    VLM_TRY(s.run());

    // The musician row is addressed by its own id, so the new details show for each game that
    // refers to it.
    if (kept_musician) {
        auto mu = conn.prepare(sql::kUpdateMusicianById);
        if (!mu) return vlm::fail(mu.error());
        VLM_TRY(mu->bind(1, optional_text(form.musician_nick)));
        VLM_TRY(mu->bind(2, optional_text(form.musician_grp)));
        VLM_TRY(mu->bind(3, optional_text(form.musician_photo)));
        VLM_TRY(mu->bind(4, *kept_musician));
        VLM_TRY(mu->run());
    }
    // An absent rl_name leaves the stored one alone, while a present but blank one is still passed
    // on and written. The call runs inside the open transaction, as set_rl_name starts none of its
    // own.
    if (rl_name) VLM_TRY(set_rl_name(db, game_id, *rl_name));
    return tx->commit();
}

vlm::Status set_rl_name(SystemDb& db, std::int64_t game_id, std::string_view rl_name) {
    auto s = db.conn().prepare(sql::kSetRlName);
    if (!s) return vlm::fail(s.error());
    VLM_TRY(s->bind(1, optional_text(rl_name)));
    VLM_TRY(s->bind(2, game_id));
    return s->run();
}

// An empty genre_id binds NULL and so removes the genre. The -1 used by the edit form is not
// translated here; callers must pass nullopt for no genre.
vlm::Status set_game_genre(SystemDb& db, std::int64_t game_id, std::optional<std::int64_t> genre_id) {
    auto s = db.conn().cached(std::string(sql::kSetGenre));
    if (!s) return vlm::fail(s.error());
    VLM_TRY(s->bind(1, genre_id));
    VLM_TRY(s->bind(2, game_id));
    return s->run();
}

vlm::Status update_memo_text(SystemDb& db, std::int64_t game_id, std::string_view memo) {
    auto s = db.conn().cached(std::string(sql::kSetMemo));
    if (!s) return vlm::fail(s.error());
    // The memo is bound as given, without trim or optional_text, so blanks and line breaks at its
    // ends are kept.
    VLM_TRY(s->bind(1, memo));
    VLM_TRY(s->bind(2, game_id));
    return s->run();
}

// Deletes all the games in one transaction, so a failure on a later id returns before anything is
// committed. An empty list returns 0 without opening a transaction.
vlm::Result<std::uint64_t> delete_games(SystemDb& db, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return 0u;
    Connection& conn = db.conn();
    auto tx = Transaction::begin(conn);
    if (!tx) return vlm::fail(tx.error());
    std::uint64_t total = 0;
    for (std::int64_t id : ids) {
        // Removes the extras first, so no extras are left pointing at a game that is already gone.
        auto extras = conn.prepare(sql::kDeleteExtras);
        if (!extras) return vlm::fail(extras.error());
        VLM_TRY(extras->bind(1, id));
        VLM_TRY(extras->run());
        auto game = conn.prepare(sql::kDeleteGame);
        if (!game) return vlm::fail(game.error());
        VLM_TRY(game->bind(1, id));
        VLM_TRY(game->run());
        // Must directly follow the game delete, because the count belongs to the latest statement.
        // Deleted extras are therefore not included, and an id listed twice counts once: the
        // second delete finds no row.
        total += static_cast<std::uint64_t>(conn.changes());
    }
    VLM_TRY(tx->commit());
    return total;
}

// ------------------------------------------------------------ multi-edit

vlm::Status apply_multi_edit_to_game(SystemDb& db, std::int64_t game_id, const GameEditForm& form) {
    // Fills in only what the form provides: a blank field leaves the game's column as it is, where
    // update_game would overwrite it. The UPDATE is therefore built at run time from the fields
    // that hold something.
    Connection& conn = db.conn();
    auto tx = Transaction::begin(conn);
    if (!tx) return vlm::fail(tx.error());
    VLM_TRY(ensure_form_lookups(db, form));

    // Assignments and their values; a null value binds NULL.
    struct Value {
        // Text wins when it is set; otherwise number is bound, and an empty number becomes NULL.
        std::optional<std::string> text;
        std::optional<std::int64_t> number;
    };
    // Both lists grow together, one value per assignment. Parameter 1 is the game id, so values[i]
    // belongs to parameter i + 2.
    std::vector<std::string> sets;
    std::vector<Value> values;
    auto add_text = [&](std::string_view column, std::optional<std::string> v) {
        // The value is pushed before the text is formatted because the number comes from the new
        // size: the first value makes the size 1 and gets ?2.
        values.push_back({std::move(v), std::nullopt});
        sets.push_back(fmt::format("{} = ?{}", column, values.size() + 1));
    };
    auto add_number = [&](std::string_view column, std::optional<std::int64_t> v) {
        values.push_back({std::nullopt, v});
        sets.push_back(fmt::format("{} = ?{}", column, values.size() + 1));
    };
    auto add_lookup = [&](std::string_view column, std::string_view table, const std::string& typed) {
        auto v = optional_text(typed);
        if (!v) return;
        values.push_back({std::move(v), std::nullopt});
        // Stores the id behind the typed name. ensure_form_lookups has already made sure that the
        // row exists in this transaction; without it the subquery would find nothing for a new
        // name and set the column to NULL.
        sets.push_back(
            fmt::format("{} = (SELECT id FROM {} WHERE name = ?{} LIMIT 1)", column, table, values.size() + 1));
    };
    auto add_if_text = [&](std::string_view column, const std::string& typed) {
        if (auto v = optional_text(typed)) add_text(column, std::move(v));
    };

    if (auto v = optional_text(form.name)) add_text("name", std::move(v));
    add_lookup("year_id", "years", form.year);
    add_lookup("developer_id", "developers", form.developer);
    add_lookup("programmer_id", "programmers", form.programmer);
    add_lookup("musician_id", "musicians", form.musician);
    add_lookup("artist_id", "artists", form.artist);
    add_lookup("license_id", "licenses", form.license);
    if (form.genre_id) {
        // Here -1 is a real change, clearing the genre with NULL, whereas no id and a blank genre
        // name leave the column alone.
        add_number("genre_id", *form.genre_id == -1 ? std::nullopt : form.genre_id);
    } else {
        add_lookup("genre_id", "genres", form.genre);
    }
    add_lookup("language_id", "languages", form.language);
    add_lookup("rarity_id", "rarities", form.rarity);
    add_lookup("cracker_id", "crackers", form.cracker);
    add_if_text("version", form.version);
    add_if_text("v_comment", form.v_comment);
    add_if_text("high_score", form.high_score);
    add_lookup("difficulty_id", "difficulty", form.difficulty);
    add_if_text("weblink_name", form.weblink_name);
    add_if_text("comment", form.comment);
    if (!trim(form.players).empty()) {
        const PlayersRange p = parse_players(form.players);
        // Each bound is written only if parse_players found it, so the column of a missing bound
        // keeps its value.
        if (p.from) add_number("players_from", *p.from);
        if (p.to) add_number("players_to", *p.to);
    }
    // Text that is not a known control name is skipped, leaving the stored control in place.
    if (auto c = parse_control(form.control)) add_number("control", *c);
    for (const auto& cf : kCodeFields) {
        if (auto n = parse_i32(form.*(cf.field))) add_number(cf.column, *n);
    }

    // With nothing to set, the statement would be invalid SQL, so it is skipped. Name "X" and
    // control "Mouse" give "UPDATE games SET name = ?2, control = ?3 WHERE id = ?1". Only fixed
    // column and table names enter the text; the typed values are bound.
    if (!sets.empty()) {
        std::string query = "UPDATE games SET ";
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (i) query += ", ";
            query += sets[i];
        }
        query += " WHERE id = ?1";
        auto s = conn.prepare(query);
        if (!s) return vlm::fail(s.error());
        VLM_TRY(s->bind(1, game_id));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int index = static_cast<int>(i + 2);
            if (values[i].text) {
                VLM_TRY(s->bind(index, *values[i].text));
            } else {
                VLM_TRY(s->bind(index, values[i].number));
            }
        }
        VLM_TRY(s->run());
    }

    // The musician's own columns, for the musician the game references now.
    std::vector<std::pair<std::string_view, std::string>> musician;
    // This part comes after the games update so that a musician assigned just above receives these
    // details. Unlike update_game, it does not ask for the musician's name to be unchanged, and
    // blank details are left as stored.
    if (auto v = optional_text(form.musician_nick)) musician.emplace_back("nick", std::move(*v));
    if (auto v = optional_text(form.musician_grp)) musician.emplace_back("grp", std::move(*v));
    if (auto v = optional_text(form.musician_photo)) musician.emplace_back("photo", std::move(*v));
    if (!musician.empty()) {
        std::string query = "UPDATE musicians SET ";
        for (std::size_t i = 0; i < musician.size(); ++i) {
            if (i) query += ", ";
            // The numbering matches the games update: ?1 is the game id, and the detail at
            // position i is bound to i + 2.
            query += fmt::format("{} = ?{}", musician[i].first, i + 2);
        }
        query += sql::kMusicianOfGame;
        auto s = conn.prepare(query);
        if (!s) return vlm::fail(s.error());
        VLM_TRY(s->bind(1, game_id));
        for (std::size_t i = 0; i < musician.size(); ++i) VLM_TRY(s->bind(static_cast<int>(i + 2), musician[i].second));
        VLM_TRY(s->run());
    }
    return tx->commit();
}

// --------------------------------------------------------- field clearing

std::string_view clear_assignment(ClearField field) { return kClearAssignments[static_cast<std::size_t>(field)]; }

vlm::Result<std::uint64_t> update_games_set(SystemDb& db, const std::vector<std::int64_t>& ids,
                                            std::string_view assignment) {
    bool known = false;
    // The assignment becomes SQL text, so it must equal a table entry character for character. The
    // check precedes the one for an empty list, so an unknown assignment fails even when there are
    // no games to change.
    for (auto a : kClearAssignments) known = known || a == assignment;
    if (!known) return vlm::fail(fmt::format("unknown field assignment: {}", assignment));
    if (ids.empty()) return 0u;

    Connection& conn = db.conn();
    const std::string query = fmt::format("UPDATE games SET {} WHERE id = ?1", assignment);
    auto tx = Transaction::begin(conn);
    if (!tx) return vlm::fail(tx.error());
    std::uint64_t total = 0;
    {
        // The query text depends only on the assignment, so one cached statement serves all the
        // ids here and later calls for the same field.
        auto s = conn.cached(query);
        if (!s) return vlm::fail(s.error());
        for (std::int64_t id : ids) {
            VLM_TRY(s->bind(1, id));
            VLM_TRY(s->run());
            // SQLite counts the rows an UPDATE matches, even if the column was NULL already. Two
            // existing ids give 2, and an id without a game adds 0.
            total += static_cast<std::uint64_t>(conn.changes());
            // SQLite refuses new bindings on a statement that has run and not been reset, so this
            // has to happen before the next id. It also leaves the cached statement idle before
            // the commit.
            s->reset();
        }
    }
    VLM_TRY(tx->commit());
    return total;
}

// Goes through the enum, so the text always comes from kClearAssignments and passes the check in
// update_games_set.
vlm::Result<std::uint64_t> clear_field(SystemDb& db, ClearField field, const std::vector<std::int64_t>& ids) {
    return update_games_set(db, ids, clear_assignment(field));
}

}  // namespace vlm_desktop::db
