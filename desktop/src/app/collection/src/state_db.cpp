/*
 * Queues writes to the state database and to settings of system databases, and keeps the favourite
 * marks and the cross-system lists in step with them. Callers hand over a write that goes into one
 * process-wide queue; a background thread takes the whole queue as a batch and commits it in one
 * transaction per database, so a locked file delays that thread and not the caller. A favourite
 * toggle first updates the game's own system database, and only after that succeeds are the state
 * database and the in-memory lists changed. The two list loaders read the system databases
 * directly on the calling thread.
 */
#include "desktop/src/app/collection/state_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/thread.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/texts/ui_texts.h"
#include "vizodu/core/state_schema.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStateDbTarget = "vlm_desktop::app";

// The components of a path text: separators of both kinds, empty and "."
// parts dropped; a leading drive letter lower-cased.
std::vector<std::string> path_components(std::string_view text) {
    std::vector<std::string> parts;
    // A leading separator is kept as a part of its own, so "/a/b" and "a/b" stay different paths.
    const bool rooted = !text.empty() && (text.front() == '/' || text.front() == '\\');
    if (rooted) parts.emplace_back("/");
    std::size_t start = 0;
    // The bound includes text.size() so that the last part is taken too; that pass sets start to
    // size + 1 and ends the loop. "C:\Games/./x.db" gives "c:", "Games", "x.db". A ".." is kept as
    // it stands, not resolved.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (!parts.empty()) {
        // The drive letter is the first part, or the second after a leading separator: "/C:/x" has
        // "/" at 0 and "C:" at 1. For a bare "/" the min falls back to index 0, which is no drive
        // and stays unchanged.
        std::string& first = parts[rooted ? std::min<std::size_t>(1, parts.size() - 1) : 0];
        if (first.size() == 2 && first[1] == ':' && std::isalpha(static_cast<unsigned char>(first[0])))
            first[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(first[0])));
    }
    return parts;
}

}  // namespace

std::optional<fs::path> state_db_path(const fs::path& program_dir) {
    if (program_dir.empty()) return std::nullopt;
    return vlm::data_folder_child(program_dir, "Databases") / "vlm_state.db";
}

namespace {

std::optional<db::Connection> open_state_connection(const fs::path& program_dir) {
    auto path = state_db_path(program_dir);
    if (!path) return std::nullopt;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);  // a failure shows in the open
    auto conn = db::Connection::open(path->string(), db::OpenFlags::read_write_create);
    if (!conn) return std::nullopt;
    // Set before the schema calls, because creating or migrating tables needs the write lock as
    // well and another program may be holding it.
    sqlite3_busy_timeout(conn->raw(), vlm_core::database::kStateBusyTimeoutMs);
    (void)vlm_core::database::create_state_schema(conn->raw());
    vlm_core::database::migrate_state_schema(conn->raw());
    return std::move(*conn);
}

// The writer of every state database this process uses: one thread, the
// queued writes, and the kept connections (a few, by program folder; the
// program itself has one folder, tests many).
class StateWriter {
    struct Setting {
        std::string db_path;
        std::string value;
        std::shared_ptr<SettingsWriteWatch> watch;
    };
    // One queued write. For a state database write `dir` names the folder and `setting` is empty;
    // for a system setting `dir` is empty and `setting` carries the target file and value. A null
    // `write` means the op has been dealt with, which is how the commit loops skip it.
    struct Op {
        fs::path dir;
        std::string key;
        std::function<void(db::Connection&)> write;
        std::optional<Setting> setting;  // a system database's, not the state database's
    };

public:
    static StateWriter& get() {
        // Never destroyed: a write queued at the very end of the program
        // must not meet a writer already gone.
        static StateWriter* writer = new StateWriter;
        return *writer;
    }

    bool queue(const fs::path& dir, std::function<void(db::Connection&)> write, std::string key) {
        return queue_op({dir, std::move(key), std::move(write), std::nullopt});
    }

    // A setting of a system database: the file's own connection, opened
    // for the batch and closed after it.
    bool queue_setting(std::string db_path, std::string key, std::string value,
                       std::shared_ptr<SettingsWriteWatch> watch) {
        // The write marks the op as waiting; the setting says what it writes.
        return queue_op({{},
                         std::move(key),
                         [](db::Connection&) {},
                         Setting{std::move(db_path), std::move(value), std::move(watch)}});
    }

