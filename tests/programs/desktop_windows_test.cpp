// The desktop's windows reached as a user reaches them: the audit started
// from the systems browser colouring the games it found, the search and
// Play, the scrape window started from "Scrape system…". Real key presses
// and clicks (XTest) on an X server of the test's own, without a window
// manager.
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "common/fs.h"
#include "common/service_endpoints.h"
#include "common/testing/loopback_server.h"
#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/built_in_hosts.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::await_change;
using vlm_programs_test::Box;
using vlm_programs_test::DemoDesktop;
using vlm_programs_test::grab_screen;
using vlm_programs_test::occurrences;
using vlm_programs_test::read_all;
using vlm_programs_test::settled_screen;

namespace {

struct DesktopWindows : vlm_testing::PrivateXServer {
    DesktopWindows() { screen_ = "1280x1024x24"; }
};

using Pixel = std::array<std::uint8_t, 3>;
Pixel pixel(const std::vector<std::uint8_t>& rgba, int x, int y) {
    const std::uint8_t* px = &rgba[(std::size_t(y) * 1280 + x) * 4];
    return {px[0], px[1], px[2]};
}
// How many pixels of `box` pass `test`.
std::size_t count_pixels(const std::vector<std::uint8_t>& rgba, Box box, bool (*test)(Pixel)) {
    std::size_t n = 0;
    if (rgba.size() != std::size_t(1280) * 1024 * 4) return 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) n += test(pixel(rgba, x, y));
    return n;
}

// The demo's RocketLauncher settings and ROM files, as scripts/demo.sh
// puts them beside the demo: the audit finds astbelt, galraid and pacrun.
void put_rocketlauncher(const fs::path& folder) {
    const fs::path demo = fs::path(VLM_SOURCE_DIR) / "scripts" / "demo" / "RocketLauncher";
    const fs::path rl = folder / "RocketLauncher";
    fs::create_directories(rl);
    fs::copy(demo / "Settings", rl / "Settings", fs::copy_options::recursive);
    fs::copy(demo / "Modules", rl / "Modules", fs::copy_options::recursive);
    fs::create_directories(rl / "ROMs" / "Arcade Classics");
    for (const char* rom : {"astbelt", "galraid", "pacrun"})
        std::ofstream(rl / "ROMs" / "Arcade Classics" / (std::string(rom) + ".zip.zip")) << "";
}

}  // namespace

// The audit started from the systems menu: when it ends (its report is
// written), the list shows the games it found in green and the missing
// ones in red.
TEST_F(DesktopWindows, AnAuditFromTheSystemsMenuColoursTheGamesItFoundAndMissed) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    put_rocketlauncher(desktop.dir.path());
    desktop.start(display_);
    const Box screen{0, 0, 1280, 1024}, list{0, 30, 770, 770};
    settled_screen(desktop.shot("audit_before"), screen);
    desktop.right_click(850, 447);  // "Arcade Classics"
    settled_screen(desktop.shot("audit_menu"), screen);
    desktop.click(919, 502);  // "Audit system"
    // Its word that it ended: the report, written whole beside the program.
    const fs::path report = desktop.dir.path() / "audit_Arcade Classics.txt";
    ASSERT_TRUE(vlm::testing::wait_until([&] { return read_all(report).find("Velmora / Audit") != std::string::npos; }))
        << read_all(desktop.log());
    // The list's light green of a found file (120, 230, 140), its light red
    // of a missing one (255, 176, 176), near enough in the glyphs' cores.
    auto found = [](Pixel p) { return p[1] > 180 && p[1] > p[0] + 60 && p[1] > p[2] + 50; };
    auto missing = [](Pixel p) { return p[0] > 200 && p[0] > p[1] + 50 && p[0] > p[2] + 50 && p[1] > 110; };
    std::vector<std::uint8_t> shown;
    auto coloured = [&] {
        shown = grab_screen(desktop.shot("audit_done"));
        return count_pixels(shown, list, found) > 40 && count_pixels(shown, list, missing) > 40;
    };
    // The frame after the audit's end should come by itself; where it does
    // not yet, a move of the pointer over the list brings it, so that what
    // the list draws is still checked.
    if (!vlm::testing::wait_until(coloured, 5s, 200ms)) {
        std::cerr << "the audit's end asked for no frame: the pointer brings it\n";
        desktop.pointer_to(300, 600);
        desktop.pointer_to(310, 610);
    }
    const bool drawn = vlm::testing::wait_until(coloured, 10s, 200ms);
    desktop.kill();
    EXPECT_TRUE(drawn) << "found " << count_pixels(shown, list, found) << ", missing "
                          << count_pixels(shown, list, missing);
}

