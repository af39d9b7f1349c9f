#include "vizodu/core/system.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/log.h"
#include "vizodu/core/tests/temp_dir.h"

namespace fs = std::filesystem;
using namespace vlm_core::system;
using vlm_core::testing::TempDir;
using vlm_core::testing::write_file;

TEST(CaseInsensitivePaths, WalksMixedCaseTreeAndAppendsMissingNamesUnchanged) {
    TempDir t;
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

TEST(CaseInsensitivePaths, NonAsciiLettersDoNotFoldAndMissingBaseKeepsNames) {
    TempDir t;
    fs::create_directories(t / "écran");
    EXPECT_EQ(find_child_case_insensitive(t.path(), "Écran").value(), t / "Écran");
    EXPECT_EQ(find_child_case_insensitive(t.path(), "écran").value(), t / "écran");
    const fs::path missing = t / "nope";
    EXPECT_EQ(join_path_case_insensitive(missing, {"A", "b"}).value(), missing / "A" / "b");
    EXPECT_EQ(join_path_case_insensitive(missing, {}).value(), missing);
}

TEST(CaseInsensitivePaths, NamesThatWouldLeaveTheBaseAreRefused) {
    TempDir t;
    fs::create_directories(t / "Media");
    using namespace std::string_view_literals;
    for (std::string_view bad : {".."sv, "../etc"sv, "a/b"sv, "a\\b"sv, "/etc"sv, "C:evil"sv, "a\0b"sv}) {
        EXPECT_FALSE(find_child_case_insensitive(t.path(), bad)) << bad;
        EXPECT_FALSE(join_path_case_insensitive(t.path(), {"Media", bad, "x"})) << bad;
    }
    // Names that stay inside are fine, dots inside a name included.
    for (std::string_view ok : {"Super Mario Bros. 3", "a..b", ".hidden", "."})
        EXPECT_TRUE(find_child_case_insensitive(t.path(), ok)) << ok;
}

TEST(SystemDiscovery, FindsDatabasesFilesInNameOrder) {
    TempDir t;
    const fs::path db = t / "DATABASES";
    for (auto f : {"snes.SQLite", "Atari 2600.sqlite", "nes.sqlite", "NES.sqlite", "Main Menu.sqlite",
                   "MAIN MENU.SQLITE", "_template.sqlite", "NES.sqlite3", "NES.sqlite-wal", "NES.db", ".sqlite",
                   "[Custom].sqlite", "3DO.sqlite", "Zeta.sqlite", "Élan.sqlite", "MAME 2003.sqlite", "MAME.sqlite"})
        write_file(db / f, "");
    fs::create_directories(db / "Vizodu.sqlite");
    fs::create_symlink(db / "nes.sqlite", db / "Linked.sqlite");
    fs::create_symlink(db / "Vizodu.sqlite", db / "DirLink.sqlite");
    fs::create_symlink(db / "gone", db / "Broken.sqlite");

    vlm::log::ScopedCapture cap;
    auto systems = discover_systems(t.path());
    ASSERT_TRUE(systems);
    std::vector<std::string> names;
    for (const auto& s : *systems) names.push_back(s.name);
    // nes and NES are equal ignoring case: both kept, in listing order.
    std::vector<std::string> without_nes;
    for (const auto& n : names)
        if (n != "nes" && n != "NES") without_nes.push_back(n);
    EXPECT_EQ(without_nes, (std::vector<std::string>{"3DO", "[Custom]", "Atari 2600", "Linked", "MAME", "MAME 2003",
                                                     "snes", "Zeta", "Élan"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "nes") + std::count(names.begin(), names.end(), "NES"), 2);
    auto snes = std::find_if(systems->begin(), systems->end(), [](auto& s) { return s.name == "snes"; });
    EXPECT_EQ(snes->db_path, db / "snes.SQLite");

    auto events = cap.sink().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Sistemas descubiertos");
    EXPECT_EQ(events[0].fields.at(0).value, std::to_string(systems->size()));
}

TEST(SystemDiscovery, CompareSystemNames) {
    struct Case {
        std::string_view a, b;
        bool before;
    };
    for (auto c : std::vector<Case>{{"3DO", "Amiga", true},
                                    {"[Custom]", "Amiga", true},
                                    {"MAME", "MAME 2003", true},
                                    {"Zeta", "Élan", true},
                                    {"nes", "NES", false},
                                    {"NES", "nes", false},
                                    {"_x", "a", true},
                                    {"b", "A", false}})
        EXPECT_EQ(compare_system_names(c.a, c.b), c.before) << c.a << " vs " << c.b;
}

TEST(SystemDiscovery, MissingEmptyAndUnlistableDatabasesFolder) {
    {
        TempDir t;
        vlm::log::ScopedCapture cap;
        auto r = discover_systems(t.path());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->empty());
        auto ev = cap.sink().events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].level, vlm::log::Level::Warn);
        EXPECT_EQ(ev[0].message, "Carpeta Databases/ no encontrada");
        EXPECT_EQ(ev[0].fields.at(0).value, "\"" + (t / "Databases").string() + "\"");
    }
    {
        TempDir t;
        fs::create_directories(t / "databases");
        vlm::log::ScopedCapture cap;
        auto r = discover_systems(t.path());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->empty());
        auto ev = cap.sink().events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].message, "Sistemas descubiertos");
        EXPECT_EQ(ev[0].fields.at(0).value, "0");
    }
    {
        TempDir t;
        write_file(t / "Databases", "not a folder");
        vlm::log::ScopedCapture cap;
        EXPECT_FALSE(discover_systems(t.path()));
        EXPECT_TRUE(cap.sink().events().empty());
    }
}
