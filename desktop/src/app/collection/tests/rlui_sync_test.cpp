// RocketLauncherUI sync: where rl_path puts the Databases folder, hostile
// system names kept inside it, unreadable databases keeping the previous
// file, and Systems.xml listing every system.
#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own program folder with a RocketLauncher folder beside the databases that
// database() makes. The tests set up a DesktopApp by hand and start a sync. The files are written
// in the background, so a test has to wait for the worker with wait_idle before it reads or
// compares anything on disk.
class RluiSync : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = vlm::TempDir::create("rlui-sync");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        exe_ = dir_.path() / "Velmora";
        // Only RocketLauncher itself is made here. The RocketLauncherUI/Databases part below it is
        // left to the sync, and the path test expects that path although the folders are not there
        // yet.
        fs::create_directories(exe_ / "RocketLauncher");
    }
    // A system database holding the named games.
    fs::path database(const std::string& name, std::initializer_list<const char*> games) {
        const fs::path path = exe_ / "Databases" / (name + ".sqlite");
        fs::create_directories(path.parent_path());
        auto db = db::open_system_db(path.string());
        EXPECT_TRUE(db);
        // The text is spliced straight into the SQL and serves as both name and filename, so a
        // game passed here must not contain a single quote.
        for (const char* g : games)
            EXPECT_TRUE(db->conn().exec(std::string("INSERT INTO games(name, filename) VALUES('") + g + "', '" + g + "')"));
        db->close();
        return path;
    }
    vlm::TempDir dir_;
    fs::path exe_;
};

TEST_F(RluiSync, DatabasesFolderFromRlPath) {
    const fs::path rl = exe_ / "RocketLauncher";
    // Relative values are resolved against exe_ with either slash, so both spellings must give the
    // same folder as the absolute path. The Missing case differs only in naming a folder that
    // SetUp did not create.
    const struct {
        std::string rl_path;
        std::optional<fs::path> dir;
    } cases[] = {
        {(rl / "RocketLauncher.exe").string(), rl / "RocketLauncherUI" / "Databases"},
        {"RocketLauncher\\RocketLauncher.exe", rl / "RocketLauncherUI" / "Databases"},
        {"RocketLauncher/RocketLauncher.exe", rl / "RocketLauncherUI" / "Databases"},
        {"", std::nullopt},
        {"Missing\\RocketLauncher.exe", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rl_path);
        // A new capture for each case, so an event logged for one rl_path cannot satisfy the check
        // for the next.
        vlm::log::ScopedCapture log;
        EXPECT_EQ(rlui_databases_dir(c.rl_path, exe_), c.dir);
        if (!c.dir) {
            EXPECT_FALSE(log.sink().events().empty());
        }
    }
}

TEST_F(RluiSync, EverySystemStaysInsideDatabases) {
    DesktopApp app;
    app.config.rl_path = "RocketLauncher\\RocketLauncher.exe";
    // The database file names are plain on purpose: only the system name is hostile. The last
    // entry has no database path and must still be listed in Systems.xml.
    app.systems = {
        {"Arcade", database("Arcade", {"pacman", "galaga"}), std::nullopt},
        {"../../Evil", database("evil", {"x"}), std::nullopt},
        {"A:B", database("ab", {}), std::nullopt},
        {"No database", {}, std::nullopt},
    };
    vlm::log::ScopedCapture log;
    sync_rocketlauncher_ui_all(app, exe_);
    // The worker does not exist before the first sync, so the pointer is tested before it is used.
    ASSERT_TRUE(app.rlui_sync && app.rlui_sync->wait_idle(std::chrono::seconds(10)));
    const fs::path dbs = exe_ / "RocketLauncher" / "RocketLauncherUI" / "Databases";
    auto arcade = vlm::read_file(dbs / "Arcade" / "Arcade.xml");
    ASSERT_TRUE(arcade);
    // The closing bracket is left out of the search text, so attributes after the name do not
    // matter.
    EXPECT_NE(arcade->find("<game name=\"galaga\""), std::string::npos);
    // A database that opens but has no games still gets a file with an empty menu, unlike a system
    // with no database, which gets no folder.
    EXPECT_EQ(vlm::read_file(dbs / "A_B" / "A_B.xml").value_or(""), "<?xml version=\"1.0\"?>\n<menu>\n</menu>\n");
    // Folder and file both use the cleaned name: the two slashes of ../../Evil become underscores
    // and the dots stay, giving .._.._Evil.
    EXPECT_TRUE(fs::exists(dbs / ".._.._Evil" / ".._.._Evil.xml"));
    EXPECT_FALSE(fs::exists(dbs / "No database"));
    // Systems.xml keeps the names as they are in app.systems, slashes and colon included, and in
    // the same order. Only names on disk are cleaned.
    EXPECT_EQ(vlm::read_file(dbs / "Systems.xml").value_or(""),
              "<?xml version=\"1.0\"?>\n<menu>\n  <system name=\"Arcade\"/>\n  <system name=\"../../Evil\"/>\n"
              "  <system name=\"A:B\"/>\n  <system name=\"No database\"/>\n</menu>\n");
    // Nothing was written beside or above the RocketLauncher folder.
    for (const auto& e : fs::recursive_directory_iterator(exe_)) {
        const auto rel = e.path().lexically_relative(exe_);
        EXPECT_TRUE(rel.string().starts_with("Databases") || rel.string().starts_with("RocketLauncher"))
            << e.path();
    }
}

