// The names kept in memory answer a search exactly as the database does:
// same entries, same order, same cut at the limit, also after the
// database changes.
#include "vizodu/core/name_index.h"

#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "vizodu/core/testing/packed_items.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace {

using vlm_core::database::GameDb;
using vlm_core::database::WheelItem;
using vlm_core::search::NameIndex;
using vlm_core::system::SystemEntry;
using vlm_core::testing::RawDb;
using vlm_core::testing::unpacked;

std::vector<WheelItem> plain_hits(const SystemEntry& system, std::string_view text, std::size_t limit) {
    auto db = GameDb::open_read_only(system.db_path, system.name);
    if (!db) throw std::runtime_error(db.error().chain());
    auto hits = db->query_name_hits(text, limit);
    if (!hits) throw std::runtime_error(hits.error().chain());
    return std::move(*hits);
}

class NameIndexTest : public ::testing::Test {
protected:
    // A generated system: names of a few words with clashing cases, shared
    // names (ties in the name order), LIKE's special characters and
    // non-ASCII letters, plus clones, favourites and ratings.
    SystemEntry make_system(const std::string& name, int games, unsigned seed) {
        SystemEntry system{name, dir_ / (name + ".sqlite")};
        vlm_core::testing::make_game_db(system.db_path);
        RawDb db(system.db_path);
        db.exec("BEGIN");
        static const char* words[] = {"Pac", "PAC", "pac", "Dragon", "dragon", "Ninja", "100%", "a_c", "x|y",
                                      "Élan", "élan", "Bob's", "Street", "Fighter", "Ñu", "日本"};
        std::mt19937 rng(seed);
        for (int id = 1; id <= games; ++id) {
            std::string game = fmt::format("{} {}", words[rng() % 16], words[rng() % 16]);
            if (rng() % 3) game += fmt::format(" {}", rng() % 40);  // some names repeat
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db.raw(),
                               "INSERT INTO games (name, filename, is_fav, clone_of, rating) VALUES (?, ?, ?, ?, ?)",
                               -1, &ins, nullptr);
            sqlite3_bind_text(ins, 1, game.c_str(), -1, SQLITE_TRANSIENT);
            if (rng() % 5) sqlite3_bind_text(ins, 2, fmt::format("g{}.zip", id).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 3, rng() % 7 == 0);
            if (rng() % 4 == 0) sqlite3_bind_text(ins, 4, "parent", -1, SQLITE_STATIC);
            sqlite3_bind_int(ins, 5, static_cast<int>(rng() % 6));
            EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE);
            sqlite3_finalize(ins);
        }
        db.exec("COMMIT");
        return system;
    }

    void expect_same(NameIndex& index, const SystemEntry& system, std::string_view text, std::size_t limit) {
        auto held = index.name_hits(system, text, limit);
        ASSERT_TRUE(held) << "text " << text;
        EXPECT_EQ(*held, plain_hits(system, text, limit)) << "text " << text << ", limit " << limit;
    }

    vlm_core::testing::TempDir dir_;
};

TEST_F(NameIndexTest, AnswersAsTheDatabaseOnGeneratedSystems) {
    std::vector<SystemEntry> systems;
    for (unsigned s = 0; s < 4; ++s) systems.push_back(make_system(fmt::format("System {}", s), 600, s + 1));
    NameIndex index;
    index.refresh(systems);
    for (const auto& s : systems) EXPECT_TRUE(index.held_list(s)) << s.name;
    const std::vector<std::string> texts = {"pac", "PAC", "Pac p", "dragon n", "100%", "0%", "a_c", "_", "%", "|",
                                            "x|y", "'s", "élan", "ÉLAN", "Élan", "ñu", "Ñu", "本", " ", "3",
                                            "nothing like it", "fighter 1", "g"};
    for (const auto& system : systems)
        for (const auto& text : texts)
            for (std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{200}, std::size_t{5000}})
                expect_same(index, system, text, limit);
    // An empty text or limit finds nothing, as in the database.
    EXPECT_EQ(index.name_hits(systems[0], "", 200), std::vector<WheelItem>{});
    EXPECT_EQ(index.name_hits(systems[0], "pac", 0), std::vector<WheelItem>{});
}

