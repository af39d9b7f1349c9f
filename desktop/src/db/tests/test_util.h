#pragma once
// Shared helpers of the database tests: a private temporary folder and a
// few direct SQL helpers for building fixtures.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace vlm_desktop::db::testing
