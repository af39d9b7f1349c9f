// The filter keys on a large system: a filter that memory answers (the
// names held for the search, or the wheel's own list while the database is
// unchanged) puts its wheel on at once, without a read; any other is read
// on the task runtime while the old wheel stays and the keys move it, and a
// newer filter replaces a read still on its way. Either way the wheel is
// the list a plain read of the filter gives.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/wait.h"
#include "platform/key_state.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "vizodu/src/main/wheel/keyboard.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "platform/testing/key_state_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using vlm_core::testing::make_game_db;
using vlm_core::testing::RawDb;
using vlm_vizodu::testing::character;
using vlm_vizodu::testing::down;

namespace {

constexpr int kGames = 600;

// A cabinet over "Big" (600 games: shared names, favourites, clones, adult
// games and two genres, a few stored as odd values) and "Small", whose task runtime
// has one worker that can be held back. Big counts as large.
struct FilterCabinet {
    vlm::TempDir dir = vlm::TempDir::create().value();
    asio::thread_pool runtime{1};
    std::optional<App> storage;
    fs::path big;

    FilterCabinet() {
        fs::create_directories(dir.path() / "Databases");
        big = dir.path() / "Databases" / "Big.sqlite";
        make_game_db(big);
        {
            RawDb db(big);
            db.exec("BEGIN");
            db.exec("INSERT INTO genres (id, name) VALUES (1, 'Shooter'), (2, 'Maze')");
            for (int id = 1; id <= kGames; ++id)
                db.exec(fmt::format("INSERT INTO games (id, name, filename, is_fav, clone_of, is_adult, genre_id) VALUES "
                                    "({0}, '{1} {2}', 'g{0}.zip', {3}, {4}, {5}, {6})",
                                    id, id % 2 ? "Game" : "GAME", (id * 7919) % 200, id % 5 == 0 ? "1" : id % 23 ? "0" : "2",
                                    id % 4 == 0 ? "'parent'" : id % 9 == 0 ? "'0'" : "NULL",
                                    id % 6 == 0 ? "1" : id % 17 == 0 ? "NULL" : "0", id % 3 ? "1" : "2"));
            db.exec("COMMIT");
        }
        const fs::path small = dir.path() / "Databases" / "Small.sqlite";
        make_game_db(small);
        RawDb(small).exec("INSERT INTO games (id, name, is_fav) VALUES (1, 'Only', 1), (2, 'Other', 0)");
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        services.key_state = std::make_shared<vlm::platform::FakeKeyState>();
        services.runtime = &runtime;
        VelmoraConfig config;
        config.vlm_remember_position = false;
        storage.emplace(vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl",
                                                                {{"Big", big}, {"Small", small}}, std::move(config), 1,
                                                                std::move(services)));
        app().created_at = Clock::now() - std::chrono::seconds(5);
        app().input_locked = false;
        app().two_step_list_from = 100;
    }
    ~FilterCabinet() {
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
    std::vector<WheelItem> plain_list(const WheelFilter& filter, const std::string& system = "Big") {
        auto db = GameDb::open_read_only(dir.path() / "Databases" / (system + ".sqlite"), system);
        return db->query_wheel_items_filtered(filter).value();
    }
    void enter(const std::string& system) {
        enter_system(app(), system);
        complete_wheel_list(app(), true);
    }
    // The names no longer held for the search, as just after the start
    // (the list read on entering is held from then on).
    void forget_names() { app().name_index = std::make_shared<vlm_core::search::NameIndex>(); }
    // A favourite added and a clone made behind the cabinet's back, as the
    // desktop would: the wheel's list is no longer the database's.
    void change_database() {
        RawDb(big).exec(fmt::format("INSERT INTO games (id, name, is_fav) VALUES ({}, 'Game Added', 1);"
                                    "UPDATE games SET clone_of = 'parent' WHERE id = 7",
                                    kGames + 1));
    }
    void key(const std::string& letter) { handle_keyboard(app(), character(letter), std::nullopt); }
    // What the tick does until the filtered read has arrived.
    bool until_the_list_arrives() {
        return vlm::testing::wait_until([&] {
            complete_wheel_list(app(), false);
            return !app().pending_filtered_list;
        });
    }
};

WheelFilter flags(bool favourites, bool no_clones, bool no_adult) {
    WheelFilter f;
    f.only_favorites = favourites;
    f.hide_clones = no_clones;
    f.hide_adult = no_adult;
    return f;
}

// Either with the names held or, before they are (just after the start),
// from the list the wheel read on entering.
TEST(FilteredList, MemoryAnswersEveryFilterKeyAtOnce) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "names held" : "the wheel's own list");
        FilterCabinet cab;
        cab.enter("Big");
        // The list read on entering is held once its names are prepared for
        // the search, just after it reached the wheel.
        ASSERT_TRUE(vlm::testing::wait_until([&] { return cab.app().name_index->held_list({"Big", cab.big}) != nullptr; }));
        if (!held) cab.forget_names();
        // Nothing is read: the worker is held throughout.
        auto gate = cab.hold_runtime();
        struct Step {
            const char* key;
            WheelFilter filter;
        } steps[] = {{"c", flags(false, true, false)}, {"f", flags(true, true, false)}, {"a", flags(true, true, true)},
                     {"c", flags(true, false, true)},  {"F", flags(false, false, true)}, {"a", flags(false, false, false)}};
        for (const auto& step : steps) {
            SCOPED_TRACE(fmt::format("{} -> favourites {} no clones {} no adult {}", step.key, step.filter.only_favorites,
                                     step.filter.hide_clones, step.filter.hide_adult));
            // The selected game, kept where the new list has it.
            cab.app().wheel->jump_to(cab.app().wheel->items.size() / 2);
            const std::string selected = cab.app().wheel->selected_item()->name;
            cab.key(step.key);
            ASSERT_EQ(cab.app().wheel_filter, step.filter);
            EXPECT_FALSE(cab.app().pending_filtered_list);
            const auto expected = cab.plain_list(step.filter);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(cab.app().wheel->items, expected);
            EXPECT_EQ(cab.app().list_count, expected.size());
            std::size_t at = 0;
            while (at < expected.size() && expected[at].name != selected) ++at;
            EXPECT_EQ(cab.app().wheel->selected, at < expected.size() ? at : 0);
        }
        // The names held stay as they were: memory answered without them.
        EXPECT_EQ(cab.app().name_index->held_list({"Big", cab.big}) != nullptr, held);
        gate.set_value();
    }
}

