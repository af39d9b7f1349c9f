// A large system's wheel opens with the entries around its selection and
// gets its whole list from the task runtime: the finished wheel is the
// one a single read gives, whatever happens while the list is on its way.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <future>

#include "common/fs.h"
#include "platform/key_state.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/key_state_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using vlm_core::testing::make_game_db;
using vlm_core::testing::RawDb;

namespace {

constexpr int kGames = 400;

// A cabinet on the Main Menu over "Big" (400 games, many sharing a name)
// and "Small", with a task runtime whose one worker can be held back.
struct TwoStepCabinet {
    vlm::TempDir dir = vlm::TempDir::create().value();
    asio::thread_pool runtime{1};
    std::optional<App> storage;
    fs::path big;

    explicit TwoStepCabinet(bool remember = true) {
        fs::create_directories(dir.path() / "Databases");
        big = dir.path() / "Databases" / "Big.sqlite";
        make_game_db(big);
        {
            RawDb db(big);
            db.exec("BEGIN");
            for (int id = 1; id <= kGames; ++id)
                db.exec(fmt::format("INSERT INTO games (id, name, filename) VALUES ({}, 'Game {}', 'g{}.zip')", id,
                                    (id * 7919) % 150, id));
            db.exec("COMMIT");
        }
        const fs::path small = dir.path() / "Databases" / "Small.sqlite";
        make_game_db(small);
        RawDb(small).exec("INSERT INTO games (id, name) VALUES (1, 'Only')");
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        services.key_state = std::make_shared<vlm::platform::FakeKeyState>();
        services.runtime = &runtime;
        VelmoraConfig config;
        config.vlm_remember_position = remember;
        storage.emplace(vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", {{"Big", big}, {"Small", small}},
                                    std::move(config), 1, std::move(services)));
        app().created_at = Clock::now() - std::chrono::seconds(5);
        app().input_locked = false;
        app().two_step_list_from = 100;
    }
    ~TwoStepCabinet() {
        storage.reset();
        runtime.join();
    }
    App& app() { return *storage; }

    // Holds the runtime's worker until the returned promise is set.
    std::promise<void> hold_runtime() {
        std::promise<void> gate;
        asio::post(runtime, [f = gate.get_future().share()] { f.wait(); });
        return gate;
    }
    std::vector<WheelItem> whole_list() {
        auto db = GameDb::open_read_only(big, "Big");
        return db->query_wheel_items_filtered({}).value();
    }
};

TEST(TwoStepList, FirstScreenThenTheWholeListInTheSameOrder) {
    for (std::uint64_t saved : {0u, 5u, 200u, 399u, 400u}) {
        TwoStepCabinet cab;
        ASSERT_TRUE(cab.app().state_db->set("wheel_idx:Big", std::to_string(saved)));
        const auto expected = cab.whole_list();
        auto gate = cab.hold_runtime();
        enter_system(cab.app(), "Big");
        ASSERT_TRUE(cab.app().pending_wheel_list) << saved;
        const Wheel& first = *cab.app().wheel;
        const std::uint64_t at = saved < kGames ? saved : 0;
        EXPECT_EQ(first.items.size(), static_cast<std::size_t>(kGames));
        EXPECT_EQ(first.selected, at);
        // The entries the first screen shows are the list's own.
        for (std::uint64_t i = at > 20 ? at - 20 : 0; i < std::min<std::uint64_t>(at + 21, kGames); ++i)
            EXPECT_EQ(first.items[i], expected[i]) << saved << " entry " << i;
        // The whole first wheel: a run of 129 entries of the plain list from
        // 64 before the selection (or the first), blank ones everywhere else.
        std::vector<WheelItem> plain_first(kGames);
        const std::uint64_t from = at > 64 ? at - 64 : 0;
        for (std::uint64_t i = from; i < std::min<std::uint64_t>(from + 129, kGames); ++i) plain_first[i] = expected[i];
        EXPECT_EQ(first.items, plain_first) << saved;
        EXPECT_FALSE(first.items.complete());
        EXPECT_EQ(cab.app().list_count, static_cast<std::uint64_t>(kGames));
        EXPECT_TRUE(cab.app().current_db);

        gate.set_value();
        complete_wheel_list(cab.app(), true);
        EXPECT_FALSE(cab.app().pending_wheel_list);
        EXPECT_EQ(cab.app().wheel->items, expected) << saved;
        EXPECT_EQ(cab.app().wheel->selected, at);
    }
}

