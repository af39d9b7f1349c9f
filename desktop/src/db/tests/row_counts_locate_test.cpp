/*
 * Checks two helpers that work from a path: one counts the rows of the tables in a file, the other
 * turns a path chosen by the user into an open system database. The counting tests also make sure
 * that a missing or unreadable file is left as it was. The locating test builds up folders and
 * converted files step by step, so its later checks rely on what the earlier ones created.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/db/locate.h"
#include "desktop/src/db/row_counts.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// --------------------------------------------------------------- row counts

TEST(RowCounts, CountsEveryTableAndNeverCreatesOrChangesFiles) {
    TempDir dir;
    const std::string missing = dir.file("none.sqlite");
    EXPECT_TRUE(count_table_rows(missing).empty());
    EXPECT_FALSE(fs::exists(missing));

    const std::string path = dir.file("x.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        // The quote in the table name must be doubled again when the counting query is built.
        // AUTOINCREMENT makes SQLite add sqlite_sequence, the third table, with one row for seq.
        testing::exec(*conn,
                      "CREATE TABLE \"we\"\"ird\" (a); INSERT INTO \"we\"\"ird\" VALUES (1), (2);"
                      "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO seq DEFAULT VALUES;");
    }
    auto counts = count_table_rows(path);
    // Checked before the lookups, because operator[] on a map would add a missing key and change
    // the size.
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts["we\"ird"], 2u);
    EXPECT_EQ(counts["seq"], 1u);
    EXPECT_EQ(counts["sqlite_sequence"], 1u);

    const std::string junk = dir.file("junk.sqlite");
    write_file(junk, std::string(2048, 'j'));
    EXPECT_TRUE(count_table_rows(junk).empty());
    EXPECT_EQ(fs::file_size(junk), 2048u);
}

// ------------------------------------------------------------ locating

TEST(Locate, AccessPathsUseTheConvertedFile) {
    TempDir dir;
    const fs::path exe = dir.path() / "app";
    fs::create_directories(exe);
    const fs::path elsewhere = dir.path() / "elsewhere";

    // Missing conversion: the folder is created and the user is told.
    auto none = resolve_system_db_path((elsewhere / "Arcade.MDB").string(), exe);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), kMdbNotConvertedMessage);
    EXPECT_TRUE(fs::is_directory(exe / "Databases"));

    ASSERT_TRUE(open_system_db((exe / "Databases" / "Arcade.sqlite").string()));
    ASSERT_TRUE(open_system_db((exe / "Databases" / "X.sqlite").string()));
    EXPECT_TRUE(resolve_system_db_path((elsewhere / "Arcade.MDB").string(), exe));
    // The name is cut at its first dot: "X.Y.accdb" leads to X.sqlite, not X.Y.sqlite. The Access
    // file itself need not exist, as its folder has not been created yet.
    EXPECT_TRUE(resolve_system_db_path((elsewhere / "X.Y.accdb").string(), exe));

    // Without the executable's folder the Access file's own folder is used.
    fs::create_directories(elsewhere);
    EXPECT_FALSE(resolve_system_db_path((elsewhere / "Pins.mdb").string(), std::nullopt));
    ASSERT_TRUE(open_system_db((elsewhere / "Pins.sqlite").string()));
    EXPECT_TRUE(resolve_system_db_path((elsewhere / "Pins.mdb").string(), std::nullopt));

    // Other paths open (and create) as they are; ".mdb" alone has no extension.
    const fs::path plain = elsewhere / "New.sqlite";
    EXPECT_TRUE(resolve_system_db_path(plain.string(), exe));
    EXPECT_TRUE(fs::exists(plain));
    EXPECT_TRUE(resolve_system_db_path((elsewhere / ".mdb").string(), exe));
    EXPECT_TRUE(fs::exists(elsewhere / ".mdb"));

    // A converted file under a path that is not strict UTF-8 (an encoded
    // surrogate) is refused before anything opens it.
    const fs::path odd = dir.path() / "odd\xED\xA0\x80";
    fs::create_directories(odd / "Databases");
    // The converted file has to exist here, or the refusal could be the one for a missing
    // conversion.
    write_file((odd / "Databases" / "Arcade.sqlite").string(), "");
    auto refused = resolve_system_db_path((elsewhere / "Arcade.mdb").string(), odd);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().to_string().find("no-UTF8"), std::string::npos) << refused.error().to_string();
}

}  // namespace
}  // namespace vlm_desktop::db