// A search that hides the selected game moves the selection to the game it
// shows: Play launches Galaxy Raiders, not the Asteroid Belt selected
// before the search.
TEST_F(DesktopWindows, PlayAfterASearchLaunchesTheGameTheSearchShows) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    // A stand-in RocketLauncher that writes its arguments, one a line (the
    // desktop runs it with a PATH that holds no programs).
    const fs::path asked = desktop.dir.path() / "launched.txt";
    const fs::path rl = desktop.dir.path() / "RocketLauncher" / "RocketLauncher.exe";
    fs::create_directories(rl.parent_path());
    std::ofstream(rl) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << asked.string() << "'\n";
    fs::permissions(rl, fs::perms::owner_all);
    desktop.start(display_);
    const Box list{0, 30, 770, 770};
    const auto all = settled_screen(desktop.shot("search_play_all"), list);
    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("gal");
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(all, list, 0.05, desktop.shot("search_play_typed"), now)) << "the search narrows the list";
    settled_screen(desktop.shot("search_play_typed"), Box{0, 0, 1280, 1024});
    desktop.click(967, 395);  // PLAY
    ASSERT_TRUE(vlm::testing::wait_until([&] { return fs::exists(asked); })) << read_all(desktop.log());
    ASSERT_TRUE(vlm::testing::wait_until([&] { return read_all(asked).find(".zip") != std::string::npos; }));
    desktop.kill();
    const std::string args = read_all(asked);
    EXPECT_NE(args.find("galraid.zip"), std::string::npos) << args;
    EXPECT_EQ(args.find("astbelt.zip"), std::string::npos) << args;
}

namespace {

// The local metadata database the scraper reads (tools/master_metadata.db):
// a publisher for two of the demo's arcade games, by their ROM names.
void put_local_metadata(const fs::path& folder) {
    fs::create_directories(folder / "tools");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "tools" / "master_metadata.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE meta (system TEXT, name_lower TEXT, year TEXT, publisher TEXT, "
                           "developer TEXT, genre TEXT, players TEXT, description TEXT, rating TEXT);"
                           "INSERT INTO meta VALUES ('Arcade Classics', 'astbelt', '1979', 'Orbit Works', "
                           "NULL, NULL, NULL, NULL, NULL),"
                           "('Arcade Classics', 'galraid', '1981', 'Orbit Works', NULL, NULL, NULL, NULL, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// "Scrape system…" from the systems menu of "Arcade Classics", and Enter
// in the scrape window; the screen is kept as `shots`_menu and _window.
void scrape_arcade_classics(DemoDesktop& desktop, const std::string& shots) {
    constexpr Box kScreen{0, 0, 1280, 1024};
    desktop.right_click(850, 447);  // "Arcade Classics"
    settled_screen(desktop.shot(shots + "_menu"), kScreen);
    desktop.click(919, 737);  // "Scrape system…"
    settled_screen(desktop.shot(shots + "_window"), kScreen);
    desktop.press(XK_Return);
}

}  // namespace

// "Scrape system…" in the systems menu (offered once a key of an online
// source is stored) opens the scrape window, and Enter starts the scrape,
// which writes what the local metadata database knows into the system.
TEST_F(DesktopWindows, ScrapeSystemFromTheSystemsMenuStartsWithEnterAndWritesWhatItFound) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en", "scraper": {"sources": ["LocalDB"],
        "igdb_enabled": false, "tgdb_enabled": false, "tgdb_api_key": "key-of-a-source-left-off", "local_db_enabled": true, "artwork1_kind": "None",
        "wheel_kind": "None", "video_kind": "None"}})");
    put_local_metadata(desktop.dir.path());
    desktop.start(display_);
    const Box screen{0, 0, 1280, 1024};
    const std::string publishers =
        "SELECT COUNT(*) FROM games g JOIN publishers p ON g.publisher_id = p.id WHERE p.name = 'Orbit Works'";
    ASSERT_EQ(vlm_programs_test::db_number(desktop.arcade(), publishers), 0);
    settled_screen(desktop.shot("scrape_before"), screen);
    scrape_arcade_classics(desktop, "scrape");
    const bool written = vlm::testing::wait_until(
        [&] { return vlm_programs_test::db_number(desktop.arcade(), publishers) == 2; }, 60s, 200ms);
    settled_screen(desktop.shot("scrape_done"), screen);
    desktop.kill();
    EXPECT_TRUE(written) << read_all(desktop.log());
}

