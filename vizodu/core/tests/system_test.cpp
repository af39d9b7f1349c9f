/*
 * Checks how a cabinet folder is turned into a list of systems, one for each database file found
 * in its databases folder. Real files, folders and links are laid out in a temporary folder, then
 * discover_systems is run and its list, paths and log events are compared. The name ordering it
 * relies on is also tested by itself.
 */
#include "vizodu/core/system.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace fs = std::filesystem;
using namespace vlm_core::system;
using vlm_core::testing::TempDir;
using vlm_core::testing::write_file;

TEST(SystemDiscovery, FindsDatabasesFilesInNameOrder) {
    TempDir t;
    // Spelled unlike the Databases of the log message: the folder is found whatever its letter
    // case.
    const fs::path db = t / "DATABASES";
    // The extension counts in any case, so snes.SQLite is in. Main Menu in any case, _template, a
    // bare .sqlite and other endings such as .sqlite3 or .sqlite-wal are out.
    for (auto f : {"snes.SQLite", "Atari 2600.sqlite", "nes.sqlite", "NES.sqlite", "Main Menu.sqlite",
                   "MAIN MENU.SQLITE", "_template.sqlite", "NES.sqlite3", "NES.sqlite-wal", "NES.db", ".sqlite",
                   "[Custom].sqlite", "3DO.sqlite", "Zeta.sqlite", "Élan.sqlite", "MAME 2003.sqlite", "MAME.sqlite"})
        write_file(db / f, "");
    // A folder is no database despite its name. A link is judged by its target: the one to a file
    // counts, those to a folder or to nothing do not.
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
    // These two compare as equal, so their order depends on the folder listing; they are taken out
    // here and counted below.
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

// Letters are compared in lower case: [ and _ sort after A but before a, which is why [Custom]
// precedes Amiga. False in both directions, as for nes and NES, means equal.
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

// A missing folder is a warning and an empty list, an empty folder just an empty list, and a plain
// file in its place an error with nothing logged.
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
