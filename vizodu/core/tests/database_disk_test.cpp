// The cabinet's databases on the disks cabinets have: read-only and full
// ones, and databases another program holds; and the writer thread that
// keeps the writes off the frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_mount.h"
#include "vizodu/core/database.h"
#include "vizodu/core/database_state.h"
#include "vizodu/core/database_writer.h"
#include "vizodu/core/packed_wheel_list.h"
#include "vizodu/core/testing/writer_wait.h"
#include "vizodu/core/testing/db_probes.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace vlm_core::database {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_game_db;
using testing::outcomes_of;
using testing::RawDb;
using testing::TempDir;

std::vector<std::string> side_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) out.push_back(name);
    }
    return out;
}

TEST(SqliteErrors, TheResultCodeComesFromAnyLinkOfTheChain) {
    const struct {
        vlm::Error error;
        int code;
        bool busy;
    } cases[] = {
        {vlm::Error("database is locked (SQLite 5)"), 5, true},
        {vlm::Error("database table is locked (SQLite 6)"), 6, true},
        {vlm::Error("busy (SQLite 517)"), 5, true},  // an extended code of SQLITE_BUSY
        {vlm::Error("No se pudo abrir (rw) x", vlm::Error("unable to open database file (SQLite 14)")), 14, false},
        {vlm::Error("attempt to write a readonly database (SQLite 8)"), 8, false},
        {vlm::Error("la sentencia devolvió una fila inesperada"), 0, false},
        {vlm::Error("a note (SQLite x)"), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.chain());
        EXPECT_EQ(sql::result_code(c.error), c.code);
        EXPECT_EQ(sql::is_busy(c.error), c.busy);
    }
}

// A data folder on a disk of the test's own, with a game database and a
// state database closed in order (no side files), then made read-only or
// filled up.
enum class Disk { ReadOnly, Full };

struct DiskCase {
    Disk disk;
    const char* name;
};

class OnADifficultDisk : public ::testing::TestWithParam<DiskCase> {
protected:
    void SetUp() override {
        if (!mount_.mounted()) GTEST_SKIP() << mount_.why_not();
        make_game_db(game_);
        RawDb(game_).exec("INSERT INTO games (id, name, is_fav) VALUES (1, 'Galaga', 0), (2, 'Pac-Man', 1)");
        {
            auto state = StateDb::open(state_);
            ASSERT_TRUE(state) << state.error().chain();
            ASSERT_TRUE(state->set("vizodu:last_system", "Arcade"));
            StateDb::close_with_checkpoint(std::move(*state));
        }
        ASSERT_EQ(side_files(mount_.path()), std::vector<std::string>{});
        if (GetParam().disk == Disk::ReadOnly) {
            const std::string error = mount_.remount_read_only();
            if (!error.empty()) GTEST_SKIP() << "this machine does not allow a read-only remount: " << error;
        } else {
            mount_.fill();
        }
    }

    vlm_testing::ScratchMount mount_{2048};
    fs::path game_ = mount_.path() / "Arcade.sqlite";
    fs::path state_ = mount_.path() / "vlm_state.db";
};

