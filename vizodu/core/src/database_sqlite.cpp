/*
 * Owns SQLite connections and prepared statements and turns their failures into vlm::Error values
 * instead of exceptions. Opening an existing database tries read-write access first and, if the
 * caller allows it, read-only and then immutable access, probing each connection before it is
 * handed out. A connection keeps its handle in a heap-allocated cache, and a leased statement
 * points to that cache and returns to it when destroyed. Leases must therefore end before their
 * connection does. Error codes travel inside the message text, where the classifying helpers read
 * them back.
 */
#include "vizodu/core/database_sqlite.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/sqlite_commits.h"
#include "common/sqlite_setup.h"
#include "common/utf8.h"

namespace vlm_core::database::sql {

vlm::Error error_of(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    // sqlite3_errmsg describes the connection's last error, which is the
    // failing call's as long as nothing ran in between; fall back to the
    // generic text of the code when the connection has none.
    std::string text = (msg && sqlite3_errcode(db) != SQLITE_OK) ? msg : sqlite3_errstr(rc);
    // result_code finds the code by this exact "(SQLite N)" ending, so the two must change
    // together.
    return vlm::Error(fmt::format("{} (SQLite {})", text, rc));
}

std::string display_path(const std::filesystem::path& path) { return vlm::utf8::lossy(path.native()); }

// Walks from the outermost error down its causes and returns the primary code of the first link
// that carries one, or 0 if none does. Extended codes keep the primary code in their low byte:
// "(SQLite 517)" gives 517 & 0xFF = 5, SQLITE_BUSY.
int result_code(const vlm::Error& error) {
    constexpr std::string_view marker = "(SQLite ";
    for (const vlm::Error* link = &error; link; link = link->cause()) {
        const std::string& text = link->message();
        // The last marker counts, because error_of appends its own after a message that might
        // contain the same text.
        const auto at = text.rfind(marker);
        if (at == std::string::npos) continue;
        int code = 0;
        bool digits = false;
        for (std::size_t i = at + marker.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            code = code * 10 + (text[i] - '0');
            digits = true;
            // Stops before the next multiplication could overflow an int, however long the run of
            // digits is.
            if (code > 0xFFFFFF) break;
        }
        if (digits) return code & 0xFF;
    }
    return 0;
}

bool is_busy(const vlm::Error& error) {
    const int code = result_code(error);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Looks at the root cause, so context wrapped around the error does not hide it; the text must
// equal kGameGone exactly.
bool is_game_gone(const vlm::Error& error) { return error.root_cause().message() == kGameGone; }

namespace {

// The side files SQLite makes beside a database in write-ahead-log mode.
struct SideFiles {
    std::filesystem::path wal, shm;
    bool had_wal = false, had_shm = false;

    // Must be built before the first open attempt, since the flags are what later separates files
    // that were already there from files the attempt made.
    explicit SideFiles(const std::filesystem::path& db)
        : wal(db.native() + "-wal"), shm(db.native() + "-shm") {
        std::error_code ec;
        // symlink_status does not follow links, so even a dangling link counts as present and is
        // left alone.
        had_wal = std::filesystem::exists(std::filesystem::symlink_status(wal, ec));
        had_shm = std::filesystem::exists(std::filesystem::symlink_status(shm, ec));
    }

    // Every connection to the database holds a read lock on this byte of
    // the -shm file while it uses the file (SQLite's "DMS" slot).
    static constexpr off_t kInUseByte = 128;

    static bool used_by_another_process(const std::filesystem::path& shm) {
        const int fd = ::open(shm.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = kInUseByte;
        probe.l_len = 1;
        // F_GETLK takes no lock; it reports a lock that would conflict with a write lock, and even
        // a read lock does. l_type becomes F_UNLCK only when nothing conflicts. A failed query
        // counts as in use, which keeps the file.
        const bool used = ::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
        ::close(fd);
        return used;
    }

    // After a failed open: what the attempt made goes again (an empty
    // -wal, a -shm nobody else has open); what was there stays.
    void remove_made() const {
        std::error_code ec;
        if (!had_shm && std::filesystem::is_regular_file(std::filesystem::symlink_status(shm, ec)) &&
            !used_by_another_process(shm))
            std::filesystem::remove(shm, ec);
        // Only an empty -wal may go, because one with content can hold committed changes that are
        // not yet in the database file.
        if (!had_wal && std::filesystem::is_regular_file(std::filesystem::symlink_status(wal, ec)) &&
            std::filesystem::file_size(wal, ec) == 0 && !ec)
            std::filesystem::remove(wal, ec);
    }
};

// A failure of the read-write attempt that a read-only one may not meet.
bool worth_another_attempt(const vlm::Error& error) {
    // Cases are primary codes, so extended variants match too. SQLITE_BUSY falls to the default: a
    // locked database is reported, not opened in a lesser mode.
    switch (result_code(error)) {
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return true;
        default:
            return false;
    }
}

// Gives each path its own mutex. The guard covers only the map lookup and is released before the
// wait on the path's mutex, so a slow open of one file does not hold up others. Entries are never
// erased, which keeps the pointer valid after the guard is gone.
std::unique_lock<std::mutex> lock_attempts_on(const std::filesystem::path& path) {
    static std::mutex guard;
    static std::map<std::filesystem::path, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    // Normalising lets spellings such as "a/../b.db" and "b.db" share one mutex.
    const auto key = std::filesystem::absolute(path, ec).lexically_normal();
    std::mutex* mine = nullptr;
    {
        std::lock_guard lock(guard);
        auto& slot = locks[ec ? path : key];
        if (!slot) slot = std::make_unique<std::mutex>();
        mine = slot.get();
    }
    return std::unique_lock(*mine);
}

// SQLite puts off much of the work of opening until the first statement, so kProbe runs at once to
// bring failures out here. On failure the connection is closed before the caller sees the error
// and cleans up side files.
vlm::Result<Connection> open_and_probe(const std::filesystem::path& path, int flags, int busy_timeout_ms) {
    auto conn = Connection::open(path, flags, busy_timeout_ms);
    if (!conn) return conn;
    if (auto st = conn->batch(kProbe); !st) return vlm::fail(st.error());
    return conn;
}

}  // namespace

// The statement cache of one connection. Statements leave the cache while
// lent and come back, most recently used last, when the lease ends; the
// least recently used one is finalised when the cache overflows.
struct Statement::Cache {
    sqlite3* db = nullptr;
    std::list<std::pair<std::string, sqlite3_stmt*>> entries;  // front = least recently used

    // The reset ends the statement's execution, and clearing the bindings keeps old values from
    // reaching the next lease. The same SQL may appear twice if two leases of it were out
    // together.
    void give_back(std::string sql, sqlite3_stmt* stmt) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        entries.emplace_back(std::move(sql), stmt);
        while (entries.size() > Connection::kCacheCapacity) {
            sqlite3_finalize(entries.front().second);
            entries.pop_front();
        }
    }
    ~Cache() {
        // Statements are finalised first, because sqlite3_close_v2 puts off the real close while
        // any remain.
        for (auto& e : entries) sqlite3_finalize(e.second);
        entries.clear();
        if (db) sqlite3_close_v2(db);
    }
};

Statement::Statement(Cache* cache, std::string sql, sqlite3_stmt* stmt)
    : cache_(cache), sql_(std::move(sql)), stmt_(stmt) {}

// The source's handle becomes null, so its destructor returns nothing and each statement goes back
// exactly once.
Statement::Statement(Statement&& other) noexcept
    : cache_(other.cache_), sql_(std::move(other.sql_)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() {
    if (stmt_) cache_->give_back(std::move(sql_), stmt_);
}

vlm::Status Statement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
    // Parameter indexes start at 1.
    const int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return vlm::fail(error_of(cache_->db, rc));
    return {};
}

vlm::Status Statement::bind_int64(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) return vlm::fail(error_of(cache_->db, rc));
    return {};
}

// True means a row is ready to read and false means the statement has finished; a failure is an
// error, never a false.
vlm::Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return vlm::fail(error_of(cache_->db, rc));
}

