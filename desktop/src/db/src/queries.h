/*
 * Holds the SQL of the database code as compile-time constants, which callers prepare, bind and
 * read by position. Some are whole statements; others are heads, joins, conditions and orderings
 * to be put together, and these fit only a head that declares the table aliases they use. Readers
 * take columns by index and writers bind by number, so a column or parameter that moves here must
 * move in the calling code as well. The copy statements form a sequence: attach the source, add
 * missing lookup names, insert the games, then carry over what belongs to a move.
 */
#pragma once
// Statement texts of the game queries and edits. Values always travel as
// parameters; only fixed clauses and integers computed here are written
// into the texts.
#include <string_view>

namespace vlm_desktop::db::sql {

// The twelve columns of a game list row and its three fixed joins.
inline constexpr std::string_view kListSelect =
    "SELECT g.id, g.name, y.name AS year, p.name AS publisher, ge.name AS genre, "
    "g.is_fav, g.is_classic, "
    "CASE WHEN g.filename IS NOT NULL AND g.filename != '' THEN 1 ELSE 0 END, "
    "(SELECT COUNT(*) FROM extras WHERE game_id = g.id), "
    "g.clone_of, g.filename, g.rl_name "
    "FROM games g "
    "LEFT JOIN years y ON g.year_id = y.id "
    "LEFT JOIN publishers p ON g.publisher_id = p.id "
    "LEFT JOIN genres ge ON g.genre_id = ge.id";

// Equal names keep the order of their ids, so that every way of reading
// the list gives the same rows in the same order.
inline constexpr std::string_view kOrderByName = " ORDER BY g.name COLLATE NOCASE, g.id";
// SQLite sorts NULL first in ascending order, so NULLS LAST is what sends games without a year to
// the end. The alias y must come from the head this is appended to, as in kListSelect; the leading
// space separates the two texts.
inline constexpr std::string_view kOrderByYear = " ORDER BY y.name NULLS LAST, g.name COLLATE NOCASE, g.id";

// The list read in pieces: the games' own columns in table order, their
// name order from the name index alone, the three lookup tables and the
// games that have extras, put together in memory.
inline constexpr std::string_view kListOwnColumns =
    "SELECT g.id, g.name, g.year_id, g.publisher_id, g.genre_id, g.is_fav, g.is_classic, g.filename, "
    "g.clone_of, g.rl_name FROM games g";
// Has no ordering of its own, but declares the alias g that kOrderByName needs, so the two can be
// joined into one statement.
inline constexpr std::string_view kListNameOrder = "SELECT g.id FROM games g";
// This and the next two give id and name pairs, which turn the year_id, publisher_id and genre_id
// of kListOwnColumns into names without a join.
inline constexpr std::string_view kListYears = "SELECT id, name FROM years";
inline constexpr std::string_view kListPublishers = "SELECT id, name FROM publishers";
inline constexpr std::string_view kListGenreNames = "SELECT id, name FROM genres";
// DISTINCT gives a game with five extras one row, so the result tells which games have extras and
// not how many.
inline constexpr std::string_view kGamesWithExtras = "SELECT DISTINCT game_id FROM extras";
// The ids travel as one JSON array in a single parameter, whatever their number: [3,7] selects
// games 3 and 7. An empty array selects nothing, a repeated id still gives one row, and the order
// of the array does not set the order of the rows.
inline constexpr std::string_view kRelevanceWhere = " WHERE g.id IN (SELECT value FROM json_each(?1))";
inline constexpr std::string_view kOrderById = " ORDER BY g.id";

// Extra lookup joins of the link filters, in their fixed slot order.
inline constexpr std::string_view kJoinDevelopers = "LEFT JOIN developers  de ON g.developer_id  = de.id";
// LEFT JOIN keeps games whose id column is NULL, so a join alone drops no game. These texts have
// no space at either end, and neither does the end of kListSelect, so the code that joins them has
// to supply one.
inline constexpr std::string_view kJoinProgrammers = "LEFT JOIN programmers pr ON g.programmer_id = pr.id";
inline constexpr std::string_view kJoinMusicians = "LEFT JOIN musicians   mu ON g.musician_id   = mu.id";
inline constexpr std::string_view kJoinArtists = "LEFT JOIN artists     ar ON g.artist_id     = ar.id";
inline constexpr std::string_view kJoinLanguages = "LEFT JOIN languages   la ON g.language_id   = la.id";
inline constexpr std::string_view kJoinRarities = "LEFT JOIN rarities    ra ON g.rarity_id     = ra.id";
inline constexpr std::string_view kJoinDifficulty = "LEFT JOIN difficulty  di ON g.difficulty_id = di.id";
inline constexpr std::string_view kJoinLicenses = "LEFT JOIN licenses    li ON g.license_id    = li.id";
// The aliases of these joins differ from y, p and ge in kListSelect, so they can all stand in one
// statement. kDetail calls developers d and not de, so a condition written for one does not fit
// the other.
inline constexpr std::string_view kJoinCrackers = "LEFT JOIN crackers    cr ON g.cracker_id    = cr.id";

// Name search.
inline constexpr std::string_view kBriefColumns =
    "SELECT id, name, is_fav, CASE WHEN filename IS NOT NULL AND filename != '' THEN 1 ELSE 0 END FROM games";
// Goes after kBriefColumns. In the pattern, | makes the next character literal: 100|% matches a
// real percent sign, where a bare % would match anything. Literal %, _ and | in typed text
// therefore need a | in front before binding.
inline constexpr std::string_view kBriefLikeTail = " WHERE name LIKE ?1 ESCAPE '|' ORDER BY name COLLATE NOCASE LIMIT ?2";
// Uses the same condition as kBriefLikeTail without its limit, so with the same pattern it gives
// the full number of matches even when the list was cut at ?2.
inline constexpr std::string_view kBriefLikeCount = "SELECT COUNT(*) FROM games WHERE name LIKE ?1 ESCAPE '|'";

// Game detail, 64 columns.
inline constexpr std::string_view kDetail =
    "SELECT g.id, g.name, g.filename, g.file_to_run, g.sid_filename, g.version, "
    "y.name, p.name, d.name, ge.name, pr.name, ar.name, mu.name, "
    "mu.grp, mu.nick, mu.photo, "
    "la.name, ra.name, di.name, "
    "g.genre_id, g.year_id, g.publisher_id, g.developer_id, g.programmer_id, g.artist_id, g.musician_id, "
    "g.language_id, g.rarity_id, g.difficulty_id, g.cracker_id, g.license_id, g.pgenre_id, "
    "CAST(g.players_from AS INTEGER), CAST(g.players_to AS INTEGER), CAST(g.control AS INTEGER), "
    "CAST(g.is_adult AS INTEGER), CAST(g.is_fav AS INTEGER), CAST(g.is_classic AS INTEGER), "
    "CAST(g.rating AS INTEGER), g.high_score, CAST(g.times_played AS INTEGER), g.date_last_played, "
    "g.clone_of, g.comment, g.gemus, g.memo_text, "
    "(SELECT COUNT(*) FROM extras WHERE game_id = g.id), "
    "cr.name, li.name, g.weblink_name, "
    "CAST(g.v_playable AS INTEGER), CAST(g.v_original AS INTEGER), CAST(g.v_title_screen AS INTEGER), "
    "CAST(g.v_loading_screen AS INTEGER), CAST(g.v_hss AS INTEGER), CAST(g.v_docs AS INTEGER), "
    "CAST(g.v_pal_ntsc AS INTEGER), CAST(g.v_tde AS INTEGER), CAST(g.v_trainers AS INTEGER), "
    "CAST(g.v_length AS INTEGER), CAST(g.v_length_type AS INTEGER), "
    "g.v_comment, g.weblink_url, g.rl_name "
    "FROM games g "
    "LEFT JOIN years y ON g.year_id = y.id "
    "LEFT JOIN publishers p ON g.publisher_id = p.id "
    "LEFT JOIN developers d ON g.developer_id = d.id "
    "LEFT JOIN genres ge ON g.genre_id = ge.id "
    "LEFT JOIN programmers pr ON g.programmer_id = pr.id "
    "LEFT JOIN artists ar ON g.artist_id = ar.id "
    "LEFT JOIN musicians mu ON g.musician_id = mu.id "
    "LEFT JOIN languages la ON g.language_id = la.id "
    "LEFT JOIN rarities ra ON g.rarity_id = ra.id "
    "LEFT JOIN difficulty di ON g.difficulty_id = di.id "
    "LEFT JOIN crackers cr ON g.cracker_id = cr.id "
    "LEFT JOIN licenses li ON g.license_id = li.id "
    "WHERE g.id = ?1";

// Saving a game. ?5 is the typed musician name; ?32, when set, keeps the
// musician row the game already has (its name was not changed).
inline constexpr std::string_view kUpdateGame =
    "UPDATE games SET "
    "name = ?1, "
    "year_id = (SELECT id FROM years        WHERE name = ?2  LIMIT 1), "
    "developer_id = (SELECT id FROM developers   WHERE name = ?3  LIMIT 1), "
    "programmer_id = (SELECT id FROM programmers  WHERE name = ?4  LIMIT 1), "
    "musician_id = COALESCE(?32, (SELECT id FROM musicians    WHERE name = ?5  LIMIT 1)), "
    "artist_id = (SELECT id FROM artists      WHERE name = ?6  LIMIT 1), "
    "license_id = (SELECT id FROM licenses     WHERE name = ?7  LIMIT 1), "
    "genre_id = ?8, "
    "language_id = (SELECT id FROM languages    WHERE name = ?9  LIMIT 1), "
    "rarity_id = (SELECT id FROM rarities     WHERE name = ?10 LIMIT 1), "
    "cracker_id = (SELECT id FROM crackers     WHERE name = ?11 LIMIT 1), "
    "version = ?12, "
    "v_comment = ?13, "
    "high_score = ?14, "
    "difficulty_id = (SELECT id FROM difficulty   WHERE name = ?15 LIMIT 1), "
    "weblink_name = ?16, "
    "comment = ?17, "
    "players_from = ?18, "
    "players_to = ?19, "
    "control = ?20, "
    "v_trainers = ?21, v_playable = ?22, v_length = ?23, v_pal_ntsc = ?24, v_original = ?25, "
    "v_loading_screen = ?26, v_title_screen = ?27, v_docs = ?28, v_hss = ?29, v_tde = ?30 "
    "WHERE id = ?31";

// The LEFT JOIN still returns a row when the game has no musician, with both columns NULL; no row
// at all means the game does not exist. The id is of the kind that kUpdateGame takes in ?32.
inline constexpr std::string_view kGameMusician =
    "SELECT g.musician_id, m.name FROM games g LEFT JOIN musicians m ON m.id = g.musician_id WHERE g.id = ?1";
// Changes the shared musician row, so the new nick, grp and photo show in every game that
// references it.
inline constexpr std::string_view kUpdateMusicianById =
    "UPDATE musicians SET nick = ?1, grp = ?2, photo = ?3 WHERE id = ?4";
// kUpdateGame resolves its other lookups from names by itself but takes the genre as a ready id in
// ?8; this finds such an id. An unknown name gives no row.
inline constexpr std::string_view kGenreByName = "SELECT id FROM genres WHERE name = ?1 LIMIT 1";

// Binding NULL to ?1 clears the value. An id that matches no game changes zero rows and is not an
// error.
inline constexpr std::string_view kSetRlName = "UPDATE games SET rl_name = ?1 WHERE id = ?2";
// Touches one column, unlike kUpdateGame, which rewrites all of its columns and so needs a value
// bound for each of them.
inline constexpr std::string_view kSetGenre = "UPDATE games SET genre_id = ?1 WHERE id = ?2";
inline constexpr std::string_view kSetMemo = "UPDATE games SET memo_text = ?1 WHERE id = ?2";

// kDeleteGame names only the games table. Running this one first leaves no extras row that points
// at a deleted game.
inline constexpr std::string_view kDeleteExtras = "DELETE FROM extras WHERE game_id = ?1";
inline constexpr std::string_view kDeleteGame = "DELETE FROM games WHERE id = ?1";

// Multi-edit: the musician row the game references.
inline constexpr std::string_view kMusicianOfGame = " WHERE id = (SELECT musician_id FROM games WHERE id = ?1)";

// Export rows.
inline constexpr std::string_view kExportRows =
    "SELECT COALESCE(NULLIF(g.filename,''), g.name) AS rom_name, g.name AS title, g.clone_of, "
    "p.name AS manufacturer, y.name AS year, ge.name AS genre, "
    "g.players_from, g.players_to, g.control, g.rating, g.version AS buttons_raw "
    "FROM games g "
    "LEFT JOIN publishers p  ON g.publisher_id = p.id "
    "LEFT JOIN years      y  ON g.year_id      = y.id "
    "LEFT JOIN genres     ge ON g.genre_id     = ge.id "
    "ORDER BY g.name COLLATE NOCASE";

}  // namespace vlm_desktop::db::sql