TEST_P(OnADifficultDisk, GamesAreReadAndWritesFailWithoutSideFiles) {
    {
        auto db = GameDb::open_read_only(game_, "Arcade");
        ASSERT_TRUE(db) << db.error().chain();
        EXPECT_EQ(vlm_core::database::GameDbProbe::opened_as(*db), sql::OpenedAs::Immutable);
        EXPECT_EQ(db->count_games().value_or(-1), 2);
        EXPECT_EQ(db->count_favorites(), 1);
        auto items = db->query_wheel_items_filtered({});
        ASSERT_TRUE(items) << items.error().chain();
        ASSERT_EQ(items->size(), 2u);
        EXPECT_EQ((*items)[0].name, "Galaga");
        bool names_text = false;
        auto spread = read_packed_by_name_spread(*db, "Arcade", names_text);
        ASSERT_TRUE(spread) << spread.error().chain();
        EXPECT_EQ(spread->size(), 2u);
        GameDb::checkpoint_truncate(std::move(*db));
    }
    // A write needs the disk: refused, and nothing is left beside the file.
    auto rw = GameDb::open_read_write(game_, "Arcade");
    EXPECT_FALSE(rw);
    EXPECT_EQ(side_files(mount_.path()), std::vector<std::string>{});

    // The state database's values are still read; a write fails.
    auto state = StateDb::open(state_);
    ASSERT_TRUE(state) << state.error().chain();
    EXPECT_EQ(state->get("vizodu:last_system"), "Arcade");
    EXPECT_FALSE(state->set("vizodu:last_system", "Pinball"));
    EXPECT_FALSE(state->record_play(1, "Galaga", "galaga", "Arcade", game_.string()));
    StateDb::close_with_checkpoint(std::move(*state));
    EXPECT_EQ(side_files(mount_.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Disks, OnADifficultDisk,
                         ::testing::Values(DiskCase{Disk::ReadOnly, "ReadOnly"}, DiskCase{Disk::Full, "Full"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that is fine: the read handle stays a writable connection (the
// last one to close removes the side files), and a missing file is still
// an error after every attempt, creating nothing.
TEST(GameDbOpen, AnOrdinaryDiskKeepsTheWritableHandleAndAMissingFileStaysMissing) {
    TempDir dir;
    const auto path = dir / "Arcade.sqlite";
    make_game_db(path);
    auto db = GameDb::open_read_only(path, "Arcade");
    ASSERT_TRUE(db) << db.error().chain();
    EXPECT_EQ(vlm_core::database::GameDbProbe::opened_as(*db), sql::OpenedAs::ReadWrite);
    { GameDb closing = std::move(*db); }
    EXPECT_EQ(side_files(dir.path()), std::vector<std::string>{});

    auto missing = GameDb::open_read_only(dir / "Nothing.sqlite", "Nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(sql::result_code(missing.error()), 14) << missing.error().chain();
    EXPECT_FALSE(fs::exists(dir / "Nothing.sqlite"));
}

// ---- the writer

vlm::Error busy_error() { return vlm::Error("database is locked (SQLite 5)"); }

TEST(Writer, WritesRunInOrderAndEachOutcomeIsCollectedOnce) {
    Writer writer;
    std::vector<int> ran;
    std::mutex mutex;
    auto note = [&](int n) {
        std::lock_guard lock(mutex);
        ran.push_back(n);
    };
    const auto a = writer.submit("a", [&]() -> vlm::Status { note(1); return {}; });
    const auto b = writer.submit("b", [&]() -> vlm::Status { note(2); return vlm::fail("attempt to write a readonly database (SQLite 8)"); });
    const auto c = writer.submit("c", [&]() -> vlm::Status { note(3); return {}; });
    auto outcomes = outcomes_of(writer, 3);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));  // a refused write is not tried again
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].ticket, a);
    EXPECT_TRUE(outcomes[0].written);
    EXPECT_EQ(outcomes[1].ticket, b);
    EXPECT_EQ(outcomes[1].what, "b");
    EXPECT_FALSE(outcomes[1].written);
    EXPECT_EQ(sql::result_code(outcomes[1].error), 8);
    EXPECT_EQ(outcomes[2].ticket, c);
    EXPECT_TRUE(outcomes[2].written);
    EXPECT_TRUE(writer.collect().empty());
}

// A busy write is tried again and keeps its place: the one after it waits.
TEST(Writer, ABusyWriteIsTriedUntilItSucceedsAndKeepsTheOrder) {
    Writer writer({.retry_after = 1ms, .thread_name = "test-writer"});
    std::atomic<int> tries{0};
    std::atomic<bool> second_ran_early{false};
    writer.submit("busy", [&]() -> vlm::Status {
        if (++tries < 5) return vlm::fail(busy_error());
        return {};
    });
    writer.submit("after", [&]() -> vlm::Status {
        if (tries < 5) second_ran_early = true;
        return {};
    });
    auto outcomes = outcomes_of(writer, 2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].written);
    EXPECT_EQ(outcomes[0].busy_tries, 4u);
    EXPECT_TRUE(outcomes[1].written);
    EXPECT_FALSE(second_ran_early);
}

// At the exit a write still waiting gets one more try; writes after the
// exit are not run.
TEST(Writer, TheExitGivesAWaitingWriteOneMoreTry) {
    Writer writer({.retry_after = 10min, .thread_name = "test-writer"});
    std::mutex mutex;
    std::condition_variable changed;
    int tries = 0;
    writer.submit("always busy", [&]() -> vlm::Status {
        std::lock_guard lock(mutex);
        ++tries;
        changed.notify_all();
        return vlm::fail(busy_error());
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return tries >= 1; }));
    }
    // The ten-minute wait is cut short by the exit.
    writer.finish(30s);
    EXPECT_TRUE(writer.finished());
    EXPECT_EQ(tries, 2);
    bool late_ran = false;
    writer.submit("late", [&]() -> vlm::Status { late_ran = true; return {}; });
    auto outcomes = writer.collect();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].written);
    EXPECT_EQ(outcomes[0].busy_tries, 2u);
    EXPECT_FALSE(outcomes[1].written);
    EXPECT_FALSE(late_ran);
}