TEST_F(NameIndexTest, WholeListIsTheWheelsList) {
    auto system = make_system("MAME", 900, 5);
    NameIndex index;
    auto wheel_list = [&] {
        auto db = GameDb::open_read_only(system.db_path, system.name);
        auto list = db->query_wheel_items_filtered({});
        if (!list) throw std::runtime_error(list.error().chain());
        return std::move(*list);
    };
    // The list as the wheel is handed it.
    const auto whole_list = [&index](const SystemEntry& s) {
        std::optional<std::vector<WheelItem>> list;
        index.whole_list(s, [&](NameIndex::SharedList got) {
            if (got) list = unpacked(*got);
        });
        return list;
    };
    EXPECT_EQ(whole_list(system), wheel_list());
    // A reader holding the database open (as the wheel does) changes nothing.
    auto open = GameDb::open_read_only(system.db_path, system.name);
    ASSERT_TRUE(open);
    EXPECT_EQ(whole_list(system), wheel_list());
    RawDb(system.db_path).exec("UPDATE games SET name = 'AAA first' WHERE id = 17");
    EXPECT_EQ(whole_list(system), wheel_list());
    EXPECT_FALSE(whole_list({"Gone", dir_ / "missing.sqlite"}));
}

// The list read over several handles at once is the one-handle list, with
// dense ids, ids far apart (found by search rather than by table), a lone
// game, no game, and ids below zero.
TEST_F(NameIndexTest, SpreadReadIsTheOneHandleList) {
    struct Case {
        const char* name;
        int games;
        const char* change;
    };
    const Case cases[] = {
        {"Dense", 700, nullptr},
        {"Sparse", 300, "UPDATE games SET id = id * 100003"},
        {"Negative", 300, "UPDATE games SET id = id - 150"},
        {"Lone", 1, nullptr},
        // Entries too large for a packed record are kept whole.
        {"Outsized", 300,
         "UPDATE games SET rating = 5000000000 WHERE id % 7 = 0;"
         "UPDATE games SET name = replace(hex(zeroblob(35000)), '0', 'x') || name WHERE id % 11 = 0"},
        {"Empty", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = make_system(c.name, c.games, 21);
        if (c.change) RawDb(system.db_path).exec(c.change);
        auto db = GameDb::open_read_only(system.db_path, system.name);
        ASSERT_TRUE(db);
        bool plain = false, spread_plain = false;
        auto one = db->query_all_by_name(&plain);
        auto spread = vlm_core::database::read_packed_by_name_spread(*db, system.name, spread_plain);
        ASSERT_TRUE(one);
        ASSERT_TRUE(spread);
        EXPECT_EQ(static_cast<int>(one->size()), c.games);
        EXPECT_EQ(unpacked(*spread), *one);
        EXPECT_TRUE(plain);
        EXPECT_TRUE(spread_plain);
    }
    // A name stored as a blob is told in both.
    auto system = make_system("Blobs", 40, 4);
    RawDb(system.db_path).exec("INSERT INTO games (name) VALUES (X'3132333435')");
    auto db = GameDb::open_read_only(system.db_path, system.name);
    ASSERT_TRUE(db);
    bool plain = true, spread_plain = true;
    auto one = db->query_all_by_name(&plain);
    auto spread = vlm_core::database::read_packed_by_name_spread(*db, system.name, spread_plain);
    ASSERT_TRUE(one && spread);
    EXPECT_EQ(unpacked(*spread), *one);
    EXPECT_FALSE(plain);
    EXPECT_FALSE(spread_plain);
}

TEST_F(NameIndexTest, ReadsAChangedDatabaseAgain) {
    auto system = make_system("MAME", 300, 9);
    NameIndex index;
    expect_same(index, system, "zzz", 200);
    {
        RawDb db(system.db_path);
        db.exec("INSERT INTO games (name) VALUES ('Zzz Added')");
        db.exec("UPDATE games SET is_fav = 1 WHERE name LIKE '%dragon%'");
        db.exec("DELETE FROM games WHERE name LIKE '%ninja%'");
    }
    for (const char* text : {"zzz", "dragon", "ninja"}) expect_same(index, system, text, 200);
    // The database replaced by another file of the same name.
    std::filesystem::remove(system.db_path);
    auto other = make_system("MAME", 50, 10);
    expect_same(index, other, "pac", 200);
}

// The held list answers the wheel's favourites, clones and adult filters
// with the database's own filtered list, whatever odd values the flags
// are stored as; other filters, and a list read without the marks, are
// left to the database.
TEST_F(NameIndexTest, HeldListFiltersAsTheDatabase) {
    auto system = make_system("MAME", 900, 13);
    RawDb(system.db_path)
        .exec("UPDATE games SET is_adult = CASE id % 6 WHEN 0 THEN 1 WHEN 1 THEN NULL WHEN 2 THEN 2 "
              "WHEN 3 THEN 0.0 WHEN 4 THEN 'x' ELSE 0 END;"
              "UPDATE games SET is_fav = 2 WHERE id % 23 = 0;"
              "UPDATE games SET is_fav = 'yes' WHERE id % 29 = 0;"
              "UPDATE games SET is_fav = 1.5 WHERE id % 31 = 0;"
              "UPDATE games SET is_fav = 1.0 WHERE id % 43 = 0;"
              "UPDATE games SET is_fav = NULL WHERE id % 37 = 0;"
              "UPDATE games SET clone_of = CASE id % 5 WHEN 0 THEN '0' WHEN 1 THEN '' ELSE clone_of END "
              "WHERE id % 3 = 0;"
              "UPDATE games SET clone_of = 7 WHERE id % 41 = 0;"
              "UPDATE games SET clone_of = X'30' WHERE id % 47 = 0;");
    NameIndex index;
    index.refresh({system});
    const auto held = index.held_list(system);
    ASSERT_TRUE(held);
    auto db = GameDb::open_read_only(system.db_path, system.name);
    ASSERT_TRUE(db);
    using vlm_core::database::WheelFilter;
    for (int mix = 0; mix < 8; ++mix) {
        WheelFilter filter;
        filter.only_favorites = mix & 1;
        filter.hide_clones = mix & 2;
        filter.hide_adult = mix & 4;
        SCOPED_TRACE(fmt::format("favourites {} no clones {} no adult {}", mix & 1, (mix & 2) != 0, (mix & 4) != 0));
        ASSERT_TRUE(held->answers(filter));
        const auto places = held->places_kept_by(filter);
        ASSERT_TRUE(places);
        std::vector<WheelItem> picked;
        for (auto at : *places) picked.push_back(held->item(at));
        auto plain = db->query_wheel_items_filtered(filter);
        ASSERT_TRUE(plain) << plain.error().chain();
        EXPECT_FALSE(plain->empty());
        EXPECT_EQ(picked, *plain);
    }
    const auto with = [](auto set) {
        WheelFilter f;
        f.only_favorites = true;
        set(f);
        return f;
    };
    for (const auto& filter : {with([](WheelFilter& f) { f.genre = "Shooter"; }),
                               with([](WheelFilter& f) { f.year = "1985"; }),
                               with([](WheelFilter& f) { f.publisher = "Namco"; }),
                               with([](WheelFilter& f) { f.name_like = "pac"; }),
                               with([](WheelFilter& f) { f.only_classic = true; }),
                               with([](WheelFilter& f) { f.sort = vlm_core::database::WheelSort::Rating; })}) {
        EXPECT_FALSE(held->answers(filter));
        EXPECT_FALSE(held->places_kept_by(filter));
    }
    const vlm_core::database::PackedWheelList unmarked(unpacked(*held));
    EXPECT_FALSE(unmarked.places_kept_by(with([](WheelFilter&) {})));
}

TEST_F(NameIndexTest, LeavesToTheDatabaseWhatMemoryCannotAnswer) {
    auto system = make_system("Odd", 20, 3);
    NameIndex index;
    EXPECT_FALSE(index.name_hits({"Gone", dir_ / "missing.sqlite"}, "pac", 200));
    EXPECT_FALSE(index.name_hits(system, std::string("pa\0c", 4), 200));
    EXPECT_FALSE(index.name_hits(system, "\xff", 200));
    EXPECT_TRUE(index.name_hits(system, "pac", 200));
    // A name stored as a blob is compared by the database in its text
    // form: the whole system is left to the database.
    RawDb(system.db_path).exec("INSERT INTO games (name) VALUES (X'3132333435')");
    EXPECT_FALSE(index.name_hits(system, "234", 200));
}

}  // namespace