    // Gives the value that is still on its way to the file, so a reader does not get the older one
    // from disk. The waiting queue is searched before the batch being written, and each from its
    // end, so the newest value wins.
    std::optional<std::string> queued_setting(std::string_view db_path, std::string_view key) {
        std::lock_guard lock(mutex_);
        auto find = [&](const std::vector<Op>& ops) -> std::optional<std::string> {
            for (auto it = ops.rbegin(); it != ops.rend(); ++it)
                if (it->setting && it->key == key && it->setting->db_path == db_path) return it->setting->value;
            return std::nullopt;
        };
        if (auto found = find(queue_)) return found;
        return find(in_flight_);
    }

private:
    // An op with a key replaces a waiting op of the same key and target, so a value changed ten
    // times before the thread wakes is written once. The replacement takes the old op's place in
    // the queue and so runs before writes queued in between; a keyed write must not depend on
    // those. The batch already being written is never altered, and a new op for it waits for the
    // next one.
    bool queue_op(Op op) {
        std::unique_lock lock(mutex_);
        if (!op.key.empty())
            for (auto& queued : queue_)
                if (queued.key == op.key && queued.dir == op.dir &&
                    (queued.setting ? op.setting && queued.setting->db_path == op.setting->db_path : !op.setting)) {
                    queued = std::move(op);
                    return true;
                }
        queue_.push_back(std::move(op));
        // The thread starts with the first write. run() needs mutex_, which is held here, so it
        // cannot look at the queue before thread_ is set. If the start fails, thread_ stays empty
        // and the next newly added op tries again.
        if (!thread_.joinable()) {
            auto started = vlm::Thread::spawn("state-writes", [this] { run(); });
            if (!started) {
                // No thread: the writes are made here.
                std::vector<Op> ops = std::exchange(queue_, {});
                lock.unlock();
                commit(ops);
                return true;
            }
            thread_ = std::move(*started);
        }
        // Wakes everyone because the writer and the callers of flush() wait on the same condition
        // variable; a single wake-up could go to a flush that has nothing to do.
        changed_.notify_all();
        return true;
    }

public:
    // Returns true once nothing is queued or being written, and false when the timeout passes
    // first. True does not mean that each write succeeded, since failures are only logged. A
    // queued write must not call this: writing_ stays true until its batch ends, so the wait would
    // last the full timeout.
    bool flush(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !writing_; });
    }

    // Waits for a running commit, which holds conn_mutex_ for its whole batch. The writer stays
    // usable, as the next write opens its connection anew.
    void close_connections() {
        std::lock_guard lock(conn_mutex_);
        conns_.clear();
    }

