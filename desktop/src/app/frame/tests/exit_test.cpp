// The orderly exit: play minutes, display orientations, the database
// sweep beside another open connection.
#include <fstream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/fs.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/system_db.h"
#include "platform/testing/display_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeClock;

TEST(ExitMinutes, CreditedMinutes) {
    // Whole minutes are rounded down, but a session of at least one second counts as one minute:
    // 119 s gives 1, 150 s gives 2, and 999 ms gives no value at all.
    const std::pair<std::chrono::nanoseconds, std::optional<std::uint32_t>> cases[] = {
        {500ms, std::nullopt}, {999ms, std::nullopt}, {1s, 1u}, {30s, 1u},
        {119s, 1u}, {150s, 2u}, {3600s, 60u},
    };
    for (auto [elapsed, minutes] : cases) EXPECT_EQ(credited_minutes(elapsed), minutes) << elapsed.count();
}

// Reads through its own read-only connection, so it sees what the exit committed. A NULL total
// counts as 0; -1 means the statement failed or the game has no row.
std::int64_t play_minutes(const fs::path& db, std::int64_t game) {
    auto conn = db::Connection::open(db.string(), SQLITE_OPEN_READONLY);
    auto st = conn->prepare("SELECT COALESCE(play_minutes_total, 0) FROM games WHERE id = ?1");
    if (!st || !st->bind(1, game)) return -1;
    auto row = st->step();
    return row && *row ? st->i64(0).value_or(-1) : -1;
}

TEST(Exit, CreditsARunningGameRestoresRotationsAndSavesWhatChanged) {
    auto dir = vlm::TempDir::create("vlm-exit").value();
    fs::create_directories(dir.path() / "Databases");
    const fs::path db_path = dir.path() / "Databases" / "Arcade.sqlite";
    // The first open creates the database with its games table; the scope below inserts through a
    // second handle that is gone before the exit runs.
    ASSERT_TRUE(db::open_system_db(db_path.string()));
    {
        auto db = db::open_system_db(db_path.string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->conn().exec("INSERT INTO games (id, name) VALUES (5, 'Galaxy Raiders')"));
    }
    // The check compares totals before and after, so it does not depend on what a new row starts
    // with.
    const auto before = play_minutes(db_path, 5);

    DesktopApp app;
    app.program_dir = dir.path();
    FakeClock clock;
    // Monitor 1 was turned to portrait by the program; monitor 2 stands as found.
    vlm::platform::FakeDisplayControl displays({{"A", {1080, 1920, 1}, 0, 0, true}, {"B", {1920, 1080, 0}, 1080, 0, false}});
    // Both monitors were found in landscape. Output A now reports orientation 1 and B reports 0,
    // so the restore must change A alone.
    app.monitor_orientations = {{1, config::DisplayRotation::Landscape}, {2, config::DisplayRotation::Landscape}};
    app.services.displays = &displays;
    int saves = 0, view_saves = 0;
    app.services.save_config_if_dirty = [&](DesktopApp& a) {
        ++saves;
        a.config_dirty = false;
    };
    app.services.save_view_state = [&](DesktopApp&) { ++view_saves; };
    app.config_dirty = true;
    app.launched_game_id = 5;
    app.launched_db_path = db_path.string();
    // 150 s is two and a half minutes, credited as 2 by the rounding in the table above.
    app.launch_started_at = clock.now() - 150s;

    app.on_exit(clock);
    EXPECT_EQ(play_minutes(db_path, 5) - before, 2);
    ASSERT_EQ(displays.changes.size(), 1u) << "only the turned monitor";
    EXPECT_EQ(displays.changes[0].output, "A");
    EXPECT_EQ(displays.changes[0].mode.orientation, 0);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(view_saves, 1);
    // With both launch fields cleared, the same session cannot be credited a second time.
    EXPECT_FALSE(app.launched_game_id || app.launch_started_at);
}

TEST(Exit, SweepKeepsCommittedRowsOfADatabaseAnotherProgramHoldsAndCreatesNothing) {
    auto dir = vlm::TempDir::create("vlm-sweep").value();
    const fs::path db_path = dir.path() / "Pinball.sqlite";
    ASSERT_TRUE(db::open_system_db(db_path.string()));
    // The cabinet keeps the database open with rows in its write-ahead log
    // and a reader on an older snapshot, so no checkpoint can empty it.
    auto writer = db::Connection::open(db_path.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(writer);
    // Automatic checkpoints are off so that the writer's commits stay in the log instead of being
    // copied into the main file as it grows.
    ASSERT_TRUE(writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"));
    auto reader = db::Connection::open(db_path.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(reader);
    // BEGIN alone takes no snapshot in SQLite; the SELECT starts the read, and the open
    // transaction holds it while the rows below are committed.
    ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM games;"));
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(writer->exec("INSERT INTO games (name) VALUES ('Table " + std::to_string(i) + "')"));
    ASSERT_TRUE(fs::exists(db_path.string() + "-wal"));
    // A name in the folder that leads nowhere.
    fs::create_symlink(dir.path() / "missing" / "ghost.db", dir.path() / "ghost.db");

    sweep_databases(dir.path());
    EXPECT_TRUE(fs::exists(db_path.string() + "-wal")) << "the log another program holds stays";
    EXPECT_FALSE(fs::exists(dir.path() / "missing")) << "nothing created";

    ASSERT_TRUE(reader->exec("COMMIT"));
    // The reader's transaction has to end first: when the last connection closes, SQLite can then
    // fold the log into the main file. The count of 20 shows that neither the sweep nor this step
    // lost a committed row.
    reader->close();
    writer->close();
    auto check = db::Connection::open(db_path.string(), SQLITE_OPEN_READONLY);
    auto st = check->prepare("SELECT COUNT(*) FROM games");
    ASSERT_TRUE(st);
    auto row = st->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(st->i64(0).value_or(-1), 20);
}

}  // namespace
}  // namespace vlm_desktop::app
