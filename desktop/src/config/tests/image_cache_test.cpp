/*
 * Checks a bounded image cache keyed by path that owns the textures put into it. Textures leave by
 * eviction, replacement, clear or the cache's destruction, and in each case their names go to the
 * releaser callback, which the fixture records in a vector. Comparing that vector after each step
 * shows that a texture is given back once, and not while an entry still uses it. Entries can also
 * be markers for images that could not be loaded.
 */
#include "desktop/src/config/image_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vlm_desktop::config {
namespace {

class ImageCacheTest : public ::testing::Test {
protected:
    static CachedImage texture(std::uint64_t name) { return {CachedImage::Kind::Texture, name, 64, 48}; }
    static std::string path(int i) { return "C:\\Media\\Arcade\\Images\\" + std::to_string(i) + ".png"; }

    std::vector<std::uint64_t> released;
    // The callback writes into the fixture, which is sound because the caches are locals of the
    // test bodies and are destroyed before it.
    TextureReleaser releaser = [this](std::uint64_t t) { released.push_back(t); };
};

TEST_F(ImageCacheTest, AFullCacheDropsTheOldestInsertionAndReleasesItsTexture) {
    ImageCache cache(100, releaser);
    // Insertion 101 exceeds the capacity of 100 by one, so only path 1 goes and path 2 becomes the
    // oldest.
    for (int i = 1; i <= 101; ++i) cache.insert(path(i), texture(static_cast<std::uint64_t>(i)));
    EXPECT_EQ(cache.size(), 100u);
    EXPECT_EQ(released, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(cache.get(path(1)), nullptr);
    ASSERT_NE(cache.get(path(2)), nullptr);
    EXPECT_EQ(*cache.get(path(101)), texture(101));
}

TEST_F(ImageCacheTest, ReinsertingMakesAnEntryNewestButLookingItUpDoesNot) {
    ImageCache cache(3, releaser);
    cache.insert("A", texture(1));
    cache.insert("B", texture(2));
    // The order is now B, A. C fills the third place, D pushes out B (texture 2) and E then pushes
    // out A (texture 1). Had the lookup of B counted as use, A would have gone first.
    cache.insert("A", texture(1));  // same texture again: kept alive
    cache.insert("C", texture(3));
    EXPECT_TRUE(released.empty());
    ASSERT_NE(cache.get("B"), nullptr);  // a lookup changes nothing
    cache.insert("D", texture(4));
    EXPECT_EQ(released, (std::vector<std::uint64_t>{2}));
    cache.insert("E", texture(5));
    EXPECT_EQ(released, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_NE(cache.get("C"), nullptr);
}

TEST_F(ImageCacheTest, ReplacingAValueReleasesTheOldTextureOnly) {
    ImageCache cache(10, releaser);
    cache.insert("a.png", texture(7));
    cache.insert("a.png", texture(8));
    EXPECT_EQ(released, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(cache.size(), 1u);
    // A marker that replaces a texture still releases that texture, here 8.
    cache.insert("a.png", {CachedImage::Kind::NotAnImage});
    EXPECT_EQ(released, (std::vector<std::uint64_t>{7, 8}));
    cache.insert("a.png", {CachedImage::Kind::ReadFailed});  // markers hold nothing to release
    EXPECT_EQ(released.size(), 2u);
    EXPECT_EQ(cache.get("a.png")->kind, CachedImage::Kind::ReadFailed);
}

TEST_F(ImageCacheTest, PathsAreComparedComponentByComponentWithCaseKept) {
    struct Case {
        const char* inserted;
        const char* looked_up;
        bool found;
    };
    // Slash and backslash are equal, and repeated separators, inner dots and a trailing separator
    // are ignored. A leading ./ or // does count, .. is not resolved against the folder before it,
    // and letter case matters even after a drive letter.
    const Case cases[] = {
        {"C:\\Media\\Arcade\\1.png", "C:/Media/Arcade/1.png", true},
        {"C:\\Media\\Arcade\\1.png", "C:\\\\Media//Arcade\\.\\1.png", true},
        {"Media/Arcade/", "Media/Arcade", true},
        {"/srv/media/1.png", "//srv/media/1.png", false},
        {"/srv/media/1.png", "srv/media/1.png", false},
        {"./1.png", "1.png", false},
        {"C:\\Media\\Arcade\\1.png", "c:/media/arcade/1.png", false},
        {"C:\\Media\\Arcade\\1.png", "C:/Media/Arcade/1.PNG", false},
        {"Media/../1.png", "1.png", false},
    };
    for (const auto& c : cases) {
        ImageCache cache(4, releaser);
        cache.insert(c.inserted, texture(1));
        EXPECT_EQ(cache.get(c.looked_up) != nullptr, c.found) << c.inserted << " / " << c.looked_up;
    }
}

TEST_F(ImageCacheTest, ClearReleasesEverythingAndKeepsTheCapacity) {
    ImageCache cache(3, releaser);
    cache.insert("a", texture(1));
    cache.insert("b", {CachedImage::Kind::ReadFailed});
    cache.insert("c", texture(3));
    cache.clear();
    // Sorted because the order of release within clear is not part of what is tested. The marker b
    // adds nothing to the list.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.get("a"), nullptr);
    released.clear();
    // Three entries fit without a release, so clear left no stale count or order behind. Inserting
    // 13 then drops 10, the oldest of the new entries.
    for (std::uint64_t t = 10; t < 13; ++t) cache.insert(std::to_string(t), texture(t));
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(cache.size(), 3u);
    cache.insert("13", texture(13));
    EXPECT_EQ(released, (std::vector<std::uint64_t>{10}));
}

TEST_F(ImageCacheTest, TheCacheReleasesWhatItHoldsWhenItGoes) {
    {
        ImageCache cache(5, releaser);
        cache.insert("a", texture(4));
        cache.insert("b", texture(5));
    }
    // The inner scope has destroyed the cache by now, so both textures must already have been
    // handed back.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<std::uint64_t>{4, 5}));
}

}  // namespace
}  // namespace vlm_desktop::config