// For statements that yield no rows; a row is treated as an error.
vlm::Status Statement::execute() {
    auto r = step();
    if (!r) return vlm::fail(r.error());
    if (*r) return vlm::fail("la sentencia devolvió una fila inesperada");
    return {};
}

// The cache lives on the heap, so its address survives a move of the Connection and the pointers
// in leased statements stay valid.
Connection::Connection(sqlite3* db) : cache_(std::make_unique<Statement::Cache>()) { cache_->db = db; }
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

vlm::Result<Connection> Connection::open(const std::filesystem::path& path, int flags,
                                         int busy_timeout_ms) {
    const std::string& native = path.native();
    // c_str() would end at the NUL and SQLite would open a different, shorter path.
    if (native.find('\0') != std::string::npos)
        return vlm::fail("la ruta contiene un carácter NUL");
    vlm::sqlite_process_setup();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(native.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // It is null when memory ran out, and closing null does nothing.
        vlm::Error e = db ? error_of(db, rc) : vlm::Error(fmt::format("{} (SQLite {})", sqlite3_errstr(rc), rc));
        sqlite3_close_v2(db);
        return vlm::fail(std::move(e));
    }
    // From here conn owns the handle, so the early return below closes it.
    Connection conn(db);
    vlm::count_commits(db);
    rc = sqlite3_extended_result_codes(db, 1);
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, busy_timeout_ms);
    if (rc != SQLITE_OK) return vlm::fail(error_of(db, rc));
    return conn;
}

