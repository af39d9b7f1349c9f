/*
 * Wraps the SQLite C interface in owning handles for connections, statements and transactions, and
 * turns its return codes into results with an error text. A Connection prepares one-off statements
 * or hands out shared ones from a cache keyed by SQL text; callers bind, step or run them, and
 * read columns from the current row. Releasing a cached statement resets it for the next user,
 * while a one-off is finalised. A Transaction undoes its work on destruction unless commit was
 * called, and it must not outlive its Connection, to which it holds a plain pointer.
 */
#include "desktop/src/db/sqlite.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/sqlite_setup.h"
#include "common/sqlite_commits.h"

namespace vlm_desktop::db {

// NOMUTEX drops SQLite's own lock on the connection, so two threads must not use one connection at
// the same time. URI lets a path that begins with file: carry options.
const int OpenFlags::read_write_create =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
const int OpenFlags::read_only = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

// SQLite keeps only the message of the latest call on a connection, so this has to run before any
// other call on db.
vlm::Error sqlite_error(sqlite3* db) {
    if (!db) return vlm::Error("out of memory");
    return vlm::Error(sqlite3_errmsg(db));
}

vlm::Error sqlite_error(int code, std::string_view detail) {
    std::string msg = sqlite3_errstr(code);
    if (!detail.empty()) msg = fmt::format("{}: {}", msg, detail);
    return vlm::Error(std::move(msg));
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), owner_(std::move(other.owner_)),
      cached_(other.cached_) {}

// The statement held so far is released before its pointers are overwritten. The source is left
// with a null stmt_, so its destructor has nothing to reset.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        owner_ = std::move(other.owner_);
        cached_ = other.cached_;
    }
    return *this;
}

Statement::~Statement() { release(); }

// A cached statement lives on in the connection, so it is reset, which also ends its open read,
// and loses its bindings; otherwise the next user would inherit both.
void Statement::release() noexcept {
    if (stmt_ && cached_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    stmt_ = nullptr;
    owner_.reset();  // the last owner finalises
}

vlm::Status Statement::check_bind(int rc) {
    if (rc == SQLITE_OK) return {};
    return vlm::fail(sqlite_error(db_));
}

vlm::Status Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may be gone
// before the first step.
vlm::Status Statement::bind(int index, std::string_view value) {
    return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                          SQLITE_UTF8));
}

vlm::Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

// A missing value is bound as NULL, while an empty string stays an empty text.
vlm::Status Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

vlm::Status Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind_null(index);
}

vlm::Status Statement::bind(int index, const std::optional<int>& value) {
    return value ? bind(index, static_cast<std::int64_t>(*value)) : bind_null(index);
}

// True means a row is ready to read, false that the statement has finished; a failure is a third
// outcome, so callers test the result before its value.
vlm::Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return vlm::fail(sqlite_error(db_));
}

// Steps to the end and discards rows, so statements that return some also run to completion.
vlm::Status Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return vlm::fail(r.error());
        if (!*r) return {};
    }
}

// Bindings survive a reset, so a loop has to rebind only the values that change.
void Statement::reset() { sqlite3_reset(stmt_); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

static const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

vlm::Error Statement::column_type_error(int col, std::string_view wanted) const {
    const char* name = sqlite3_column_name(stmt_, col);
    return vlm::Error(fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                                  type_name(sqlite3_column_type(stmt_, col)), col,
                                  name ? name : "?", wanted));
}

vlm::Result<std::optional<std::string>> Statement::opt_text(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_NULL: return std::optional<std::string>();
        case SQLITE_BLOB: return vlm::fail(column_type_error(col, "Text"));
        default: {
            // Numbers stored where text belongs read in their decimal form.
            const unsigned char* p = sqlite3_column_text(stmt_, col);
            // Asked after the text call, so it is the byte length of the converted text: the
            // integer 1984 gives 4. Passing the length also keeps any embedded NUL bytes.
            int n = sqlite3_column_bytes(stmt_, col);
            return std::optional<std::string>(std::string(reinterpret_cast<const char*>(p), n));
        }
    }
}

// Unlike opt_text, treats NULL as an error, for columns that must have a value.
vlm::Result<std::string> Statement::text(int col) const {
    auto v = opt_text(col);
    if (!v) return vlm::fail(v.error());
    if (!*v) return vlm::fail(column_type_error(col, "Text"));
    return std::move(**v);
}

// Only stored integers pass: a real 3.0 or the text '3' is an error and is not converted.
vlm::Result<std::optional<std::int64_t>> Statement::opt_i64(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_NULL: return std::optional<std::int64_t>();
        case SQLITE_INTEGER: return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, col));
        default: return vlm::fail(column_type_error(col, "Integer"));
    }
}

vlm::Result<std::int64_t> Statement::i64(int col) const {
    auto v = opt_i64(col);
    if (!v) return vlm::fail(v.error());
    if (!*v) return vlm::fail(column_type_error(col, "Integer"));
    return **v;
}

