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

inline constexpr std::string_view kOrderByName = " ORDER BY g.name COLLATE NOCASE";
inline constexpr std::string_view kOrderByYear = " ORDER BY y.name NULLS LAST, g.name COLLATE NOCASE";
inline constexpr std::string_view kRelevanceWhere = " WHERE g.id IN (SELECT value FROM json_each(?1))";
inline constexpr std::string_view kOrderById = " ORDER BY g.id";

// Extra lookup joins of the link filters, in their fixed slot order.
inline constexpr std::string_view kJoinDevelopers = "LEFT JOIN developers  de ON g.developer_id  = de.id";
inline constexpr std::string_view kJoinProgrammers = "LEFT JOIN programmers pr ON g.programmer_id = pr.id";
inline constexpr std::string_view kJoinMusicians = "LEFT JOIN musicians   mu ON g.musician_id   = mu.id";
inline constexpr std::string_view kJoinArtists = "LEFT JOIN artists     ar ON g.artist_id     = ar.id";
inline constexpr std::string_view kJoinLanguages = "LEFT JOIN languages   la ON g.language_id   = la.id";
inline constexpr std::string_view kJoinRarities = "LEFT JOIN rarities    ra ON g.rarity_id     = ra.id";
inline constexpr std::string_view kJoinDifficulty = "LEFT JOIN difficulty  di ON g.difficulty_id = di.id";
inline constexpr std::string_view kJoinLicenses = "LEFT JOIN licenses    li ON g.license_id    = li.id";
inline constexpr std::string_view kJoinCrackers = "LEFT JOIN crackers    cr ON g.cracker_id    = cr.id";

// Name search.
inline constexpr std::string_view kBriefColumns =
    "SELECT id, name, is_fav, CASE WHEN filename IS NOT NULL AND filename != '' THEN 1 ELSE 0 END FROM games";
inline constexpr std::string_view kBriefLikeTail = " WHERE name LIKE ?1 ESCAPE '|' ORDER BY name COLLATE NOCASE LIMIT ?2";
inline constexpr std::string_view kBriefAllTail = " ORDER BY name COLLATE NOCASE";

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

inline constexpr std::string_view kGameMusician =
    "SELECT g.musician_id, m.name FROM games g LEFT JOIN musicians m ON m.id = g.musician_id WHERE g.id = ?1";
inline constexpr std::string_view kUpdateMusicianById =
    "UPDATE musicians SET nick = ?1, grp = ?2, photo = ?3 WHERE id = ?4";
inline constexpr std::string_view kGenreByName = "SELECT id FROM genres WHERE name = ?1 LIMIT 1";

inline constexpr std::string_view kSetRlName = "UPDATE games SET rl_name = ?1 WHERE id = ?2";
inline constexpr std::string_view kSetGenre = "UPDATE games SET genre_id = ?1 WHERE id = ?2";
inline constexpr std::string_view kSetMemo = "UPDATE games SET memo_text = ?1 WHERE id = ?2";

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