TEST_F(RluiSync, UnreadableDatabaseKeepsThePreviousFile) {
    DesktopApp app;
    app.config.rl_path = (exe_ / "RocketLauncher" / "RocketLauncher.exe").string();
    const fs::path db = database("Arcade", {"pacman"});
    app.systems = {{"Arcade", db, std::nullopt}};
    app.selected_system = 0;
    app.current_db_path = db.string();
    sync_rocketlauncher_ui(app, exe_);
    ASSERT_TRUE(app.rlui_sync && app.rlui_sync->wait_idle(std::chrono::seconds(10)));
    const fs::path file = exe_ / "RocketLauncher" / "RocketLauncherUI" / "Databases" / "Arcade" / "Arcade.xml";
    const auto before = vlm::read_file(file);
    ASSERT_TRUE(before);
    ASSERT_TRUE(vlm::write_file_atomic(db, "this is not a database"));
    // Round 0 asks for a file that does not exist. The end of the loop body switches back to the
    // overwritten one, so round 1 meets a file that exists but is not a database.
    app.current_db_path = (exe_ / "Databases" / "gone.sqlite").string();
    for (int round = 0; round < 2; ++round) {
        vlm::log::ScopedCapture log;
        sync_rocketlauncher_ui(app, exe_);
        ASSERT_TRUE(app.rlui_sync->wait_idle(std::chrono::seconds(10)));
        EXPECT_TRUE(log.sink().contains("[rlui-sync] No se pudo abrir BD"));
        EXPECT_EQ(vlm::read_file(file).value_or(""), *before);
        app.current_db_path = db.string();
    }
    // SQLite creates a missing file by default, so a plain open in round 0 would have left an
    // empty database here.
    EXPECT_FALSE(fs::exists(exe_ / "Databases" / "gone.sqlite"));  // never created
    // Nothing selected: nothing written, nothing logged.
    app.selected_system.reset();
    // Removing the folder first makes any write visible, since it would have to create the folder
    // again.
    fs::remove_all(exe_ / "RocketLauncher" / "RocketLauncherUI");
    vlm::log::ScopedCapture quiet;
    sync_rocketlauncher_ui(app, exe_);
    ASSERT_TRUE(app.rlui_sync->wait_idle(std::chrono::seconds(10)));
    EXPECT_TRUE(quiet.sink().events().empty());
    EXPECT_FALSE(fs::exists(exe_ / "RocketLauncher" / "RocketLauncherUI"));
}

// The list written in the background is the list the whole-file writer
// makes, byte for byte; a burst of changes while it is written gives one
// more write, not one each; stopping part-way keeps the old file and
// leaves no temporary one.
TEST_F(RluiSync, BackgroundWritesMatchCoalesceAndStopCleanly) {
    const fs::path db = database("Arcade", {});
    {
        // The inner block ends this connection before the sync begins reading the same file.
        auto opened = db::open_system_db(db.string());
        ASSERT_TRUE(opened);
        // 30,000 rows make the write long enough for later changes to arrive during it. The markup
        // characters bring escaping into the byte comparison. Row 14 is 'Game <14> & co' with
        // clone_of 'parent'; row 15 has a NULL clone_of, as the CASE has no ELSE.
        ASSERT_TRUE(opened->conn().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
            "INSERT INTO games(name, filename, clone_of) SELECT 'Game <' || i || '> & co', 'g' || i || '.zip', "
            "CASE WHEN i % 7 = 0 THEN 'parent' END FROM n"));
    }
    DesktopApp app;
    app.config.rl_path = "RocketLauncher/RocketLauncher.exe";
    app.systems = {{"Arcade", db, std::nullopt}};
    app.selected_system = 0;
    app.current_db_path = db.string();
    const fs::path folder = exe_ / "RocketLauncher" / "RocketLauncherUI" / "Databases" / "Arcade";
    vlm::log::ScopedCapture log;
    for (int change = 0; change < 20; ++change) sync_rocketlauncher_ui(app, exe_);
    ASSERT_TRUE(app.rlui_sync->wait_idle(std::chrono::seconds(30)));
    // The list and Systems.xml, at most once more each after the first.
    std::size_t files_written = 0;
    // Counting goes by the log wording, so rewording either message brings the count down and
    // fails the lower bound below.
    for (const auto& event : log.sink().events())
        if (event.message.find("juegos →") != std::string::npos ||
            event.message.find("Systems.xml actualizado") != std::string::npos)
            ++files_written;
    EXPECT_GE(files_written, 2u);
    // Twenty requests served one by one would give 40 writes. Here a write already running may be
    // followed by one more that covers all the later requests: two for the list and two for
    // Systems.xml.
    EXPECT_LE(files_written, 4u);
    auto opened = db::open_system_db_read_only(db.string());
    ASSERT_TRUE(opened);
    const std::string whole = hyperspin_game_xml(db::get_export_rows(*opened));
    opened->close();
    EXPECT_EQ(vlm::read_file(folder / "Arcade.xml").value_or(""), whole);

    ASSERT_TRUE(vlm::write_file_atomic(folder / "Arcade.xml", "old"));
    sync_rocketlauncher_ui(app, exe_);
    app.rlui_sync->stop();
    const std::string after = vlm::read_file(folder / "Arcade.xml").value_or("");
    // Stop can land before or after the new file takes the old one's place, so both contents are
    // right. Anything else would be a partly written list.
    EXPECT_TRUE(after == "old" || after == whole);
    EXPECT_FALSE(fs::exists(folder / "Arcade.xml.tmp"));
    sync_rocketlauncher_ui(app, exe_);  // a stopped worker takes no more
    // With a zero timeout this passes only if nothing is pending at that moment, so the request
    // made after stop must not have been queued.
    EXPECT_TRUE(app.rlui_sync->wait_idle(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace vlm_desktop::app
