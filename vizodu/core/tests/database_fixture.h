#pragma once
// Game database fixtures for the database tests: files made with the
// desktop's own schema code (current or legacy form, write-ahead-log or
// rollback journal), plus a raw connection to seed and inspect them.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/support/game_databases.h"

namespace vlm_core::testing {

// A plain connection for seeding and checking fixture files. Throws on
// any failure so that a broken fixture stops the test loudly.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& path, bool create = false) {
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close_v2(db_);
            throw std::runtime_error("fixture open: " + msg);
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(std::string_view sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error("fixture exec: " + msg + " in: " + std::string(sql));
        }
    }
    // Column 0 of the first row as text; nothing when there is no row or
    // the value is NULL.
    std::optional<std::string> text(std::string_view sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("fixture prepare: ") + sqlite3_errmsg(db_));
        std::optional<std::string> out;
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return out;
    }
    std::int64_t integer(std::string_view sql) { return std::stoll(text(sql).value_or("0")); }
    sqlite3* raw() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

struct GameDbOptions {
    bool legacy = false;  // the format before the migration columns and play_history
    bool wal = true;      // write-ahead log, else rollback journal
};

// Creates a game database the way the desktop does.
inline void make_game_db(const std::filesystem::path& path, GameDbOptions opt = {}) {
    if (opt.legacy) {
        RawDb db(path, true);
        db.exec(vlm::test_support::legacy_game_schema_sql());
    } else if (auto st = vlm::test_support::create_game_database(path); !st) {
        throw std::runtime_error("fixture create: " + st.error().chain());
    }
    RawDb db(path);
    db.exec(opt.wal ? "PRAGMA journal_mode = WAL;" : "PRAGMA journal_mode = DELETE;");
}

// SQL literal of a text, quotes doubled; for seeding fixtures only.
inline std::string q(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace vlm_core::testing
