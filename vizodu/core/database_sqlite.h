#pragma once
// A thin layer over the SQLite C interface shared by the cabinet's game
// database and state database handles: one connection with a small cache
// of prepared statements, batches of statements, and strict column reads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vlm_core::database::sql {

// A read of the schema: fails with "file is not a database" on a file that
// is none, and writes nothing.
inline constexpr std::string_view kProbe = "SELECT count(*) FROM sqlite_schema;";

// The SQLite error of a failed call as an error value: SQLite's message and
// its (extended) result code, as "<message> (SQLite <code>)".
vlm::Error error_of(sqlite3* db, int rc);

// A path as text for messages: invalid UTF-8 sequences become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The primary SQLite result code an error value carries (the "(SQLite N)"
// of error_of, its extended part dropped), looked for in every link; 0 for
// an error that carries none.
int result_code(const vlm::Error& error);
// Another connection holds the database (SQLITE_BUSY or SQLITE_LOCKED): the
// same call may succeed later.
bool is_busy(const vlm::Error& error);
// The error of a write to a game the database no longer holds.
inline constexpr std::string_view kGameGone = "el juego ya no está en la base de datos";
bool is_game_gone(const vlm::Error& error);

// How a connection to an existing database file was had.
enum class OpenedAs : std::uint8_t {
    ReadWrite,  // writable; as the last connection it removes the -wal and -shm
    ReadOnly,   // the file or its folder may not be written
    Immutable,  // not even the shared-memory file could be made: the file is read as it is
};

class Connection;

// A prepared statement lent by a connection's cache. It is reset, its
// bindings cleared, and handed back to the cache when the lease ends, on
// every path.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    vlm::Status bind_text(int index, std::string_view value);
    vlm::Status bind_int64(int index, std::int64_t value);
    // One step: true when a row is ready, false when the statement is done.
    vlm::Result<bool> step();
    // One step of a statement that must not return a row.
    vlm::Status execute();
    sqlite3_stmt* raw() const { return stmt_; }

private:
    friend class Connection;
    struct Cache;
    Statement(Cache* cache, std::string sql, sqlite3_stmt* stmt);
    Cache* cache_;
    std::string sql_;
    sqlite3_stmt* stmt_;
};

// One open SQLite connection. Movable, not copyable; closing finalises the
// cached statements first.
class Connection {
public:
    static constexpr std::size_t kCacheCapacity = 16;

    // Opens with the given sqlite3_open_v2 flags, switches on extended result
    // codes and sets the busy timeout. The error is SQLite's (or the path's).
    static vlm::Result<Connection> open(const std::filesystem::path& path, int flags,
                                        int busy_timeout_ms);
    // Opens an existing file (never creating it) and reads its schema
    // (kProbe): read-write first; when `fall_back` and that cannot be had
    // on this disk (read-only or full: "unable to open", an I/O error, a
    // full disk, a read-only file), read-only, then as an immutable file.
    // A file that is no database or a busy one gets no second attempt. A
    // -wal or -shm that a failed attempt made is removed again when no
    // other process uses it. The error is the first attempt's.
    static vlm::Result<Connection> open_existing(const std::filesystem::path& path, bool fall_back,
                                                 int busy_timeout_ms, OpenedAs* opened_as = nullptr);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* raw() const;

    // Prepares every statement of the text in turn and steps it once,
    // ignoring a returned row; the first failure ends the batch.
    vlm::Status batch(std::string_view sql) const;
    // A statement for exactly this SQL text, from the cache when it holds
    // one, else freshly prepared; it joins the cache when handed back.
    vlm::Result<Statement> prepare_cached(std::string_view sql) const;
    // Reads column 0 of the single row of a statement prepared afresh.
    vlm::Result<std::int64_t> scalar_int64(std::string_view sql) const;

    bool in_transaction() const;
    bool read_only() const;

    // Runs ROLLBACK when a transaction is still open, ignoring its result.
    void rollback_if_open() const;

    // BEGIN DEFERRED, the body, COMMIT. When the body or the COMMIT fails,
    // whatever is still open is rolled back and that failure is returned,
    // so the body's statements take effect together or not at all.
    vlm::Status deferred_transaction(const std::function<vlm::Status()>& body) const;

private:
    explicit Connection(sqlite3* db);
    std::unique_ptr<Statement::Cache> cache_;
};

// Strict reads of one column of the current row: only the named storage
// class is accepted (text must also be valid UTF-8).
std::optional<std::int64_t> column_int64(sqlite3_stmt* stmt, int col);
std::optional<std::string> column_text(sqlite3_stmt* stmt, int col);
// The same text without a copy: it points into the statement's row and
// holds until the next step.
std::optional<std::string_view> column_text_view(sqlite3_stmt* stmt, int col);
// Lenient integer read: INTEGER as is, REAL truncated toward zero, anything
// else nothing.
std::optional<std::int64_t> column_int64_lenient(sqlite3_stmt* stmt, int col);

// The text stored under `key` in the database's app_state table (both the
// game databases and the state database have one); nothing when the key is
// absent, its value is not text, or anything fails.
std::optional<std::string> app_state_value(const Connection& conn, std::string_view key);

}  // namespace vlm_core::database::sql
