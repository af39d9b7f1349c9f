/*
 * Checks the copy of an Access collection into a SQLite system database through the mdb-export
 * program. Most tests use a shell script in its place that prints prepared text files, one for
 * each table, so the test decides what every table holds. The import runs on that output, and the
 * test reads back the rows, log lines, progress and error text. One test skips the export and
 * hands rows straight to the game insert, and the last one runs the real tool if it is installed.
 */
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/process.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;

// One Games record of 61 fields: the given fields set, the others empty.
std::string game_record(std::initializer_list<std::pair<int, std::string>> fields) {
    // The index is the field's place in the export, so it must lie between 0 and 60. Values are
    // written as given: callers add the quotes around text themselves.
    std::vector<std::string> f(61);
    for (const auto& [i, v] : fields) f[i] = v;
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) out += (i ? "\t" : "") + f[i];
    return out + "\r\n";
}

// A stand-in mdb-export in the data folder's tools/ that, as the real one
// does, fails on a file it cannot find (in its own folder, where it runs),
// prints tools/<table>.out, reports a table without such a file as
// missing, and fails on the table "Publishers" when tools/fail-publishers
// exists.
class MdbImport : public ImportFixture {
protected:
    // The base set-up has to run first, because the tools folder is placed inside its data folder.
    // The .mdb file's content is never read by the script, which only checks that its third
    // argument exists and takes the last one as the table name.
    void SetUp() override {
        ImportFixture::SetUp();
        tools_ = data() / "tools";
        fs::create_directories(tools_);
        std::ofstream(data() / "collection.mdb") << "Standard Jet DB";
        put("mdb-export",
            "#!/bin/sh\n"
            "dir=\"$(dirname \"$0\")\"\n"
            "if [ ! -e \"$3\" ]; then echo 'File not found' >&2; exit 1; fi\n"
            "for last; do :; done\n"
            "if [ \"$last\" = Publishers ] && [ -e \"$dir/fail-publishers\" ]; then echo 'Couldn'\"'\"'t read' >&2; "
            "exit 1; fi\n"
            "if [ -e \"$dir/$last.out\" ]; then cat \"$dir/$last.out\"; else echo \"Cannot find $last\" >&2; exit 1; fi\n");
        ::chmod((tools_ / "mdb-export").c_str(), 0755);
        put("Genres.out", "ID\tParentID\tName\r\n1\t\t\"Shooter\"\r\n2\t1\t\"Say \"\"Hi\"\"\"\r\n");
        // Holds a row whose id is not a number, which must be skipped and logged, and one with an
        // empty year, which must be kept.
        put("Years.out", "ID\tYear\n1\t\"1982\"\nx\t\"bad id\"\n3\t\n");
        put("Musicians.out", "ID\tGroup\tName\tNick\tPhoto\n1\t\"Grp\"\t\"Rob\"\t\"RH\"\t\n");
    }
    // Binary mode keeps the CRLF and LF line ends exactly as given. The stream closes at the end
    // of the statement, so the file is complete before anything runs or reads it.
    void put(const std::string& name, const std::string& text) { std::ofstream(tools_ / name, std::ios::binary) << text; }
    vlm::Result<std::string> run(const std::string& name = "Access Games") {
        return import_mdb({(data() / "collection.mdb").string(), name, state_, data()});
    }
    fs::path tools_;
};

TEST_F(MdbImport, LookupTablesAndGamesAreCopiedWithTheirIds) {
    // Covers a quoted field that contains a newline and a tab, which must not split the record,
    // and a second record with id 10. The first record with that id stays in the table.
    put("Games.out", "ID\tName\r\n" +
                         game_record({{0, "10"}, {1, "\"Pac-Man\""}, {2, "1"}, {3, "\"pacman.zip\""}, {8, "2"},
                                      {21, ""}, {32, "\"line one\nline\ttwo\""}, {59, "\"puckman\""}}) +
                         game_record({{0, "10"}, {1, "\"Same id\""}}) + game_record({{0, "11"}, {1, "\"Galaga\""}}));
    vlm::log::ScopedCapture capture;
    auto result = run(" Access: Games* ");
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, db_path("Access_ Games_"));
    const std::string db = *result;
    // quote() tells empty text from NULL: an empty ParentID is stored as '' and not as NULL.
    EXPECT_EQ(rows(db, "SELECT id, quote(parent_id), name FROM genres ORDER BY id"),
              (std::vector<std::string>{"1|''|Shooter", "2|1|Say \"Hi\""}));
    EXPECT_EQ(rows(db, "SELECT id, name FROM years ORDER BY id"), (std::vector<std::string>{"1|1982", "3|"}));
    EXPECT_TRUE(capture.sink().contains("[import] tabla=Years fila ignorada: "));
    EXPECT_EQ(rows(db, "SELECT name, grp, nick, photo FROM musicians"), std::vector<std::string>{"Rob|Grp|RH|"});
    EXPECT_EQ(rows(db, "SELECT id, name, quote(year_id), filename, genre_id, quote(language_id), memo_text, "
                       "clone_of, quote(times_played) FROM games ORDER BY id"),
              (std::vector<std::string>{"10|Pac-Man|1|pacman.zip|2|NULL|line one\nline\ttwo|puckman|''",
                                        "11|Galaga|NULL||NULL|NULL|||''"}));
    // Three are counted as inserted although the table has two rows, because the repeated id is
    // not counted as a failure.
    EXPECT_TRUE(capture.sink().contains("[import] Games: total=3 inserted=3 failed=0 first_err=None"));
    auto p = progress();
    // Each step is one sixteenth: 14 tables from Genres at 1/16 to Games at 14/16, then the count
    // at 15/16 and the end at 1.
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p[0], (std::pair<std::string, double>{"step:Genres", 0.0625}));
    EXPECT_EQ(p[13], (std::pair<std::string, double>{"step:Games", 0.875}));
    EXPECT_EQ(p[14], (std::pair<std::string, double>{"count:3", 0.9375}));
    EXPECT_EQ(p[15], (std::pair<std::string, double>{"step:done", 1.0}));
}