vlm::Result<Connection> Connection::open_existing(const std::filesystem::path& path, bool fall_back,
                                                  int busy_timeout_ms, OpenedAs* opened_as) {
    // The attempts on one file are made one thread at a time, so that what
    // one attempt finds beside the file was not made by another's failing
    // attempt a moment before.
    const auto lock = lock_attempts_on(path);
    const SideFiles side(path);
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new database. NOMUTEX
    // means one connection must not be used by two threads at once.
    auto conn = open_and_probe(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busy_timeout_ms);
    if (conn) {
        // SQLite itself opens a file it may not write read-only.
        if (opened_as) *opened_as = conn->read_only() ? OpenedAs::ReadOnly : OpenedAs::ReadWrite;
        return conn;
    }
    // Leftovers go before the next attempt, so that it meets the files as they were at the start.
    side.remove_made();
    if (!fall_back || !worth_another_attempt(conn.error())) return conn;

    if (auto ro = open_and_probe(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, busy_timeout_ms)) {
        if (opened_as) *opened_as = OpenedAs::ReadOnly;
        return ro;
    }
    side.remove_made();
    // The last resort: in immutable mode SQLite takes no locks and does not look for changes,
    // assuming the file stays as it is. The mode is passed in the URI, hence SQLITE_OPEN_URI.
    const std::string uri = vlm::sqlite_immutable_uri(path);
    if (auto fixed = open_and_probe(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                    busy_timeout_ms)) {
        if (opened_as) *opened_as = OpenedAs::Immutable;
        return fixed;
    }
    // If everything fails, the caller gets the read-write attempt's error, not those of the
    // fallbacks.
    return conn;
}

sqlite3* Connection::raw() const { return cache_->db; }

// Runs the statements in order, stepping each once and discarding any row. It stops at the first
// failure; earlier statements keep their effect unless a surrounding transaction is rolled back.
vlm::Status Connection::batch(std::string_view sql) const {
    sqlite3* db = raw();
    const char* tail = sql.data();
    const char* end = sql.data() + sql.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) return vlm::fail(error_of(db, rc));
        tail = next;
        if (!stmt) continue;  // only white space or a comment was left
        rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            // The error is built before the finalize, because error_of reads the connection's last
            // error.
            vlm::Error e = error_of(db, rc);
            sqlite3_finalize(stmt);
            return vlm::fail(std::move(e));
        }
        sqlite3_finalize(stmt);
    }
    return {};
}

