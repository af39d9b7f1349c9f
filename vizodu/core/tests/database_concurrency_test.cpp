// The cabinet reads a game database while the desktop writes to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/game_databases.h"
#include "vizodu/core/database.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace vlm_core::database {
namespace {

using testing::make_game_db;
using testing::RawDb;
using testing::TempDir;

struct ConcurrencyTest : ::testing::TestWithParam<bool> {  // param: write-ahead log
    void SetUp() override {
        make_game_db(path, {.legacy = false, .wal = GetParam()});
        RawDb(path).exec("INSERT INTO games (id, name, is_fav) VALUES (1, 'Galaga', 1), (2, 'Pac-Man', 0)");
    }
    TempDir dir;
    std::filesystem::path path = dir / "Arcade.sqlite";
};

// A writer with an open, uncommitted transaction: the cabinet's reads see
// the last committed state and do not fail.
TEST_P(ConcurrencyTest, ReadsWhileAWriteTransactionIsOpen) {
    RawDb desktop(path);
    desktop.exec("BEGIN IMMEDIATE; INSERT INTO games (name) VALUES ('Uncommitted'); UPDATE games SET is_fav = 0");
    auto db = GameDb::open_read_only(path, "Arcade");
    ASSERT_TRUE(db) << db.error().chain();
    EXPECT_EQ(db->count_games().value_or(-1), 2);
    EXPECT_EQ(db->count_favorites(), 1);
    auto items = db->query_wheel_items_filtered({});
    ASSERT_TRUE(items) << items.error().chain();
    EXPECT_EQ(items->size(), 2u);
    auto info = db->get_game_info(1);
    ASSERT_TRUE(info && info->has_value());
    desktop.exec("COMMIT");
    EXPECT_EQ(db->count_games().value_or(-1), 3);
}

// A writer that holds the file exclusively for a moment (a rollback
// journal's commit): the cabinet's read waits within its busy timeout and
// then succeeds.
TEST_P(ConcurrencyTest, ReadWaitsOutAShortExclusiveLock) {
    std::atomic<bool> locked{false};
    std::thread writer([&] {
        RawDb desktop(path);
        desktop.exec("BEGIN EXCLUSIVE; INSERT INTO games (name) VALUES ('Late')");
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        desktop.exec("COMMIT");
    });
    while (!locked) std::this_thread::yield();
    auto read = [&] {
        auto db = GameDb::open_read_only(path, "Arcade");
        ASSERT_TRUE(db) << db.error().chain();
        auto items = db->query_wheel_items_filtered({});
        ASSERT_TRUE(items) << items.error().chain();
        // WAL readers see the last commit at once; rollback readers wait for this one.
        EXPECT_EQ(items->size(), GetParam() ? 2u : 3u);
    };
    read();
    writer.join();
}

INSTANTIATE_TEST_SUITE_P(Journals, ConcurrencyTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Wal" : "Rollback"; });

// The desktop commits in a loop on its own handle while the cabinet keeps
// listing and, now and then, writes a favourite flag and a play.
TEST(GameDbConcurrency, ReadsAndWritesAlongsideABusyDesktop) {
    TempDir dir;
    const auto path = dir / "Arcade.sqlite";
    make_game_db(path);
    RawDb(path).exec("INSERT INTO games (id, name, is_fav) VALUES (1, 'Galaga', 1), (2, 'Pac-Man', 0)");
    std::atomic<bool> stop{false};
    std::atomic<int> writer_failures{0};
    std::string writer_error;
    std::thread writer([&] {
        auto desktop = vlm::test_support::DesktopDb::open_game_db(path);
        if (!desktop) {
            writer_error = desktop.error().chain();
            ++writer_failures;
            return;
        }
        for (int i = 0; !stop && i < 2000; ++i) {
            const std::string sql =
                "BEGIN IMMEDIATE; INSERT INTO games (name) VALUES ('Game " + std::to_string(i) + "'); COMMIT;";
            if (auto st = desktop->exec(sql); !st) {
                writer_error = st.error().chain();
                ++writer_failures;
                (void)desktop->exec("ROLLBACK");
            }
        }
    });
    // Assertions return from the lambda, so the writer is always joined.
    auto read_rounds = [&] {
        std::size_t last = 0;
        for (int round = 0; round < 60; ++round) {
            auto db = GameDb::open_read_only(path, "Arcade");
            ASSERT_TRUE(db) << db.error().chain();
            auto items = db->query_wheel_items_filtered({});
            ASSERT_TRUE(items) << "round " << round << ": " << items.error().chain();
            EXPECT_GE(items->size(), last);
            last = items->size();
            if (round % 10 == 0) {
                auto rw = GameDb::open_read_write(path, "Arcade");
                ASSERT_TRUE(rw) << rw.error().chain();
                ASSERT_TRUE(rw->set_fav(2, true)) << "round " << round;
                auto st = rw->record_play_history(1, "Galaga");
                ASSERT_TRUE(st) << "round " << round << ": " << st.error().chain();
            }
        }
    };
    read_rounds();
    stop = true;
    writer.join();
    EXPECT_EQ(writer_failures, 0) << writer_error;
    EXPECT_EQ(RawDb(path).integer("SELECT times_played FROM games WHERE id = 1"), 6);
}


}  // namespace
}  // namespace vlm_core::database
