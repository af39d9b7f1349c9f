#pragma once
// The cabinet's handle of one system's game database: opening, counts, the
// wheel lists, game details, per-system state keys, the few writes the
// cabinet makes (favourite flag, play minutes, play history) and the
// name search of the wheel.
//
// The desktop manager creates and owns these files; the cabinet never
// creates one. A handle is used by one thread at a time and may be moved to
// another thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/heap.h"
#include "vizodu/core/database_sqlite.h"

struct sqlite3_stmt;

namespace vlm_core::database {

inline constexpr std::string_view kLogTarget = "vlm_core::database";

// One entry of a wheel. An entry standing for a system holds the system's
// name in both `name` and `rom` and zero/empty everywhere else.
// Game ids in a list's order; a long one is a mapping of its own.
using GameIds = std::vector<std::int64_t, vlm::platform::MappedAllocator<std::int64_t>>;

struct WheelItem {
    std::string name;
    std::string rom;       // the game's file stem: media lookups and the launcher use it
    std::string clone_of;  // the parent's name, empty for a parent
    std::string gemus;
    std::int64_t id = 0;
    std::int64_t rating = 0;
    bool is_fav = false;
    bool is_clone = false;

    static WheelItem for_system(std::string system_name);
    bool operator==(const WheelItem&) const = default;
};

enum class WheelSort : std::uint8_t { Name = 0, Year = 1, Genre = 2, TimesPlayed = 3, Rating = 4 };

// The ORDER BY text of a sort order.
std::string_view ordering_text(WheelSort sort);

// Filter and order of a game list. An absent optional adds nothing; a
// present one, even empty, adds its condition.
struct WheelFilter {
    std::optional<std::string> name_like;
    std::optional<std::string> genre;
    std::optional<std::string> year;
    std::optional<std::string> publisher;
    bool only_favorites = false;
    bool only_classic = false;
    bool hide_adult = false;
    bool hide_clones = false;
    WheelSort sort = WheelSort::Name;

    bool operator==(const WheelFilter&) const = default;
};

// The detail record of one game, lookup names resolved.
struct GameInfo {
    std::int64_t id = 0;
    std::string name;
    std::string title;  // always equal to name
    std::string filename;
    std::string file_to_run;
    std::string genre;
    std::string parent_genre;
    std::string year;
    std::string publisher;
    std::string developer;
    std::string programmer;
    std::string artist;
    std::string musician;
    std::string language;
    std::string difficulty;
    std::string license;
    std::int64_t players_from = 0;
    std::int64_t players_to = 0;
    bool players_sim = false;
    bool is_fav = false;
    bool is_classic = false;
    bool is_adult = false;
    std::int64_t rating = 0;
    std::int64_t review_rating = 0;
    std::int64_t times_played = 0;
    std::string date_last_played;
    std::string clone_of;
    std::string comment;
    std::string high_score;
    std::string gemus;

    bool operator==(const GameInfo&) const = default;
};

// The game's file stem: the last path component without a short
// alphanumeric extension that begins with a letter ("sf2.zip" -> "sf2",
// "game.7z" and "Mr. Do!" unchanged). Never fails.
std::string rom_stem_of(std::string_view file_name);

// Maps one row of a wheel list statement (columns: id, name, file stem,
// is_fav, is_clone, clone_of, rating, gemus) onto a wheel entry. One odd
// value never drops the row: a REAL number reads as its integer part and
// any other mismatch as the field's default. Only a row without an integer
// id is an error.
vlm::Result<WheelItem> wheel_item_from_row(sqlite3_stmt* row);

// The unfiltered list of `first`'s database, read over several handles at
// once (`first` and more of its own: the name order, and runs of the ids,
// two to eight by the processors there are). Each handle reads its own snapshot: the caller keeps the
// answer only when the files did not change during the read, checked
// while `first` is still open. Fails when the handles saw different games.
class GameDb;
class PackedWheelList;
// The list comes packed, each run read straight into a packed list. The
// handles it opens itself take kOnePassPragmas.
extern const std::string_view kOnePassPragmas;
vlm::Result<PackedWheelList> read_packed_by_name_spread(const GameDb& first, std::string_view system,
                                                        bool& names_text_or_null);

class GameDb {
public:
    // Opens an existing database; a missing file is an error, nothing is
    // created. `system` only names the system in the log event. A
    // read-only handle refuses writes, yet where the disk allows it is a
    // writable connection, so that like any other it removes the -wal and
    // -shm files when it is the last connection to close. On a read-only
    // or full disk it falls back to a read-only connection, then to the
    // file read as immutable (no -shm can be made there). A read-write
    // handle has no fallback: its writes need the disk.
    static vlm::Result<GameDb> open_read_only(const std::filesystem::path& path, std::string_view system);
    static vlm::Result<GameDb> open_read_write(const std::filesystem::path& path, std::string_view system);