// A filter memory cannot answer (a genre) is read behind, as is every
// filter once the database changed after the wheel's list was read; each
// arrives as the database gives it, and the change is on the wheel.
TEST(FilteredList, WhatMemoryCannotAnswerIsReadAsTheDatabaseGivesIt) {
    const auto genre = [](const char* name, WheelFilter f) {
        f.genre = name;
        return f;
    };
    struct Case {
        const char* what;
        bool changed;
        WheelFilter filter;
    } cases[] = {{"genre, no clones", false, genre("Shooter", flags(false, true, false))},
                 {"genre, favourites, no adult", false, genre("Maze", flags(true, false, true))},
                 {"changed, no clones", true, flags(false, true, false)},
                 {"changed, favourites, no adult", true, flags(true, false, true)},
                 {"changed, no filter", true, flags(false, false, false)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterCabinet cab;
        cab.enter("Big");
        cab.forget_names();
        if (c.changed) cab.change_database();
        auto gate = cab.hold_runtime();
        cab.app().wheel_filter = c.filter;
        reload_wheel_with_filter(cab.app());
        ASSERT_TRUE(cab.app().pending_filtered_list);
        gate.set_value();
        ASSERT_TRUE(cab.until_the_list_arrives());
        const auto expected = cab.plain_list(c.filter);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(cab.app().wheel->items, expected);
        if (c.changed) {
            EXPECT_TRUE(std::ranges::any_of(expected, [](const WheelItem& g) { return g.name == "Game Added"; }));
        }
    }
}

TEST(FilteredList, AReadBehindKeepsTheOldWheelMovingAndTheNewestFilterWins) {
    FilterCabinet cab;
    cab.enter("Big");
    const auto whole = cab.plain_list({});
    ASSERT_EQ(cab.app().wheel->items, whole);
    cab.forget_names();
    cab.change_database();
    auto gate = cab.hold_runtime();
    cab.key("c");
    ASSERT_TRUE(cab.app().pending_filtered_list);
    // The old wheel stays, and the keys move it.
    EXPECT_EQ(cab.app().wheel->items, whole);
    const std::uint64_t before = cab.app().wheel->selected;
    handle_keyboard(cab.app(), down(), std::nullopt);
    handle_keyboard(cab.app(), down(false), std::nullopt);
    EXPECT_NE(cab.app().wheel->selected, before);
    EXPECT_TRUE(cab.app().pending_filtered_list);
    complete_wheel_list(cab.app(), false);
    EXPECT_EQ(cab.app().wheel->items, whole);
    // A newer filter replaces the read on its way, and the game selected
    // when its list arrives is kept, not the one selected at the key.
    const auto expected = cab.plain_list(flags(true, true, false));
    ASSERT_GT(expected.size(), 10u);
    const auto place_in_wheel = [&](const std::string& name) {
        std::size_t i = 0;
        while (i < whole.size() && whole[i].name != name) ++i;
        return i;
    };
    cab.app().wheel->jump_to(place_in_wheel(expected[2].name));
    cab.key("f");
    cab.app().wheel->jump_to(place_in_wheel(expected[9].name));
    gate.set_value();
    ASSERT_TRUE(cab.until_the_list_arrives());
    EXPECT_EQ(cab.app().wheel->items, expected);
    EXPECT_EQ(cab.app().list_count, expected.size());
    std::size_t at = 0;
    while (expected[at].name != expected[9].name) ++at;
    EXPECT_EQ(cab.app().wheel->selected, at);
    // Back to no filter: the whole list as the database holds it now.
    cab.key("f");
    cab.key("c");
    ASSERT_TRUE(cab.until_the_list_arrives());
    EXPECT_EQ(cab.app().wheel->items, cab.plain_list({}));
    EXPECT_EQ(cab.app().wheel->items.size(), whole.size() + 1);
}

TEST(FilteredList, AReadForASystemLeftMeanwhileIsDropped) {
    FilterCabinet cab;
    cab.enter("Big");
    cab.forget_names();
    cab.change_database();
    auto gate = cab.hold_runtime();
    cab.key("f");
    ASSERT_TRUE(cab.app().pending_filtered_list);
    on_back(cab.app());
    EXPECT_FALSE(cab.app().pending_filtered_list);
    gate.set_value();
    cab.runtime.join();
    complete_wheel_list(cab.app(), false);
    EXPECT_EQ(cab.app().current_system, "Main Menu");
    EXPECT_EQ(cab.app().wheel->items.size(), 2u);
}

// The lines the interface thread logs, with their fields.
class ThreadLog : public vlm::log::Sink {
public:
    bool enabled(vlm::log::Level, std::string_view) const override { return true; }
    void write(const vlm::log::Event& event) override {
        if (std::this_thread::get_id() != thread_) return;
        std::string line = event.message;
        for (const auto& f : event.fields) line += " " + f.name + "=" + f.value;
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mu_);
        return std::exchange(lines_, {});
    }

private:
    std::thread::id thread_ = std::this_thread::get_id();
    std::mutex mu_;
    std::vector<std::string> lines_;
};

