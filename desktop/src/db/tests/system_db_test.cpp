#include "desktop/src/db/system_db.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <latch>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/process.h"
#include "desktop/src/db/locate.h"
#include "desktop/src/db/tests/test_util.h"
#include "tests/support/scratch_mount.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The schema as the sqlite3 shell's ".schema" prints it: every stored
// statement in creation order, each followed by ";".
std::string dump_schema(Connection& conn) {
    // Automatic indexes have no SQL text, and sqlite_ names are SQLite's own objects; neither
    // belongs in the comparison.
    auto stmt = conn.prepare(
        "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
    EXPECT_TRUE(stmt);
    std::string out;
    while (true) {
        auto row = stmt->step();
        EXPECT_TRUE(row);
        // EXPECT does not stop the function, so this check ends the loop both after the last row
        // and on a failed step, before anything is dereferenced.
        if (!row || !*row) break;
        out += *stmt->text(0) + ";\n";
    }
    return out;
}

// A file that cannot be opened gives an empty string, so a missing golden file shows up as a
// mismatch.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string golden(const std::string& name) {
    return read_file(fs::path(VLM_SOURCE_DIR) / "desktop/src/db/tests/data" / name);
}

std::string pragma_text(Connection& conn, const std::string& name) {
    return testing::text(conn, "PRAGMA " + name);
}

