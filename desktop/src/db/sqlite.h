#pragma once
// A thin layer over the SQLite C interface: an owned connection with a
// cache of prepared statements, statements with typed binds and column
// readers, and a transaction guard. Every failure comes back as a
// vlm::Error whose message is SQLite's own text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vlm_desktop::db {

// The error of the last failing call on a connection.
vlm::Error sqlite_error(sqlite3* db);
vlm::Error sqlite_error(int code, std::string_view detail = {});

class Connection;

// One prepared statement. A statement taken from the connection's cache
// is reset and its bindings cleared when this handle goes away; any other
// statement is finalised. The handle shares ownership of the compiled
// statement, so it stays valid even when the connection closes first (the
// connection is then released once its last statement goes).
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are 1-based, as in SQL.
    vlm::Status bind(int index, std::int64_t value);
    vlm::Status bind(int index, std::string_view value);
    vlm::Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    vlm::Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    vlm::Status bind_null(int index);
    vlm::Status bind(int index, const std::optional<std::string>& value);
    vlm::Status bind(int index, const std::optional<std::int64_t>& value);
    vlm::Status bind(int index, const std::optional<int>& value);

    // Advances to the next row: true when a row is available, false when
    // the statement has finished. A failure leaves the statement unusable
    // until reset; callers stop reading at the first failure.
    vlm::Result<bool> step();
    // Runs a statement that returns no rows to its end.
    vlm::Status run();
    void reset();

    // Columns are 0-based. The readers below fail when the stored value
    // cannot be taken as the asked type.
    bool is_null(int col) const;
    // Text: TEXT values as they are, numbers in their decimal form.
    vlm::Result<std::string> text(int col) const;
    vlm::Result<std::optional<std::string>> opt_text(int col) const;
    // Integers: INTEGER values only (NULL is absent for the optional forms).
    vlm::Result<std::int64_t> i64(int col) const;
    vlm::Result<std::optional<std::int64_t>> opt_i64(int col) const;
    vlm::Result<std::optional<int>> opt_i32(int col) const;

    sqlite3_stmt* raw() const { return stmt_; }

private:
    friend class Connection;
    Statement(sqlite3* db, std::shared_ptr<sqlite3_stmt> stmt, bool cached)
        : db_(db), stmt_(stmt.get()), owner_(std::move(stmt)), cached_(cached) {}
    void release() noexcept;
    vlm::Status check_bind(int rc);
    vlm::Error column_type_error(int col, std::string_view wanted) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::shared_ptr<sqlite3_stmt> owner_;
    bool cached_ = false;
};

// Open flags, as SQLite names them.
struct OpenFlags {
    static const int read_write_create;  // READWRITE | CREATE | URI | NOMUTEX
    static const int read_only;          // READONLY | NOMUTEX
};

class Connection {
public:
    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens a file. A path holding a NUL character is refused before it
    // reaches SQLite.
    static vlm::Result<Connection> open(const std::string& path, int flags);

    bool is_open() const { return db_ != nullptr; }
    // Runs one or more statements separated by semicolons; no parameters.
    vlm::Status exec(const std::string& sql);
    // Prepares a statement for one use.
    vlm::Result<Statement> prepare(std::string_view sql);
    // Takes a statement from the cache, preparing it on first use.
    vlm::Result<Statement> cached(const std::string& sql);
    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;
    bool in_transaction() const;
    // True when SQLite opened the main database for reading only.
    bool read_only() const;
    void close();
    sqlite3* raw() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    void finalize_cache();

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::shared_ptr<sqlite3_stmt>> cache_;
};

// "BEGIN IMMEDIATE" (the write lock, waited for within the busy timeout) on
// construction through begin(); commit() ends it with
// "COMMIT"; a guard that was not committed rolls back when it goes away.
// Begun inside a transaction already open, it is a savepoint of it, whose
// commit releases it and whose drop undoes only its own writes.
class Transaction {
public:
    static vlm::Result<Transaction> begin(Connection& conn);
    Transaction(Transaction&& other) noexcept : conn_(other.conn_), savepoint_(other.savepoint_) {
        other.conn_ = nullptr;
    }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();
    // A failed commit rolls the transaction back and returns the error.
    vlm::Status commit();

private:
    Transaction(Connection* conn, bool savepoint) : conn_(conn), savepoint_(savepoint) {}
    Connection* conn_ = nullptr;
    bool savepoint_ = false;
};

}  // namespace vlm_desktop::db