struct LogGuard {
    std::shared_ptr<ThreadLog> log = std::make_shared<ThreadLog>();
    std::shared_ptr<vlm::log::Sink> previous = vlm::log::set_sink(log);
    ~LogGuard() { vlm::log::set_sink(previous); }
};

// On a list long enough that walking it costs a frame, the entries a filter
// keeps are picked from memory on the task runtime: the old wheel stays
// until a later frame puts on the list the database gives, with the same
// selection and the same lines in the log as when picked at the key.
TEST(FilteredList, ALongListInMemoryIsFilteredBehindTheFramesAsAtTheKey) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "names held" : "the wheel's own list");
        struct Step {
            const char* key;
            WheelFilter filter;
        } steps[] = {{"c", flags(false, true, false)}, {"f", flags(true, true, false)}, {"a", flags(true, true, true)},
                     {"f", flags(false, true, true)}};
        // What each key gives when picked at the key: wheel, selection, log.
        struct Seen {
            std::vector<WheelItem> items;
            std::uint64_t selected = 0;
            std::vector<std::string> log;
        };
        std::vector<Seen> at_key;
        for (const bool behind : {false, true}) {
            SCOPED_TRACE(behind ? "behind" : "at the key");
            FilterCabinet cab;
            cab.app().filter_walk_behind_from = behind ? 300 : kGames;
            cab.enter("Big");
            ASSERT_TRUE(vlm::testing::wait_until(
                [&] { return cab.app().name_index->held_list({"Big", cab.big}) != nullptr; }));
            if (!held) cab.forget_names();
            LogGuard guard;
            for (std::size_t i = 0; i < std::size(steps); ++i) {
                const auto& step = steps[i];
                SCOPED_TRACE(step.key);
                cab.app().wheel->jump_to(cab.app().wheel->items.size() / 3);
                (void)guard.log->take();
                auto gate = cab.hold_runtime();
                const auto old = cab.app().wheel->items;
                cab.key(step.key);
                ASSERT_EQ(cab.app().wheel_filter, step.filter);
                if (behind) {
                    ASSERT_TRUE(cab.app().pending_filtered_list);
                    complete_wheel_list(cab.app(), false);
                    EXPECT_EQ(cab.app().wheel->items, old);
                    gate.set_value();
                    ASSERT_TRUE(cab.until_the_list_arrives());
                } else {
                    EXPECT_FALSE(cab.app().pending_filtered_list);
                    gate.set_value();
                }
                const auto expected = cab.plain_list(step.filter);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(cab.app().wheel->items, expected);
                EXPECT_EQ(cab.app().list_count, expected.size());
                Seen seen{expected, cab.app().wheel->selected, guard.log->take()};
                if (!behind) {
                    at_key.push_back(std::move(seen));
                    continue;
                }
                EXPECT_EQ(seen.selected, at_key[i].selected);
                EXPECT_EQ(seen.log, at_key[i].log);
            }
        }
    }
}

