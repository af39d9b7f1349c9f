#pragma once
// Writes to the games of one system (deleting the marked games, saving a
// multi-edit, saving one game's editor, giving the marked games a genre,
// clearing a field of the selected games) made on a thread of their own with
// their own connection, so the window goes on drawing, shows how far the
// write is, and a database another program holds makes the worker wait,
// not the frame. The games are written in batches, each one transaction: a
// stop (the program ending) is seen between batches and ends a wait for
// the database, and what was written stays written. A genre given or a
// field cleared is all or none: its batches make one transaction, so a
// refused game or a stop leaves every game as it was.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/thread.h"
#include "desktop/src/db/games.h"

namespace vlm_desktop::app {

struct DesktopApp;

// How a finished write went.
struct GamesWriteOutcome {
    std::vector<std::int64_t> written;  // the games written, in id order
    // After a deletion that removed games: how many the database holds.
    std::optional<std::uint64_t> games_left;
    std::size_t failed = 0;             // games whose write was refused
    std::optional<vlm::Error> first_failure;
    // The database could not be opened, or a batch could not be begun or
    // committed (its games are not written): the writes after it were not
    // tried.
    std::optional<vlm::Error> stopped_by;
    bool stopped = false;  // stopped on request before the end
    bool opened = false;   // the database was opened
    // Another program held the database's write lock for longer than the
    // wait: the write that needed it was not made.
    bool held_by_other = false;
};

enum class GamesWriteKind { delete_games, multi_edit, one_game, assign_genre, clear_field };

// The value every game of the write takes: the genre
// (`GamesWriteKind::assign_genre`, none to take it away) or the field
// emptied (`GamesWriteKind::clear_field`).
struct GamesWriteValue {
    std::optional<std::int64_t> genre_id;
    db::ClearField field = db::ClearField::year;
};

// One game's write (`GamesWriteKind::one_game`), made inside the worker's
// transaction on the worker's connection.
using OneGameWrite = std::function<vlm::Status(db::SystemDb&)>;

// How long a write waits for another program to let go of the database
// before it gives up.
inline constexpr std::chrono::milliseconds kDatabaseWait{3000};

// Shared between the frame and the worker.
struct GamesWriteProgress {
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> waiting{false};  // waiting now for another program's lock
    std::mutex lock;
    std::optional<GamesWriteOutcome> outcome;  // set as the worker ends
};

// Games per transaction: small enough that a stop is seen within a
// fraction of a second, large enough that the flushes do not dominate.
inline constexpr std::size_t kGamesWriteBatch = 1000;

// The write itself, on the calling thread: opens the existing database at
// `db_path` (never creating one) and writes the games of `ids` batch by
// batch, counting them in `progress` (`one`: the write of the one game of
// `ids`, for `GamesWriteKind::one_game`; `value`: what a genre or a
// cleared field writes).
GamesWriteOutcome write_games(GamesWriteKind kind, const std::string& db_path, const std::vector<std::int64_t>& ids,
                              const db::GameEditForm& form, GamesWriteProgress& progress,
                              const OneGameWrite& one = {}, const GamesWriteValue& value = {});

// A deletion or a multi-edit of more than one batch keeps a record in the
// system database's settings of how far it got, written in each batch's
// transaction and emptied by the last one: a write cut off by a kill or by
// the program's end is told of when the system is opened next.
inline constexpr std::string_view kCutGamesWriteKey = "games_write";
struct CutGamesWrite {
    GamesWriteKind kind = GamesWriteKind::multi_edit;
    std::size_t done = 0, total = 0;
    bool operator==(const CutGamesWrite&) const = default;
};
std::string cut_games_write_text(const CutGamesWrite& cut);
// None for an empty or unreadable record.
std::optional<CutGamesWrite> parse_cut_games_write(std::string_view text);

// A write under way. `then` runs in the frame that sees it end.
struct GamesWriteJob {
    GamesWriteKind kind = GamesWriteKind::delete_games;
    std::size_t total = 0;
    std::shared_ptr<GamesWriteProgress> progress;
    std::function<void(DesktopApp&, GamesWriteOutcome&)> then;
    vlm::Thread thread;
};

// Starts the write in the background. False (nothing started) when another
// write is under way or no thread could start.
bool start_games_write(DesktopApp& app, GamesWriteKind kind, std::string db_path, std::vector<std::int64_t> ids,
                       db::GameEditForm form, std::function<void(DesktopApp&, GamesWriteOutcome&)> then);
// The same over the marked games as `Marks::share` gives them: the ids
// are read from the set on the write's thread, not in the frame.
bool start_marked_games_write(DesktopApp& app, GamesWriteKind kind, std::string db_path,
                              std::shared_ptr<const std::set<std::int64_t>> marks, db::GameEditForm form,
                              std::function<void(DesktopApp&, GamesWriteOutcome&)> then);
// The write of one game, `game_id`, in the background the same way.
bool start_one_game_write(DesktopApp& app, std::string db_path, std::int64_t game_id, OneGameWrite write,
                          std::function<void(DesktopApp&, GamesWriteOutcome&)> then);
// The genre or the cleared field of `kind` written to the games of `ids`
// in the background the same way, all or none.
bool start_games_value_write(DesktopApp& app, GamesWriteKind kind, std::string db_path,
                             std::vector<std::int64_t> ids, GamesWriteValue value,
                             std::function<void(DesktopApp&, GamesWriteOutcome&)> then);
bool games_write_running(const DesktopApp& app);
// Once per frame: the progress on the status line; at the end, the
// thread joined and `then` run.
void poll_games_write(DesktopApp& app);
// At exit: the write stops after its batch, what it wrote is kept, and the
// frame's step after it runs.
void stop_games_write(DesktopApp& app);

}  // namespace vlm_desktop::app