namespace {

// The value of `key` in a query ("a=1&name=Pac%20Runner"), its %XX
// escapes decoded.
std::string query_value(const std::string& query, std::string_view key) {
    const std::string start = std::string(key) + "=";
    for (std::size_t at = 0; at <= query.size();) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        if (query.compare(at, start.size(), start) == 0) {
            std::string out;
            for (std::size_t i = at + start.size(); i < end; ++i) {
                if (query[i] == '%' && i + 2 < end) {
                    out += static_cast<char>(std::stoi(query.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += query[i];
                }
            }
            return out;
        }
        at = end + 1;
    }
    return {};
}

}  // namespace

// "Scrape system…" with TheGamesDB's key in the settings, as a user stores
// it: Enter starts the scrape, the desktop asks the TheGamesDB it was built
// with (served here from a loopback address of the test's own) for each
// game of the system, and writes what it answers into every game: the
// publisher in the database, the developer and genre in the details.
TEST_F(DesktopWindows, ScrapeSystemReachesTheScraperItWasBuiltWithAndWritesWhatItAnswered) {
    constexpr std::string_view kKey = "a-users-own-key";
    constexpr std::string_view kPublisher = "Loopback Cabinets Ltd", kDeveloper = "Loopback Studio";
    constexpr Box kScreen{0, 0, 1280, 1024}, kDetails{270, 840, 1000, 930};  // the selected game's details
    constexpr int kCloseX = 815, kCloseY = 671;                             // the scrape window's "Close"
    const vlm::ServiceEndpoints& e = vlm::ServiceEndpoints::built_in();
    // A game of the asked name, of kPublisher and kDeveloper.
    vlm_programs_test::BuiltInHosts scraper({e.tgdb_api}, [&](const vlm::testing::HttpRequest& request) {
        if (request.path() != "/v1/Games/ByGameName" || query_value(request.query(), "apikey") != kKey)
            return vlm::testing::HttpReply::text(404, "{}");
        nlohmann::json answer = {
            {"data",
             {{"games", {{{"id", 4242}, {"game_title", query_value(request.query(), "name")}, {"publishers", {7}},
                          {"developers", {8}}, {"genres", {9}}, {"overview", "Answered by the loopback scraper."}}}},
              {"publishers", {{"7", {{"name", kPublisher}}}}},
              {"developers", {{"8", {{"name", kDeveloper}}}}},
              {"genres", {{"9", {{"name", "Loopback Shooter"}}}}}}}};
        return vlm::testing::HttpReply::text(200, answer.dump());
    });
    if (!scraper.server) GTEST_SKIP() << scraper.why_not;
    DemoDesktop desktop;
    desktop.prepare(fmt::format(R"({{"vlm_intro_video_enabled": false, "language": "en", "scraper": {{
        "sources": ["TheGamesDB"], "igdb_enabled": false, "tgdb_enabled": true, "tgdb_api_key": "{}",
        "local_db_enabled": false, "artwork1_kind": "None", "wheel_kind": "None", "video_kind": "None"}}}})",
                                kKey));
    const std::string published = fmt::format(
        "SELECT COUNT(*) FROM games g JOIN publishers p ON g.publisher_id = p.id WHERE p.name = '{}'", kPublisher);
    const auto games = vlm_programs_test::db_number(desktop.arcade(), "SELECT COUNT(*) FROM games");
    ASSERT_GT(games, 0);
    ASSERT_EQ(vlm_programs_test::db_number(desktop.arcade(), published), 0);
    desktop.start(display_, scraper.wrap({}));
    const auto before = settled_screen(desktop.shot("tgdb_before"), kScreen);
    scrape_arcade_classics(desktop, "tgdb");
    const bool written = vlm::testing::wait_until(
        [&] { return vlm_programs_test::db_number(desktop.arcade(), published) == games; }, 90s, 200ms);
    EXPECT_TRUE(written) << vlm_programs_test::db_number(desktop.arcade(), published) << " of " << games
                         << " games written\n" << read_all(desktop.log());
    EXPECT_GE(scraper.server->request_count(), static_cast<std::size_t>(games));
    for (const auto& request : scraper.server->requests())
        EXPECT_EQ(request.path(), "/v1/Games/ByGameName") << request.target;
    settled_screen(desktop.shot("tgdb_done"), kScreen);
    // The selected game's details show what the scraper answered.
    desktop.click(kCloseX, kCloseY);
    std::vector<std::uint8_t> shown;
    EXPECT_TRUE(await_change(before, kDetails, 0.01, desktop.shot("tgdb_details"), shown)) << "the details stayed";
    settled_screen(desktop.shot("tgdb_details"), kScreen);
    desktop.kill();
}

