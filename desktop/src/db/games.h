#pragma once
// Reading and editing the games of one system database: the game list
// with its filters, the name search, the detail record, saving a game's
// edits, deleting, multi-edit and field clearing, and the export rows.
// Every value from outside is bound as a statement parameter.
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db {

// Control type codes of the `control` column of `games`.
enum ControlType : int {
    kControlJoystick = 0,
    kControlKeyboard = 1,
    kControlMouse = 2,
    kControlTrackball = 3,
    kControlDoubleJoystick = 4,
    kControlPaddle = 5,
    kControlLightgun = 6,
};

// ------------------------------------------------------------ game list

struct GameListFilter {
    std::optional<std::int64_t> genre_id;
    std::string search;
    std::optional<std::string> link_field;
    std::optional<std::string> link_value;
    bool relevance_search = false;
    bool favorites_only = false;
    bool sort_by_year = false;
};

struct GameListRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> year;
    std::optional<std::string> publisher;
    std::optional<std::string> genre;
    bool is_fav = false;
    bool is_classic = false;
    bool has_file = false;
    bool has_extras = false;
    std::optional<std::string> clone_of;
    std::optional<std::string> filename;  // never empty text
    std::optional<std::string> rl_name;   // never empty text
    bool operator==(const GameListRow&) const = default;
};

// A relevance search lists the best this many names of the whole system
// (its other filters do not apply), in rank order or by year.
inline constexpr std::size_t kRelevanceHits = 2000;

// Every game that passes the filter, in the asked order. The plain filter
// fails with the database error; a relevance search that meets one gives
// an empty list.
// Except for a relevance search the rows are read in pieces and put
// together in memory, which is several times faster on a large list than
// the one query with its joins; a link filter's lookup names become the
// ids that carry them, found through the games' indexes where there is one.
vlm::Result<std::vector<GameListRow>> get_game_list(SystemDb& db, const GameListFilter& filter);
// The first `count` rows of the plain list in name order (no search, no
// relevance), as the whole read gives them: the first screen of a large
// list, read in a moment through the name index.
vlm::Result<std::vector<GameListRow>> get_game_list_head(SystemDb& db, const GameListFilter& filter, std::size_t count);
// One game's list row; nothing when there is no such game (or its row
// cannot be read, as the list leaves it out).
vlm::Result<std::optional<GameListRow>> get_game_list_row(SystemDb& db, std::int64_t id);
// Whether game `id` is among the rows `filter` lists (its search as the
// plain name search, ASCII letters without regard to case; its order and
// relevance flag aside). False when there is no such game.
vlm::Result<bool> game_passes_filter(SystemDb& db, const GameListFilter& filter, std::int64_t id);
// The order of the list's name sort: the names compared as the database's
// NOCASE does (ASCII letters without regard to case, byte by byte), equal
// names by id. Negative, zero or positive.
int compare_list_names(const GameListRow& a, const GameListRow& b);
// The same list always read by that one query (what the faster read is
// checked against).
vlm::Result<std::vector<GameListRow>> get_game_list_by_query(SystemDb& db, const GameListFilter& filter);

struct GameBrief {
    std::int64_t id = 0;
    std::string name;
    bool is_fav = false;
    bool has_file = false;
    bool operator==(const GameBrief&) const = default;
};

// Games whose name holds `search` (ASCII case ignored), in name order,
// at most `limit`; with `approximate`, names within a few typing errors,
// best first. Never fails: a database problem gives an empty list.
std::vector<GameBrief> get_game_brief_list(SystemDb& db, std::string_view search, bool approximate,
                                           std::size_t limit);

// How many games' names hold `search` as get_game_brief_list finds them,
// without its limit. Never fails: a database problem counts 0.
std::uint64_t count_name_matches(SystemDb& db, std::string_view search);

// ---------------------------------------------------------- game detail

struct GameDetail {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> file_to_run;
    std::optional<std::string> sid_filename;
    std::optional<std::string> version;
    std::optional<std::string> year;
    std::optional<std::string> publisher;
    std::optional<std::string> developer;
    std::optional<std::string> genre;
    std::optional<std::string> programmer;
    std::optional<std::string> artist;
    std::optional<std::string> musician;
    std::optional<std::string> musician_grp;
    std::optional<std::string> musician_nick;
    std::optional<std::string> musician_photo;
    std::optional<std::string> language;
    std::optional<std::string> rarity;
    std::optional<std::string> difficulty;
    std::optional<std::string> cracker;
    std::optional<std::string> license;
    std::optional<std::string> weblink_name;
    std::optional<int> v_playable;
    std::optional<int> v_original;
    std::optional<int> v_title_screen;
    std::optional<int> v_loading_screen;
    std::optional<int> v_hss;
    std::optional<int> v_docs;
    std::optional<int> v_pal_ntsc;
    std::optional<int> v_tde;
    std::optional<int> v_trainers;
    std::optional<int> v_length;
    std::optional<int> v_length_type;
    std::optional<std::string> v_comment;
    std::optional<std::string> weblink_url;
    std::optional<std::int64_t> genre_id;
    std::optional<std::int64_t> year_id;
    std::optional<std::int64_t> publisher_id;
    std::optional<std::int64_t> developer_id;
    std::optional<std::int64_t> programmer_id;
    std::optional<std::int64_t> artist_id;
    std::optional<std::int64_t> musician_id;
    std::optional<std::int64_t> language_id;
    std::optional<std::int64_t> rarity_id;
    std::optional<std::int64_t> difficulty_id;
    std::optional<std::int64_t> cracker_id;
    std::optional<std::int64_t> license_id;
    std::optional<std::int64_t> pgenre_id;
    std::optional<int> players_from;
    std::optional<int> players_to;
    std::optional<int> control;
    bool is_adult = false;
    bool is_fav = false;
    bool is_classic = false;
    std::optional<int> rating;
    std::optional<std::string> high_score;
    std::optional<int> times_played;
    std::optional<std::string> date_last_played;
    std::optional<std::string> clone_of;
    std::optional<std::string> comment;
    std::optional<std::string> gemus;
    std::optional<std::string> memo_text;
    std::optional<std::string> rl_name;
    int extras_count = 0;
    bool has_extras = false;
    bool operator==(const GameDetail&) const = default;
};

