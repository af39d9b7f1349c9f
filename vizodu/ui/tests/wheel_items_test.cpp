// A wheel's entries held whole or as a run among blank ones: a partial list
// reads, walks and compares like the full list with blanks in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "vizodu/ui/wheel.h"
#include "vizodu/ui/wheel_items.h"

namespace {

using vlm_ui::WheelItem;
using vlm_ui::WheelItems;

WheelItem game(int id) {
    WheelItem item;
    item.id = id;
    item.name = "Game " + std::to_string(id);
    item.rom = "g" + std::to_string(id);
    return item;
}

std::vector<WheelItem> run(int from, int to) {
    std::vector<WheelItem> out;
    for (int id = from; id < to; ++id) out.push_back(game(id));
    return out;
}

// The list the cabinet made before: every slot made, the run moved in.
std::vector<WheelItem> with_blanks(std::size_t count, std::size_t first, std::vector<WheelItem> held) {
    std::vector<WheelItem> all(count);
    for (std::size_t i = 0; i < held.size() && first + i < count; ++i) all[first + i] = held[i];
    return all;
}

TEST(WheelItems, APartialListIsTheFullListWithBlanks) {
    struct Case {
        std::size_t count, first;
        int held;
    };
    // Inside, at both ends, a run past the end, past the end altogether,
    // nothing held, nothing at all.
    for (const Case c : {Case{1000, 400, 129}, Case{1000, 0, 65}, Case{1000, 936, 64}, Case{50, 20, 100},
                         Case{10, 12, 3}, Case{10, 0, 0}, Case{0, 0, 5}}) {
        const auto held = run(static_cast<int>(c.first) + 1, static_cast<int>(c.first) + 1 + c.held);
        const auto plain = with_blanks(c.count, c.first, held);
        const auto list = WheelItems::partial(c.count, c.first, held);
        SCOPED_TRACE(testing::Message() << c.count << " " << c.first << " " << c.held);
        ASSERT_EQ(list.size(), plain.size());
        EXPECT_EQ(list.empty(), plain.empty());
        EXPECT_EQ(list, plain);
        EXPECT_TRUE(std::equal(list.begin(), list.end(), plain.begin(), plain.end()));
        for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(list[i], plain[i]) << i;
        if (!plain.empty()) {
            EXPECT_EQ(list.back(), plain.back());
        }
        EXPECT_EQ(list, WheelItems(plain));
        EXPECT_EQ(list.complete(), plain.empty() || (c.first == 0 && static_cast<std::size_t>(c.held) >= c.count));
    }
}

TEST(WheelItems, SearchesAndEditsAgreeWithTheFullList) {
    auto list = WheelItems::partial(1000, 400, run(401, 530));
    auto plain = with_blanks(1000, 400, run(401, 530));
    const auto found = std::find_if(list.begin(), list.end(), [](const WheelItem& i) { return i.id == 450; });
    EXPECT_EQ(found - list.begin(), 449);
    EXPECT_EQ(found->name, "Game 450");
    EXPECT_EQ(std::count(list.begin(), list.end(), WheelItem{}), 1000 - 129);

    // Inside the run the list stays partial; outside it every entry is held.
    list.edit(450).is_fav = true;
    plain[450].is_fav = true;
    EXPECT_FALSE(list.complete());
    EXPECT_EQ(list, plain);
    list.edit(3).name = "Far";
    plain[3].name = "Far";
    EXPECT_TRUE(list.complete());
    EXPECT_EQ(list, plain);

}

TEST(WheelItems, AnEditedSharedListLeavesTheSharedEntriesAlone) {
    const auto entries = run(1, 6);
    const auto all = std::make_shared<const vlm_core::database::PackedWheelList>(entries);
    WheelItems list(all);
    EXPECT_TRUE(list.complete());
    EXPECT_EQ(list, entries);
    EXPECT_EQ(list, WheelItems(all));
    list.edit(2).is_fav = true;
    list.edit(2).rating = 4;
    auto plain = entries;
    plain[2].is_fav = true;
    plain[2].rating = 4;
    EXPECT_EQ(list, plain);
    EXPECT_FALSE(list == WheelItems(all));
    EXPECT_FALSE(all->item(2).is_fav);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const WheelItem& i) { return i.is_fav; }), 1);
    EXPECT_TRUE(WheelItems(WheelItems::SharedList{}).empty());
}