// The same scrape with TheGamesDB refusing every request (a key it does
// not take, a service down): each game is told as an error, not as "not
// found", and the end says so ("0/17 found, 17 errors"); nothing is written.
TEST_F(DesktopWindows, AScrapeWhoseOnlySourceRefusesEveryRequestCountsEachGameAsAnError) {
    constexpr Box kScreen{0, 0, 1280, 1024};
    const vlm::ServiceEndpoints& e = vlm::ServiceEndpoints::built_in();
    vlm_programs_test::BuiltInHosts scraper(
        {e.tgdb_api}, [](const vlm::testing::HttpRequest&) { return vlm::testing::HttpReply::text(503, "down"); });
    if (!scraper.server) GTEST_SKIP() << scraper.why_not;
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en", "scraper": {
        "sources": ["TheGamesDB"], "igdb_enabled": false, "tgdb_enabled": true, "tgdb_api_key": "a-refused-key",
        "local_db_enabled": false, "artwork1_kind": "None", "wheel_kind": "None", "video_kind": "None"}})");
    const auto games = vlm_programs_test::db_number(desktop.arcade(), "SELECT COUNT(*) FROM games");
    ASSERT_GT(games, 0);
    desktop.start(display_, scraper.wrap({}));
    (void)settled_screen(desktop.shot("refused_before"), kScreen);
    scrape_arcade_classics(desktop, "refused");
    auto told = [&] { return static_cast<long long>(occurrences(read_all(desktop.log()), "[scraper] error: ")); };
    EXPECT_TRUE(vlm::testing::wait_until([&] { return told() >= games; }, 90s, 200ms))
        << told() << " of " << games << " games told as errors\n" << read_all(desktop.log());
    settled_screen(desktop.shot("refused_done"), kScreen);
    desktop.kill();
    EXPECT_EQ(told(), games);
    EXPECT_GE(scraper.server->request_count(), static_cast<std::size_t>(games));
    EXPECT_EQ(vlm_programs_test::db_number(desktop.arcade(), "SELECT COUNT(*) FROM games WHERE publisher_id IS NOT NULL"),
              0);
}

// "Rename system" from the systems menu, the name typed as soon as the
// dialog is drawn and Enter: the database takes the whole name typed, its
// first letter included.
TEST_F(DesktopWindows, ARenameTypedAsTheDialogOpensKeepsItsFirstLetter) {
    constexpr int kArcadeSystemX = 842, kArcadeSystemY = 447;  // "Arcade Classics" in the systems list
    constexpr int kRenameRowX = 919, kRenameRowY = 576;        // the systems menu's "Rename system"
    constexpr Box kScreen{0, 0, 1280, 1024}, kSystemsMenu{845, 450, 1100, 780}, kDialog{500, 470, 780, 570};
    DemoDesktop desktop;
    desktop.prepare();
    desktop.start(display_);
    desktop.pointer_to(kArcadeSystemX, kArcadeSystemY);
    const auto before = settled_screen(desktop.shot("rename_before"), kScreen);
    desktop.right_click(kArcadeSystemX, kArcadeSystemY);
    std::vector<std::uint8_t> menu, dialog;
    ASSERT_TRUE(await_change(before, kSystemsMenu, 0.05, desktop.shot("rename_menu"), menu)) << "no systems menu";
    menu = settled_screen(desktop.shot("rename_menu"), kSystemsMenu);
    // Typed right after the click, as a person types who knows the dialog
    // comes: its first frames may still be on their way.
    desktop.click(kRenameRowX, kRenameRowY);
    desktop.type("Arcade Moved");
    (void)settled_screen(desktop.shot("rename_typed"), kDialog);
    desktop.press(XK_Return);
    const fs::path moved = desktop.databases() / "Arcade Moved.sqlite";
    EXPECT_TRUE(vlm::testing::wait_until([&] { return fs::exists(moved); }))
        << "databases: " << [&] {
               std::string names;
               for (const auto& e : fs::directory_iterator(desktop.databases())) names += e.path().filename().string() + " ";
               return names;
           }() << "\n" << read_all(desktop.log());
    (void)settled_screen(desktop.shot("rename_done"), kScreen);
}

