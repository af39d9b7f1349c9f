/*
 * Checks that a commit watch on a database file tells other programs' commits from those of this
 * process. Connections made through the project's open functions count as this process's own,
 * while OtherProgram goes straight to the SQLite C API and so plays the outsider. The tests
 * alternate commits, checkpoints and looks; a look can change what the next one reports, so their
 * order and number matter. In write-ahead mode an outside commit is reported at the second look,
 * in rollback-journal mode at the first.
 */
#include "common/sqlite_commits.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/db/system_db.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;
using vlm::OtherCommitsWatch;
using Seen = OtherCommitsWatch::Seen;
namespace fs = std::filesystem;

// A connection this process does not count, as another program's: opened
// without `Connection::open`.
struct OtherProgram {
    // Uses EXPECT because a fatal assertion cannot stand in a constructor. The timeout lets a
    // statement wait up to three seconds for a lock that another connection holds.
    explicit OtherProgram(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 3000);
    }
    ~OtherProgram() { sqlite3_close_v2(db); }
    void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    sqlite3* db = nullptr;
};

// The name is pasted between single quotes, so it must contain none.
void add_game(SystemDb& db, const std::string& name) {
    ASSERT_TRUE(db.conn().exec("INSERT INTO games (name) VALUES ('" + name + "')"));
}

// Each look after this process's commits, from any connection or thread,
// and after its handles' checkpoints, sees nothing; SQLite's automatic
// checkpoint still keeps the log short.
TEST(OtherCommitsWatch, ThisProcesssCommitsAndCheckpointsAreNotAnothers) {
    TempDir dir;
    const std::string path = dir.file("Arcade.sqlite");
    auto db = open_system_db(path);
    ASSERT_TRUE(db);
    add_game(*db, "First");
    auto watch = OtherCommitsWatch::open(path);
    ASSERT_TRUE(watch) << watch.error().to_string();
    // Looks three times, because another program's commit shows only at the second look; a single
    // one could miss a false alarm.
    auto looks_at_nothing = [&] {
        for (int i = 0; i < 3; ++i)
            if (watch->look() != Seen::nothing) return false;
        return true;
    };
    EXPECT_TRUE(looks_at_nothing());

    add_game(*db, "Second");
    EXPECT_TRUE(looks_at_nothing()) << "the interface's own connection";
    // The join makes sure that the commit and the close are over before the next look.
    std::thread([&] {
        auto writer = open_existing_system_db(path);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->conn().exec("BEGIN IMMEDIATE; UPDATE games SET is_fav = 1; COMMIT;"));
        writer->close();  // its checkpoint truncates the log
    }).join();
    EXPECT_TRUE(looks_at_nothing()) << "a writer thread's connection and its close";
    {
        auto reader = open_system_db_read_only(path);
        ASSERT_TRUE(reader);
        reader->close();
    }
    ASSERT_TRUE(db->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    EXPECT_TRUE(looks_at_nothing()) << "checkpoints";

    // These are 3000 separate commits of at least one page each, so a log that is never
    // checkpointed would pass the limit of 2000 pages of 4096 bytes below. On an error file_size
    // returns the largest value, so a missing log fails that check too.
    for (int i = 0; i < 3000; ++i) add_game(*db, "Game " + std::to_string(i));
    EXPECT_TRUE(looks_at_nothing());
    std::error_code ec;
    EXPECT_LT(fs::file_size(path + "-wal", ec), 2000u * 4096u) << "the log was never checkpointed";
}

// Another program's commits are said once, at the second look that sees
// them, also when this process committed too in between.
TEST(OtherCommitsWatch, AnotherProgramsCommitsAreSaidOnce) {
    TempDir dir;
    const std::string path = dir.file("Arcade.sqlite");
    auto db = open_system_db(path);
    ASSERT_TRUE(db);
    add_game(*db, "First");
    auto watch = OtherCommitsWatch::open(path);
    ASSERT_TRUE(watch);
    OtherProgram cabinet(path);

    cabinet.exec("UPDATE games SET is_fav = 1");
    EXPECT_EQ(watch->look(), Seen::nothing);
    EXPECT_EQ(watch->look(), Seen::other_commits);
    EXPECT_EQ(watch->look(), Seen::nothing);
    EXPECT_EQ(watch->look(), Seen::nothing);

    // Two outside commits mixed with two of this process's own still give a single report.
    cabinet.exec("UPDATE games SET times_played = times_played + 1");
    add_game(*db, "Second");
    cabinet.exec("UPDATE games SET play_minutes_total = 3");
    add_game(*db, "Third");
    EXPECT_EQ(watch->look(), Seen::nothing);
    EXPECT_EQ(watch->look(), Seen::other_commits);
    EXPECT_EQ(watch->look(), Seen::nothing);

    add_game(*db, "Fourth");
    cabinet.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(watch->look(), Seen::nothing) << "another's checkpoint changes nothing";
    EXPECT_EQ(watch->look(), Seen::nothing);
}

// A file put in place of the watched one is said; a file in rollback-journal
// mode is watched through its data version.
TEST(OtherCommitsWatch, AReplacedFileAndARollbackJournal) {
    TempDir dir;
    const std::string path = dir.file("Arcade.sqlite");
    {
        auto db = open_system_db(path);
        ASSERT_TRUE(db);
    }
    auto watch = OtherCommitsWatch::open(path);
    ASSERT_TRUE(watch);
    {
        auto other = open_system_db(dir.file("Other.sqlite"));
        ASSERT_TRUE(other);
    }
    // The rename leaves the path naming a different file from the one the watch opened, which is
    // reported at the first look.
    fs::rename(dir.file("Other.sqlite"), path);
    EXPECT_EQ(watch->look(), Seen::file_changed);

    const std::string journal = dir.file("Journal.sqlite");
    {
        OtherProgram made(journal);
        // A file made by plain SQLite starts in rollback-journal mode, so it has no write-ahead
        // log.
        made.exec("CREATE TABLE games (id INTEGER PRIMARY KEY, is_fav INTEGER)");
    }
    auto rollback = OtherCommitsWatch::open(journal);
    ASSERT_TRUE(rollback);
    EXPECT_EQ(rollback->look(), Seen::nothing);
    OtherProgram cabinet(journal);
    cabinet.exec("INSERT INTO games (is_fav) VALUES (1)");
    EXPECT_EQ(rollback->look(), Seen::other_commits);
    EXPECT_EQ(rollback->look(), Seen::nothing);
    EXPECT_FALSE(fs::exists(journal + "-shm")) << "the watch made an index for a file without one";
}

}  // namespace
}  // namespace vlm_desktop::db
