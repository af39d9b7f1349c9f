#pragma once
// A program folder for the collection-state tests: `Databases` with
// system databases made by the schema code, and an application state
// pointing at it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/testing/state_db.h"

namespace vlm_desktop::app::testing {

namespace fs = std::filesystem;

class ProgramFolder {
public:
    ProgramFolder() {
        fs::create_directories(databases());
        app.program_dir = dir.path();
        app.config.language = config::UiLanguage::English;
        app.config.media_path = (dir.path() / "Media").string();
    }

    fs::path databases() const { return dir.path() / "Databases"; }
    fs::path system_path(const std::string& name) const { return databases() / (name + ".sqlite"); }

    // A system database with games named as given (ids 1, 2, …).
    fs::path add_system(const std::string& name, const std::vector<std::string>& games) {
        const fs::path path = system_path(name);
        EXPECT_TRUE(db::open_system_db(path.string()));
        auto conn = open(path);
        for (std::size_t i = 0; i < games.size(); ++i)
            db::testing::exec(conn, "INSERT INTO games (id, name) VALUES (" + std::to_string(i + 1) + ", '" +
                                        games[i] + "')");
        return path;
    }

    // The names of the listed systems, in list order.
    std::vector<std::string> system_names() const {
        std::vector<std::string> out;
        for (const auto& s : app.systems) out.push_back(s.name);
        return out;
    }

    // Reads the system list as the program does.
    void scan() { app.systems = db::scan_system_databases(dir.path()); }

    static db::Connection open(const fs::path& path) {
        auto conn = db::Connection::open(path.string(), db::OpenFlags::read_write_create);
        EXPECT_TRUE(conn);
        // Waits for a lock as the program's own connections do: a test's
        // write may meet the list a load has just started reading on a
        // worker.
        EXPECT_TRUE(conn && conn->exec("PRAGMA busy_timeout = 3000;"));
        return std::move(*conn);
    }
    db::Connection state() {
        auto conn = open_state_db(dir.path());
        EXPECT_TRUE(conn);
        return std::move(*conn);
    }

    db::testing::TempDir dir;
    DesktopApp app;
};

}  // namespace vlm_desktop::app::testing