TEST(SystemDbOpen, NewFileHasExactSchemaSettingsAndNoRows) {
    TempDir dir;
    const std::string path = dir.file("Arcade.sqlite");
    // Capturing begins before the file is created, so the check at the end covers everything
    // logged while opening.
    vlm::log::ScopedCapture logs;
    auto db = open_system_db(path);
    ASSERT_TRUE(db) << db.error().chain();
    EXPECT_TRUE(fs::exists(path));

    Connection& c = db->conn();
    EXPECT_EQ(dump_schema(c), golden("schema_new.sql"));

    // WAL mode is stored in the file, while the four settings after it belong to the connection
    // and must be made on every open.
    EXPECT_EQ(pragma_text(c, "journal_mode"), "wal");
    EXPECT_EQ(testing::scalar(c, "PRAGMA synchronous"), 1);  // NORMAL
    // A negative cache_size is an amount in KiB, not a number of pages.
    EXPECT_EQ(testing::scalar(c, "PRAGMA cache_size"), -64000);
    EXPECT_EQ(testing::scalar(c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(testing::scalar(c, "PRAGMA busy_timeout"), 3000);

    for (const char* table : {"games", "extras", "app_state", "play_history", "genres", "pgenres"}) {
        EXPECT_EQ(testing::scalar(c, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    // Columns added by migration stand last in a new file too.
    EXPECT_EQ(testing::text(c, "SELECT name FROM pragma_table_info('games') WHERE cid = 52"), "play_minutes_total");
    EXPECT_EQ(testing::text(c, "SELECT name FROM pragma_table_info('games') WHERE cid = 53"), "rl_name");
    EXPECT_EQ(testing::scalar(c, "SELECT COUNT(*) FROM pragma_table_info('games')"), 54);
    // New files declare the parent genre against the table it really holds ids of.
    EXPECT_EQ(testing::text(c, "SELECT \"table\" FROM pragma_foreign_key_list('genres')"), "pgenres");
    EXPECT_TRUE(logs.sink().events().empty());
}

// The same comparison through the sqlite3 shell itself, when it is installed.
TEST(SystemDbOpen, Sqlite3ShellSeesTheGoldenSchema) {
    auto tool = vlm::find_tool(fs::path(), "sqlite3");
    if (!tool) GTEST_SKIP() << "sqlite3 not installed";
    TempDir dir;
    const std::string path = dir.file("Shell.sqlite");
    // The temporary handle is destroyed at the end of this statement, so the shell opens a file
    // that nobody else holds.
    ASSERT_TRUE(open_system_db(path));
    auto out = vlm::run_capture({tool->string(), path, ".schema"}, std::chrono::seconds(30));
    ASSERT_TRUE(out) << out.error().chain();
    // Starting the tool and its exit status are separate results; the tool can run and still fail.
    ASSERT_TRUE(out->status.success()) << out->err;
    EXPECT_EQ(out->out, golden("schema_new.sql"));
}

TEST(SystemDbOpen, LegacyFileGainsMigrationColumnsOnceAndKeepsItsRows) {
    TempDir dir;
    const std::string path = dir.file("Old.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, std::string(kLegacySchemaSql));
        // Parent 7 exists only in pgenres although the old table declares its parent against
        // genres. The insert works because this bare connection does not enforce foreign keys. The
        // genre row has three values, as sort_order does not exist yet.
        testing::exec(*conn,
                      "INSERT INTO pgenres VALUES (7, 'Shooter');"
                      "INSERT INTO genres VALUES (1, 'Vertical', 7);"
                      "INSERT INTO games (id, name, genre_id) VALUES (1, 'Xevious', 1), (2, 'Galaga', NULL);");
    }
    vlm::log::ScopedCapture logs;
    std::string first_dump;
    {
        auto db = open_system_db(path);
        ASSERT_TRUE(db) << db.error().chain();
        Connection& c = db->conn();
        EXPECT_EQ(testing::text(c, "SELECT name FROM pragma_table_info('genres') ORDER BY cid DESC LIMIT 1"),
                  "sort_order");
        // Rows from before the migration take the new columns' defaults: 0 for sort_order and the
        // minutes, NULL for rl_name.
        EXPECT_EQ(testing::scalar(c, "SELECT sort_order FROM genres WHERE id = 1"), 0);
        EXPECT_EQ(testing::scalar(c, "SELECT SUM(play_minutes_total) FROM games"), 0);
        EXPECT_EQ(testing::scalar(c, "SELECT COUNT(*) FROM games WHERE rl_name IS NULL"), 2);
        EXPECT_EQ(testing::scalar(c, "SELECT COUNT(*) FROM pragma_table_info('games')"), 54);
        EXPECT_EQ(testing::scalar(c, "SELECT COUNT(*) FROM play_history"), 0);
        // The old declaration is left as it is; its rows stay readable.
        EXPECT_EQ(testing::text(c, "SELECT \"table\" FROM pragma_foreign_key_list('genres')"), "genres");
        EXPECT_EQ(testing::scalar(c, "SELECT parent_id FROM genres WHERE id = 1"), 7);
        first_dump = dump_schema(c);
        EXPECT_EQ(first_dump, golden("schema_migrated.sql"));
    }
    {
        // Opening a second time must find the columns present and add nothing, so the schema text
        // stays identical.
        auto db = open_system_db(path);
        ASSERT_TRUE(db);
        EXPECT_EQ(dump_schema(db->conn()), first_dump);
    }
    EXPECT_TRUE(logs.sink().events().empty());
}

TEST(SystemDbOpen, OnlyTheMigrationColumnsAreAdded) {
    TempDir dir;
    const std::string path = dir.file("Thin.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        // Just the columns the indexes need.
        testing::exec(*conn,
                      "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT NOT NULL, genre_id INTEGER, "
                      "year_id INTEGER, publisher_id INTEGER, is_fav INTEGER)");
    }
    auto db = open_system_db(path);
    ASSERT_TRUE(db) << db.error().chain();
    // The 6 columns made above plus play_minutes_total and rl_name give 8; other columns missing
    // from this thin table are not filled in.
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM pragma_table_info('games')"), 8);
}

TEST(SystemDbOpen, CabinetPlayHistoryFormIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.file("Cab.sqlite");
    const std::string cabinet_form =
        "CREATE TABLE play_history (id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL, "
        "game_name TEXT NOT NULL, played_at TEXT NOT NULL DEFAULT (datetime('now')))";
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, cabinet_form);
    }
    auto db = open_system_db(path);
    ASSERT_TRUE(db) << db.error().chain();
    // SQLite keeps the text of a CREATE TABLE statement, so an equal string shows that the table
    // was neither altered nor rebuilt.
    EXPECT_EQ(testing::text(db->conn(), "SELECT sql FROM sqlite_schema WHERE name = 'play_history'"), cabinet_form);
}

TEST(SystemDbOpen, ReadOnlySettingsAndMissingFile) {
    TempDir dir;
    const std::string missing = dir.file("Missing.sqlite");
    auto none = open_system_db_read_only(missing);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "No se pudo abrir read-only: " + missing);
    // The message names only the path; the underlying reason stays attached as the cause.
    ASSERT_NE(none.error().cause(), nullptr);
    EXPECT_FALSE(fs::exists(missing));

    const std::string path = dir.file("Ro.sqlite");
    ASSERT_TRUE(open_system_db(path));
    auto db = open_system_db_read_only(path);
    ASSERT_TRUE(db) << db.error().chain();
    Connection& c = db->conn();
    // A reader gets a quarter of the writer's cache and waits 1 second for a lock instead of 3.
    EXPECT_EQ(testing::scalar(c, "PRAGMA cache_size"), -16000);
    EXPECT_EQ(testing::scalar(c, "PRAGMA busy_timeout"), 1000);
    EXPECT_EQ(testing::scalar(c, "PRAGMA foreign_keys"), 0);
    EXPECT_FALSE(c.exec("INSERT INTO years (name) VALUES ('1980')"));
}

// A database on a disk that takes no writes (a write-ahead log without the
// -shm file SQLite cannot make there) is read, and every handle on it says
// that it refuses writes, so that the games are shown and edits refused.
TEST(SystemDbOpen, OnAReadOnlyDiskTheGamesAreReadAndWritesRefused) {
    vlm_testing::ScratchMount disk(4 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const std::string path = (disk.path() / "Arcade.sqlite").string();
    {
        // The writer must close inside this block: its rows have to be in the main file, with no
        // side files left, before the disk turns read-only.
        auto db = open_system_db(path);
        ASSERT_TRUE(db) << db.error().chain();
        ASSERT_TRUE(db->accepts_writes());
        ASSERT_TRUE(db->conn().exec("INSERT INTO games (name) VALUES ('Star Blaster'), ('Warp Zone')"));
    }
    // An empty string means the remount worked.
    ASSERT_EQ(disk.remount_read_only(), "");
    EXPECT_TRUE(folder_refuses_writes(path));
    for (const char* side : {"-wal", "-shm"}) ASSERT_FALSE(fs::exists(path + side)) << side;

    auto read = open_system_db_read_only(path);
    ASSERT_TRUE(read) << read.error().chain();
    EXPECT_FALSE(read->accepts_writes());
    EXPECT_EQ(testing::scalar(read->conn(), "SELECT COUNT(*) FROM games"), 2);

    // Opening through the path resolver, which would normally give a writable handle, must also
    // fall back to reading instead of failing.
    auto opened = resolve_system_db_path(path, std::nullopt);
    ASSERT_TRUE(opened) << opened.error().chain();
    EXPECT_FALSE(opened->accepts_writes());
    EXPECT_EQ(testing::scalar(opened->conn(), "SELECT COUNT(*) FROM games"), 2);
    EXPECT_FALSE(opened->conn().exec("INSERT INTO games (name) VALUES ('Lost')"));
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(path + side)) << side;
}

// A reading handle that closes last (the list loader's often does) takes
// the write-ahead log and its index with it.
TEST(SystemDbOpen, AReadingHandleClosingLastLeavesNoSideFiles) {
    TempDir dir;
    const std::string path = dir.file("Arcade.sqlite");
    ASSERT_TRUE(open_system_db(path));
    // Opened before the writer and closed after it, so this handle is the last one on the file.
    auto reader = open_system_db_read_only(path);
    ASSERT_TRUE(reader) << reader.error().chain();
    {
        auto writer = open_system_db(path);
        ASSERT_TRUE(writer) << writer.error().chain();
        ASSERT_TRUE(writer->conn().exec("INSERT INTO years (name) VALUES ('1981')"));
    }
    EXPECT_EQ(testing::scalar(reader->conn(), "SELECT COUNT(*) FROM years WHERE name = '1981'"), 1);
    // The writer has closed, but the reader still holds the file, so the log has to stay until the
    // reader goes.
    EXPECT_TRUE(fs::exists(path + "-wal"));
    reader->close();
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(path + side)) << side;
}

TEST(SystemDbOpen, OpeningErrors) {
    TempDir dir;
    // A folder that does not exist.
    const std::string nowhere = dir.file("no/such/dir/X.sqlite");
    auto a = open_system_db(nowhere);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().to_string(), "No se pudo abrir: " + nowhere);

    // A path holding a NUL never reaches the file system.
    std::string nul_path = dir.file("bad");
    // The NUL is added as a counted string, since a literal converted from a char pointer would
    // end at it.
    nul_path += std::string(1, '\0') + "x";
    auto b = open_system_db(nul_path);
    ASSERT_FALSE(b);
    // rfind with position 0 tests for a prefix; how the path itself is printed after it is left
    // open.
    EXPECT_EQ(b.error().to_string().rfind("No se pudo abrir: ", 0), 0u);

    // A file that is not a database is refused and left as it was.
    const std::string junk = dir.file("junk.sqlite");
    {
        // The block closes the stream, so all 4096 bytes are on file before the open is tried.
        std::ofstream out(junk);
        out << std::string(4096, 'x');
    }
    auto c = open_system_db(junk);
    ASSERT_FALSE(c);
    EXPECT_EQ(read_file(junk), std::string(4096, 'x'));
    // Nothing new is left beside it.
    EXPECT_FALSE(fs::exists(junk + "-wal"));
    EXPECT_FALSE(fs::exists(junk + "-shm"));
    EXPECT_FALSE(fs::exists(junk + "-journal"));
}