TEST_F(MdbImport, FailingGameRowsAreCountedAndOnlyAllFailingEndsTheCopy) {
    // A trigger refuses the games named "B", as a broken row would fail.
    auto rows_of = [](int good, int bad) {
        // Good rows come first and ids start at 1, so with 5 good and 6 bad rows the first failure
        // has id 6. Names still carry their export quotes; the trigger sees them without.
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < good + bad; ++i) {
            std::vector<std::string> row(61);
            row[0] = std::to_string(i + 1);
            row[1] = i < good ? "\"G\"" : "\"B\"";
            out.push_back(row);
        }
        return out;
    };
    auto open = [this](const std::string& name) {
        auto db = open_system_db(dir_.file(name));
        EXPECT_TRUE(db);
        // ABORT undoes only the refused insert, so the rows before it stay and the copy can go on.
        testing::exec(db->conn(), "CREATE TRIGGER refuse BEFORE INSERT ON games WHEN NEW.name = 'B' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        return std::move(*db);
    };
    vlm::log::ScopedCapture capture;
    SystemDb half = open("half.sqlite");
    ASSERT_TRUE(import_mdb_games(half.conn(), rows_of(5, 6)));
    // 6 of 11 is about 55 percent, above the half that brings the warning.
    EXPECT_TRUE(capture.sink().contains("[import] Más del 50% de filas fallaron (6/11)"));
    EXPECT_TRUE(capture.sink().contains(
        "[import] Games: total=11 inserted=5 failed=6 first_err=Some(\"id=Some(\\\"6\\\") err=refused "
        "vals[0..4]=[\\\"6\\\", \\\"B\\\", NULL, \\\"\\\"]\")"));

    // Without this the warning from the first copy would still be found below.
    capture.sink().clear();
    SystemDb ten = open("ten.sqlite");
    // 9 of 10 rows fail, far over half, yet no warning is expected for so few rows. One good row
    // is enough for success.
    ASSERT_TRUE(import_mdb_games(ten.conn(), rows_of(1, 9)));
    EXPECT_FALSE(capture.sink().contains("Más del 50%"));

    SystemDb none = open("none.sqlite");
    auto all_failed = import_mdb_games(none.conn(), rows_of(0, 5));
    ASSERT_FALSE(all_failed);
    EXPECT_EQ(all_failed.error().to_string(),
              "No se pudo insertar ningún juego. Error: Some(\"id=Some(\\\"1\\\") err=refused "
              "vals[0..4]=[\\\"1\\\", \\\"B\\\", NULL, \\\"\\\"]\")");
}

TEST_F(MdbImport, MissingGamesTableFailingTableAndRefusals) {
    // A file without a game table is an error, and leaves nothing.
    auto no_games = run("Lookups only");
    ASSERT_FALSE(no_games);
    EXPECT_EQ(no_games.error().to_string(), "No se encontró ningún juego en: " + (data() / "collection.mdb").string());
    EXPECT_FALSE(fs::exists(db_path("Lookups only")));

    put("fail-publishers", "");
    auto failed = run("Broken");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "mdb-export falló en tabla 'Publishers': Couldn't read\n");
    EXPECT_FALSE(fs::exists(db_path("Broken")));

    // The script still fails on Publishers here, so getting these messages shows that the name is
    // checked before that table is exported.
    EXPECT_EQ(run("   ").error().to_string(), "El nombre del sistema no puede estar vacío.");
    // A folder at the database's path is enough to count as taken.
    fs::create_directories(data() / "Databases" / "Taken.sqlite");
    EXPECT_EQ(run("Taken").error().to_string(),
              "Ya existe una base de datos con ese nombre:\n  " + db_path("Taken") +
                  "\n\nEliminala primero o elegí otro nombre.");
}

TEST_F(MdbImport, AFileNamedRelativeToTheCurrentFolderIsFound) {
    put("Games.out", "ID\tName\r\n" + game_record({{0, "1"}, {1, "\"Pac-Man\""}}));
    const fs::path before = fs::current_path();
    // The tool runs in its own folder, where a relative name would not be found. The current
    // folder belongs to the whole process, so it is put back before any ASSERT can leave the test.
    fs::current_path(data());
    auto result = import_mdb({"collection.mdb", "Relative", state_, data()});
    fs::current_path(before);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(rows(db_path("Relative"), "SELECT name FROM games"), std::vector<std::string>{"Pac-Man"});
    EXPECT_EQ(rows(db_path("Relative"), "SELECT name FROM genres ORDER BY id"),
              (std::vector<std::string>{"Shooter", "Say \"Hi\""}));
}

TEST_F(MdbImport, RealMdbExportOnAFileThatIsNotAccessLeavesNothing) {
    if (!vlm::find_tool(fs::path(), "mdb-export")) GTEST_SKIP() << "mdb-export not installed";
    // With the script gone, the import has to use the installed tool.
    fs::remove_all(tools_);
    std::ofstream(data() / "collection.mdb") << "this is not an Access database";
    auto result = run("Fake");
    ASSERT_FALSE(result);
    // rfind from position 0 tests only the start, as the rest is the tool's own wording. Genres is
    // named because it is the first table exported.
    EXPECT_EQ(result.error().to_string().rfind("mdb-export falló en tabla 'Genres': ", 0), 0u)
        << result.error().to_string();
    EXPECT_FALSE(fs::exists(db_path("Fake")));
}

}  // namespace
}  // namespace vlm_desktop::db
