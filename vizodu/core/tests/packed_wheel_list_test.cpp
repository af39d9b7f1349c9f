// A packed list reads back every entry as it was given, whatever its texts
// and rating, and a list gathered from runs is the list of all of them.
#include "vizodu/core/packed_wheel_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vizodu/core/testing/packed_items.h"

namespace {

using vlm_core::database::PackedWheelList;
using vlm_core::database::WheelItem;
using vlm_core::testing::unpacked;

// Entries with empty and non-ASCII texts, embedded zero bytes, texts and
// ratings too large for a record, and ids of any sign.
std::vector<WheelItem> generated(int count, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"", "Pac", "Élan", "日本", "x|y", "a\0b", "Street Fighter II"};
    std::vector<WheelItem> out;
    for (int i = 0; i < count; ++i) {
        WheelItem item;
        item.id = static_cast<std::int64_t>(rng()) - (1LL << 31);
        item.name = std::string(words[rng() % 7], rng() % 2 ? 3 : 0) + words[rng() % 7] + std::to_string(i);
        item.rom = rng() % 5 ? "g" + std::to_string(i) : "";
        item.clone_of = rng() % 4 == 0 ? "parent" : "";
        item.gemus = rng() % 9 == 0 ? "emu=x" : "";
        item.rating = rng() % 6;
        item.is_fav = rng() % 7 == 0;
        item.is_clone = !item.clone_of.empty();
        if (i % 97 == 5) item.name.append(70000, 'n');
        if (i % 89 == 3) item.gemus.append(65536, 'g');
        if (i % 83 == 2) item.rating = rng() % 2 ? 5000000000LL : -5000000000LL;
        if (i % 79 == 1) item.rating = -1;
        out.push_back(std::move(item));
    }
    return out;
}

TEST(PackedWheelList, ReadsBackEveryEntryAsGiven) {
    const auto plain = generated(2000, 3);
    const PackedWheelList packed(plain);
    ASSERT_EQ(packed.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(packed.item(i), plain[i]) << i;
        EXPECT_EQ(packed.id(i), plain[i].id);
        EXPECT_EQ(packed.name(i), plain[i].name);
    }
    EXPECT_EQ(unpacked(packed), plain);
    // Made into a used entry, nothing of the old one stays.
    WheelItem reused = plain[5];
    packed.item_into(6, reused);
    EXPECT_EQ(reused, plain[6]);
    EXPECT_TRUE(PackedWheelList(std::vector<WheelItem>{}).empty());
}

TEST(PackedWheelList, AGatheredListIsTheListOfItsRuns) {
    const auto plain = generated(900, 8);
    // Three runs of unequal length, placed back in reverse order.
    // Each entry has its marks, so that the filters pick from it too.
    std::vector<PackedWheelList> runs(3);
    PackedWheelList direct;
    std::vector<std::pair<std::size_t, std::size_t>> from;  // run, entry in it
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const std::size_t run = i < 100 ? 0 : i < 700 ? 1 : 2;
        const vlm_core::database::FilterMarks marks{i % 7 == 0, i % 5 == 0};
        from.emplace_back(run, runs[run].size());
        runs[run].push_back(plain[i], marks);
        direct.push_back(plain[i], marks);
    }
    auto gathered = PackedWheelList::gathering(plain.size(), runs);
    for (std::size_t k = plain.size(); k-- > 0;) gathered.place_from(runs, from[k].first, from[k].second, k);
    EXPECT_EQ(unpacked(gathered), plain);
    EXPECT_EQ(gathered, PackedWheelList(plain));
    for (int mix = 1; mix < 8; ++mix) {
        vlm_core::database::WheelFilter filter;
        filter.only_favorites = mix & 1;
        filter.hide_clones = mix & 2;
        filter.hide_adult = mix & 4;
        const auto picked = gathered.places_kept_by(filter);
        ASSERT_TRUE(picked) << mix;
        EXPECT_EQ(*picked, *direct.places_kept_by(filter)) << mix;
        EXPECT_LT(picked->size(), plain.size()) << mix;
    }
}

}  // namespace