TEST(TwoStepList, NamesHeldForTheSearchGiveTheWholeListAtOnce) {
    for (std::uint64_t saved : {0u, 250u}) {
        TwoStepCabinet cab;
        ASSERT_TRUE(cab.app().state_db->set("wheel_idx:Big", std::to_string(saved)));
        cab.app().name_index->refresh(cab.app().systems);
        auto gate = cab.hold_runtime();
        enter_system(cab.app(), "Big");
        EXPECT_FALSE(cab.app().pending_wheel_list) << saved;
        EXPECT_TRUE(cab.app().wheel->items.complete());
        EXPECT_EQ(cab.app().wheel->items, cab.whole_list()) << saved;
        EXPECT_EQ(cab.app().wheel->selected, saved);
        EXPECT_EQ(cab.app().list_count, static_cast<std::uint64_t>(kGames));
        gate.set_value();

        // Once the database changed the held names are not used: the wheel
        // is the new list, in two steps.
        on_back(cab.app());
        RawDb(cab.big).exec("INSERT INTO games (id, name, filename) VALUES (1000, 'Game 0', 'new.zip')");
        enter_system(cab.app(), "Big");
        EXPECT_TRUE(cab.app().pending_wheel_list);
        complete_wheel_list(cab.app(), true);
        EXPECT_EQ(cab.app().wheel->items, cab.whole_list()) << saved;
        EXPECT_EQ(cab.app().wheel->items.size(), static_cast<std::size_t>(kGames + 1));
    }
}

TEST(TwoStepList, TheTickPutsTheListOnWithoutWaiting) {
    TwoStepCabinet cab;
    auto gate = cab.hold_runtime();
    enter_system(cab.app(), "Big");
    complete_wheel_list(cab.app(), false);  // not read yet: nothing waits
    ASSERT_TRUE(cab.app().pending_wheel_list);
    EXPECT_TRUE(cab.app().wheel->items.back().name.empty());
    gate.set_value();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (cab.app().pending_wheel_list && Clock::now() < deadline) complete_wheel_list(cab.app(), false);
    EXPECT_EQ(cab.app().wheel->items, cab.whole_list());
}

TEST(TwoStepList, AKeyWaitsForTheWholeList) {
    TwoStepCabinet cab;
    ASSERT_TRUE(cab.app().state_db->set("wheel_idx:Big", "399"));
    auto gate = cab.hold_runtime();
    enter_system(cab.app(), "Big");
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.set_value();
    });
    // Down from the last entry wraps to the first, which the first screen
    // did not read.
    handle_keyboard(cab.app(), vlm_vizodu::testing::down(), std::nullopt);
    release.get();
    EXPECT_FALSE(cab.app().pending_wheel_list);
    EXPECT_EQ(cab.app().wheel->items, cab.whole_list());
}

TEST(TwoStepList, ALaterListOrAChangedDatabaseWins) {
    {
        // Back to the Main Menu before the list arrives: it is dropped.
        TwoStepCabinet cab;
        auto gate = cab.hold_runtime();
        enter_system(cab.app(), "Big");
        on_back(cab.app());
        gate.set_value();
        complete_wheel_list(cab.app(), true);
        EXPECT_EQ(cab.app().current_system, "Main Menu");
        EXPECT_EQ(cab.app().wheel->items.size(), 2u);
    }
    {
        // Games removed after the first step: the selection stays within
        // the shorter list.
        TwoStepCabinet cab;
        ASSERT_TRUE(cab.app().state_db->set("wheel_idx:Big", "390"));
        auto gate = cab.hold_runtime();
        enter_system(cab.app(), "Big");
        RawDb(cab.big).exec("DELETE FROM games WHERE id > 100");
        gate.set_value();
        complete_wheel_list(cab.app(), true);
        EXPECT_EQ(cab.app().wheel->items, cab.whole_list());
        EXPECT_EQ(cab.app().wheel->selected, 99u);
        EXPECT_EQ(cab.app().list_count, 100u);
    }
}

TEST(TwoStepList, GoingBackToAnotherPlaceOfTheListWaitsForIt) {
    // Back from a search to where it was opened, far from the stored index.
    TwoStepCabinet cab;
    auto gate = cab.hold_runtime();
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.set_value();
    });
    switch_to_system(cab.app(), "Big", 300);
    release.get();
    EXPECT_EQ(cab.app().wheel->selected, 300u);
    EXPECT_EQ(cab.app().wheel->items, cab.whole_list());
}

TEST(TwoStepList, SmallSystemsFiltersAndTheLastGameReadAtOnce) {
    {
        TwoStepCabinet cab;
        enter_system(cab.app(), "Small");
        EXPECT_FALSE(cab.app().pending_wheel_list);
    }
    {
        // Without a stored index the last game is found in the whole list.
        TwoStepCabinet cab;
        ASSERT_TRUE(cab.app().state_db->set("vl:last_game_id", "17"));
        enter_system(cab.app(), "Big");
        EXPECT_FALSE(cab.app().pending_wheel_list);
        EXPECT_EQ(cab.app().wheel->selected_item()->id, 17);
    }
    {
        TwoStepCabinet cab;
        enter_system(cab.app(), "Big");
        complete_wheel_list(cab.app(), true);
        cab.app().wheel_filter.hide_clones = true;
        reload_wheel_with_filter(cab.app());
        EXPECT_FALSE(cab.app().pending_wheel_list);
        EXPECT_EQ(cab.app().wheel->items.size(), static_cast<std::size_t>(kGames));
        EXPECT_FALSE(cab.app().wheel->items.back().name.empty());
    }
}

}  // namespace
