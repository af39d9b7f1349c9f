/*
 * Checks how game names are reduced to a plain form for comparison and how a folder's files are
 * found again through that form. One test runs fixed texts through the normaliser. The other fills
 * a temporary folder, indexes it and looks names up with other tags, letter case and extensions.
 */
#include "desktop/src/config/scrape_index.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"

namespace vlm_desktop::config {
namespace {

namespace fs = std::filesystem;

TEST(NormalizeGameName, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Nested brackets go as one group, so "Game (a (b) c) End" keeps nothing of "c)". A closing
    // bracket with no partner is dropped alone, and the dot in "1.0 Deluxe" does not start an
    // extension.
    const Case cases[] = {
        {"Super Mario Bros. (USA) [!].zip", "Super Mario Bros."},
        {"  Pac-Man  (Rev 1)  ", "Pac-Man"},
        {"_Galaga -", "Galaga"},
        {"Street   Fighter\tII", "Street Fighter II"},
        {"Game (a (b) c) End", "Game End"},
        {"Oops) Tail", "Oops Tail"},
        {".zip", ""},
        {"1.0 Deluxe", "1.0 Deluxe"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_game_name(c.in), c.out) << c.in;
}

TEST(FolderIndex, IndexesFilesByNormalisedName) {
    auto tmp = vlm::TempDir::create("scrape-index");
    ASSERT_TRUE(tmp);
    const fs::path dir = tmp->path();
    // Only three of these four get an entry: "(Only Tags)" normalises to nothing and leaves no key
    // to file it under.
    for (const char* f : {"Game (Europe).zip", "Ultra Kong [b1].png", "(Only Tags).png", "Éclair.png"}) {
        std::ofstream(dir / f) << "x";
    }
    fs::create_directories(dir / "Folder Game");
    fs::create_symlink(dir / "Ultra Kong [b1].png", dir / "Linked.png");

    auto index = index_folder_by_name(dir.string());
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.count("folder game"), 0u);
    EXPECT_EQ(index.count("linked"), 0u);
    EXPECT_EQ(lookup_normalized_name(index, "GAME (USA)"), "Game (Europe)");
    EXPECT_EQ(lookup_normalized_name(index, "ultra kong.7z"), "Ultra Kong [b1]");
    // Case is folded beyond ASCII too, here É against é.
    EXPECT_EQ(lookup_normalized_name(index, "ÉCLAIR"), "Éclair");
    EXPECT_EQ(lookup_normalized_name(index, "Missing"), std::nullopt);
    EXPECT_EQ(lookup_normalized_name(index, ""), std::nullopt);
    EXPECT_TRUE(index_folder_by_name("").empty());
    EXPECT_TRUE(index_folder_by_name((dir / "nope").string()).empty());
}

}  // namespace
}  // namespace vlm_desktop::config