// A real lock: another connection holds the game database in an exclusive
// transaction. The play minutes are written once it lets go.
TEST(Writer, MinutesReachADatabaseOnceAnotherProgramLetsGo) {
    TempDir dir;
    const auto path = dir / "Arcade.sqlite";
    make_game_db(path);
    RawDb(path).exec("INSERT INTO games (id, name) VALUES (1, 'Galaga')");
    RawDb holder(path);
    holder.exec("BEGIN EXCLUSIVE; UPDATE games SET rating = 3 WHERE id = 1;");

    Writer writer({.retry_after = 10ms, .thread_name = "test-writer"});
    std::mutex mutex;
    std::condition_variable changed;
    int tries = 0;
    writer.submit("minutes", [&]() -> vlm::Status {
        {
            std::lock_guard lock(mutex);
            ++tries;
            changed.notify_all();
        }
        auto db = GameDb::open_read_write(path, "Arcade");
        if (!db) return vlm::fail(db.error());
        return db->add_play_minutes(1, 7);
    });
    {
        // The second try began: the first met the lock.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return tries >= 2; }));
    }
    holder.exec("COMMIT");
    auto outcomes = outcomes_of(writer, 1, 60s);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].written) << outcomes[0].error.chain();
    EXPECT_GE(outcomes[0].busy_tries, 1u);
    EXPECT_EQ(RawDb(path).integer("SELECT play_minutes_total FROM games WHERE id = 1"), 7);
}

// State values handed to the writer are answered at once and reach the
// file when the lock on it is gone; the exit closes both connections
// without side files.
TEST(Writer, StateValuesAreAnsweredAtOnceAndWrittenAfterTheLock) {
    TempDir dir;
    const auto path = dir / "vlm_state.db";
    auto state = StateDb::open(path);
    ASSERT_TRUE(state) << state.error().chain();
    ASSERT_TRUE(state->set("wheel_view", "normal"));
    auto writer = std::make_shared<Writer>(Writer::Options{.retry_after = 10ms, .thread_name = "test-writer"});
    state->write_through(writer);

    auto holder = std::make_unique<RawDb>(path);
    holder->exec("BEGIN EXCLUSIVE; UPDATE app_state SET value = value;");
    ASSERT_TRUE(state->set("wheel_view", "vertical"));
    ASSERT_TRUE(state->record_play(3, "Galaga", "galaga", "Arcade", "/x/Arcade.sqlite"));
    EXPECT_EQ(state->get("wheel_view"), "vertical");
    EXPECT_TRUE(writer->collect().empty()) << "both wait for the lock";
    holder->exec("COMMIT");
    holder.reset();
    const auto outcomes = outcomes_of(*writer, 2, 60s);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& o : outcomes) EXPECT_TRUE(o.written) << o.what << ": " << o.error.chain();
    EXPECT_EQ(RawDb(path).text("SELECT value FROM app_state WHERE key = 'wheel_view'"), "vertical");
    EXPECT_EQ(RawDb(path).integer("SELECT COUNT(*) FROM play_history WHERE game_id = 3"), 1);

    writer->finish(5s);
    StateDb::close_with_checkpoint(std::move(*state));
    EXPECT_EQ(side_files(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vlm_core::database