private:
    StateWriter() = default;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queue_.empty(); });
            // The queue is emptied and writing_ set under one lock, so flush() cannot see an empty
            // queue with the batch not yet marked as running. The lock is then released for the
            // commit, and writes queued meanwhile form the next batch.
            in_flight_ = std::exchange(queue_, {});
            writing_ = true;
            lock.unlock();
            // Runs without mutex_ while queued_setting() may be reading the same batch. That works
            // because the commit changes only each op's `write`, and the reader looks only at
            // `key` and `setting`; keep it so.
            commit(in_flight_);
            lock.lock();
            in_flight_.clear();
            writing_ = false;
            changed_.notify_all();
        }
    }

    // The writes of one folder in one transaction, folder by folder in the
    // order first queued.
    void commit(std::vector<Op>& ops) {
        std::lock_guard lock(conn_mutex_);
        // Ops for folders A, B, A become one transaction with both writes of A, then one for B;
        // the third op is found with a null `write` and skipped. Order is thus kept within a
        // folder but not between folders.
        for (std::size_t first = 0; first < ops.size(); ++first) {
            if (!ops[first].write) continue;
            if (ops[first].setting) {
                commit_settings(ops, first);
                continue;
            }
            const fs::path dir = ops[first].dir;
            db::Connection* conn = connection(dir);
            if (!conn) {
                vlm::log::warn(kStateDbTarget, fmt::format("[state] vlm_state.db no se pudo abrir en {}", dir.string()));
            }
            // IMMEDIATE takes the write lock at the start, so the wait for another program happens
            // here and not halfway through the batch. If it fails, the writes are still tried,
            // each statement then committing by itself.
            const bool in_transaction = conn && conn->exec("BEGIN IMMEDIATE");
            for (std::size_t i = first; i < ops.size(); ++i) {
                if (!ops[i].write || ops[i].setting || ops[i].dir != dir) continue;
                if (conn) ops[i].write(*conn);
                // Cleared even when no connection could be opened: such writes are dropped after
                // the warning, not tried again. Clearing also releases what the function had
                // captured.
                ops[i].write = nullptr;
            }
            if (in_transaction && !conn->exec("COMMIT")) {
                vlm::log::warn(kStateDbTarget, "[state] vlm_state.db: no se pudo confirmar la escritura");
                (void)conn->exec("ROLLBACK");
            }
        }
    }

    // The settings of the system database of `ops[first]` in one
    // transaction, on a connection of their own. The file is never made:
    // a system removed meanwhile takes its settings with it.
    void commit_settings(std::vector<Op>& ops, std::size_t first) {
        const std::string db_path = ops[first].setting->db_path;
        std::shared_ptr<SettingsWriteWatch> watch;
        // One transaction reports to one watch. If several ops of this file carry one, the last of
        // them is used and the others hear nothing.
        for (std::size_t i = first; i < ops.size(); ++i)
            if (ops[i].write && ops[i].setting && ops[i].setting->db_path == db_path && ops[i].setting->watch)
                watch = ops[i].setting->watch;
        std::optional<db::SystemDb> held;
        // Without SQLITE_OPEN_CREATE the open fails on a missing file. NOMUTEX turns off SQLite's
        // own locking of the connection, which is enough here because it is used by one thread
        // from opening to closing.
        if (auto conn = db::Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)) {
            sqlite3_busy_timeout(conn->raw(), vlm_core::database::kStateBusyTimeoutMs);
            held.emplace(std::move(*conn));
        }
        // A watch may hold others back from its `begins` to its `ends`: with
        // it the write lock is waited for briefly, and else without it as
        // long as usual.
        bool in_transaction = false;
        if (held && watch) {
            constexpr int kWatchedLockWaitMs = 100;
            watch->begins();
            sqlite3_busy_timeout(held->conn().raw(), kWatchedLockWaitMs);
            in_transaction = static_cast<bool>(held->conn().exec("BEGIN IMMEDIATE"));
            sqlite3_busy_timeout(held->conn().raw(), vlm_core::database::kStateBusyTimeoutMs);
            if (in_transaction) {
                watch->locked();
            } else {
                // The watch is released before the long wait and then dropped, so the call at the
                // end does not reach it a second time. It has been told false, though the settings
                // may still be saved by the unwatched try below.
                watch->ends(false);
                watch.reset();
            }
        }
        // Reached with no transaction either because there was no watch or because the short wait
        // ran out. This try uses the usual busy timeout again.
        if (held && !in_transaction) in_transaction = static_cast<bool>(held->conn().exec("BEGIN IMMEDIATE"));
        if (!in_transaction)
            vlm::log::warn(kStateDbTarget, fmt::format("[state] {}: no se pudieron guardar los ajustes", db_path));
        // All ops of this file are marked as done here, written or not, so commit() does not
        // return to the same file. A setting that fails is logged and the remaining ones still go
        // into the transaction.
        for (std::size_t i = first; i < ops.size(); ++i) {
            if (!ops[i].write || !ops[i].setting || ops[i].setting->db_path != db_path) continue;
            if (in_transaction)
                if (auto st = db::set_app_state(*held, ops[i].key, ops[i].setting->value); !st)
                    vlm::log::warn(kStateDbTarget, fmt::format("[state] {}: no se pudo guardar '{}': {}", db_path,
                                                               ops[i].key, st.error().to_string()));
            ops[i].write = nullptr;
        }
        if (in_transaction && !held->conn().exec("COMMIT")) {
            vlm::log::warn(kStateDbTarget, fmt::format("[state] {}: no se pudo confirmar la escritura", db_path));
            (void)held->conn().exec("ROLLBACK");
            in_transaction = false;
        }
        // Reports whether the commit held. If the file could not be opened, this sends ends(false)
        // without an earlier begins(), so a watch must accept that.
        if (watch) watch->ends(in_transaction);
        // Closed without the checkpoint a system's own handle makes: that
        // would wait for the list jobs' reads.
        if (held) held->conn().close();
    }

    // The file a kept connection has open, or none where it is missing.
    static std::optional<std::pair<dev_t, ino_t>> file_identity(const fs::path& dir) {
        auto path = state_db_path(dir);
        struct stat st {};
        if (!path || ::stat(path->c_str(), &st) != 0) return std::nullopt;
        // Device and inode together name the file itself, not its path: a file replaced under the
        // same name gives another pair.
        return std::pair{st.st_dev, st.st_ino};
    }

    // The kept connection of `dir`, opened when missing, and again when the
    // file was removed or replaced meanwhile (a copy put back by hand, the
    // other program making it anew): a connection to the old file would
    // write where nobody reads. The least used one is closed past four.
    db::Connection* connection(const fs::path& dir) {
        // The returned pointer stays good until the next call of this method or of
        // close_connections(), either of which may close the connection. The caller must hold
        // conn_mutex_ for as long as it uses it.
        const auto identity = file_identity(dir);
        for (auto it = conns_.begin(); it != conns_.end(); ++it)
            if (it->dir == dir) {
                if (!identity || it->identity != *identity) {
                    conns_.erase(it);
                    break;
                }
                // The list is ordered by last use, newest first. splice moves the node without
                // moving the connection inside it, so the least used one is always at the back:
                // after folders A, B, C, D, opening E closes A.
                if (it != conns_.begin()) conns_.splice(conns_.begin(), conns_, it);
                return &conns_.front().conn;
            }
        auto conn = open_state_connection(dir);
        if (!conn) return nullptr;
        // Asked again after the open, since the open may just have created the file. If that
        // fails, a pair of zeros is kept, which does not match an ordinary file, and the next use
        // opens the connection again.
        const auto opened = file_identity(dir);
        conns_.push_front(Kept{dir, std::move(*conn), opened.value_or(std::pair<dev_t, ino_t>{})});
        if (conns_.size() > 4) conns_.pop_back();
        return &conns_.front().conn;
    }

    struct Kept {
        fs::path dir;
        db::Connection conn;
        std::pair<dev_t, ino_t> identity;
    };

    // Guards the queue, the batch, writing_ and thread_, and is not held during database work, so
    // queueing stays quick. conn_mutex_ guards the kept connections and is held for a whole
    // commit. The class never takes one while holding the other.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Op> queue_;
    std::vector<Op> in_flight_;  // the batch being written
    bool writing_ = false;
    std::mutex conn_mutex_;
    std::list<Kept> conns_;
    vlm::Thread thread_;
};

}  // namespace