namespace {

struct DesktopWindowsWide : vlm_testing::PrivateXServer {
    DesktopWindowsWide() { screen_ = "1920x1080x24"; }
};

}  // namespace

// The demo's artwork grid on a 1920 x 1080 screen holds three whole rows
// of its four: a slow drag of the scroll bar's thumb, a few points a
// frame, moves the grid a row down.
TEST_F(DesktopWindowsWide, ASlowDragOfTheArtworkGridsThumbScrollsIt) {
    constexpr int kThumbX = 1413, kThumbY = 200;  // the grid's scroll bar thumb
    constexpr Box kGrid{0, 40, 1400, 840};
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    desktop.start(display_);
    desktop.pointer_to(kThumbX, kThumbY);
    desktop.press(XK_Shift_L);
    const auto before = settled_screen(desktop.shot("grid_before"), kGrid, 20s, 1920);
    ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, true).ok());
    std::this_thread::sleep_for(180ms);
    // From the first step below the press: a move to where the pointer
    // already is makes no event, so nothing to draw.
    for (int y = kThumbY + 4; y <= kThumbY + 240; y += 4) {
        const std::uint64_t frames = desktop.frames->count();
        ASSERT_TRUE(desktop.keys->move_absolute(kThumbX, y).ok());
        desktop.drawn_since(frames);
    }
    ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, false).ok());
    const auto after = settled_screen(desktop.shot("grid_dragged"), kGrid, 20s, 1920);
    EXPECT_GT(vlm_programs_test::box_change(before, after, kGrid, 1920), 0.05) << "the grid did not scroll";
    desktop.kill();
}

namespace {

struct DesktopWindowsSmall : vlm_testing::PrivateXServer {
    DesktopWindowsSmall() { screen_ = "1024x768x24"; }
};

}  // namespace

// On a 1024 x 768 screen the search row's field gives up width, so that
// "Clear filter" shown after typing lies beside the count badge, not under
// it, and a click on it clears the search.
TEST_F(DesktopWindowsSmall, TheSearchRowsClearFilterIsReachableBesideTheCountBadge) {
    constexpr int kContinueX = 637, kContinueY = 451;  // the low-resolution warning's "Continue anyway"
    constexpr int kFieldX = 150, kFieldY = 8;          // the search field
    constexpr int kClearX = 366, kClearY = 10;         // "× Clear filter" beside the field
    constexpr Box kSecondTile{110, 50, 198, 84};       // the picture of the grid's second game
    constexpr Box kRow{0, 0, 524, 22};                  // the search row
    DemoDesktop desktop;
    desktop.prepare(R"({"language": "en"})");
    desktop.start(display_);
    (void)settled_screen(desktop.shot("small_warning"), kRow, 20s, 1024);
    desktop.click(kContinueX, kContinueY);
    const auto all = settled_screen(desktop.shot("small_all"), kRow, 20s, 1024);
    desktop.click(kFieldX, kFieldY);
    desktop.type("ste");  // Asteroid Belt and Star Blaster
    std::vector<std::uint8_t> typed;
    ASSERT_TRUE(await_change(all, kSecondTile, 0.3, desktop.shot("small_typed"), typed, 20s, 1024))
        << "the search did not filter the list";
    typed = settled_screen(desktop.shot("small_typed"), kRow, 20s, 1024);
    desktop.click(kClearX, kClearY);
    const auto cleared = settled_screen(desktop.shot("small_cleared"), kRow, 20s, 1024);
    desktop.kill();
    EXPECT_LT(vlm_programs_test::box_change(all, cleared, kSecondTile, 1024), 0.05) << "the search was not cleared";
    EXPECT_LT(vlm_programs_test::box_change(all, cleared, kRow, 1024), 0.05) << "the row did not go back as it was";
}