// The full record of one game; nothing when no game has the id. A value
// that does not fit its field fails the whole read.
vlm::Result<std::optional<GameDetail>> get_game_detail(SystemDb& db, std::int64_t game_id);

// ------------------------------------------------------------- editing

// The editable fields of one game as typed (untrimmed). `genre_id`:
// absent = use the `genre` text, -1 = no genre, else that genre's id.
struct GameEditForm {
    std::optional<std::int64_t> genre_id;
    std::string name;
    std::string year;
    std::string developer;
    std::string programmer;
    std::string musician;
    std::string artist;
    std::string license;
    std::string genre;
    std::string language;
    std::string rarity;
    std::string weblink_name;
    std::string players;
    std::string control;
    std::string comment;
    std::string cracker;
    std::string version;
    std::string v_comment;
    std::string v_trainers;
    std::string v_playable;
    std::string v_length;
    std::string v_pal_ntsc;
    std::string v_original;
    std::string v_loading_screen;
    std::string v_title_screen;
    std::string v_docs;
    std::string v_hss;
    std::string v_tde;
    std::string high_score;
    std::string difficulty;
    std::string musician_nick;
    std::string musician_grp;
    std::string musician_photo;
    bool operator==(const GameEditForm&) const = default;
};

// The control code a typed control name stands for (trimmed, lower-cased
// "joystick" ... "lightgun"), or nothing.
std::optional<int> parse_control(std::string_view text);

// Adds a row named by the trimmed `name` to a lookup table unless one
// already carries that name. `table` must be one of the thirteen lookup
// tables; any other name is refused.
vlm::Status ensure_lookup_name(SystemDb& db, std::string_view table, std::string_view name);

// Saves the edit form of one game in one transaction: new lookup names,
// the `games` row, and the nick, group and photo of the game's musician
// (only while the game keeps the musician it had). `rl_name`, when given,
// becomes the game's RocketLauncher name in the same transaction.
vlm::Status update_game(SystemDb& db, std::int64_t game_id, const GameEditForm& form,
                        const std::optional<std::string>& rl_name = std::nullopt);

vlm::Status set_rl_name(SystemDb& db, std::int64_t game_id, std::string_view rl_name);
vlm::Status set_game_genre(SystemDb& db, std::int64_t game_id, std::optional<std::int64_t> genre_id);
vlm::Status update_memo_text(SystemDb& db, std::int64_t game_id, std::string_view memo);

// Deletes the games with their extras in one transaction; returns the
// number of `games` rows removed.
vlm::Result<std::uint64_t> delete_games(SystemDb& db, const std::vector<std::int64_t>& ids);

// ----------------------------------------------- multi-edit and clearing

// Applies the filled-in fields of the form to one game in one transaction;
// empty fields leave the game's values as they are.
vlm::Status apply_multi_edit_to_game(SystemDb& db, std::int64_t game_id, const GameEditForm& form);

// The fields the clean-database window can empty.
enum class ClearField {
    year,
    developer,
    programmer,
    musician,
    artist,
    license,
    genre,
    players,
    language,
    control,
    rarity,
    more_info,
};
// The assignment that clears a field, e.g. "year_id = NULL".
std::string_view clear_assignment(ClearField field);

// Runs "UPDATE games SET <assignment> WHERE id = ?" for every id in one
// transaction and returns the number of changed rows. The assignment must
// be one of the clearing assignments above; any other text is refused.
vlm::Result<std::uint64_t> update_games_set(SystemDb& db, const std::vector<std::int64_t>& ids,
                                            std::string_view assignment);
vlm::Result<std::uint64_t> clear_field(SystemDb& db, ClearField field, const std::vector<std::int64_t>& ids);

// ---------------------------------------------------------- export rows

struct ExportGameRow {
    std::string rom_name;
    std::string title;
    std::optional<std::string> clone_of;
    std::string manufacturer;
    std::string year;
    std::string genre;
    std::string players;
    std::string control_name;
    std::string buttons;
    std::string score;
    bool operator==(const ExportGameRow&) const = default;
};

// Every game as an export row, in name order. Never fails: a failure
// part-way gives the rows read before it.
std::vector<ExportGameRow> get_export_rows(SystemDb& db);
// The same rows handed one at a time to `take` (the row is reused: copy
// what is kept), so a list of any size is read in bounded memory. False
// when `take` stopped the read or a step failed; true once every row went.
bool for_each_export_row(SystemDb& db, const std::function<bool(const ExportGameRow&)>& take);

}  // namespace vlm_desktop::db
