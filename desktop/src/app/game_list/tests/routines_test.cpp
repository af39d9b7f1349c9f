// Key names, the file lookup that ignores letter case and the text
// export's field quoting.
#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/app/game_list/routines.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;

// Names match exactly: "A" is a key but "a" is not, and a leading space is not trimmed. An unknown
// or empty name gives nullopt.
TEST(KeyNames, ParseKeyName) {
    const std::pair<const char*, std::optional<SDL_Keycode>> cases[] = {
        {"ArrowUp", SDLK_UP}, {"Enter", SDLK_RETURN}, {"Num5", SDLK_5}, {"A", SDLK_a}, {"Z", SDLK_z},
        {"F20", SDLK_F20}, {"F21", SDLK_F21}, {"Comma", SDLK_COMMA}, {"Minus", SDLK_MINUS}, {"Plus", SDLK_PLUS},
        {"PageDown", SDLK_PAGEDOWN}, {"Escape", SDLK_ESCAPE},
        // Not keys of their own here.
        {"a", std::nullopt}, {"enter", std::nullopt}, {" Enter", std::nullopt}, {"", std::nullopt},
        {"LShift", std::nullopt}, {"CapsLock", std::nullopt}, {"Char:a", std::nullopt}, {"F25", std::nullopt},
    };
    for (auto [name, key] : cases) EXPECT_EQ(parse_key_name(name), key) << '"' << name << '"';
}

// Each test gets a new folder of its own; value() throws if it cannot be created.
struct Folder : ::testing::Test {
    vlm::TempDir dir = vlm::TempDir::create("vlm-lookup").value();
    void touch(const std::string& name) { std::ofstream(dir.path() / name) << "x"; }
};

TEST_F(Folder, FindsTheStoredSpellingAndThePlainJoinOtherwise) {
    touch("pac-man.png");
    // The result carries the spelling on disk, not the one asked for.
    EXPECT_EQ(find_file_ignore_case(dir.path(), "Pac-Man.PNG"), dir.path() / "pac-man.png");
    EXPECT_EQ(find_file_ignore_case(dir.path(), "pac-man.png"), dir.path() / "pac-man.png");
    // A miss returns the folder joined with the name as asked, so callers get a path that may not
    // exist.
    EXPECT_EQ(find_file_ignore_case(dir.path(), "Galaga.png"), dir.path() / "Galaga.png");
    EXPECT_EQ(find_file_ignore_case(dir.path() / "missing", "a.png"), dir.path() / "missing" / "a.png");
    // A file added after a miss is found: the kept listing follows the folder.
    touch("GALAGA.PNG");
    // The same question as the miss above now gives the stored name.
    EXPECT_EQ(find_file_ignore_case(dir.path(), "Galaga.png"), dir.path() / "GALAGA.PNG");
    touch("ÉCLAIR.png");
    EXPECT_EQ(find_file_ignore_case(dir.path(), "éclair.PNG"), dir.path() / "ÉCLAIR.png") << "full lower-casing";
}

TEST_F(Folder, TwoSpellingsGoByListingOrder) {
    touch("Game.png");
    touch("GAME.PNG");
    std::string first;
    // The order of a directory listing is unspecified, so the test reads the first entry itself
    // instead of assuming one.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        first = e.path().filename().string();
        break;
    }
    EXPECT_EQ(find_file_ignore_case(dir.path(), "game.png"), dir.path() / first);
}

TEST_F(Folder, NamesThatLeaveTheFolderFindNothing) {
    fs::create_directories(dir.path() / "inner");
    // The file lies one level above the folder searched, so a plain join with "../secret.txt"
    // would reach it.
    touch("secret.txt");
    // Joining an absolute path replaces the folder altogether, and joining an empty name gives the
    // folder itself, which exists.
    for (const char* name : {"../secret.txt", "..", "/etc/passwd", "inner/../secret.txt", ""}) {
        const fs::path found = find_file_ignore_case(dir.path() / "inner", name);
        EXPECT_FALSE(fs::exists(found)) << name << " gave " << found;
    }
    // The length of 3 keeps the null byte inside the name; without it the string would end after
    // "a".
    EXPECT_FALSE(fs::exists(find_file_ignore_case(dir.path(), std::string("a\0b", 3))));
}

// A comma, quote or line break puts the field in quotes and doubles the quotes inside; a semicolon
// or inner tab does not. A leading formula character gets an apostrophe first, so "\rx" receives
// both.
TEST(Csv, EscapeField) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Pac-Man", "Pac-Man"},
        {"a,b", "\"a,b\""},
        {"say \"hi\" \"there\"", "\"say \"\"hi\"\" \"\"there\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"semi;colon\ttab", "semi;colon\ttab"},
        // Spreadsheet formulas stay text.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csv_escape_field(in), out) << in;
}

}  // namespace
}  // namespace vlm_desktop::ui
