// The repair job against the real SQLite shell: sound, partly zeroed and
// all-zero files, a missing shell or file, and stand-in shells for the
// ".dump" fallback and a failing rebuild. The chosen file's bytes never
// change.
#include <gtest/gtest.h>

#include <fstream>

#include "common/fs.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "desktop/src/db/db_repair.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A missing file reads as a fixed marker, so comparing before and after also catches a file
// created where there was none.
std::string bytes_of(const fs::path& p) {
    auto data = vlm::read_file(p);
    return data ? *data : std::string("<missing>");
}

// Makes three tables, of which empty_one stays without rows, so a full rebuild gives games +
// extras rows but three tables.
void make_collection(const fs::path& path, int games, int extras) {
    auto conn = Connection::open(path.string(), OpenFlags::read_write_create);
    ASSERT_TRUE(conn);
    testing::exec(*conn, "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT);"
                         "CREATE TABLE extras (id INTEGER PRIMARY KEY, game_id INTEGER, name TEXT);"
                         "CREATE TABLE empty_one (x);");
    testing::exec(*conn, "BEGIN");
    for (int i = 0; i < games; ++i)
        testing::exec(*conn, "INSERT INTO games (name) VALUES ('game " + std::to_string(i) +
                                 " with a name long enough to fill pages quickly')");
    for (int i = 0; i < extras; ++i)
        testing::exec(*conn, "INSERT INTO extras (game_id, name) VALUES (" + std::to_string(i) + ", 'extra')");
    testing::exec(*conn, "COMMIT");
}