vlm::Result<std::optional<int>> Statement::opt_i32(int col) const {
    auto v = opt_i64(col);
    if (!v) return vlm::fail(v.error());
    if (!*v) return std::optional<int>();
    // Tested before the cast: 2147483648 fits the 64-bit value but not an int, so it is reported
    // as an error.
    if (**v < INT_MIN || **v > INT_MAX) {
        return vlm::fail(vlm::Error(fmt::format("Integer {} out of range at index {}", **v, col)));
    }
    return std::optional<int>(static_cast<int>(**v));
}


// --------------------------------------------------------------- Connection

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
    // With a null db_, the destructor of the moved-from object closes nothing, so the handle is
    // closed once.
    other.db_ = nullptr;
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::finalize_cache() {
    // Statements still held by handles are finalised when those go.
    cache_.clear();
}

bool Connection::read_only() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }

// The cache goes first, because its statements belong to this handle. If a Statement elsewhere
// still holds one, sqlite3_close_v2 delays the real close until that one is finalised. A second
// call does nothing.
void Connection::close() {
    if (!db_) return;
    finalize_cache();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

vlm::Result<Connection> Connection::open(const std::string& path, int flags) {
    // c_str() would end at the NUL, and SQLite would open a different, shorter path.
    if (path.find('\0') != std::string::npos) {
        return vlm::fail("nul byte found in provided data");
    }
    vlm::sqlite_process_setup();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed; the error is therefore built before the close.
        vlm::Error err = db ? sqlite_error(db) : sqlite_error(rc);
        sqlite3_close_v2(db);
        return vlm::fail(std::move(err));
    }
    // Codes now carry detail in their upper bits, so comparing with a basic code needs a mask: 517
    // & 0xFF is 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(db, 1);
    vlm::count_commits(db);
    return Connection(db);
}

// Runs several statements separated by semicolons and stops at the first failure; without a
// transaction, the earlier ones stay in effect.
vlm::Status Connection::exec(const std::string& sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return {};
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return vlm::fail(std::move(text));
}

// Compiles only the first statement of the text. A text with nothing but spaces or comments
// compiles to no statement and is refused here.
vlm::Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return vlm::fail(sqlite_error(db_));
    if (!stmt) return vlm::fail("empty statement");
    return Statement(db_, std::shared_ptr<sqlite3_stmt>(stmt, sqlite3_finalize), false);
}

// Handles for the same text share one compiled statement, so one must be released before the next
// is requested, or they would disturb each other's bindings and rows.
vlm::Result<Statement> Connection::cached(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, nullptr);
        if (rc != SQLITE_OK) return vlm::fail(sqlite_error(db_));
        if (!stmt) return vlm::fail("empty statement");
        it = cache_.emplace(sql, std::shared_ptr<sqlite3_stmt>(stmt, sqlite3_finalize)).first;
    }
    return Statement(db_, it->second, true);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

// -------------------------------------------------------------- Transaction

vlm::Result<Transaction> Transaction::begin(Connection& conn) {
    // Every transaction begun here writes. Taking the write lock first lets
    // the busy timeout wait for another writer; a deferred transaction that
    // read before another connection committed would instead fail at its
    // first write with "database is locked", without waiting at all.
    // Inside a caller's transaction (a batch of writes made as one), a
    // savepoint: this step still succeeds or fails whole, and the caller
    // commits the batch.
    if (conn.in_transaction()) {
        // Nested steps can reuse the name, because SQLite matches the most recent savepoint that
        // has it.
        auto st = conn.exec("SAVEPOINT vlm_step");
        if (!st) return vlm::fail(st.error());
        return Transaction(&conn, true);
    }
    auto st = conn.exec("BEGIN IMMEDIATE");
    if (!st) return vlm::fail(st.error());
    return Transaction(&conn, false);
}

// Does nothing after commit, which clears conn_, or when SQLite has already ended the transaction
// by itself.
Transaction::~Transaction() {
    if (!conn_ || !conn_->in_transaction()) return;
    // ROLLBACK TO undoes the work but leaves the savepoint open, so a RELEASE has to follow.
    if (savepoint_) {
        (void)conn_->exec("ROLLBACK TO vlm_step");
        (void)conn_->exec("RELEASE vlm_step");
    } else {
        (void)conn_->exec("ROLLBACK");
    }
}

vlm::Status Transaction::commit() {
    Connection* conn = conn_;
    // Cleared first, so the destructor will not roll back whatever commit decides.
    conn_ = nullptr;
    if (savepoint_) {
        auto st = conn->exec("RELEASE vlm_step");
        if (!st && conn->in_transaction()) {
            (void)conn->exec("ROLLBACK TO vlm_step");
            (void)conn->exec("RELEASE vlm_step");
        }
        return st;
    }
    auto st = conn->exec("COMMIT");
    // A COMMIT refused as busy leaves the transaction open; rolling back frees the connection for
    // the next begin.
    if (!st && conn->in_transaction()) (void)conn->exec("ROLLBACK");
    return st;
}

}  // namespace vlm_desktop::db