// Matches the SQL text exactly and takes the entry out of the cache, so a second request during
// the lease compiles a separate statement.
vlm::Result<Statement> Connection::prepare_cached(std::string_view sql) const {
    auto& entries = cache_->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == sql) {
            Statement s(cache_.get(), std::move(it->first), it->second);
            // Erasing drops only the list node; the handle now belongs to the lease.
            entries.erase(it);
            return s;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return vlm::fail(error_of(raw(), rc));
    // SQLite reports success with a null statement when the text holds only white space or
    // comments.
    if (!stmt) return vlm::fail("sentencia SQL vacía");
    return Statement(cache_.get(), std::string(sql), stmt);
}

// Compiles outside the cache and reads the first column of the first row. SQLite converts the
// value, so NULL comes back as 0; no row at all is an error.
vlm::Result<std::int64_t> Connection::scalar_int64(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return vlm::fail(error_of(raw(), rc));
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        vlm::Error e = rc == SQLITE_DONE ? vlm::Error("la consulta no devolvió ninguna fila")
                                         : error_of(raw(), rc);
        sqlite3_finalize(stmt);
        return vlm::fail(std::move(e));
    }
    const std::int64_t v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(raw()) == 0; }
bool Connection::read_only() const { return sqlite3_db_readonly(raw(), "main") == 1; }
void Connection::rollback_if_open() const {
    // Some failures make SQLite roll back by itself, and a second ROLLBACK would then be an error.
    if (in_transaction()) (void)batch("ROLLBACK");
}

// BEGIN DEFERRED takes no lock until the body first reads or writes, so a busy error can arise
// inside the body. Calls do not nest: BEGIN inside an open transaction fails and returns before
// the outer one is touched.
vlm::Status Connection::deferred_transaction(const std::function<vlm::Status()>& body) const {
    if (auto st = batch("BEGIN DEFERRED"); !st) return st;
    if (auto st = body(); !st) {
        rollback_if_open();
        return st;
    }
    // A COMMIT refused as busy leaves the transaction open, so it is rolled back to leave the
    // connection usable.
    if (auto st = batch("COMMIT"); !st) {
        rollback_if_open();
        return st;
    }
    return {};
}

// Strict: NULL, text and real values give nullopt instead of being converted.
std::optional<std::int64_t> column_int64(sqlite3_stmt* stmt, int col) {
    if (sqlite3_column_type(stmt, col) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(stmt, col);
}

// The view points into SQLite's memory and holds only until the statement is next stepped, reset
// or finalised. Text that is not valid UTF-8 gives nullopt.
std::optional<std::string_view> column_text_view(sqlite3_stmt* stmt, int col) {
    if (sqlite3_column_type(stmt, col) != SQLITE_TEXT) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    // Asked after sqlite3_column_text, so the length is that of the UTF-8 form just fetched.
    const int n = sqlite3_column_bytes(stmt, col);
    std::string_view v(p ? p : "", p ? static_cast<std::size_t>(n) : 0);
    if (!vlm::utf8::valid(v)) return std::nullopt;
    return v;
}

std::optional<std::string> column_text(sqlite3_stmt* stmt, int col) {
    auto v = column_text_view(stmt, col);
    if (!v) return std::nullopt;
    return std::string(*v);
}

std::optional<std::int64_t> column_int64_lenient(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(stmt, col);
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, col);
            // The limits lie just inside the int64 range of about 9.22e18, beyond which the cast
            // would be undefined. Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
            if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

// A missing key, a value that is not valid text and a database error all give nullopt, so callers
// cannot tell them apart.
std::optional<std::string> app_state_value(const Connection& conn, std::string_view key) {
    auto stmt = conn.prepare_cached("SELECT value FROM app_state WHERE key = ?1");
    if (!stmt || !stmt->bind_text(1, key)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    // Returns an owned copy, because the lease ends here and its reset would invalidate a view.
    return column_text(stmt->raw(), 0);
}

}  // namespace vlm_core::database::sql