// Pages count from 0 here and are taken as 4096 bytes, so page 3 is bytes 12288 to 16383. Opening
// for both reading and writing keeps the rest of the file; opening for output alone would empty
// it.
void zero_page(const fs::path& path, std::size_t page, std::size_t count = 1) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(page * 4096));
    const std::string zeros(4096 * count, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

fs::path real_shell() {
    auto shell = vlm::find_tool(fs::path(), "sqlite3");
    return shell ? *shell : fs::path();
}

// Gives a test its own directory, file path and status cell. db is built from dir, so dir must
// stay declared before it.
struct Repair : ::testing::Test {
    TempDir dir;
    fs::path db = dir.path() / "Arcade.sqlite";
    std::shared_ptr<RepairStatusCell> status = std::make_shared<RepairStatusCell>();

    void SetUp() override {
        if (real_shell().empty()) GTEST_SKIP() << "sqlite3 not installed";
    }
    // Calls the job directly on this thread, so the status read afterwards is its final one and
    // needs no waiting.
    RepairStatus run(const fs::path& shell) {
        db_repair_job(shell, db, status);
        return status->get();
    }
    // A shell script standing in for sqlite3: `body` sees the real shell as $REAL.
    fs::path fake_shell(const std::string& body) {
        // The name is fixed, so a test can have one such shell at a time. The stream is a
        // temporary that closes at the end of its statement, before the script can be run; the
        // permissions then make it executable.
        const fs::path p = dir.path() / "fake-sqlite3";
        std::ofstream(p) << "#!/bin/bash\nREAL='" << real_shell().string() << "'\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
};

TEST_F(Repair, ASoundFileIsRebuiltWholeAndTheOriginalWithItsLogIsUntouched) {
    make_collection(db, 300, 40);
    // Rows still in the write-ahead log of an open writer reach the copy.
    auto writer = Connection::open(db.string(), OpenFlags::read_write_create);
    ASSERT_TRUE(writer);
    // With automatic checkpoints off and the writer left open, the new row stays in the -wal file
    // and does not reach the main one.
    testing::exec(*writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    testing::exec(*writer, "INSERT INTO games (name) VALUES ('only in the log')");
    const std::string before = bytes_of(db), wal_before = bytes_of(db.string() + "-wal");
    // The output name is already taken, so the job has to replace what is there.
    std::ofstream(dir.path() / "Arcade_recovered.sqlite") << "an older attempt";

    const auto result = run(real_shell());
    // The streamed message is evaluated only when the assertion fails, so std::get does not throw
    // on a RepairDone.
    ASSERT_TRUE(std::holds_alternative<RepairDone>(result)) << std::get<RepairFailed>(result).message;
    const auto& done = std::get<RepairDone>(result);
    // 300 games, the one from the log and 40 extras.
    EXPECT_EQ(done.rows_ok, 341u);
    EXPECT_EQ(done.rows_lost, 0u);
    EXPECT_EQ(done.integrity, "ok");
    EXPECT_TRUE(done.tables_partial.empty());
    EXPECT_EQ(done.tables_ok.size(), 3u);
    EXPECT_EQ(fs::path(done.output_path), fs::absolute(dir.path() / "Arcade_recovered.sqlite"));
    auto rebuilt = Connection::open(done.output_path, OpenFlags::read_only);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(testing::scalar(*rebuilt, "SELECT COUNT(*) FROM games WHERE name = 'only in the log'"), 1);

    EXPECT_EQ(bytes_of(db), before);
    EXPECT_EQ(bytes_of(db.string() + "-wal"), wal_before);
    EXPECT_FALSE(fs::exists(dir.path() / "Arcade_recover_tmp.sql"));
}

TEST_F(Repair, APartlyZeroedFileKeepsWhatCanBeReadAndCountsTheLoss) {
    make_collection(db, 3000, 500);
    zero_page(db, 3);
    // Taken after the damage, since the job must leave even a broken file as it found it.
    const std::string before = bytes_of(db);
    const auto result = run(real_shell());
    ASSERT_TRUE(std::holds_alternative<RepairDone>(result)) << std::get<RepairFailed>(result).message;
    const auto& done = std::get<RepairDone>(result);
    // One page of games is gone; the rest, and every extra, are back.
    EXPECT_GT(done.rows_ok, 3400u);
    EXPECT_LT(done.rows_ok, 3540u);
    EXPECT_EQ(done.integrity, "ok");
    // The damaged table cannot be counted in the chosen file, so its loss
    // is not known and nothing is reported lost.
    EXPECT_EQ(done.rows_lost, 0u);
    EXPECT_EQ(done.tables_ok.size(), 3u);
    EXPECT_EQ(bytes_of(db), before);
}

TEST_F(Repair, NothingReadableMissingFilesAndMissingShellFail) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> prepare;
        bool shell_missing;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"all zero", [](const fs::path& p) { std::ofstream(p) << std::string(4 * 4096, '\0'); }, false,
         "sqlite3.exe .recover no produjo salida.\nEs posible que la BD esté completamente destruida"},
        {"no file", [](const fs::path&) {}, false, "El archivo no existe: "},
        {"no shell", [](const fs::path& p) { make_collection(p, 1, 0); }, true, "No se encontró sqlite3.exe en:\n  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, and the missing-file case needs the file of the case before it
        // gone.
        fs::remove(db);
        c.prepare(db);
        const std::string before = bytes_of(db);
        const auto result = run(c.shell_missing ? dir.path() / "tools" / "sqlite3" : real_shell());
        ASSERT_TRUE(std::holds_alternative<RepairFailed>(result));
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(std::get<RepairFailed>(result).message.rfind(c.message_start, 0), 0u)
            << std::get<RepairFailed>(result).message;
        EXPECT_EQ(bytes_of(db), before);
    }
}

TEST_F(Repair, TablesTheRebuildLacksCountAsLost) {
    make_collection(db, 20, 7);
    // A shell whose dump leaves out the extras.
    const fs::path shell = fake_shell(
        "for a in \"$@\"; do case \"$a\" in .recover) exit 1;; .dump) \"$REAL\" \"$@\" | grep -v extras; exit 0;; "
        "esac; done\nexec \"$REAL\" \"$@\"");
    const auto result = run(shell);
    ASSERT_TRUE(std::holds_alternative<RepairDone>(result)) << std::get<RepairFailed>(result).message;
    const auto& done = std::get<RepairDone>(result);
    EXPECT_EQ(done.rows_ok, 20u);
    EXPECT_EQ(done.rows_lost, 7u);
    // A table absent from the rebuild is listed as partial, with its full count as the loss.
    EXPECT_EQ(done.tables_partial, (std::vector<PartialTable>{{"extras", 7}}));
}

TEST_F(Repair, AShellWhoseRecoverFailsFallsBackToDump) {
    make_collection(db, 50, 5);
    // Here .recover writes a line before it fails, so output alone must not be taken as success.
    const fs::path shell = fake_shell(
        "for a in \"$@\"; do if [ \"$a\" = .recover ]; then echo 'BEGIN;'; echo 'SQL logic error' >&2; exit 1; fi; "
        "done\nexec \"$REAL\" \"$@\"");
    const auto result = run(shell);
    ASSERT_TRUE(std::holds_alternative<RepairDone>(result)) << std::get<RepairFailed>(result).message;
    EXPECT_EQ(std::get<RepairDone>(result).rows_ok, 55u);
}

TEST_F(Repair, AFailingRebuildReportsTheShellsComplaint) {
    make_collection(db, 5, 0);
    // Reading the SQL out works and the later call fails. cat takes in its input to the end first,
    // so that whoever pipes into the script does not meet a closed pipe.
    const fs::path shell = fake_shell(
        "for a in \"$@\"; do case \"$a\" in .recover|.dump) exec \"$REAL\" \"$@\";; esac; done\n"
        "cat >/dev/null; echo 'Parse error near line 3' >&2; exit 1");
    const auto result = run(shell);
    ASSERT_TRUE(std::holds_alternative<RepairFailed>(result));
    EXPECT_EQ(std::get<RepairFailed>(result).message, "Error al reconstruir la BD:\nParse error near line 3\n");
}

TEST(RepairNames, RecoveredFileBesideTheChosenOne) {
    // Only the last extension is dropped, a leading dot does not begin one, and a path without a
    // file name gets db. Paths compare by their parts, so the ./ before x counts.
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {"/d/Arcade.sqlite", "/d/Arcade_recovered.sqlite"},
        {"/d/games", "/d/games_recovered.sqlite"},
        {"/d/.hidden", "/d/.hidden_recovered.sqlite"},
        {"/d/a.b.sqlite", "/d/a.b_recovered.sqlite"},
        {"x.sqlite", "./x_recovered.sqlite"},
        {"/d/", "/d/db_recovered.sqlite"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(recovered_path_for(in), out) << in;
}

TEST(RepairStatusCellTest, ASecondRepairIsRefusedWhileOneRuns) {
    auto cell = std::make_shared<RepairStatusCell>();
    EXPECT_TRUE(cell->try_begin());
    EXPECT_EQ(cell->get(), RepairStatus(RepairRunning{"repair:start"}));
    EXPECT_FALSE(cell->try_begin());
    EXPECT_FALSE(start_db_repair("/nonexistent/sqlite3", "/nonexistent/x.sqlite", cell));
    cell->set(RepairFailed{"x"});
    // With a failure set, the cell can be taken again. The accepted start may still be running
    // when the call returns, so the test waits before it reads the result; neither path exists, so
    // that result is a failure.
    EXPECT_TRUE(start_db_repair("/nonexistent/sqlite3", "/nonexistent/x.sqlite", cell));
    vlm::testing::wait_until([&] { return !cell->running(); });
    ASSERT_TRUE(std::holds_alternative<RepairFailed>(cell->get()));
}

}  // namespace
}  // namespace vlm_desktop::db