// True means accepted, not written. The function runs later on the writer's thread, or at once on
// the caller's if no thread could be started, so it must own what it captures and not touch window
// state.
bool queue_state_write(const fs::path& program_dir, std::function<void(db::Connection&)> write, std::string key) {
    if (program_dir.empty() || !write) return false;
    return StateWriter::get().queue(program_dir, std::move(write), std::move(key));
}

bool flush_state_writes(std::chrono::milliseconds timeout) { return StateWriter::get().flush(timeout); }

void close_state_connections() { StateWriter::get().close_connections(); }

bool queue_system_setting(std::string db_path, std::string key, std::string value,
                          std::shared_ptr<SettingsWriteWatch> watch) {
    if (db_path.empty() || key.empty()) return false;
    return StateWriter::get().queue_setting(std::move(db_path), std::move(key), std::move(value), std::move(watch));
}

// The path is compared as plain text here, unlike in same_db_path(), so it must be spelled as it
// was when the setting was queued.
std::optional<std::string> queued_system_setting(std::string_view db_path, std::string_view key) {
    return StateWriter::get().queued_setting(db_path, key);
}

// The "app_state:" prefix keeps these queue keys apart from those of other writes, and a second
// value for the same key replaces the first while that is still waiting.
bool write_state_value(const fs::path& program_dir, std::string_view key, std::string_view value) {
    return queue_state_write(
        program_dir,
        [key = std::string(key), value = std::string(value)](db::Connection& conn) {
            auto stmt = conn.prepare("INSERT OR REPLACE INTO app_state (key, value) VALUES (?1, ?2)");
            if (!(stmt && stmt->bind(1, key) && stmt->bind(2, value) && stmt->run()))
                vlm::log::warn(kStateDbTarget, fmt::format("[state] vlm_state.db: no se pudo guardar '{}'", key));
        },
        "app_state:" + std::string(key));
}

