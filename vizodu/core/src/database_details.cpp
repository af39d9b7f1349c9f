// One game's detail record and the per-system state keys.
#include <sqlite3.h>

#include "vizodu/core/database.h"

namespace vlm_core::database {

namespace {

// Column order is a contract with run_detail, which reads by position from 0 (id) to 28 (gemus): a
// column added or moved here shifts the indexes there. The LEFT JOINs keep a game whose lookup id
// is missing or points at no row, and COALESCE turns that name into ''. The text ends after the
// joins so that a WHERE tail can follow.
constexpr std::string_view kDetailBase =
    "SELECT g.id, g.name, g.filename, g.file_to_run,\n"
    "  COALESCE(genres.name, '')      AS genre,\n"
    "  COALESCE(pgenres.name, '')     AS parent_genre,\n"
    "  COALESCE(years.name, '')       AS year,\n"
    "  COALESCE(publishers.name, '')  AS publisher,\n"
    "  COALESCE(developers.name, '')  AS developer,\n"
    "  COALESCE(programmers.name, '') AS programmer,\n"
    "  COALESCE(artists.name, '')     AS artist,\n"
    "  COALESCE(musicians.name, '')   AS musician,\n"
    "  COALESCE(languages.name, '')   AS language,\n"
    "  COALESCE(difficulty.name, '')  AS difficulty,\n"
    "  COALESCE(licenses.name, '')    AS license,\n"
    "  COALESCE(g.players_from, 0), COALESCE(g.players_to, 0), COALESCE(g.players_sim, 0),\n"
    "  COALESCE(g.is_fav, 0), COALESCE(g.is_classic, 0), COALESCE(g.is_adult, 0),\n"
    "  COALESCE(g.rating, 0), COALESCE(g.review_rating, 0), COALESCE(g.times_played, 0),\n"
    "  COALESCE(g.date_last_played, ''), COALESCE(g.clone_of, ''), COALESCE(g.comment, ''),\n"
    "  COALESCE(g.high_score, ''), COALESCE(g.gemus, '')\n"
    "FROM games g\n"
    "LEFT JOIN genres      ON g.genre_id      = genres.id\n"
    "LEFT JOIN pgenres     ON g.pgenre_id     = pgenres.id\n"
    "LEFT JOIN years       ON g.year_id       = years.id\n"
    "LEFT JOIN publishers  ON g.publisher_id  = publishers.id\n"
    "LEFT JOIN developers  ON g.developer_id  = developers.id\n"
    "LEFT JOIN programmers ON g.programmer_id = programmers.id\n"
    "LEFT JOIN artists     ON g.artist_id     = artists.id\n"
    "LEFT JOIN musicians   ON g.musician_id   = musicians.id\n"
    "LEFT JOIN languages   ON g.language_id   = languages.id\n"
    "LEFT JOIN difficulty  ON g.difficulty_id = difficulty.id\n"
    "LEFT JOIN licenses    ON g.license_id    = licenses.id\n";

// Strict reads: a value of another storage class reads as the field's
// empty value, never as an error.
std::string text_or_empty(sqlite3_stmt* s, int col) { return sql::column_text(s, col).value_or(""); }
std::int64_t int_or_zero(sqlite3_stmt* s, int col) { return sql::column_int64(s, col).value_or(0); }
// Any nonzero integer counts as set, so a stored 2 reads as true here, while a condition such as
// "is_fav = 1" would not match it.
bool flag(sqlite3_stmt* s, int col) { return int_or_zero(s, col) != 0; }

// Runs the shared select with the caller's `tail` and reads at most one row. `bind` must fill the
// parameters that `tail` names, and is called once, before the step. A database failure comes back
// as an error; a search that finds no game is a success holding an empty optional.
vlm::Result<std::optional<GameInfo>> run_detail(const sql::Connection& conn, std::string_view tail,
                                                auto&& bind) {
    std::string text(kDetailBase);
    text += tail;
    auto stmt = conn.prepare_cached(text);
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = bind(*stmt); !st) return vlm::fail(st.error());
    auto row = stmt->step();
    if (!row) return vlm::fail(row.error());
    if (!*row) return std::optional<GameInfo>{};

    sqlite3_stmt* s = stmt->raw();
    // The id has no fallback, unlike the fields below: 0 could pass for a real game's id, so a
    // non-integer id fails the whole read.
    const auto id = sql::column_int64(s, 0);
    if (!id) return vlm::fail("el id del juego no es un entero");
    GameInfo g;
    g.id = *id;
    g.name = text_or_empty(s, 1);
    // No column of the select supplies a title, so it repeats the name.
    g.title = g.name;
    g.filename = text_or_empty(s, 2);
    g.file_to_run = text_or_empty(s, 3);
    g.genre = text_or_empty(s, 4);
    g.parent_genre = text_or_empty(s, 5);
    g.year = text_or_empty(s, 6);
    g.publisher = text_or_empty(s, 7);
    g.developer = text_or_empty(s, 8);
    g.programmer = text_or_empty(s, 9);
    g.artist = text_or_empty(s, 10);
    g.musician = text_or_empty(s, 11);
    g.language = text_or_empty(s, 12);
    g.difficulty = text_or_empty(s, 13);
    g.license = text_or_empty(s, 14);
    g.players_from = int_or_zero(s, 15);
    g.players_to = int_or_zero(s, 16);
    g.players_sim = flag(s, 17);
    // Read as a yes or no, unlike the two player counts before it: a stored 4 becomes true.
    g.is_fav = flag(s, 18);
    g.is_classic = flag(s, 19);
    g.is_adult = flag(s, 20);
    g.rating = int_or_zero(s, 21);
    g.review_rating = int_or_zero(s, 22);
    g.times_played = int_or_zero(s, 23);
    g.date_last_played = text_or_empty(s, 24);
    g.clone_of = text_or_empty(s, 25);
    g.comment = text_or_empty(s, 26);
    g.high_score = text_or_empty(s, 27);
    g.gemus = text_or_empty(s, 28);
    return std::optional<GameInfo>(std::move(g));
}

}  // namespace

vlm::Result<std::optional<GameInfo>> GameDb::get_game_info(std::int64_t id) const {
    // The lambda may hold `id` by reference because run_detail calls it before returning and
    // doesn't keep it.
    return run_detail(conn_, " WHERE g.id = ?1 LIMIT 1", [&](sql::Statement& s) { return s.bind_int64(1, id); });
}

// One bind serves both uses of ?1. Searching "pac-man" when "Pac-Man" is stored passes the NOCASE
// term but fails the exact one, giving an empty optional. If several games share the exact name,
// LIMIT 1 without an ORDER BY leaves the choice to SQLite.
vlm::Result<std::optional<GameInfo>> GameDb::get_game_info_by_name(std::string_view name) const {
    // The exact (case-sensitive) match decides; the NOCASE term only lets
    // SQLite use the name index instead of scanning every game.
    return run_detail(conn_, " WHERE g.name = ?1 AND g.name = ?1 COLLATE NOCASE LIMIT 1",
                      [&](sql::Statement& s) { return s.bind_text(1, name); });
}

// The plain optional carries no error text, unlike the Results above.
std::optional<std::string> GameDb::get_system_state(std::string_view key) const {
    return sql::app_state_value(conn_, key);
}

}  // namespace vlm_core::database