// A packed list's entries are made as they are read, a bounded number at a
// time: a walk over many more entries than that, back and forth, still
// reads each as the plain list holds it, and a recent reference stays good.
TEST(WheelItems, APackedListReadsAsThePlainOne) {
    const auto plain = run(1, static_cast<int>(3 * WheelItems::kMadeEntries));
    const WheelItems list(std::make_shared<const vlm_core::database::PackedWheelList>(plain));
    EXPECT_EQ(list, plain);
    EXPECT_TRUE(std::equal(list.begin(), list.end(), plain.begin(), plain.end()));
    const WheelItem& kept = list[7];
    // As many other entries as may be made before that one is made again.
    for (std::size_t i = 8; i < 8 + WheelItems::kMadeEntries - 1; ++i) ASSERT_EQ(list[i], plain[i]);
    EXPECT_EQ(kept, plain[7]);
    for (std::size_t i : {std::size_t{0}, std::size_t{2000}, std::size_t{7}, plain.size() - 1}) EXPECT_EQ(list[i], plain[i]) << i;
    const WheelItems copy = list;
    EXPECT_EQ(copy, list);
    EXPECT_EQ(copy.back(), plain.back());
}

// A walk over a whole list reads names and ids without making entries; what
// it reads is what the entries hold, in every kind of list.
TEST(WheelItems, NamesAndIdsReadAsTheEntries) {
    const auto plain = run(1, 300);
    WheelItems edited(std::make_shared<const vlm_core::database::PackedWheelList>(plain));
    edited.edit(4).name = "Changed";
    const WheelItems lists[] = {WheelItems(std::make_shared<const vlm_core::database::PackedWheelList>(plain)),
                                WheelItems(plain), WheelItems::partial(500, 100, run(1, 50)), std::move(edited)};
    for (const auto& list : lists)
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list.name_at(i), list[i].name) << i;
            ASSERT_EQ(list.id_at(i), list[i].id) << i;
        }
    EXPECT_EQ(lists[3].name_at(4), "Changed");
}

// Entries picked from a shared list (a filter answered in memory) read,
// walk, compare and change as the plain list of those entries, and leave
// the shared list as it was.
TEST(WheelItems, PickedEntriesOfASharedListReadAsTheirPlainList) {
    const auto entries = run(1, static_cast<int>(2 * WheelItems::kMadeEntries));
    const auto all = std::make_shared<const vlm_core::database::PackedWheelList>(entries);
    auto places = std::make_shared<vlm_core::database::ListPlaces>();
    std::vector<WheelItem> plain;
    for (std::uint32_t i = 3; i < entries.size(); i += 3) {
        places->push_back(i);
        plain.push_back(entries[i]);
    }
    WheelItems list(all, places);
    EXPECT_EQ(list.size(), plain.size());
    EXPECT_TRUE(list.complete());
    EXPECT_EQ(list, plain);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(list.name_at(i), plain[i].name) << i;
        ASSERT_EQ(list.id_at(i), plain[i].id) << i;
    }
    EXPECT_EQ(list, WheelItems(all, places));
    EXPECT_FALSE(list == WheelItems(all));
    // Places in the shared list and back.
    EXPECT_EQ(list.shared_list(), all);
    EXPECT_EQ(list.shared_place(7), std::optional<std::size_t>((*places)[7]));
    EXPECT_EQ(list.index_of_place((*places)[7]), std::optional<std::size_t>(7));
    EXPECT_FALSE(list.index_of_place(4));
    EXPECT_FALSE(list.shared_place(plain.size()));
    EXPECT_EQ(WheelItems(all).index_of_place(4), std::optional<std::size_t>(4));
    list.edit(5).is_fav = true;
    EXPECT_FALSE(list.shared_place(5));
    EXPECT_FALSE(list.index_of_place((*places)[5]));
    plain[5].is_fav = true;
    EXPECT_EQ(list, plain);
    EXPECT_FALSE(all->item((*places)[5]).is_fav);
    EXPECT_TRUE(WheelItems(all, std::make_shared<vlm_core::database::ListPlaces>()).empty());
    EXPECT_TRUE(WheelItems(WheelItems::SharedList{}, places).empty());
}

TEST(WheelItems, AWheelOverAPartialListMovesAsOverTheFullOne) {
    vlm_ui::Wheel partial(WheelItems::partial(1000, 0, run(1, 65)));
    vlm_ui::Wheel plain(with_blanks(1000, 0, run(1, 65)));
    for (auto* w : {&partial, &plain}) {
        w->jump_to(999);
        w->step_forward();
        w->update(0.05f);
    }
    EXPECT_EQ(partial.selected, plain.selected);
    EXPECT_EQ(partial.layout_normal(800, 600), plain.layout_normal(800, 600));
    ASSERT_TRUE(partial.selected_item());
    EXPECT_EQ(*partial.selected_item(), *plain.selected_item());
}

}  // namespace