// Cuts at the last dot and turns underscores into blanks: "my_games.v2.db" gives "my games.v2". A
// name whose only dot comes first, such as ".games", is kept whole, and a path without a file name
// gives the fallback.
std::string file_stem_string(const fs::path& path, std::string_view fallback) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::string(fallback);
    const auto dot = name.rfind('.');
    std::string stem = vlm::utf8::lossy(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    std::replace(stem.begin(), stem.end(), '_', ' ');
    return stem;
}

// Compares the text alone and does not ask the file system, so links are not followed. "C:\a\b.db"
// equals "c:/a//b.db", but apart from the drive letter upper and lower case count as different.
bool same_db_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// The write outlives this call, so the text is copied into `name`, `system`, `path` and `full`.
// The body must use those: naming a string_view parameter in it would capture the view through [=]
// and leave it dangling.
bool set_global_favorite(const fs::path& program_dir, std::int64_t game_id, std::string_view game_name,
                         std::string_view system_name, std::string_view db_path, bool add) {
    return queue_state_write(program_dir, [=, name = std::string(game_name), system = std::string(system_name),
                                           path = vlm::path_to_store(db_path, program_dir),
                                           full = std::string(db_path)](db::Connection& conn) {
        vlm::Status done = {};
        if (add) {
            auto stmt = conn.prepare(
                "INSERT OR REPLACE INTO favorites (game_id, game_name, system_name, db_path) VALUES (?1,?2,?3,?4)");
            done = stmt ? vlm::Status{} : vlm::fail(stmt.error());
            if (done) done = stmt->bind(1, game_id);
            if (done) done = stmt->bind(2, name);
            if (done) done = stmt->bind(3, system);
            if (done) done = stmt->bind(4, path);
            if (done) done = stmt->run();
        } else {
            // Rows may hold the path in its stored form or in full, so both are matched; `path`
            // and `full` can also be the same text.
            auto stmt = conn.prepare("DELETE FROM favorites WHERE game_id = ?1 AND db_path IN (?2, ?3)");
            done = stmt ? vlm::Status{} : vlm::fail(stmt.error());
            if (done) done = stmt->bind(1, game_id);
            if (done) done = stmt->bind(2, path);
            if (done) done = stmt->bind(3, full);
            if (done) done = stmt->run();
        }
        if (!done)
            vlm::log::warn(kStateDbTarget, fmt::format("[favorites] vlm_state.db no actualizado para el juego {} ({})",
                                                       game_id, path));
    });
}

// Removes the games from the favourites table through the queue and from the in-memory lists at
// once. Ids are only unique within one database, so each comparison also checks the path.
void forget_deleted_games(DesktopApp& app, std::span<const std::int64_t> ids, const std::string& db_path) {
    // binary_search needs sorted ids. The copy leaves the caller's order alone, and the check
    // saves a sort when they already come in order.
    std::vector<std::int64_t> sorted(ids.begin(), ids.end());
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
    auto deleted = [&](std::int64_t id) { return std::binary_search(sorted.begin(), sorted.end(), id); };
    // One write for them all, however many they are.
    (void)queue_state_write(app.program_dir, [ids = std::vector<std::int64_t>(ids.begin(), ids.end()), db_path,
                                              stored = vlm::path_to_store(db_path, app.program_dir)](db::Connection& conn) {
        auto stmt = conn.prepare("DELETE FROM favorites WHERE game_id = ?1 AND db_path IN (?2, ?3)");
        if (!stmt) return;
        for (const std::int64_t id : ids) {
            if (!(stmt->bind(1, id) && stmt->bind(2, db_path) && stmt->bind(3, stored) && stmt->run())) {
                vlm::log::warn(kStateDbTarget, "[favorites] vlm_state.db: no se pudieron quitar los favoritos borrados");
                return;
            }
            // The one prepared statement is used for every id, and SQLite needs a reset before it
            // can be bound and run again.
            stmt->reset();
        }
    });
    std::erase_if(app.global_rows, [&](const FavoriteEntry& e) {
        return deleted(e.game_id) && e.db_path && same_db_path(e.db_path->string(), db_path);
    });
    std::erase_if(app.recent_history, [&](const vlm_core::database::RecentPlayEntry& e) {
        return deleted(e.game_id) && same_db_path(e.db_path, db_path);
    });
    if (app.global_selected_index && *app.global_selected_index >= app.global_rows.size())
        app.global_selected_index.reset();
    if (app.recent_selected_index && *app.recent_selected_index >= app.recent_history.size())
        app.recent_selected_index.reset();
}