TEST(Statements, OutliveTheirConnectionSafely) {
    TempDir dir;
    // Declared outside the block so that both statements are destroyed after the connection
    // handle.
    std::optional<Statement> cached, plain;
    {
        auto conn = Connection::open(dir.file("S.sqlite"), OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, "CREATE TABLE t (x); INSERT INTO t VALUES (7);");
        auto a = conn->cached("SELECT x FROM t");
        auto b = conn->prepare("SELECT x + 1 FROM t");
        ASSERT_TRUE(a && b);
        cached.emplace(std::move(*a));
        plain.emplace(std::move(*b));
        // Moving a statement over a cached one gives the old one back reset.
        auto c = conn->cached("SELECT x FROM t");
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->step());
        *c = std::move(*conn->prepare("SELECT 1"));
    }
    // The connection is gone; both statements still run.
    auto row = cached->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(*cached->i64(0), 7);
    row = plain->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(*plain->i64(0), 8);
    // Releasing a cached statement must also work when its connection object is no longer there to
    // take it back.
    cached.reset();
    plain.reset();
}

TEST(SystemDbOpen, SwitchingTheJournalWaitsForAReaderToFinish) {
    TempDir dir;
    const std::string path = dir.file("Busy.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, std::string(kLegacySchemaSql));  // rollback journal
    }
    // Another program reads the file inside a transaction for a short while.
    std::latch reading(1);
    std::thread reader([&] {
        auto conn = Connection::open(path, OpenFlags::read_only);
        ASSERT_TRUE(conn);
        // BEGIN alone takes no lock; the SELECT takes the shared lock, which lasts until COMMIT
        // and blocks the change to WAL.
        testing::exec(*conn, "BEGIN; SELECT COUNT(*) FROM games;");
        reading.count_down();
        // 300 ms is well within the 3000 ms busy timeout of a system database, so the open should
        // wait rather than fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing::exec(*conn, "COMMIT;");
    });
    reading.wait();
    auto db = open_system_db(path);
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a
    // joinable thread ends the program.
    reader.join();
    ASSERT_TRUE(db) << db.error().chain();
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM games"), 0);
}

