// The listed rows over rows shared with the list jobs: an order or a hit
// list of shared rows, and changes made on top of them that leave the
// shared rows (and every other list of them) as they were.
#include <gtest/gtest.h>

#include "desktop/src/app/collection/collection_types.h"
#include "desktop/src/app/testing/list_rows.h"

namespace vlm_desktop::app {
namespace {

db::GameListRow named(std::int64_t id, std::string name) {
    db::GameListRow row;
    row.id = id;
    row.name = std::move(name);
    return row;
}

std::vector<std::string> names_of(const GameRows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.name);
    return out;
}

TEST(GameRows, ChangesOnTopOfSharedRowsLeaveTheOtherListsAlone) {
    auto store = std::make_shared<ListRowsStore>();
    for (auto [id, name] : {std::pair<int, const char*>{1, "Galaga"}, {2, "Pac-Man"}, {3, "Ärger"}})
        store->rows.push_back(named(id, name));
    ASSERT_TRUE(store->lower_names());
    store->set_max_id();  // rows added with higher ids are found without looking through the shared ones
    const GameRows all(store);
    GameRows shown(store, {2, 0});
    ASSERT_EQ(names_of(shown), (std::vector<std::string>{"Ärger", "Galaga"}));
    EXPECT_EQ(lower_names(shown), (std::vector<std::string>{"ärger", "galaga"}));

    shown.rename(1, "GALAGA 88");
    shown.change(0).is_fav = true;
    shown.insert(1, named(9, "Bomb Jack"));
    shown.push_back(named(10, "Zork"));
    shown.erase(0);
    EXPECT_EQ(names_of(shown), (std::vector<std::string>{"Bomb Jack", "GALAGA 88", "Zork"}));
    EXPECT_EQ(lower_names(shown), (std::vector<std::string>{"bomb jack", "galaga 88", "zork"}));
    EXPECT_EQ(shown[1].id, 1);
    EXPECT_EQ(shown.find_id(1), 1u) << "a changed shared row";
    EXPECT_EQ(shown.find_id(10), 2u) << "a row added here";
    EXPECT_EQ(shown.find_id(3), std::nullopt) << "a row taken out";

    // The shared rows and the list of all of them are untouched.
    EXPECT_EQ(names_of(all), (std::vector<std::string>{"Galaga", "Pac-Man", "Ärger"}));
    EXPECT_FALSE(all[2].is_fav);
    EXPECT_EQ(all.lower_name(0), "galaga");
    EXPECT_EQ(all.find_id(3), 2u);
    EXPECT_EQ(GameRows(store, {1, 2}).find_id(3), 1u);

    // A copy changes on its own too.
    GameRows copy = shown;
    copy.rename(0, "Bomb Jack II");
    EXPECT_EQ(shown[0].name, "Bomb Jack");
    EXPECT_FALSE(copy == shown);
    copy.rename(0, "Bomb Jack");
    EXPECT_TRUE(copy == shown);
    EXPECT_TRUE(copy == shown.to_vector());
}

// The place found last is kept for the frames that ask again, and each
// change of the list lets go of it.
TEST(GameRows, AFoundPlaceFollowsEveryChangeOfTheList) {
    GameRows rows({named(1, "Galaga"), named(2, "Pac-Man"), named(3, "Qix")});
    EXPECT_EQ(rows.find_id(3), 2u);
    rows.insert(0, named(4, "Arkanoid"));
    EXPECT_EQ(rows.find_id(3), 3u);
    rows.erase(1);
    rows.erase(1);
    EXPECT_EQ(rows.find_id(3), 1u);
    rows.change(1).id = 7;
    EXPECT_EQ(rows.find_id(3), std::nullopt);
    EXPECT_EQ(rows.find_id(7), 1u);
    rows.resize(1);
    EXPECT_EQ(rows.find_id(7), std::nullopt);
    rows.clear();
    EXPECT_EQ(rows.find_id(4), std::nullopt);
}

TEST(GameRows, APlainListOfRowsLowersTheirNames) {
    GameRows rows = std::vector<db::GameListRow>{named(1, "ÉCLAIR"), named(2, "b")};
    EXPECT_EQ(lower_names(rows), (std::vector<std::string>{"éclair", "b"}));
    rows.resize(3);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back().name, "");
    rows.resize(1);
    EXPECT_EQ(names_of(rows), std::vector<std::string>{"ÉCLAIR"});
    rows.clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(rows.begin(), rows.end());
}

}  // namespace
}  // namespace vlm_desktop::app