namespace {

// Both stores and every copy once the system database holds the mark.
void show_favorite(DesktopApp& app, std::int64_t id, const std::string& name, const std::string& db_path, bool was_fav,
                   bool now_fav);

}  // namespace

void toggle_favorite(DesktopApp& app) {
    if (app.detail) toggle_favorite_of(app, *app.detail, app.current_db_path);
}

void toggle_favorite_of(DesktopApp& app, const db::GameDetail& game, const std::string& db_path) {
    // Copied because `game` can be the app's own open detail, which may be replaced or closed
    // before the write finishes and the callbacks run.
    const std::int64_t id = game.id;
    const bool was_fav = game.is_fav;
    const bool now_fav = !was_fav;
    std::string name = game.name;
    const bool current = app.db && same_db_path(db_path, app.current_db_path);
    // With no database open for the current path there is no system database write to wait for, so
    // the mark goes straight to the state database and the lists.
    if (!app.db && same_db_path(db_path, app.current_db_path)) {
        show_favorite(app, id, name, db_path, was_fav, now_fav);
        return;
    }
    // The read-only check concerns the open database, so it is asked only when the game belongs to
    // that one. A running games write turns the toggle away, whichever database it is for.
    if ((current && refuse_when_read_only(app)) || games_write_running(app)) return;
    // On the games-write worker: a database another program holds makes it
    // wait, not the window.
    const bool started = start_one_game_write(
        app, db_path, id,
        [id, now_fav](db::SystemDb& db) -> vlm::Status {
            auto stmt = db.conn().prepare("UPDATE games SET is_fav = ?1 WHERE id = ?2");
            if (!stmt) return vlm::fail(stmt.error());
            if (auto st = stmt->bind(1, std::int64_t{now_fav ? 1 : 0}); !st) return st;
            if (auto st = stmt->bind(2, id); !st) return st;
            return stmt->run();
        },
        [id, name, db_path, was_fav, now_fav](DesktopApp& app, GamesWriteOutcome& out) {
            // An error, or a write that reached no game, leaves the lists and the state database
            // as they were, so they do not show a mark that the system database lacks.
            if (out.stopped_by || out.written.empty()) {
                if (out.stopped && !out.stopped_by) return;  // the program is ending
                vlm::log::error(kStateDbTarget, "Error actualizando favorito: " +
                                                    (out.stopped_by ? out.stopped_by->to_string() : std::string()));
                if (out.held_by_other) app.set_status(std::string(texts_of(app).database_held_try_again));
                return;
            }
            show_favorite(app, id, name, db_path, was_fav, now_fav);
        });
    if (!started) vlm::log::error(kStateDbTarget, "Error actualizando favorito: no se pudo iniciar la escritura");
}

namespace {

void show_favorite(DesktopApp& app, std::int64_t id, const std::string& name, const std::string& db_text, bool was_fav,
                   bool now_fav) {
    const fs::path db_path(db_text);
    const std::string system =
        file_stem_string(db_path, ui::ui_texts(static_cast<std::int64_t>(app.config.language)).unknown_system);
    const std::string path_text = vlm::utf8::lossy(db_text);
    if (!set_global_favorite(app.program_dir, id, name, system, path_text, now_fav))
        vlm::log::warn(kStateDbTarget, fmt::format("[favorites] vlm_state.db no actualizado para el juego {} ({})", id,
                                            path_text));
    // Every copy of this game of this database, first match only.
    if (same_db_path(db_text, app.current_db_path)) {
        if (app.detail && app.detail->id == id) app.detail->is_fav = now_fav;
        for (std::size_t k = 0; k < app.game_list.size(); ++k)
            if (app.game_list.id(k) == id) {
                app.game_list.change(k).is_fav = now_fav;
                break;
            }
    }
    const auto in_db = [&](const FavoriteEntry& row) {
        return row.game_id == id && row.db_path && same_db_path(row.db_path->string(), db_text);
    };
    bool listed = false;
    // The inner break leaves one list only, so the game can be marked once in each of the two.
    for (auto* rows : {&app.cross_system_results, &app.global_rows})
        for (auto& row : *rows)
            if (in_db(row)) {
                row.is_fav = now_fav;
                listed = true;
                break;
            }
    // The id alone could belong to a game of another system, so the detail is changed only if a
    // listed row matched both id and database.
    if (app.global_detail && app.global_detail->id == id && listed) app.global_detail->is_fav = now_fav;

    // Only a removed mark can make a row drop out of a favourites view, so a newly set one needs
    // no reload.
    if (!was_fav) return;
    if (app.list_view == ListView::GlobalFavorites)
        load_global_favorites(app);
    else if (app.list_view == ListView::Favorites)
        reload_game_list(app);
}

}  // namespace