    GameDb(GameDb&&) noexcept = default;
    GameDb& operator=(GameDb&&) noexcept = default;
    GameDb(const GameDb&) = delete;
    GameDb& operator=(const GameDb&) = delete;
    ~GameDb() = default;

    // The path exactly as given to the open.
    const std::filesystem::path& path() const { return path_; }

    // --- counts and wheel lists ---
    vlm::Result<std::int64_t> count_games() const;
    std::int64_t count_favorites() const;      // 0 on any failure
    bool count_games_with_genre() const;       // false on any failure
    vlm::Result<std::vector<WheelItem>> query_wheel_items_filtered(const WheelFilter& filter) const;
    // Entries `first` … `first` + `count` − 1 of the unfiltered list (the
    // list of query_wheel_items_filtered with the default filter, in the
    // same order), fewer at its end; for the first screen of a large
    // system before its whole list is read.
    vlm::Result<std::vector<WheelItem>> query_name_order_window(std::uint64_t first, std::uint64_t count) const;
    // The unfiltered list (the default filter's list, in its order) and,
    // when `names_text_or_null` is given, whether every stored name is text
    // or null, both read in one snapshot.
    vlm::Result<std::vector<WheelItem>> query_all_by_name(bool* names_text_or_null) const;
    // The pieces of that list for a read spread over several handles: the
    // ids in the list's order; the entries of the games with ids from
    // `from` to `to`, in id order, appended to `out` (`names_text_or_null`
    // is cleared when a name is stored as anything else); the lowest and
    // highest id (0 and -1 for no games).
    vlm::Result<GameIds> query_name_order_ids() const;
    vlm::Status query_wheel_rows_by_id(std::int64_t from, std::int64_t to, PackedWheelList& out,
                                       bool& names_text_or_null) const;
    vlm::Result<std::pair<std::int64_t, std::int64_t>> id_range() const;
    // The favourites ordered by name; empty on any failure.
    std::vector<WheelItem> query_wheel_items_default() const;

    // --- details and state keys ---
    // Nothing when no game has the id; an error when the query fails.
    vlm::Result<std::optional<GameInfo>> get_game_info(std::int64_t id) const;
    // Exact, case-sensitive name match; the first row found when several
    // games share the name. Prefer get_game_info whenever the id is known.
    vlm::Result<std::optional<GameInfo>> get_game_info_by_name(std::string_view name) const;
    // The text stored under the key in the database's app_state; nothing
    // when absent or on any failure.
    std::optional<std::string> get_system_state(std::string_view key) const;

    // --- writes (on a read-write handle) ---
    // Each write to one game fails with kGameGone when no game has the id
    // (another program deleted it), changing nothing.
    vlm::Status set_fav(std::int64_t id, bool fav);
    vlm::Status add_play_minutes(std::int64_t id, std::uint32_t minutes);
    // Stores one play (newest 200 kept) and bumps the game's counter and
    // last-played time, all in one transaction.
    vlm::Status record_play_history(std::int64_t game_id, std::string_view game_name);
    // Closes the handle after a truncating checkpoint of the write-ahead
    // log. A handle on a file the user may not write cannot checkpoint: the
    // checkpoint runs on a short-lived writable connection instead.
    // Failures are ignored.
    static void checkpoint_truncate(GameDb db);

    // --- search ---
    // Games whose names match the text: as a substring (ASCII case ignored,
    // name order) or fuzzily (a few typing errors allowed, best first).
    // At most `limit` entries; never an error, failures shorten the list.
    std::vector<WheelItem> query_wheel_items(std::string_view text, bool fuzzy, std::size_t limit) const;
    // The substring form of the above with its failure kept: the query's
    // error instead of a shortened list.
    vlm::Result<std::vector<WheelItem>> query_name_hits(std::string_view text, std::size_t limit) const;

    // The underlying connection, for statements the wheel's own helpers run.
    const sql::Connection& connection() const { return conn_; }

private:
    friend struct GameDbProbe;  // the tests' reading of how it was opened
    GameDb(std::filesystem::path path, sql::Connection conn);
    static vlm::Result<GameDb> open(const std::filesystem::path& path, std::string_view system, bool read_only);

    std::filesystem::path path_;
    sql::Connection conn_;
    sql::OpenedAs opened_as_ = sql::OpenedAs::ReadWrite;  // read-write unless the disk refused it
};

}  // namespace vlm_core::database
