// Lists that give each game its own path: games whose files share a name
// in different folders (a PlayStation 3 game is its folder's EBOOT.BIN,
// arcade CHDs share names across sets) stay games of their own, in the
// first import and every later one, with ROM names that stay one game's.
#include <gtest/gtest.h>

#include "desktop/src/db/system_db.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;

constexpr const char* kGamesSql = "SELECT id, name, filename, file_to_run, times_played FROM games ORDER BY id";

const std::vector<std::string> kPs3Titles = {"Demon's Souls", "Journey", "Flower", "Heavy Rain", "Uncharted"};

std::string ps3_path(const std::string& title) {
    return "D:\\Games\\PS3\\" + title + "\\PS3_GAME\\USRDIR\\EBOOT.BIN";
}

std::string ps3_platform_file() {
    std::string games;
    for (const std::string& title : kPs3Titles) {
        games += "  <Game>\r\n    <ApplicationPath>" + ps3_path(title) + "</ApplicationPath>\r\n    <Title>" + title +
                 "</Title>\r\n    <Platform>Sony Playstation 3</Platform>\r\n    <ID>" +
                 std::to_string(title.size()) + "-guid</ID>\r\n  </Game>\r\n";
    }
    return "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<LaunchBox>\r\n" + games + "</LaunchBox>\r\n";
}

// The rows the PlayStation 3 file gives, with the play count of each.
std::vector<std::string> ps3_rows(const std::vector<int>& played) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kPs3Titles.size(); ++i) {
        const std::string& title = kPs3Titles[i];
        const std::string rom = i == 0 ? "EBOOT" : "EBOOT (" + title + ")";
        out.push_back(std::to_string(i + 1) + "|" + title + "|" + rom + "|" + ps3_path(title) + "|" +
                      std::to_string(played[i]));
    }
    return out;
}

using SharedFileNames = ImportFixture;

TEST_F(SharedFileNames, LaunchBoxGamesThatAllEndInTheSameFileAreEachTheirOwnGameEveryImport) {
    const std::string file = write("Sony Playstation 3.xml", ps3_platform_file());
    const std::string db = db_path("Sony Playstation 3");
    ASSERT_TRUE(import_launchbox({file}, "", state_, data()));
    EXPECT_EQ(rows(db, kGamesSql), ps3_rows({0, 0, 0, 0, 0}));
    EXPECT_EQ(import_report(*state_), (ImportReport{5, 0, {}}));
    {
        // The cabinet counts a play of the fourth game.
        auto conn = open_system_db(db);
        ASSERT_TRUE(conn);
        testing::exec(conn->conn(), "UPDATE games SET times_played = 2 WHERE id = 4");
    }

    // The same file again: every game is found by its path, each once.
    state_->report = {};
    ASSERT_TRUE(import_launchbox({file}, "", state_, data()));
    EXPECT_EQ(rows(db, kGamesSql), ps3_rows({0, 0, 0, 2, 0}));
    EXPECT_EQ(import_report(*state_), (ImportReport{0, 5, {}}));
}

TEST_F(SharedFileNames, AGameAListWithoutPathsGaveIsTheFirstWithItsRomName) {
    // A list without paths (as an import before paths were kept left it:
    // the five collapsed into one) holds the ROM name first.
    ASSERT_TRUE(import_hyperspin({write("Sony Playstation 3.xml", "<menu><game name=\"EBOOT\"><description>Demon's "
                                                                  "Souls</description></game></menu>")},
                                 "", state_, data()));
    state_->report = {};
    ASSERT_TRUE(import_launchbox({write("lb/Sony Playstation 3.xml", ps3_platform_file())}, "", state_, data()));
    EXPECT_EQ(rows(db_path("Sony Playstation 3"), kGamesSql), ps3_rows({0, 0, 0, 0, 0}));
    EXPECT_EQ(import_report(*state_), (ImportReport{4, 1, {}}));
}

TEST_F(SharedFileNames, AListWhoseFilesMovedFindsItsGamesByTheirRomNames) {
    auto list = [](const std::string& folder) {
        return "<LaunchBox><Game><ApplicationPath>" + folder + "\\pacman.zip</ApplicationPath><Title>Pac-Man</Title>"
               "<Platform>Arcade</Platform></Game><Game><ApplicationPath>" + folder +
               "\\mspacman.zip</ApplicationPath><Title>Ms. Pac-Man</Title><Platform>Arcade</Platform></Game>"
               "</LaunchBox>";
    };
    ASSERT_TRUE(import_launchbox({write("a/Arcade.xml", list("D:\\Roms"))}, "", state_, data()));
    state_->report = {};
    ASSERT_TRUE(import_launchbox({write("b/Arcade.xml", list("E:\\Games\\MAME"))}, "", state_, data()));
    EXPECT_EQ(import_report(*state_), (ImportReport{0, 2, {}}));
    EXPECT_EQ(rows(db_path("Arcade"), "SELECT id, filename FROM games ORDER BY id"),
              (std::vector<std::string>{"1|pacman", "2|mspacman"}));
}

TEST_F(SharedFileNames, EmulationStationCHDsThatShareANameInDifferentFolders) {
    // Sets of one arcade board ship discs of one name; a third copy two
    // folders deep parts from the others only in its upper folder; two
    // files part only in their extension.
    const std::string list =
        "<?xml version=\"1.0\"?>\n<gameList>\n"
        "  <game><path>./ggxxsla/gdl-0033a.chd</path><name>Guilty Gear XX Slash</name></game>\n"
        "  <game><path>./ggxxac/gdl-0033a.chd</path><name>Guilty Gear XX Accent Core</name></game>\n"
        "  <game><path>./ikaruga.zip</path><name>Ikaruga</name></game>\n"
        "  <game><path>./proto/ggxxac/gdl-0033a.chd</path><name>Guilty Gear XX Proto</name></game>\n"
        "  <game><path>./ggxxac/gdl-0033a.chd</path><name>Guilty Gear XX Accent Core</name></game>\n"
        "  <game><path>./ikaruga.7z</path><name>Ikaruga (7z)</name></game>\n"
        "</gameList>\n";
    const std::vector<std::string> want = {
        "1|Guilty Gear XX Slash|gdl-0033a|./ggxxsla/gdl-0033a.chd|0",
        "2|Guilty Gear XX Accent Core|gdl-0033a (ggxxac)|./ggxxac/gdl-0033a.chd|0",
        "3|Ikaruga|ikaruga|./ikaruga.zip|0",
        "4|Guilty Gear XX Proto|gdl-0033a (proto)|./proto/ggxxac/gdl-0033a.chd|0",
        "5|Ikaruga (7z)|ikaruga (2)|./ikaruga.7z|0",
    };
    const std::string file = write("naomi/gamelist.xml", list);
    // Twice, into two systems: each time every game once (the list names
    // one of them twice), and the window's counts say so.
    for (const std::string system : {"NAOMI", "NAOMI 2"}) {
        SCOPED_TRACE(system);
        state_->report = {};
        auto result = run_emulationstation_import({file, system, "", state_, data()});
        ASSERT_TRUE(result) << result.error().to_string();
        EXPECT_EQ(rows(db_path(system), kGamesSql), want);
        EXPECT_EQ(import_report(*state_), (ImportReport{5, 1, {}}));
    }
}

}  // namespace
}  // namespace vlm_desktop::db
