// The table of ROM keys an import has met: exact whatever the hashes do.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "desktop/src/import/src/import_common.h"

namespace vlm_desktop::db::import_detail {
namespace {

// Makes every key collide, so only comparing the stored row's key can tell two keys apart.
std::uint64_t same_hash(std::string_view) { return 42; }
// The test keys start with "r" or a line feed, which gives two large groups. The empty key has no
// first character and gets 0.
std::uint64_t first_char_hash(std::string_view key) { return key.empty() ? 0 : static_cast<unsigned char>(key[0]); }

TEST(RomKeys, FindsTheFirstRowOfEachKeyThroughCollisionsGrowthAndWideIds) {
    struct Case {
        const char* what;
        RomKeys::Hash hash;
        int keys;
    };
    const Case cases[] = {
        {"the usual hash, growing many times", &RomKeys::default_hash, 20000},
        {"every key the same hash", &same_hash, 600},
        {"hashes shared by whole groups", &first_char_hash, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RomKeys keys(c.hash);
        std::map<std::int64_t, std::string> rows;  // what the database would hold
        int asked = 0;
        // Stands for the row read that settles a fingerprint match. at() throws for an id that was
        // never added, so a wrong id cannot pass unnoticed.
        auto key_of = [&](std::int64_t id) -> vlm::Result<std::string> {
            ++asked;
            return rows.at(id);
        };
        // Ids far apart go beside the compact slots and are found alike.
        auto id_of = [](int i) -> std::int64_t { return i % 97 == 5 ? (std::int64_t{1} << 40) + i : 1000 + i; };
        for (int i = 0; i < c.keys; ++i) {
            const std::string key = (i % 3 ? "rom" : "\nName ") + std::to_string(i);
            auto found = keys.find(key, key_of);
            ASSERT_TRUE(found);
            ASSERT_FALSE(*found) << key;
            // The row goes in before its key is added, because a later find may ask for it.
            rows[id_of(i)] = key;
            keys.add(key, id_of(i));
        }
        EXPECT_EQ(keys.size(), static_cast<std::size_t>(c.keys));
        if (c.hash == &RomKeys::default_hash) {
            // For 20000 keys this allows fewer than 200 row reads during the inserts.
            EXPECT_LT(asked, c.keys / 100) << "a new key reads rows only when fingerprints meet";
        }
        // A step of 7 still reaches both key forms and the wide ids: 490 % 97 is 5, so "rom490"
        // must return 2^40 + 490 in all three cases.
        for (int i = 0; i < c.keys; i += 7) {
            const std::string key = (i % 3 ? "rom" : "\nName ") + std::to_string(i);
            auto found = keys.find(key, key_of);
            ASSERT_TRUE(found);
            ASSERT_TRUE(*found) << key;
            EXPECT_EQ(**found, id_of(i)) << key;
        }
        // A key no row carries, and one differing only in case.
        for (const char* absent : {"rom-1", "ROM1", "", "\n"}) {
            auto found = keys.find(absent, key_of);
            ASSERT_TRUE(found);
            EXPECT_FALSE(*found) << absent;
        }
        keys.clear();
        EXPECT_EQ(keys.size(), 0u);
        // rows still holds "rom1", so finding nothing shows that the table itself was emptied.
        EXPECT_FALSE(*keys.find("rom1", key_of));
    }
}

// The shared hash forces find("b") to read the row of "a". When that read fails, the error must
// come back and not be taken for an absent key.
TEST(RomKeys, AFailingRowReadIsReturned) {
    RomKeys keys(&same_hash);
    keys.add("a", 1);
    auto found = keys.find("b", [](std::int64_t) -> vlm::Result<std::string> { return vlm::fail("disk I/O error"); });
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().to_string(), "disk I/O error");
}

}  // namespace
}  // namespace vlm_desktop::db::import_detail