void load_global_favorites(DesktopApp& app) {
    app.global_rows.clear();
    app.global_selected_index.reset();
    app.global_detail.reset();
    app.game_list_top_row = 0;
    // A favourite is the mark in its game's row, as both programs set it
    // and the cabinet lists it: every listed system database is asked.
    for (const auto& system : app.systems) {
        const std::string path = system.db_path.string();
        if (!vlm::utf8::valid(path)) continue;
        auto db = db::open_system_db_read_only(path);
        if (!db) continue;
        auto stmt = db->conn().prepare("SELECT id, name FROM games WHERE is_fav = 1");
        if (!stmt) continue;
        // One path object is shared by all rows of this system, instead of a copy for each
        // favourite.
        const auto shared_path = std::make_shared<const fs::path>(system.db_path);
        while (true) {
            auto row = stmt->step();
            // A read error ends this system like the end of its rows does: what was read so far
            // stays listed, and the next system follows.
            if (!row || !*row) break;
            auto id = stmt->i64(0);
            auto name = stmt->text(1);
            if (!id || !name) continue;
            app.global_rows.push_back({std::move(*name), system.name, system.category.value_or(""), shared_path, *id, true});
        }
    }
    // Sorted by system name exactly as written, then by game name with ASCII case ignored, so
    // "asteroids" comes before "Zelda". Being stable, the sort keeps equal names in the order they
    // were read.
    std::stable_sort(app.global_rows.begin(), app.global_rows.end(), [](const FavoriteEntry& a, const FavoriteEntry& b) {
        if (a.system_name != b.system_name) return a.system_name < b.system_name;
        return vlm::text::ascii_lower(a.game_name) < vlm::text::ascii_lower(b.game_name);
    });
}

void load_play_history(DesktopApp& app) {
    app.global_rows.clear();
    app.global_selected_index.reset();
    app.global_detail.reset();
    app.game_list_top_row = 0;

    struct Candidate {
        std::string name, db_path;
        std::int64_t game_id;
    };
    std::vector<Candidate> candidates;
    // The newest ten plays of every system, system by system; a database
    // that is gone is skipped, never created.
    for (const auto& system : app.systems) {
        const std::string path = system.db_path.string();
        if (path.empty() || !vlm::utf8::valid(path)) continue;
        auto db = db::open_existing_system_db(path);
        if (!db) continue;
        for (auto& play : db::read_play_history(*db, path, 10))
            candidates.push_back({std::move(play.game_name), path, play.game_id});
    }
    // Then the desktop's own recent plays not listed yet.
    for (const auto& recent : app.recent_history) {
        // Plays read from the system databases come first and win over the desktop's own entry for
        // the same game, which is compared by id and path.
        const bool listed = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            return c.game_id == recent.game_id && same_db_path(c.db_path, recent.db_path);
        });
        if (!listed) candidates.push_back({recent.game_name, recent.db_path, recent.game_id});
    }
    // The cut follows the order of the list, not the time of play: with six systems of ten plays
    // each, the sixth system's plays go, and so do all the desktop's own entries behind them.
    if (candidates.size() > 50) candidates.resize(50);

    for (auto& c : candidates) {
        // Both stay empty when no listed system has this path, as can happen for a recent play of
        // a system since removed; the row is still shown.
        std::string system_name, category;
        for (const auto& s : app.systems)
            if (same_db_path(s.db_path.string(), c.db_path)) {
                system_name = s.name;
                category = s.category.value_or("");
                break;
            }
        app.global_rows.push_back({std::move(c.name), std::move(system_name), std::move(category),
                                   std::make_shared<const fs::path>(c.db_path), c.game_id, false});
    }
}

}  // namespace vlm_desktop::app