TEST(SystemDbClose, DroppingTheHandleEmptiesTheWriteAheadLog) {
    TempDir dir;
    const std::string path = dir.file("Wal.sqlite");
    {
        auto db = open_system_db(path);
        ASSERT_TRUE(db);
        testing::exec(db->conn(), "INSERT INTO games (name) VALUES ('Defender'), ('Joust')");
        // The log holds data while the handle is open, which gives the check after the block
        // something to prove.
        ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    }
    // Closing may remove the log or cut it to zero length; either way the rows read next come from
    // the main file.
    EXPECT_TRUE(!fs::exists(path + "-wal") || fs::file_size(path + "-wal") == 0u);
    auto db = open_system_db_read_only(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM games"), 2);
}

}  // namespace
}  // namespace vlm_desktop::db

namespace vlm_desktop::db {
namespace {

TEST(GenreParentGuard, OlderFilesTakeParentWritesNewFilesKeepTheirChecks) {
    testing::TempDir dir;
    const std::string old_path = dir.file("Old.sqlite");
    {
        auto conn = Connection::open(old_path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, std::string(kLegacySchemaSql) +
                                 "INSERT INTO pgenres VALUES (1, 'Shooter');"
                                 "INSERT INTO genres VALUES (1, 'Vertical', NULL), (2, 'Horizontal', 1);");
    }
    auto old_db = open_system_db(old_path);
    ASSERT_TRUE(old_db);
    Connection& c = old_db->conn();
    EXPECT_TRUE(genre_parent_declared_against_genres(c));
    // Genre 2's parent is parent genre 1, which the old declaration reads as genre 1.
    EXPECT_FALSE(c.exec("DELETE FROM genres WHERE id = 1"));
    {
        // The guard works for its scope only. Inside it the delete goes through, and so does a row
        // with parent 1, which by then exists only in pgenres.
        GenreParentWriteGuard guard(c);
        EXPECT_TRUE(c.exec("DELETE FROM genres WHERE id = 1"));
        EXPECT_TRUE(c.exec("INSERT INTO genres (name, parent_id) VALUES ('Diagonal', 1)"));
    }
    // Enforcement must be back once the guard is gone, or later writes on this connection would go
    // unchecked.
    EXPECT_EQ(testing::scalar(c, "PRAGMA foreign_keys"), 1);

    auto new_db = open_system_db(dir.file("New.sqlite"));
    ASSERT_TRUE(new_db);
    EXPECT_FALSE(genre_parent_declared_against_genres(new_db->conn()));
    // Here parent 1 refers to pgenres, so genre 1 can be deleted without a guard even though genre
    // 2 has parent 1.
    testing::exec(new_db->conn(), "INSERT INTO pgenres VALUES (1, 'Shooter');"
                                  "INSERT INTO genres VALUES (1, 'Vertical', NULL, 0), (2, 'Horizontal', 1, 0);"
                                  "DELETE FROM genres WHERE id = 1;");
    // With the newer declaration the guard changes nothing: foreign keys stay enforced even while
    // it is alive.
    GenreParentWriteGuard guard(new_db->conn());
    EXPECT_EQ(testing::scalar(new_db->conn(), "PRAGMA foreign_keys"), 1);
}

}  // namespace
}  // namespace vlm_desktop::db
