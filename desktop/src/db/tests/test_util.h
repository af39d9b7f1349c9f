#pragma once
// Shared helpers of the database tests: a private temporary folder, a
// fixture file writer and a few direct SQL helpers for building fixtures.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vlm-db-XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        if (p) path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The databases opened on the thread that made the watch, while it lives:
// SQLite runs its automatic extensions on every connection it opens, on
// the opening thread. One watch at a time.
class OpensOnThisThread {
public:
    OpensOnThisThread() : thread_(std::this_thread::get_id()) {
        watching().store(this);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&opened));
    }
    ~OpensOnThisThread() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&opened));
        watching().store(nullptr);
    }
    OpensOnThisThread(const OpensOnThisThread&) = delete;
    OpensOnThisThread& operator=(const OpensOnThisThread&) = delete;
    std::vector<std::string> paths() {
        std::lock_guard lock(mu_);
        return paths_;
    }

private:
    static std::atomic<OpensOnThisThread*>& watching() {
        static std::atomic<OpensOnThisThread*> watch{nullptr};
        return watch;
    }
    static int opened(sqlite3* db, const char**, const void*) {
        OpensOnThisThread* self = watching().load();
        if (!self || std::this_thread::get_id() != self->thread_) return SQLITE_OK;
        const char* name = sqlite3_db_filename(db, "main");
        std::lock_guard lock(self->mu_);
        self->paths_.emplace_back(name ? name : "");
        return SQLITE_OK;
    }

    std::thread::id thread_;
    std::mutex mu_;
    std::vector<std::string> paths_;
};

// Writes a fixture file whole, making its folders first.
inline void write_file(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

// Runs SQL that must succeed.
inline void exec(Connection& conn, const std::string& sql) {
    auto st = conn.exec(sql);
    ASSERT_TRUE(st) << st.error().to_string() << "\nin: " << sql;
}

// One integer, or -999 for NULL / no row.
inline long long scalar(Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return -999;
    auto row = stmt->step();
    if (!row || !*row || stmt->is_null(0)) return -999;
    auto v = stmt->i64(0);
    return v ? *v : -999;
}

// One text, or "<null>".
inline std::string text(Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return "<error>";
    auto row = stmt->step();
    if (!row || !*row || stmt->is_null(0)) return "<null>";
    auto v = stmt->text(0);
    return v ? *v : "<error>";
}

// Every column of a table's rows with their storage class, as one text
// ("quote()" of each value), so that two snapshots compare byte for byte.
inline std::string snapshot(Connection& conn, const std::string& table, const std::string& where = "1") {
    std::string cols;
    {
        auto info = conn.prepare("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
        if (!info) return "<error>";
        while (true) {
            auto row = info->step();
            if (!row || !*row) break;
            if (!cols.empty()) cols += " || '|' || ";
            cols += "quote(\"" + *info->text(0) + "\")";
        }
    }
    auto stmt = conn.prepare("SELECT " + cols + " FROM " + table + " WHERE " + where + " ORDER BY rowid");
    if (!stmt) return "<error>";
    std::string out;
    while (true) {
        auto row = stmt->step();
        if (!row || !*row) break;
        out += *stmt->text(0) + "\n";
    }
    return out;
}

// Snapshot of every table the game edits can touch.
inline std::string snapshot_all(Connection& conn) {
    std::string out;
    for (auto table : kLookupTables) out += std::string(table) + ":\n" + snapshot(conn, std::string(table));
    out += "games:\n" + snapshot(conn, "games");
    out += "extras:\n" + snapshot(conn, "extras");
    return out;
}

}  // namespace vlm_desktop::db::testing