// Keys pressed again while a pick runs end with the last key's list, the
// filter off included (its whole list goes on at once).
TEST(FilteredList, TwoQuickKeysOnALongListEndWithTheSecondsList) {
    struct Case {
        const char* first;
        const char* second;
        WheelFilter filter;
    } cases[] = {{"c", "f", flags(true, true, false)}, {"c", "a", flags(false, true, true)}, {"a", "a", flags(false, false, false)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} then {}", c.first, c.second));
        FilterCabinet cab;
        cab.app().filter_walk_behind_from = 300;
        cab.enter("Big");
        ASSERT_TRUE(vlm::testing::wait_until([&] { return cab.app().name_index->held_list({"Big", cab.big}) != nullptr; }));
        auto gate = cab.hold_runtime();
        cab.key(c.first);
        ASSERT_TRUE(cab.app().pending_filtered_list);
        cab.key(c.second);
        ASSERT_EQ(cab.app().wheel_filter, c.filter);
        gate.set_value();
        ASSERT_TRUE(cab.until_the_list_arrives());
        // The first pick, finished too, changes nothing.
        cab.runtime.join();
        complete_wheel_list(cab.app(), false);
        EXPECT_EQ(cab.app().wheel->items, cab.plain_list(c.filter));
        EXPECT_EQ(cab.app().list_count, cab.app().wheel->items.size());
    }
}

TEST(FilteredList, ASmallSystemIsFilteredAtOnce) {
    FilterCabinet cab;
    cab.enter("Small");
    auto gate = cab.hold_runtime();
    cab.key("f");
    EXPECT_FALSE(cab.app().pending_filtered_list);
    EXPECT_EQ(cab.app().wheel->items, cab.plain_list(flags(true, false, false), "Small"));
    gate.set_value();
}

}  // namespace
