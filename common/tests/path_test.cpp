#include "common/path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/fs.h"

namespace {

namespace fs = std::filesystem;
using vlm::find_child_case_insensitive;
using vlm::join_path_case_insensitive;

// A private folder for one test.
class Dir {
public:
    Dir() : dir_(vlm::TempDir::create("path-test").value()) {}
    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(std::string_view name) const { return dir_.path() / std::string(name); }

private:
    vlm::TempDir dir_;
};

void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(CaseInsensitivePaths, WalksMixedCaseTreeAndAppendsMissingNamesUnchanged) {
    Dir t;
    fs::create_directories(t / "MEDIA" / "Nes" / "images" / "WHEEL");
    write_file(t / "MEDIA" / "Nes" / "images" / "WHEEL" / "Mario.PNG", "x");

    struct Case {
        std::vector<std::string_view> names;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {{"Media", "NES", "Images", "Wheel", "mario.png"}, t / "MEDIA" / "Nes" / "images" / "WHEEL" / "Mario.PNG"},
        // Once a component is missing every later one is appended as asked.
        {{"media", "SNES", "Images"}, t / "MEDIA" / "SNES" / "Images"},
        // Only ASCII letters fold.
        {{"médiA"}, t / "médiA"},
        {{}, t.path()},
    };
    for (const auto& c : cases) {
        fs::path got = t.path();
        for (auto n : c.names) got = find_child_case_insensitive(got, n).value();
        EXPECT_EQ(got, c.expected);
    }
    auto joined = join_path_case_insensitive(t.path(), {"media", "nes", "IMAGES", "wheel", "MARIO.png"});
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, t / "MEDIA" / "Nes" / "images" / "WHEEL" / "Mario.PNG");
}

// The data folder's own folders: the exact name first, then the name in
// another case, else the name to be made.
TEST(CaseInsensitivePaths, DataFolderChildPrefersTheExactName) {
    Dir t;
    fs::create_directories(t / "DATABASES");
    EXPECT_EQ(vlm::data_folder_child(t.path(), "Databases"), t / "DATABASES");
    EXPECT_EQ(vlm::data_folder_child(t.path(), "Media"), t / "Media");
    fs::create_directories(t / "Databases");
    EXPECT_EQ(vlm::data_folder_child(t.path(), "Databases"), t / "Databases");
}

// Database paths as the state database keeps them, and as they are read
// back by a folder that may have moved since.
TEST(CaseInsensitivePaths, StoredDatabasePathsFollowTheFolder) {
    Dir t;
    const fs::path folder = t / "new place";
    fs::create_directories(folder / "Databases");
    std::ofstream(folder / "Databases" / "Arcade.sqlite") << "";
    const std::string inside = (folder / "Databases" / "Arcade.sqlite").string();
    EXPECT_EQ(vlm::path_to_store(inside, folder), "Databases/Arcade.sqlite");
    EXPECT_EQ(vlm::path_to_store("/elsewhere/Databases/X.sqlite", folder), "/elsewhere/Databases/X.sqlite");
    EXPECT_EQ(vlm::path_to_store("", folder), "");

    struct Case {
        std::string stored, read;
    };
    const Case cases[] = {
        {"Databases/Arcade.sqlite", inside},
        {inside, inside},
        // Written before the installation moved: the file of that name here.
        {"/old place/Databases/Arcade.sqlite", inside},
        {"/old place/DATABASES/Arcade.sqlite", inside},
        // No such file here, or not a databases folder: as stored.
        {"/old place/Databases/Gone.sqlite", "/old place/Databases/Gone.sqlite"},
        {"/old place/Other/Arcade.sqlite", "/old place/Other/Arcade.sqlite"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vlm::path_from_store(c.stored, folder), c.read) << c.stored;
}

TEST(CaseInsensitivePaths, NonAsciiLettersDoNotFoldAndMissingBaseKeepsNames) {
    Dir t;
    fs::create_directories(t / "écran");
    EXPECT_EQ(find_child_case_insensitive(t.path(), "Écran").value(), t / "Écran");
    EXPECT_EQ(find_child_case_insensitive(t.path(), "écran").value(), t / "écran");
    const fs::path missing = t / "nope";
    EXPECT_EQ(join_path_case_insensitive(missing, {"A", "b"}).value(), missing / "A" / "b");
    EXPECT_EQ(join_path_case_insensitive(missing, {}).value(), missing);
}

TEST(CaseInsensitivePaths, NamesThatWouldLeaveTheBaseAreRefused) {
    Dir t;
    fs::create_directories(t / "Media");
    using namespace std::string_view_literals;
    for (std::string_view bad : {""sv, "."sv, ".."sv, "../etc"sv, "a/b"sv, "a\\b"sv, "/etc"sv, "\\\\srv"sv, "C:evil"sv,
                                 "z:"sv, "a\0b"sv}) {
        EXPECT_FALSE(vlm::is_safe_component(bad)) << bad;
        EXPECT_FALSE(find_child_case_insensitive(t.path(), bad)) << bad;
        EXPECT_FALSE(join_path_case_insensitive(t.path(), {"Media", bad, "x"})) << bad;
    }
    // Names that stay inside are fine, dots inside a name included.
    for (std::string_view ok : {"Super Mario Bros. 3", "a..b", ".hidden", "...", "C", "1:2"})
        EXPECT_TRUE(find_child_case_insensitive(t.path(), ok)) << ok;
}

}  // namespace