namespace vlm_desktop::db::sql {

// Copying games between databases. The source file is attached to the
// destination as `src`; lookup names the destination lacks are added once,
// parent genres first so that a genre's parent can be found by name.
inline constexpr std::string_view kSourceFile = "PRAGMA database_list";
// The path is a bound value, so quotes in it need no escaping. Statements that name src can be
// prepared only while the file is attached under that name.
inline constexpr std::string_view kAttachSource = "ATTACH DATABASE ?1 AS src";
// SQLite refuses to detach a database that is still being read, so statements on src have to be
// finished or reset before this runs.
inline constexpr std::string_view kDetachSource = "DETACH DATABASE src;";
// NOT EXISTS skips names the destination has, GROUP BY keeps one of each, and MIN(s.id) keeps the
// source's order. With A, B, A in the source and B in the destination, only one A is added. A
// second run adds nothing.
inline constexpr std::string_view kCopyParentGenres =
    "INSERT INTO main.pgenres (name) SELECT s.name FROM src.pgenres s "
    "WHERE s.name IS NOT NULL AND NOT EXISTS (SELECT 1 FROM main.pgenres d WHERE d.name = s.name) "
    "GROUP BY s.name ORDER BY MIN(s.id)";
// Ids differ between the two files, so the parent is found through its name: if parent 4 in the
// source is called X and X has id 9 in the destination, the new genre gets 9. A genre without a
// parent gets NULL. Of several genres with one name, the row with the lowest id is copied, so name
// and parent come from the same row.
inline constexpr std::string_view kCopyGenres =
    "INSERT INTO main.genres (name, parent_id) "
    "SELECT s.name, (SELECT d.id FROM main.pgenres d WHERE d.name = "
    "  (SELECT p.name FROM src.pgenres p WHERE p.id = s.parent_id) ORDER BY d.id LIMIT 1) "
    "FROM src.genres s "
    "WHERE s.name IS NOT NULL AND NOT EXISTS (SELECT 1 FROM main.genres d WHERE d.name = s.name) "
    "AND s.id = (SELECT MIN(t.id) FROM src.genres t WHERE t.name = s.name) ORDER BY s.id";
// The MIN(t.id) test takes one whole source row per name, so grp, nick and photo belong together.
// A musician the destination already has keeps its own details.
inline constexpr std::string_view kCopyMusicians =
    "INSERT INTO main.musicians (name, grp, nick, photo) "
    "SELECT s.name, s.grp, s.nick, s.photo FROM src.musicians s "
    "WHERE s.name IS NOT NULL AND NOT EXISTS (SELECT 1 FROM main.musicians d WHERE d.name = s.name) "
    "AND s.id = (SELECT MIN(t.id) FROM src.musicians t WHERE t.name = s.name) ORDER BY s.id";
// For the plain lookups: "{table}" is one of the fixed lookup table names.
inline constexpr std::string_view kCopyLookupTemplate =
    "INSERT INTO main.{0} (name) SELECT s.name FROM src.{0} s "
    "WHERE s.name IS NOT NULL AND NOT EXISTS (SELECT 1 FROM main.{0} d WHERE d.name = s.name) "
    "GROUP BY s.name ORDER BY MIN(s.id)";
// A table name cannot be a bound parameter, so it is formatted into the text. The lowest id wins
// among equal names, the same choice kCopyGenres makes for parents.
inline constexpr std::string_view kFindLookupTemplate = "SELECT id FROM {} WHERE name = ?1 ORDER BY id LIMIT 1";

// The first 51 columns follow the parameters of kCopyInsert: column 0 goes to ?1 and column 50 to
// ?51. Columns 5 to 17 hold names where ?6 to ?18 take ids, so each must be looked up in the
// destination in between. The tables carry no src prefix, so SQLite takes them from the main
// database of the connection that prepares this. Without ORDER BY, the order of the rows is not
// promised.
inline constexpr std::string_view kCopySource =
    "SELECT g.name, g.filename, g.file_to_run, g.sid_filename, g.version, "
    "ge.name, y.name, pu.name, de.name, pr.name, ar.name, mu.name, la.name, ra.name, di.name, cr.name, li.name, "
    "pg.name, "
    "g.players_from, g.players_to, g.players_sim, g.control, g.is_adult, g.is_fav, g.is_classic, g.rating, "
    "g.review_rating, g.high_score, g.times_played, "
    "g.date_last_played, g.clone_of, g.comment, g.memo_text, g.weblink_url, g.weblink_name, g.prequel, g.sequel, "
    "g.related, g.gemus, "
    "g.v_playable, g.v_original, g.v_title_screen, g.v_loading_screen, g.v_hss, g.v_docs, g.v_pal_ntsc, g.v_tde, "
    "g.v_trainers, g.v_length, g.v_length_type, g.v_comment, "
    // After the 51 copied values: what only a move carries along.
    "g.id, g.rl_name, g.play_minutes_total "
    "FROM games g "
    "LEFT JOIN genres ge ON g.genre_id=ge.id "
    "LEFT JOIN years y ON g.year_id=y.id "
    "LEFT JOIN publishers pu ON g.publisher_id=pu.id "
    "LEFT JOIN developers de ON g.developer_id=de.id "
    "LEFT JOIN programmers pr ON g.programmer_id=pr.id "
    "LEFT JOIN artists ar ON g.artist_id=ar.id "
    "LEFT JOIN musicians mu ON g.musician_id=mu.id "
    "LEFT JOIN languages la ON g.language_id=la.id "
    "LEFT JOIN rarities ra ON g.rarity_id=ra.id "
    "LEFT JOIN difficulty di ON g.difficulty_id=di.id "
    "LEFT JOIN crackers cr ON g.cracker_id=cr.id "
    "LEFT JOIN licenses li ON g.license_id=li.id "
    "LEFT JOIN pgenres pg ON g.pgenre_id=pg.id "
    "WHERE g.id IN (SELECT value FROM json_each(?1))";

// Columns 52 and 53 of kCopySource supply ?1 and ?2, while ?3 is the id the game got in the
// destination. The minutes replace the stored total and are not added to it.
inline constexpr std::string_view kCarryPlayAndName =
    "UPDATE games SET rl_name = ?1, play_minutes_total = ?2 WHERE id = ?3";
// ?1 is the game's new id and ?2 its old one, column 51 of kCopySource. The extras get new ids of
// their own; ORDER BY id has them inserted in the source's order.
inline constexpr std::string_view kCarryExtras =
    "INSERT INTO main.extras (game_id, name, filename, filetype, filesize) "
    "SELECT ?1, name, filename, filetype, filesize FROM src.extras WHERE game_id = ?2 ORDER BY id";
// OR IGNORE skips a row that breaks a uniqueness or NOT NULL rule without an error. The change
// count is then 0 and last_insert_rowid still holds an older id, so the count has to be looked at
// before that id is used.
inline constexpr std::string_view kCopyInsert =
    "INSERT OR IGNORE INTO games(name, filename, file_to_run, sid_filename, version, "
    "genre_id, year_id, publisher_id, developer_id, programmer_id, artist_id, musician_id, language_id, "
    "rarity_id, difficulty_id, cracker_id, license_id, pgenre_id, "
    "players_from, players_to, players_sim, control, is_adult, is_fav, is_classic, rating, review_rating, "
    "high_score, times_played, date_last_played, clone_of, comment, memo_text, weblink_url, weblink_name, "
    "prequel, sequel, related, gemus, v_playable, v_original, v_title_screen, v_loading_screen, v_hss, v_docs, "
    "v_pal_ntsc, v_tde, v_trainers, v_length, v_length_type, v_comment) VALUES("
    "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
    "?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43, ?44, "
    "?45, ?46, ?47, ?48, ?49, ?50, ?51)";

// Play counters and history.
inline constexpr std::string_view kInsertPlay = "INSERT INTO play_history (game_id, game_name) VALUES (?1, ?2)";
// Keeps the 200 newest plays, so with 201 rows the oldest goes and with 200 or fewer nothing does.
// The id decides between plays with an equal time, in the same order as kPlayHistory.
inline constexpr std::string_view kTrimHistory =
    "DELETE FROM play_history WHERE id NOT IN ("
    "SELECT id FROM play_history ORDER BY played_at DESC, id DESC LIMIT 200)";
// In SQL, NULL + 1 is NULL, so without COALESCE a counter that starts as NULL would never move;
// with it the first play gives 1. datetime('now') is in UTC.
inline constexpr std::string_view kCountStart =
    "UPDATE games SET times_played = COALESCE(times_played, 0) + 1, date_last_played = datetime('now') "
    "WHERE id = ?1";
// Adds to the stored total: 90 minutes and a ?1 of 15 give 105, and NULL counts as 0.
inline constexpr std::string_view kAddMinutes =
    "UPDATE games SET play_minutes_total = COALESCE(play_minutes_total, 0) + ?1 WHERE id = ?2";
// PASSIVE copies what it can from the write-ahead log into the database without waiting for
// readers or writers, so part of the log may remain for a later checkpoint.
inline constexpr std::string_view kPassiveCheckpoint = "PRAGMA wal_checkpoint(PASSIVE);";
// Reads the name stored with the play and does not join games, so an entry keeps the name it was
// recorded under when the game is renamed.
inline constexpr std::string_view kPlayHistory =
    "SELECT game_id, game_name, played_at FROM play_history ORDER BY played_at DESC, id DESC LIMIT ?1";
// The condition drops both 0 and NULL totals, so games never timed do not fill the list. Games
// with equal minutes come in no promised order.
inline constexpr std::string_view kTopPlayed =
    "SELECT name, COALESCE(play_minutes_total,0) FROM games "
    "WHERE play_minutes_total > 0 ORDER BY play_minutes_total DESC LIMIT 20";
inline constexpr std::string_view kCountGames = "SELECT COUNT(*) FROM games";

// Genres.
inline constexpr std::string_view kListGenres =
    "SELECT g.id, "
    "CASE WHEN p.name IS NOT NULL AND p.name != '' THEN p.name || ' - ' || g.name ELSE g.name END AS display_name, "
    "g.parent_id "
    "FROM genres g LEFT JOIN pgenres p ON g.parent_id = p.id "
    "ORDER BY CASE WHEN g.sort_order > 0 THEN g.sort_order ELSE 999999 END, display_name COLLATE NOCASE";
// The built-in LOWER of SQLite folds ASCII letters only: ABC equals abc, but É and é count as
// different names.
inline constexpr std::string_view kCountGenreName = "SELECT COUNT(*) FROM genres WHERE LOWER(name) = LOWER(?1)";
// Leaves sort_order to its default, which ensure_schema adds as 0; kListGenres treats 0 as 999999,
// so a new genre is listed after the numbered ones.
inline constexpr std::string_view kInsertGenre = "INSERT INTO genres (name) VALUES (?1)";
// Gives the bare names, without the parent prefix that kListGenres puts in front for display.
inline constexpr std::string_view kAllGenreNames = "SELECT id, name FROM genres ORDER BY id";
// The id stays the same, so games that reference the genre follow the new name without an update.
inline constexpr std::string_view kRenameGenre = "UPDATE genres SET name = ?1 WHERE id = ?2";

// Statistics and state keys.
inline constexpr std::string_view kCountPublishers = "SELECT COUNT(*) FROM publishers";
inline constexpr std::string_view kCountGenres = "SELECT COUNT(*) FROM genres";
// The inner join counts only years that some game uses, so unused rows of years do not widen the
// range. With no such game the result is still one row, holding two NULLs.
inline constexpr std::string_view kYearRange =
    "SELECT MIN(y.name), MAX(y.name) FROM games g JOIN years y ON g.year_id = y.id";
inline constexpr std::string_view kGetState = "SELECT value FROM app_state WHERE key = ?1";
inline constexpr std::string_view kCategory = "SELECT value FROM app_state WHERE key='category'";
// Replaces the old value only if key is unique in app_state; on a table without that rule each
// call would add another row.
inline constexpr std::string_view kSetState = "INSERT OR REPLACE INTO app_state (key, value) VALUES (?1, ?2)";

// Table row counts.
inline constexpr std::string_view kTableNames = "SELECT name FROM sqlite_master WHERE type='table'";

}  // namespace vlm_desktop::db::sql
