#pragma once
// The game list's two background jobs: the current system's list query and
// the name search over every system. Each runs on a thread of its own with
// its own database connection, answers once over a channel (nothing when it
// fails or is cancelled) and reads only a shared cancel flag. Starting a
// job of a kind cancels the previous one and replaces its receiver, so a
// late answer has nowhere to go.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "desktop/src/app/collection/collection_types.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/system_scan.h"

namespace vlm_desktop::app {

struct DesktopApp;
struct SettingsWriteWatch;

// Shared by the interface thread (which sets it) and one job (which reads it).
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What the list jobs of one application keep from job to job: a read-only
// connection to the current database, so its page cache stays warm, and
// the rows of the current filter without its search text, with their
// names lower-cased, and the game count. A plain name search then narrows
// rows already read instead of reading the database again, which is what
// a keystroke asks for. One job uses it at a time (a newer job waits for
// the older, cancelled one to let go). The rows are read again when the
// database has been written since (its data version moved), when the file
// at the path is another one (replaced or rebuilt), or when the filter
// changes in anything but the search text.
struct ListJobCache;
std::shared_ptr<ListJobCache> make_list_job_cache();

struct ListLoadJob {
    db::GameListFilter query;
    std::string db_path;
    std::uint64_t generation = 0;
    CancelFlag cancel;
    vlm::Sender<ListLoadResult> result;
    std::shared_ptr<ListJobCache> cache;  // none: everything is read afresh
    // Only fill the cache (and a list's worth of storage for the answers
    // to come); nothing is sent.
    bool warm_only = false;
    // When the whole plain list in name order must be read, its first
    // `head_rows` rows are sent first (marked `more_to_come`).
    std::size_t head_rows = 0;
};
// Opens the existing database read-only (a missing or unreadable file ends
// the job without an answer, never creating it), runs the list query (a
// failed query answers an empty list), lower-cases the names and counts the
// games, and sends the whole result once. With a cache, what it holds for
// the same file, filter and data is used instead of a query; the rows are
// those the query gives (a name search keeps the names holding the text,
// ASCII letters matched without regard to case, in list order).
void game_list_load_job(ListLoadJob job);

inline constexpr std::size_t kSearchHitsPerSystem = 200;

struct AllSystemsSearchJob {
    std::string query;  // trimmed
    std::shared_ptr<const std::vector<db::SystemListEntry>> systems;
    CancelFlag cancel;
    vlm::Sender<AllSystemsHits> result;
    // The list jobs' kept rows: a system whose names are in memory there
    // is searched in them rather than in its file. May be empty.
    std::shared_ptr<ListJobCache> cache;
};
// The hits of every system (at most 200 each, the query's wildcards taken
// literally), ranked: names starting with the query first, then names
// holding it, then by lower-cased name; equal keys keep system order. A
// system whose file is missing or unreadable adds nothing. Nothing is sent
// once the cancel flag is seen.
void all_systems_search_job(AllSystemsSearchJob job);

// The same search on the calling thread; empty once `cancel` is set. With
// `matched`, the number of games that match in all is stored there. With
// `cache`, a system whose whole list it holds, unchanged since it was
// read, is searched in memory, with the same hits.
std::vector<FavoriteEntry> search_all_systems(const std::string& query, const std::vector<db::SystemListEntry>& systems,
                                              const std::atomic<bool>& cancel, std::uint64_t* matched = nullptr,
                                              ListJobCache* cache = nullptr);

// Starts the list job for the current filter and database in place of a
// running one. False when no thread could be started (nothing changed).
// With `head_rows`, a list that must be read whole shows its first rows
// first (see ListLoadJob); the step of `list_follow_up` then runs on them.
bool start_game_list_load(DesktopApp& app, std::size_t head_rows = 0);

// Reads the current system's list into the list jobs' cache in the
// background, right after the system opens: the first key typed in the
// search field then narrows rows already read instead of waiting for the
// whole list. The rows on screen are not touched.
void warm_list_cache(DesktopApp& app);

// The list jobs let go of the file at `path`: the running warm-up is told
// to stop, a job on the cache is waited for, and the cache's handle on the
// file closes with the rows read from it.
void release_list_cache_file(DesktopApp& app, const std::string& path);

// The kept rows were changed by another program: the next job reads the
// list from the file rather than narrowing or mending them.
void forget_kept_rows(DesktopApp& app);

// Empties the list on screen: its rows go to the list jobs, which free or
// reuse them off the interface thread.
void hand_back_rows(DesktopApp& app);

// The reload of the current view that the frame asks for (a key in the
// search field, the search row's boxes and "Clear", a suggestion, a detail
// link, the toolbar's list choices), with the list narrowed by `search`:
// the current system's list always through the list job, so the frame never
// waits for the query (the rows are swapped in when they arrive, and until
// then the old rows stay); the other views as `reload_game_list`.
void reload_game_list_in_background(DesktopApp& app, std::string_view search);

// The same reload with the search field's text, for a step that acts on the
// new rows (select a game just added, move the selection off a deleted
// one): `then` runs on them in the frame that installs them, or at once
// when they were read here. A newer reload, or a change of database, drops
// a step still waiting; so does a job that ends without rows.
void reload_game_list_then(DesktopApp& app, std::function<void(DesktopApp&)> then);

// After a write to one game (added, edited or deleted), its row takes its
// place in the list on screen, read again from the database, or leaves it
// (as the filter, its name search and its order say), instead of the
// whole list being read again; the list jobs' kept rows take the same
// change in the background. `then` runs on the new rows at once. When the
// rows on screen cannot be mended so (another view than the system's
// lists, a relevance search, a list job running) this is
// `reload_game_list_then`, whose job starts from the kept rows mended.
void reload_game_row_then(DesktopApp& app, std::int64_t id, std::function<void(DesktopApp&)> then);

// For the writer thread's settings writes to the open system's file: the
// kept rows take the file's version after such a write as their own, so
// that it is no reason to read them again (a list job reading meanwhile
// is waited for, up to a bound). The version is taken only when no other
// connection changed the file since the kept rows last looked.
std::shared_ptr<SettingsWriteWatch> kept_rows_settings_watch(DesktopApp& app);

// The scroll position stays only while the selected game is in the list.
void keep_or_reset_top_row(DesktopApp& app);
// A selected game the list no longer shows (a search or a filter hid it)
// gives way to the first game listed, or to none when nothing is listed
// (so Play cannot start a game the user does not see).
void follow_listed_selection(DesktopApp& app);
// Both, once the new rows are in.
void rows_replaced(DesktopApp& app);

// Clears the all-systems results, then starts the search of the search
// field's text (trimmed, at least three characters, "All systems" on) in
// place of a running one.
void start_all_systems_search(DesktopApp& app);

// Takes each job's answer when it has come (once per frame, no waiting).
// `wait` lets a caller that has nothing else to do (a test, a benchmark)
// wait that long for the list job's answer.
void poll_list_loader(DesktopApp& app, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
void poll_global_search(DesktopApp& app);

}  // namespace vlm_desktop::app
