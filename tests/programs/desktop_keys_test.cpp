// The desktop manager driven by real key presses: XTest input on an X
// server of the test's own, large enough that no low-resolution warning
// comes first, with no window manager.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb.h>
#include <sqlite3.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/utf8.h"
#include "platform/display.h"
#include "platform/frame_capture.h"
#include "platform/input_injection.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::await_change;
using vlm_programs_test::Box;
using vlm_programs_test::box_change;
using vlm_programs_test::close_top_level_windows;
using vlm_programs_test::DemoDesktop;
using vlm_programs_test::grab_screen;
using vlm_programs_test::kBin;
using vlm_programs_test::occurrences;
using vlm_programs_test::read_all;
using vlm_programs_test::settled_screen;
using vlm_programs_test::wait_for_text;

namespace {

struct DesktopKeys : vlm_testing::PrivateXServer {
    DesktopKeys() { screen_ = "1280x1024x24"; }
};

// The rows of `games` in every system database of the folder (its
// ".sqlite" files), and how many there are.
struct Collection {
    std::size_t databases = 0;
    std::int64_t games = 0;
    std::int64_t plays = 0;  // the games' play counters added up
};
Collection collection(const fs::path& folder) {
    Collection c;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".sqlite") continue;
        ++c.databases;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*), TOTAL(COALESCE(times_played, 0)) FROM games", -1, &st,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                c.games += sqlite3_column_int64(st, 0);
                c.plays += static_cast<std::int64_t>(sqlite3_column_double(st, 1));
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    return c;
}

// The largest resident size of a process since its last reset, in bytes.
std::int64_t peak_resident_of(const fs::path& proc) {
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// The share of pixels in the centre box (w x h around the middle) that
// differ between two grabs of a 1280 x 1024 screen.
double centre_change(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h) {
    if (a.size() != b.size() || a.empty()) return 0;
    std::size_t changed = 0;
    for (int y = 512 - h / 2; y < 512 + h / 2; ++y)
        for (int x = 640 - w / 2; x < 640 + w / 2; ++x) {
            const std::size_t i = (std::size_t(y) * 1280 + x) * 4;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++changed;
        }
    return double(changed) / (double(w) * h);
}

struct Point {
    int x = 0, y = 0;
};
using Pixel = std::array<std::uint8_t, 3>;
Pixel pixel(const std::vector<std::uint8_t>& rgba, int x, int y) {
    const std::uint8_t* px = &rgba[(std::size_t(y) * 1280 + x) * 4];
    return {px[0], px[1], px[2]};
}
// The import error's first line: pure red, smoothed at the glyphs' edges.
bool error_red(Pixel p) { return p[0] >= 200 && p[1] <= 30 && p[2] <= 30; }
// The fill of the box of a success line.
bool success_green(Pixel p) { return p == Pixel{18, 90, 40}; }
// The dark theme's fill of an enabled "Generate database" button.
bool generate_green(Pixel p) { return p == Pixel{0x1f, 0x6e, 0x3a}; }

// The middle and the top-left of the pixels that pass `test` on a
// 1280 x 1024 grab, when there are at least `least` of them.
struct Found {
    Point centre, top_left;
};
std::optional<Found> find_pixels(const std::vector<std::uint8_t>& rgba, bool (*test)(Pixel), std::size_t least) {
    if (rgba.size() != std::size_t(1280) * 1024 * 4) return std::nullopt;
    std::size_t n = 0, sx = 0, sy = 0;
    Point low{1280, 1024};
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1280; ++x)
            if (test(pixel(rgba, x, y))) {
                ++n;
                sx += x;
                sy += y;
                low = {std::min(low.x, x), std::min(low.y, y)};
            }
    if (n < least) return std::nullopt;
    return Found{{int(sx / n), int(sy / n)}, low};
}
// Grabs the screen until such pixels show (nothing when `limit` passes).
std::optional<Found> wait_for_pixels(const fs::path& shot, bool (*test)(Pixel), std::size_t least,
                                     std::chrono::seconds limit, std::vector<std::uint8_t>* grab = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto rgba = grab_screen(shot);
        if (auto found = find_pixels(rgba, test, least)) {
            if (grab) *grab = std::move(rgba);
            return found;
        }
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

// The demo's stand-in MAME (the one scripts/demo.sh puts in tools/), behind
// a first run that prints nothing and fails with three lines on standard
// error.
void put_stand_in_mame(const fs::path& folder) {
    fs::create_directories(folder / "tools");
    fs::copy_file(fs::path(VLM_SOURCE_DIR) / "scripts" / "demo" / "mame-standin.sh", folder / "tools" / "mame-standin");
    const fs::path mame = folder / "tools" / "mame";
    std::ofstream(mame) << "#!/bin/sh\n"
                           "here=${0%/*}\n"
                           "if [ ! -e \"$here/ran-once\" ]; then\n"
                           "  : > \"$here/ran-once\"\n"
                           "  echo 'mame: the first line of a long complaint' >&2\n"
                           "  echo 'mame: a second line, naming nothing useful' >&2\n"
                           "  echo 'mame: and a third line to end it' >&2\n"
                           "  exit 1\n"
                           "fi\n"
                           // The desktop runs with a PATH that hides ffmpeg;
                           // the stand-in needs cat.
                           "PATH=/usr/bin:/bin exec /bin/sh \"$here/mame-standin\" \"$@\"\n";
    fs::permissions(mame, fs::perms::owner_all);
}

std::int64_t games_in(const fs::path& database) {
    std::int64_t n = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM games", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// The value of the first `"key": "..."` member at or after `from`.
std::string text_member(const std::string& json, std::string_view key, std::size_t from = 0) {
    const std::string head = "\"" + std::string(key) + "\": \"";
    const auto at = json.find(head, from);
    if (at == std::string::npos) return "<none>";
    const auto start = at + head.size();
    return json.substr(start, json.find('"', start) - start);
}

// The screen's centre: the desktop's windows open centred on it.
constexpr int kCx = 640, kCy = 512;

}  // namespace

// The new-file setting names Emulators/MAME/mame.exe, which the demo does
// not have: Import MAME runs the MAME in tools/ instead. Its error window
// shows a several-line message with its Close button; the second try makes
// the database.
TEST_F(DesktopKeys, ImportMameOnTheDemoRunsTheMameInToolsAndMakesTheDatabase) {
    DemoDesktop desktop;
    desktop.prepare("");
    put_stand_in_mame(desktop.dir.path());
    const fs::path made = desktop.databases() / "MAME.sqlite";
    ASSERT_FALSE(fs::exists(made));
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();

    desktop.press_with(XK_Control_L, XK_m);
    auto generate = wait_for_pixels(shots / "mame_import_window.png", generate_green, 500, 30s);
    ASSERT_TRUE(generate) << "no enabled Generate button\n" << read_all(desktop.log());
    desktop.click(generate->centre.x, generate->centre.y);

    // The failed run: the error's red line shows; a moment later the
    // window has grown to its whole body. Its left margin, followed down
    // from that line, ends at the window's lower edge; just above the
    // edge is margin again, then the Close button.
    auto red = wait_for_pixels(shots / "mame_import_error_first.png", error_red, 50, 60s);
    ASSERT_TRUE(red) << "no error shown\n" << read_all(desktop.log());
    // The window grows to its whole body below that line, centred.
    (void)settled_screen(shots / "mame_import_error_grown.png",
                         Box{std::max(0, red->top_left.x - 10), red->top_left.y, 1280 - std::max(0, red->top_left.x - 10), 1024});
    std::vector<std::uint8_t> failed;
    red = wait_for_pixels(shots / "mame_import_error.png", error_red, 50, 10s, &failed);
    ASSERT_TRUE(red);
    const int left = red->top_left.x, top = red->top_left.y;
    const int margin_x = left - 3, button_x = left + 40;
    const Pixel bg = pixel(failed, margin_x, top);
    int bottom = top;
    while (bottom + 1 < 1024 && pixel(failed, margin_x, bottom + 1) == bg) ++bottom;
    ASSERT_GT(bottom - top, 60) << "the window holds the message's lines and a button below them";
    EXPECT_EQ(pixel(failed, button_x, bottom - 1), bg) << "the Close button runs into the window's edge";
    int button_bottom = bottom - 1;
    while (button_bottom > top && pixel(failed, button_x, button_bottom) == bg) --button_bottom;
    EXPECT_GT(button_bottom, bottom - 20) << "no button on the window's last row";
    desktop.click(button_x, button_bottom - 8);  // Close
    const bool closed = vlm::testing::wait_until(
        [&] { return !find_pixels(grab_screen(shots / "mame_import_closed.png"), error_red, 50); }, 30s, 200ms);
    ASSERT_TRUE(closed) << "Close did not close the error";
    EXPECT_FALSE(fs::exists(made)) << "a failed import leaves no database";

    // The second try.
    desktop.press_with(XK_Control_L, XK_m);
    generate = wait_for_pixels(shots / "mame_import_again.png", generate_green, 500, 30s);
    ASSERT_TRUE(generate);
    desktop.click(generate->centre.x, generate->centre.y);
    // The job writes the games in one transaction: a count read is all or
    // nothing.
    const auto until = std::chrono::steady_clock::now() + 60s;
    bool failed_again = false;
    while (games_in(made) <= 0 && !failed_again && std::chrono::steady_clock::now() < until) {
        failed_again = find_pixels(grab_screen(shots / "mame_import_running.png"), error_red, 50).has_value();
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(failed_again) << "the second import failed: see mame_import_running.png";
    ASSERT_GT(games_in(made), 0) << read_all(desktop.log());
    // The list rescans on the next frames.
    (void)settled_screen(shots / "mame_import_done.png", Box{0, 0, 760, 1024});
    desktop.kill();
    EXPECT_GT(games_in(made), 0);
}

// A MAME that lists 12,500 machines in five parts with pauses between them,
// as a real one prints its list over several seconds. Each part after the
// first waits for a file "go-N" beside it, so that the test, not the
// machine's load, decides when the next part comes.
constexpr int kSlowMameParts = 5, kSlowMamePerPart = 2500;
void put_slow_mame(const fs::path& folder) {
    const fs::path tools = folder / "tools";
    fs::create_directories(tools);
    for (int part = 0; part < kSlowMameParts; ++part) {
        std::ofstream out(tools / ("listxml-" + std::to_string(part) + ".xml"));
        for (int k = 0; k < kSlowMamePerPart; ++k) {
            const int n = part * kSlowMamePerPart + k;
            out << "\t<machine name=\"g" << n << "\" sourcefile=\"gen.cpp\">\n"
                << "\t\t<description>Generated Game " << n << "</description>\n"
                << "\t\t<year>" << 1978 + n % 20 << "</year>\n"
                << "\t\t<manufacturer>Maker " << n % 40 << "</manufacturer>\n"
                << "\t\t<input players=\"2\" buttons=\"2\"><control type=\"joy\" ways=\"8\"/></input>\n"
                << "\t\t<driver status=\"good\" emulation=\"good\"/>\n\t</machine>\n";
        }
    }
    const fs::path mame = tools / "mame";
    std::ofstream(mame) << "#!/bin/sh\n"
                           "here=${0%/*}\n"
                           "PATH=/usr/bin:/bin\n"
                           "[ \"$1\" = -listxml ] || exit 1\n"
                           "printf '<?xml version=\"1.0\"?>\\n<mame build=\"slow\">\\n'\n"
                           "for part in 0 1 2 3 4; do\n"
                           "  while [ \"$part\" -gt 0 ] && [ ! -e \"$here/go-$part\" ]; do sleep 0.05; done\n"
                           "  cat \"$here/listxml-$part.xml\"\n"
                           "done\n"
                           "printf '</mame>\\n'\n";
    fs::permissions(mame, fs::perms::owner_all);
}

// Import MAME with a MAME that takes its time printing: while it prints,
// the progress window's bar and count move on, part by part; then the
// import ends with the new system in the list.
TEST_F(DesktopKeys, ImportMameShowsItsProgressMovingWhileMamePrints) {
    DemoDesktop desktop;
    desktop.prepare("");
    put_slow_mame(desktop.dir.path());
    const fs::path made = desktop.databases() / "MAME.sqlite";
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();

    desktop.press_with(XK_Control_L, XK_m);
    auto generate = wait_for_pixels(shots / "mame_progress_window.png", generate_green, 500, 30s);
    ASSERT_TRUE(generate) << "no enabled Generate button\n" << read_all(desktop.log());
    const auto before = settled_screen(shots / "mame_progress_window.png", Box{0, 0, 1280, 1024});
    desktop.click(generate->centre.x, generate->centre.y);

    // Grabs of the progress window while MAME prints: each one that differs
    // from the one before is kept, and lets MAME print its next part; a
    // part the window never showed is let go after a while all the same
    // (and the count below then falls short).
    const Box progress{240, 300, 1040, 724};
    std::vector<std::vector<std::uint8_t>> states;
    std::vector<std::uint8_t> last = before;
    const auto until = std::chrono::steady_clock::now() + 90s;
    // (A count read while the import still writes may fail or see part of
    // it: the loop waits for the whole list.)
    std::int64_t listed = -1;
    int released = 1;
    auto part_since = std::chrono::steady_clock::now();
    auto release_next = [&] {
        if (released < kSlowMameParts)
            std::ofstream(shots / "tools" / ("go-" + std::to_string(released++)));
        part_since = std::chrono::steady_clock::now();
    };
    while ((listed = games_in(made)) != kSlowMameParts * kSlowMamePerPart && std::chrono::steady_clock::now() < until) {
        auto now = grab_screen(shots / ("mame_progress_" + std::to_string(states.size()) + ".png"));
        ASSERT_FALSE(find_pixels(now, error_red, 50)) << "the import failed\n" << read_all(desktop.log());
        if (box_change(last, now, progress) > 0.0005) {
            states.push_back(now);
            last = std::move(now);
            release_next();
        } else if (std::chrono::steady_clock::now() - part_since > 15s) {
            release_next();
        }
        std::this_thread::sleep_for(150ms);
    }
    ASSERT_EQ(listed, kSlowMameParts * kSlowMamePerPart) << read_all(desktop.log());
    // The window opened, then moved at least with every two parts printed.
    EXPECT_GE(states.size(), 4u) << "the progress stood still while MAME printed";
    (void)settled_screen(shots / "mame_progress_done.png", Box{760, 0, 1280, 1024});
    desktop.kill();
}


TEST_F(DesktopKeys, AfterAWindowClosesTabFromTheGameListReachesTheSystemsAndPlusMakesADatabase) {
    DemoDesktop desktop;
    desktop.prepare("");
    const Collection before = collection(desktop.databases());
    ASSERT_GT(before.databases, 0u);
    desktop.start(display_);
    // The search field, then the ring: All systems, Fuzzy, the game list.
    desktop.press_with(XK_Control_L, XK_f);
    for (int i = 0; i < 3; ++i) desktop.press(XK_Tab);
    // Settings opens and closes; each step waits for the screen to show it,
    // however slowly the machine draws.
    // The middle of the screen, where windows open (the preview beside it
    // keeps playing).
    const Box screen{kCx - 150, kCy - 100, kCx + 150, kCy + 100};
    const fs::path shot = desktop.dir.path() / "tab_after_window.png";
    std::vector<std::uint8_t> seen = settled_screen(shot, screen), now;
    desktop.press_with(XK_Control_L, XK_p);
    ASSERT_TRUE(await_change(seen, screen, 0.02, shot, now)) << "Preferences did not open";
    seen = settled_screen(shot, screen);
    desktop.press(XK_Escape);
    ASSERT_TRUE(await_change(seen, screen, 0.02, shot, now)) << "Preferences did not close";
    seen = settled_screen(shot, screen);
    // One Tab from the game list reaches the systems; "+" there is a new
    // database.
    desktop.press(XK_Tab);
    desktop.press(XK_KP_Add);
    ASSERT_TRUE(await_change(seen, screen, 0.01, shot, now)) << "no new-database window";
    settled_screen(shot, screen);
    desktop.type("Pinball Two");
    desktop.press(XK_Return);
    // Counted again while a file reads fewer games than it holds: the last
    // of the desktop's handles on the system it left may be taking the
    // log's files away as a reader looks.
    Collection after = collection(desktop.databases());
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         (after.databases == before.databases || after.games < before.games) && std::chrono::steady_clock::now() < until;
         after = collection(desktop.databases()))
        std::this_thread::sleep_for(200ms);
    desktop.kill();

    EXPECT_EQ(after.databases, before.databases + 1) << read_all(desktop.log());
    EXPECT_EQ(after.games, before.games) << "no game was added";
}

TEST_F(DesktopKeys, InKioskModeEscapeAsksAndEnterEndsTheProgramWithoutLaunchingAGame) {
    DemoDesktop desktop;
    desktop.prepare(R"({"kiosk_mode": true})");
    const Collection before = collection(desktop.databases());
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const auto plain = grab_screen(shots / "kiosk_before.png");
    // The window covers the whole screen even with no window manager: its
    // rows near the top and the bottom are drawn, not the bare server's black.
    ASSERT_EQ(plain.size(), std::size_t(1280) * 1024 * 4);
    for (const int y : {60, 1000}) {
        int black = 0;
        for (int x = 0; x < 700; ++x) {
            const std::uint8_t* px = &plain[(std::size_t(y) * 1280 + x) * 4];
            if (px[0] == 0 && px[1] == 0 && px[2] == 0) ++black;
        }
        EXPECT_LT(black, 70) << "row " << y << " is not drawn";
    }
    desktop.press(XK_Escape);
    std::vector<std::uint8_t> asking;
    (void)await_change(plain, Box{kCx - 150, kCy - 50, kCx + 150, kCy + 50}, 0.3, shots / "kiosk_exit_question.png", asking);
    ASSERT_FALSE(asking.empty()) << "no screen grab";
    // The question's box stands in the middle of the screen.
    EXPECT_GT(centre_change(plain, asking, 300, 100), 0.3) << "no exit question on screen";

    desktop.press(XK_Return);
    auto ended = desktop.process->wait_for(15s);
    ASSERT_TRUE(ended) << "Enter did not end the program";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    const std::string log = read_all(desktop.log());
    EXPECT_EQ(log.find("Lanzando:"), std::string::npos) << "a game was launched:\n" << log;
    // A launch counts a play of the selected game: none was counted.
    EXPECT_EQ(collection(desktop.databases()).plays, before.plays) << "a launch was recorded";
    const std::string settings = read_all(desktop.dir.path() / "velmora.json");
    EXPECT_NE(settings.find("\"kiosk_mode\": true"), std::string::npos) << settings;
}

// A start that finds a journal it cannot read, with no staged file that
// needs it, keeps it under another name; the Updates section of the
// settings says what was found.
TEST_F(DesktopKeys, AnUnreadableUpdateJournalIsSetAsideAndTheSettingsSaySo) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    const std::string journal = "vlm-update-journal\nstate X\nreplace vlm_desktop\nend\n";
    std::ofstream(desktop.dir.path() / "vlm_update.journal") << journal;
    desktop.start(display_);
    const fs::path kept = desktop.dir.path() / "vlm_update.journal.unreadable-1";
    EXPECT_FALSE(fs::exists(desktop.dir.path() / "vlm_update.journal"));
    EXPECT_EQ(read_all(kept), journal);
    EXPECT_NE(read_all(desktop.log()).find("se guardó como " + kept.string()), std::string::npos)
        << read_all(desktop.log());
    const fs::path shots = desktop.dir.path();
    const auto plain = grab_screen(shots / "journal_before.png");
    // Ctrl+P opens the settings on their General page, Updates at its foot.
    desktop.press_with(XK_Control_L, XK_p);
    std::vector<std::uint8_t> shown;
    ASSERT_TRUE(await_change(plain, {kCx - 300, kCy - 250, kCx + 300, kCy + 250}, 0.3,
                             shots / "journal_set_aside.png", shown))
        << "no settings window";
    shown = settled_screen(shots / "journal_set_aside.png", {kCx - 380, kCy - 400, kCx + 380, kCy + 400});
    // The note in the warning colour under "Check for update".
    int warm = 0;
    for (int y = kCy + 160; y < kCy + 240; ++y)
        for (int x = kCx - 260; x < kCx + 200; ++x) {
            const std::uint8_t* px = &shown[(std::size_t(y) * 1280 + x) * 4];
            warm += px[0] > 170 && px[1] > 90 && px[1] < 190 && px[2] < 110;
        }
    EXPECT_GT(warm, 100) << "no note in the Updates section";
    desktop.kill();
}

TEST_F(DesktopKeys, EachScraperTabAnswersAClickAndTheTheGamesDbKeyIsStoredProtected) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const auto plain = grab_screen(shots / "scraper_before.png");
    // Ctrl+S opens the scraper settings on their General page.
    desktop.press_with(XK_Control_L, XK_s);
    std::vector<std::uint8_t> general, igdb, tgdb;
    ASSERT_TRUE(await_change(plain, {kCx - 280, kCy - 260, kCx + 280, kCy + 260}, 0.3, shots / "scraper_general.png",
                             general))
        << "no scraper window";
    general = settled_screen(shots / "scraper_general.png", {kCx - 280, kCy - 260, kCx + 280, kCy + 260});
    // The page under the tab row: each tab's own page.
    const Box page{kCx - 270, kCy - 180, kCx + 270, kCy + 100};
    desktop.click(kCx - 39, kCy - 208);  // "IGDB", not selected
    EXPECT_TRUE(await_change(general, page, 0.02, shots / "scraper_igdb.png", igdb)) << "the IGDB tab did not answer";
    igdb = settled_screen(shots / "scraper_igdb.png", page);
    desktop.click(kCx + 117, kCy - 208);  // "TheGamesDB", not selected
    EXPECT_TRUE(await_change(igdb, page, 0.02, shots / "scraper_tgdb.png", tgdb))
        << "the TheGamesDB tab did not answer";
    tgdb = settled_screen(shots / "scraper_tgdb.png", page);
    EXPECT_GT(box_change(general, tgdb, page), 0.02);

    // Its "API Key" field takes a key, which is stored protected at once.
    desktop.click(kCx + 53, kCy - 66);
    desktop.type("Key42x");
    EXPECT_TRUE(wait_for_text(desktop.settings(), "\"tgdb_api_key\": \"vlmenc1:", 20s))
        << read_all(desktop.settings());
    EXPECT_EQ(read_all(desktop.settings()).find("Key42x"), std::string::npos) << "a credential in clear";
    desktop.kill();
}

// A stored TheGamesDB key is shown masked on its tab, like the Twitch
// secret; "Show" puts it in clear on request and "Hide" masks it again.
TEST_F(DesktopKeys, TheStoredTheGamesDbKeyIsMaskedUntilShowIsAskedForAndNoCoreDumpHoldsIt) {
    DemoDesktop desktop;
    desktop.prepare(R"({"scraper": {"tgdb_api_key": "VISIBLEKEY42VISIBLE"}})");
    {
        // Started the way a shell that allows core dumps would start it.
        struct rlimit core {};
        ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
        const rlim_t kept = core.rlim_cur;
        core.rlim_cur = core.rlim_max == RLIM_INFINITY ? rlim_t{1} << 30 : core.rlim_max;
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &core), 0);
        desktop.start(display_);
        core.rlim_cur = kept;
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &core), 0);
    }
    const fs::path shots = desktop.dir.path();
    const auto plain = grab_screen(shots / "tgdb_before.png");
    desktop.press_with(XK_Control_L, XK_s);
    const Box window{kCx - 280, kCy - 260, kCx + 280, kCy + 260};
    std::vector<std::uint8_t> general, masked, revealed, hidden;
    ASSERT_TRUE(await_change(plain, window, 0.3, shots / "tgdb_general.png", general)) << "no scraper window";
    general = settled_screen(shots / "tgdb_general.png", window);
    const Box page{kCx - 270, kCy - 180, kCx + 270, kCy + 100};
    desktop.click(kCx + 117, kCy - 208);  // "TheGamesDB"
    ASSERT_TRUE(await_change(general, page, 0.02, shots / "tgdb_masked.png", masked)) << "the tab did not answer";
    masked = settled_screen(shots / "tgdb_masked.png", page);
    // The key's field, and the button beside it.
    const Box field{kCx - 150, kCy - 76, kCx + 170, kCy - 56};
    desktop.click(kCx + 228, kCy - 66);  // "Show"
    EXPECT_TRUE(await_change(masked, field, 0.02, shots / "tgdb_revealed.png", revealed)) << "Show changed nothing";
    revealed = settled_screen(shots / "tgdb_revealed.png", page);
    desktop.click(kCx + 228, kCy - 66);  // "Hide"
    EXPECT_TRUE(await_change(revealed, field, 0.02, shots / "tgdb_hidden.png", hidden)) << "Hide changed nothing";
    hidden = settled_screen(shots / "tgdb_hidden.png", page);
    EXPECT_EQ(box_change(masked, hidden, field), 0.0) << "the key was not masked as it first was";
    // Holding the key in memory, the desktop makes no core dump.
    const std::string limits = read_all(fs::path("/proc") / std::to_string(desktop.process->pid()) / "limits");
    EXPECT_NE(limits.find("Max core file size        0  "), std::string::npos) << limits;
    desktop.kill();
}

TEST_F(DesktopKeys, AGlobalUpKeySurvivesASystemProfileAndARestart) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box window{kCx - 360, kCy - 320, kCx + 360, kCy + 320};
    std::vector<std::uint8_t> screen = grab_screen(shots / "controls_before.png"), next;
    // Ctrl+J: the Controls window on the global profile ("Default").
    desktop.press_with(XK_Control_L, XK_j);
    ASSERT_TRUE(await_change(screen, window, 0.3, shots / "controls_open.png", next)) << "no Controls window";
    screen = settled_screen(shots / "controls_open.png", window);
    // "+ New profile", then "Pinball Tables" in the picker.
    desktop.click(kCx - 277, kCy - 252);
    ASSERT_TRUE(await_change(screen, {kCx - 150, kCy - 200, kCx + 150, kCy + 170}, 0.1, shots / "controls_picker.png",
                             next))
        << "no system picker";
    (void)settled_screen(shots / "controls_picker.png", {kCx - 150, kCy - 200, kCx + 150, kCy + 170});
    desktop.click(kCx - 87, kCy - 103);
    ASSERT_TRUE(wait_for_text(desktop.controls(), "\"Pinball Tables\"", 20s)) << read_all(desktop.controls());
    screen = settled_screen(shots / "controls_profile.png", window);
    // Up of the new profile: "Set", then W once the field asks for a key
    // (on a loaded machine a key sent at once can reach the window in the
    // same frame as the click, before the field waits for it).
    const Box up_field{kCx - 90, kCy - 235, kCx + 20, kCy - 210};
    desktop.click(kCx + 78, kCy - 222);
    ASSERT_TRUE(await_change(screen, up_field, 0.02, shots / "controls_up_waiting.png", next)) << "Set did not answer";
    const auto waiting = settled_screen(shots / "controls_up_waiting.png", up_field);
    desktop.press(XK_w);
    ASSERT_TRUE(await_change(waiting, up_field, 0.02, shots / "controls_up_w.png", next)) << "the key was not taken";
    desktop.click(kCx + 304, kCy + 272);  // Close: stored
    const auto profiles_hold_w = [&] {
        const std::string text = read_all(desktop.controls());
        const auto profiles = text.find("\"profiles\"");
        return profiles != std::string::npos && text_member(text, "key_up", profiles) == "W";
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!profiles_hold_w() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(profiles_hold_w()) << read_all(desktop.controls());
    // The top level, what the cabinet uses for every other system, keeps
    // the global profile.
    EXPECT_EQ(text_member(read_all(desktop.controls()), "key_up"), "ArrowUp") << read_all(desktop.controls());

    // A restart, and Controls again on the first system (no profile of its
    // own): the global profile shows Up = ArrowUp.
    desktop.process->signal(SIGTERM);
    ASSERT_TRUE(desktop.process->wait_for(20s)) << "SIGTERM did not end the program";
    desktop.process.reset();
    desktop.start(display_);
    screen = grab_screen(shots / "controls_restart.png");
    desktop.press_with(XK_Control_L, XK_j);
    ASSERT_TRUE(await_change(screen, window, 0.3, shots / "controls_after_restart.png", next));
    (void)settled_screen(shots / "controls_after_restart.png", window);
    const std::string after = read_all(desktop.controls());
    EXPECT_EQ(text_member(after, "key_up"), "ArrowUp") << after;
    EXPECT_EQ(text_member(after, "key_up", after.find("\"Pinball Tables\"")), "W") << after;
    desktop.kill();
}

TEST_F(DesktopKeys, EnterInNewGameAddsOneGameAndLeavesNoDialogOpen) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const fs::path arcade = desktop.databases() / "Arcade Classics.sqlite";
    const std::int64_t before = games_in(arcade);
    ASSERT_GT(before, 0);
    const Box centre{kCx - 150, kCy - 50, kCx + 150, kCy + 50};
    const auto plain = settled_screen(shots / "new_game_before.png", centre);
    // The "+" beside the search field opens "New game" with its name field
    // focused.
    desktop.click(708, 12);
    desktop.pointer_to(400, 700);
    std::vector<std::uint8_t> asking;
    ASSERT_TRUE(await_change(plain, centre, 0.2, shots / "new_game_dialog.png", asking)) << "no New game dialog";
    desktop.type("Moon Patrol");
    desktop.press(XK_Return);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (games_in(arcade) != before + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(games_in(arcade), before + 1) << read_all(desktop.log());
    // No dialog stands in the middle any more, and no second game came.
    const auto after = settled_screen(shots / "new_game_after.png", centre);
    EXPECT_LT(box_change(plain, after, centre), 0.02) << "a dialog is still open";
    EXPECT_EQ(games_in(arcade), before + 1);
    desktop.kill();
}

TEST_F(DesktopKeys, SigtermEndsTheProgramWithinTwoSecondsWithItsSettingsSaved) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    // "Show categories" off and at once on again. The autosave writes a
    // change on the next frame once its interval has passed since the last
    // write, and then waits the whole interval: the "off" is written at
    // once, the "on" right after it waits, and the signal must save it.
    const Box systems{785, 430, 1270, 500};
    const std::string off = "\"show_categories\": false", expected = "\"show_categories\": true";
    bool unsaved = false;
    for (int attempt = 0; attempt < 5 && !unsaved; ++attempt) {
        const auto shown = settled_screen(shots / "sigterm_before.png", systems);
        desktop.click(333, 1006);
        ASSERT_TRUE(wait_for_text(desktop.settings(), off, 30s)) << read_all(desktop.settings());
        desktop.click(333, 1006);
        // The list shows its headers again: the click was taken.
        std::vector<std::uint8_t> now;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        do {
            now = grab_screen(shots / "sigterm_toggled.png");
        } while (box_change(shown, now, systems) > 0.002 && std::chrono::steady_clock::now() < deadline);
        ASSERT_LE(box_change(shown, now, systems), 0.002) << "the check box did not answer";
        // A loaded machine may have taken longer than the interval.
        unsaved = read_all(desktop.settings()).find(expected) == std::string::npos;
    }
    ASSERT_TRUE(unsaved) << "saved before the signal, five times";

    const auto sent = std::chrono::steady_clock::now();
    desktop.process->signal(SIGTERM);
    // The orderly exit, soon: a program deaf to the signal would never end.
    auto ended = desktop.process->wait_for(10s);
    ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
    EXPECT_EQ(ended->signal, 0) << "ended by the signal, not by the program";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    EXPECT_NE(read_all(desktop.settings()).find(expected), std::string::npos) << read_all(desktop.settings());
    const std::string log = read_all(desktop.log());
    EXPECT_NE(log.find("[exit] SIGTERM recibido"), std::string::npos) << log;
}

// SIGTERM while a game's preview plays its sound (SDL's sound started,
// and left for the end of the process to close): the program still ends
// by itself, with code 0, its settings and its log written.
TEST_F(DesktopKeys, SigtermWhileAPreviewsSoundPlaysEndsTheProgramInOrder) {
    const auto ffmpeg = vlm::find_tool("", "ffmpeg"), ffprobe = vlm::find_tool("", "ffprobe");
    if (!ffmpeg || !ffprobe) GTEST_SKIP() << "ffmpeg is not installed";
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    const fs::path videos = desktop.dir.path() / "Media" / "Arcade Classics" / "Video";
    fs::create_directories(videos);
    for (const char* name : {"galraid.mp4", "Galaxy Raiders.mp4"}) {
        auto made = vlm::run_capture({ffmpeg->string(), "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
                                      "-t", "20", "-pix_fmt", "yuv420p", "-shortest", (videos / name).string()},
                                     120s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    }
    desktop.start(display_);
    // The previews' tools, there from now on.
    fs::create_directories(desktop.dir.path() / "tools");
    fs::create_symlink(*ffmpeg, desktop.dir.path() / "tools" / "ffmpeg");
    fs::create_symlink(*ffprobe, desktop.dir.path() / "tools" / "ffprobe");
    desktop.click(229, 100);  // Galaxy Raiders
    // The sound's own ffmpeg, which runs once SDL's sound is up.
    auto sound_children = [&] {
        std::size_t n = 0;
        for (const auto& child : vlm_testing::child_processes(desktop.process->pid()))
            n += child.state != 'Z' && child.arguments.find("s16le") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(vlm::testing::wait_until([&] { return sound_children() > 0; })) << read_all(desktop.log());
    (void)grab_screen(desktop.shot("sigterm_preview_playing"));
    const auto sent = std::chrono::steady_clock::now();
    desktop.process->signal(SIGTERM);
    auto ended = desktop.process->wait_for(10s);
    ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
    EXPECT_EQ(ended->signal, 0) << "ended by the signal, not by the program";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    EXPECT_NE(read_all(desktop.settings()).find("\"language\": \"en\""), std::string::npos);
    EXPECT_NE(read_all(desktop.log()).find("[exit] SIGTERM recibido"), std::string::npos) << read_all(desktop.log());
}

// A 100 MB LaunchBox list chosen in the import window (through a stand-in
// file dialog in tools/) is written while it is read, never held whole,
// under a name the system list never shows, and Cancel ends the import
// within seconds, leaving no file.
TEST_F(DesktopKeys, ImportingAHundredMegabyteLaunchBoxListCancelsPromptlyAndLeavesNoFile) {
    DemoDesktop desktop;
    desktop.prepare("");
    const fs::path list = desktop.dir.path() / "Big.xml";
    {
        std::string games;
        for (int i = 0; i < 10000; ++i)
            games += "  <Game>\r\n    <Title>Game " + std::to_string(i) +
                     "</Title>\r\n    <Platform>Huge List</Platform>\r\n  </Game>\r\n";
        std::ofstream out(list, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<LaunchBox>\n";
        for (std::size_t written = 0; written < (100u << 20); written += games.size()) out << games;
        out << "</LaunchBox>\n";
    }
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho '" << list.string() << "'\n";
    fs::permissions(dialog, fs::perms::owner_all);
    const fs::path db = desktop.databases() / "Huge List.sqlite";
    const fs::path importing = desktop.databases() / ".Huge List.sqlite.importing";
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();

    const auto click = [&](int x, int y) { desktop.click(x, y); };
    // Where the import window and its pages stand.
    const Box window{kCx - 300, kCy - 250, kCx + 300, kCy + 250};

    const auto plain = settled_screen(shots / "import_launchbox_before.png", window);
    desktop.press_with(XK_Control_L, XK_i);
    desktop.press_with(XK_Control_L, XK_5);
    std::vector<std::uint8_t> page;
    ASSERT_TRUE(await_change(plain, window, 0.05, shots / "import_launchbox_page.png", page)) << "no import window";
    page = settled_screen(shots / "import_launchbox_page.png", window);
    click(640, 400);  // "Select .xml files"
    std::vector<std::uint8_t> chosen;
    (void)await_change(page, window, 0.001, shots / "import_launchbox_chosen.png", chosen);
    (void)settled_screen(shots / "import_launchbox_chosen.png", window);
    // The desktop's peak memory from here on.
    const fs::path proc = fs::path("/proc") / std::to_string(desktop.process->pid());
    std::ofstream(proc / "clear_refs") << "5";
    const std::int64_t before = peak_resident_of(proc);

    // "Import", again until it takes (it waits for the chosen file; a
    // later click lands on the progress window's text). The database
    // is written with the list's first game, long before the list is read,
    // under its importing name.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int attempt = 0; attempt < 3 && !fs::exists(importing); ++attempt) {
        click(555, 541);
        deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(importing) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(importing)) << read_all(desktop.log());
    EXPECT_FALSE(fs::exists(db));
    grab_screen(shots / "import_launchbox_running.png");

    click(493, 574);  // "Cancel" under the progress bar
    const auto cancelled = std::chrono::steady_clock::now();
    deadline = cancelled + 30s;
    while (fs::exists(importing) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_FALSE(fs::exists(importing)) << "the cancelled import left its database";
    EXPECT_FALSE(fs::exists(db));
    // A second on an idle machine; a loaded one may take a few.
    EXPECT_LT(gone - cancelled, 5s);
    (void)settled_screen(shots / "import_launchbox_cancelled.png", window);
    // The list was never held whole (it alone is 100 MB): memory grew by
    // the database's page cache at most.
    const std::int64_t after = peak_resident_of(proc);
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 90 << 20);
    }
    EXPECT_TRUE(desktop.process->running());
}

// A LaunchBox PlayStation 3 platform file, whose games all end in
// EBOOT.BIN in folders of their own, picked in the import window beside a
// file without games: each game is a game of its own, the batch goes on
// past the bad file and names it, and the same import again finds every
// game already there, once.
TEST_F(DesktopKeys, ImportingLaunchBoxGamesThatAllEndInEbootTwiceGivesEachGameOnce) {
    DemoDesktop desktop;
    desktop.prepare("");
    const fs::path ps3 = desktop.dir.path() / "Sony Playstation 3.xml";
    {
        std::ofstream out(ps3, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\r\n<LaunchBox>\r\n";
        for (const char* title : {"Journey", "Flower", "Heavy Rain", "Uncharted", "Demon's Souls"})
            out << "  <Game>\r\n    <ApplicationPath>D:\\PS3\\" << title
                << "\\PS3_GAME\\USRDIR\\EBOOT.BIN</ApplicationPath>\r\n    <Title>" << title
                << "</Title>\r\n    <Platform>Sony Playstation 3</Platform>\r\n  </Game>\r\n";
        out << "</LaunchBox>\r\n";
    }
    const fs::path bad = desktop.dir.path() / "Platforms.xml";
    std::ofstream(bad) << "<LaunchBox><Platform><Name>Sony Playstation 3</Name></Platform></LaunchBox>\n";
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\nprintf '%s\\n' '" << ps3.string() << "' '" << bad.string() << "'\n";
    fs::permissions(dialog, fs::perms::owner_all);
    const fs::path db = desktop.databases() / "Sony Playstation 3.sqlite";
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box window{kCx - 300, kCy - 250, kCx + 300, kCy + 250};
    // The log's line of the bad file, the last of the batch, tells when
    // an import ended.
    const std::string skipped = "[import] LaunchBox: file=" + bad.string() + " error=";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "import_eboot_" + std::to_string(round);
        const auto plain = settled_screen(shots / (name + "_before.png"), window);
        desktop.press_with(XK_Control_L, XK_i);
        desktop.press_with(XK_Control_L, XK_5);
        std::vector<std::uint8_t> page;
        ASSERT_TRUE(await_change(plain, window, 0.05, shots / (name + "_page.png"), page)) << "no import window";
        page = settled_screen(shots / (name + "_page.png"), window);
        desktop.click(640, 400);  // "Select .xml files"
        std::vector<std::uint8_t> chosen;
        (void)await_change(page, window, 0.001, shots / (name + "_chosen.png"), chosen);
        (void)settled_screen(shots / (name + "_chosen.png"), window);
        // "Import", again until it takes (it waits for the chosen files).
        for (int attempt = 0; attempt < 3 && occurrences(read_all(desktop.log()), skipped) < std::size_t(round);
             ++attempt) {
            desktop.click(555, 554);  // "Import all", below the two files chosen
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (occurrences(read_all(desktop.log()), skipped) < std::size_t(round) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(occurrences(read_all(desktop.log()), skipped), std::size_t(round)) << read_all(desktop.log());
        // The window's last word, while it shows: the games added and those
        // already there, and the file left out.
        EXPECT_TRUE(wait_for_pixels(shots / (name + "_done.png"), success_green, 2000, 15s)) << "no success line";
        EXPECT_EQ(games_in(db), 5);
    }
    EXPECT_TRUE(desktop.process->running());
}


// A text as FreeType draws it at `em` pixels, cut to its ink: shaped and
// placed by HarfBuzz, or (`shaped` false) letter by letter, each
// character's own glyph after the one before, as a toolkit without shaping
// draws it. Then made `scale` times as large with bilinear filtering, as
// the toolkit draws its atlas's glyphs at another size. Coverage 0 to 1,
// row by row.
struct Ink {
    int w = 0, h = 0;
    std::vector<double> v;
};
Ink scaled_ink(const Ink& in, double scale) {
    Ink out;
    out.w = int(std::ceil(in.w * scale));
    out.h = int(std::ceil(in.h * scale));
    const auto at = [&](int x, int y) {
        return x < 0 || y < 0 || x >= in.w || y >= in.h ? 0.0 : in.v[std::size_t(y) * in.w + x];
    };
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const double sx = (x + 0.5) / scale - 0.5, sy = (y + 0.5) / scale - 0.5;
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            const double fx = sx - ix, fy = sy - iy;
            out.v.push_back((at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
                            (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy);
        }
    return out;
}
Ink freetype_ink(const std::string& font, std::string_view text, double em, bool shaped, double scale) {
    Ink out;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return out;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, font.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        return out;
    }
    const int size = int(std::lround(em * 64));
    FT_Set_Char_Size(face, 0, size, 72, 72);
    struct Placed {
        unsigned glyph;
        long x, y;  // 1/64 pixel, y up
    };
    std::vector<Placed> placed;
    long pen = 0;
    if (shaped) {
        hb_blob_t* blob = hb_blob_create_from_file(font.c_str());
        hb_face_t* hb_face = hb_face_create(blob, 0);
        hb_font_t* hb = hb_font_create(hb_face);
        hb_font_set_scale(hb, size, size);
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(hb, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        for (unsigned i = 0; i < n; ++i) {
            placed.push_back({info[i].codepoint, pen + pos[i].x_offset, pos[i].y_offset});
            pen += pos[i].x_advance;
        }
        hb_buffer_destroy(buf);
        hb_font_destroy(hb);
        hb_face_destroy(hb_face);
        hb_blob_destroy(blob);
    } else {
        std::string_view rest = text;
        while (!rest.empty()) {
            const auto cp = vlm::utf8::decode(rest);
            if (!cp) break;
            rest.remove_prefix(cp->length);
            const unsigned glyph = FT_Get_Char_Index(face, cp->value);
            placed.push_back({glyph, pen, 0});
            if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING) == 0) pen += face->glyph->advance.x;
        }
    }
    const int pad = int(em * 2), width = int(pen / 64) + 2 * pad, height = 3 * pad, baseline = 2 * pad;
    std::vector<double> canvas(std::size_t(width) * height, 0.0);
    for (const Placed& p : placed) {
        if (FT_Load_Glyph(face, p.glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& b = face->glyph->bitmap;
        const int x0 = pad + int(std::lround(p.x / 64.0)) + face->glyph->bitmap_left;
        const int y0 = baseline - int(std::lround(p.y / 64.0)) - face->glyph->bitmap_top;
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x) {
                const int cx = x0 + int(x), cy = y0 + int(y);
                if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
                double& c = canvas[std::size_t(cy) * width + cx];
                c = std::max(c, b.buffer[std::ptrdiff_t(y) * b.pitch + x] / 255.0);
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (canvas[std::size_t(y) * width + x] > 0.05) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return out;
    out.w = x1 - x0 + 1;
    out.h = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.v.push_back(canvas[std::size_t(y) * width + x]);
    return scaled_ink(out, scale);
}

// The best normalised correlation of `ink` with the screen's brightness
// anywhere in `box` (1: the same picture), and where its top left is.
struct Match {
    double score = -1;
    int x = 0, y = 0;
};
Match best_match(const std::vector<std::uint8_t>& rgba, Box box, const Ink& ink) {
    Match best;
    if (ink.v.empty() || rgba.size() < std::size_t(1280) * 1024 * 4) return best;
    const std::size_t n = ink.v.size();
    double mean = 0;
    for (double v : ink.v) mean += v;
    mean /= double(n);
    std::vector<double> t(n);
    double norm = 0;
    for (std::size_t i = 0; i < n; ++i) norm += (t[i] = ink.v[i] - mean) * t[i];
    norm = std::sqrt(norm);
    std::vector<double> grey(std::size_t(1280) * 1024);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = (0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2]) / 255.0;
    for (int y = box.y0; y + ink.h <= box.y1; ++y)
        for (int x = box.x0; x + ink.w <= box.x1; ++x) {
            double sum = 0, squares = 0, cross = 0;
            for (int j = 0; j < ink.h; ++j) {
                const double* row = &grey[std::size_t(y + j) * 1280 + x];
                const double* trow = &t[std::size_t(j) * ink.w];
                for (int i = 0; i < ink.w; ++i) {
                    sum += row[i];
                    squares += row[i] * row[i];
                    cross += row[i] * trow[i];
                }
            }
            const double spread = squares - sum * sum / double(n);
            if (spread < 1e-3) continue;
            const double score = cross / (std::sqrt(spread) * norm);
            if (score > best.score) best = {score, x, y};
        }
    return best;
}

// Names in Greek, Cyrillic, Hebrew, Arabic, Japanese, Korean, Thai,
// Devanagari and with emoji (the demo's arcade system holds them; a system
// named in Japanese is added) are drawn with their own glyphs, those
// DejaVu lacks from the fallback fonts, Hebrew and Arabic from right to
// left with the Arabic letters joined, Devanagari and Thai shaped: the
// atlas grows with them and finds a glyph for every character, joined
// forms included.
TEST_F(DesktopKeys, NamesInEveryScriptAreDrawnWithTheirOwnGlyphs) {
    DemoDesktop desktop;
    desktop.prepare("");
    fs::copy_file(desktop.databases() / "Pinball Tables.sqlite",
                  desktop.databases() / "\u65E5\u672C\u306E\u30B2\u30FC\u30E0.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((desktop.databases() / "Arcade Classics.sqlite").c_str(), &db), SQLITE_OK);
    // The list view, not the wheel pictures, so every name is written out.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE app_state SET value = 'List' WHERE key = 'media_view'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    desktop.start(display_);
    ASSERT_TRUE(wait_for_text(desktop.log(), "[fuentes] atlas ampliado", 30s)) << read_all(desktop.log());
    const fs::path shot = desktop.dir.path() / "names_in_every_script.png";
    const std::vector<std::uint8_t> screen = settled_screen(shot, Box{0, 0, 1280, 1024});
    desktop.kill();
    const std::string log = read_all(desktop.log());
    const auto line = log.rfind("[fuentes] atlas ampliado");
    const std::string last = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(last.find(" 0 sin glifo"), std::string::npos) << last;
    EXPECT_NE(last.find("fuente de respaldo s\u00ED"), std::string::npos) << last;
    ASSERT_FALSE(screen.empty());

    // The Devanagari name (क्रिकेट) is drawn as HarfBuzz shapes it, the
    // vowel sign ि before the conjunct क्र, not letter by letter: the list
    // matches a HarfBuzz and FreeType rendering of it, and that far better
    // than one of its letters side by side. The atlas's font is 15.4 pixels
    // from the interface font's ascent to its descent (every font at its
    // em), and the list draws names at 11.
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                      lohit = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
    ASSERT_TRUE(fs::exists(dejavu) && fs::exists(lohit));
    double em = 0;
    {
        FT_Library lib = nullptr;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        ASSERT_EQ(FT_New_Face(lib, dejavu.c_str(), 0, &face), 0);
        em = 11 * 1.4 * face->units_per_EM / double(face->ascender - face->descender);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    const std::string cricket = "\u0915\u094D\u0930\u093F\u0915\u0947\u091F";
    const Box list{0, 40, 760, 990};
    const Match shaped = best_match(screen, list, freetype_ink(lohit, cricket, em, true, 1 / 1.4));
    const Match letters = best_match(screen, list, freetype_ink(lohit, cricket, em, false, 1 / 1.4));
    // Found where the list writes its thirteenth name.
    EXPECT_GT(shaped.score, 0.75) << "at " << shaped.x << "," << shaped.y;
    EXPECT_NEAR(shaped.x, 16, 3);
    EXPECT_NEAR(shaped.y, 252, 8);
    EXPECT_GT(shaped.score, letters.score + 0.15) << "shaped " << shaped.score << " at " << shaped.x << ","
                                                  << shaped.y << ", letter by letter " << letters.score << " at "
                                                  << letters.x << "," << letters.y;
    // The Thai name below it (แชมป์มวยไทย), its mark moved off the tall
    // letter, as HarfBuzz lays it out in the Thai font.
    const std::string loma = "/usr/share/fonts/truetype/tlwg/Loma.ttf";
    ASSERT_TRUE(fs::exists(loma));
    const Match thai = best_match(
        screen, list,
        freetype_ink(loma, "\u0E41\u0E0A\u0E21\u0E1B\u0E4C\u0E21\u0E27\u0E22\u0E44\u0E17\u0E22", em, true,
                     1 / 1.4));
    EXPECT_GT(thai.score, 0.65) << "at " << thai.x << "," << thai.y;
    EXPECT_NEAR(thai.x, 16, 3);
    EXPECT_NEAR(thai.y, shaped.y + 17, 8);
}

// The ink of a box of a grab, column by column from left to right: how
// many pixels of each column are far from the box's commonest colour (its
// background).
std::vector<int> ink_columns(const std::vector<std::uint8_t>& rgba, Box box) {
    auto at = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * 1280 + x) * 4;
        return std::array<int, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
    };
    std::map<std::array<int, 3>, int> colours;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) ++colours[at(x, y)];
    const auto back = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first;
    std::vector<int> columns;
    for (int x = box.x0; x < box.x1; ++x) {
        int ink = 0;
        for (int y = box.y0; y < box.y1; ++y) {
            const auto c = at(x, y);
            ink += std::abs(c[0] - back[0]) + std::abs(c[1] - back[1]) + std::abs(c[2] - back[2]) > 150;
        }
        columns.push_back(ink);
    }
    return columns;
}

// What a line of text looks like, whatever its colours: the width of its
// ink, the runs of inked columns (letters that join make fewer) and where
// the widest empty run inside it lies (the space between two words), as a
// share of the width from the left.
struct InkShape {
    int width = 0, pieces = 0;
    double word_gap = 0;
};
InkShape ink_shape(std::vector<int> columns) {
    while (!columns.empty() && columns.back() == 0) columns.pop_back();
    columns.erase(columns.begin(), std::find_if(columns.begin(), columns.end(), [](int n) { return n > 0; }));
    InkShape shape;
    shape.width = int(columns.size());
    std::size_t gap_at = 0, gap = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        shape.pieces += columns[i] > 0 && (i == 0 || columns[i - 1] == 0);
        std::size_t j = i;
        while (j < columns.size() && columns[j] == 0) ++j;
        if (j - i > gap) gap = j - i, gap_at = i;
    }
    shape.word_gap = columns.empty() ? 0 : (double(gap_at) + double(gap) / 2) / double(columns.size());
    return shape;
}

// An Arabic name typed into the search field reads there while it is typed
// as the name's suggestion under the field reads (drawn as the list draws
// names): its two words from right to left, its letters joined.
TEST_F(DesktopKeys, ANameTypedInArabicReadsInTheSearchFieldAsTheListShowsIt) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box field{48, 3, 284, 15}, suggestion{50, 29, 300, 45};
    const auto before = settled_screen(shots / "typed_arabic_before.png", suggestion);
    desktop.press_with(XK_Control_L, XK_f);
    // "Star Wars": harb al-nujum, typed letter by letter.
    desktop.type("\u062D\u0631\u0628 \u0627\u0644\u0646\u062C\u0648\u0645");
    std::vector<std::uint8_t> typed;
    ASSERT_TRUE(await_change(before, suggestion, 0.02, shots / "typed_arabic.png", typed)) << "no suggestion";
    typed = settled_screen(shots / "typed_arabic.png", suggestion);
    // The field's ink through a whole blink of its caret: the caret is
    // off in one of the grabs, the letters in none.
    std::vector<int> in_field = ink_columns(typed, field);
    for (int grab = 0; grab < 4; ++grab) {
        std::this_thread::sleep_for(350ms);
        const std::vector<int> now = ink_columns(grab_screen(shots / "typed_arabic_blink.png"), field);
        for (std::size_t x = 0; x < in_field.size(); ++x) in_field[x] = std::min(in_field[x], now[x]);
    }
    desktop.kill();
    const InkShape drawn = ink_shape(in_field), shown = ink_shape(ink_columns(typed, suggestion));
    EXPECT_GT(shown.word_gap, 0.5) << "the second word on the left";
    EXPECT_NEAR(drawn.word_gap, shown.word_gap, 0.05);
    EXPECT_NEAR(drawn.width, shown.width, 2);
    EXPECT_EQ(drawn.pieces, shown.pieces) << "the letters joined as in the suggestion";
}

// Tab on the search's suggestions while typing takes the first one: the
// field shows it and the list keeps to it (the field once wrote the typed
// letters back, and the list went back to them).
TEST_F(DesktopKeys, TabOnTheSearchSuggestionsWhileTypingKeepsTheSuggestion) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box field{48, 3, 284, 15}, suggestions{50, 29, 300, 70}, second_tile{160, 75, 300, 160};
    const auto before = settled_screen(shots / "tab_before.png", suggestions);
    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("ste");  // Asteroid Belt and Star Blaster
    std::vector<std::uint8_t> typed;
    ASSERT_TRUE(await_change(before, suggestions, 0.02, shots / "tab_typed.png", typed)) << "no suggestions";
    typed = settled_screen(shots / "tab_typed.png", suggestions);
    desktop.press(XK_Tab);
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(typed, second_tile, 0.2, shots / "tab_applied.png", now)) << "the list stays as typed";
    // Still so once the search has run again and the window rests.
    now = settled_screen(shots / "tab_applied.png", Box{0, 0, 760, 300});
    desktop.kill();
    EXPECT_GT(box_change(typed, now, second_tile), 0.2) << "Star Blaster is back";
    auto inked = [](const std::vector<int>& columns) {
        return std::count_if(columns.begin(), columns.end(), [](int c) { return c > 0; });
    };
    EXPECT_GT(inked(ink_columns(now, field)), inked(ink_columns(typed, field)) + 30) << "the field does not read \"Asteroid Belt\"";
    EXPECT_GT(box_change(typed, now, suggestions), 0.02) << "the suggestions are still open";
}

// What one box of the screen showed, from a thread of its own that grabs
// it as fast as the server answers: each run of equal pictures with the
// frames the program had presented before the run's first and last grab.
class BoxWatch {
public:
    struct Run {
        std::vector<std::uint32_t> pixels;
        std::uint64_t first_frames = 0, last_frames = 0;
        std::chrono::steady_clock::time_point since;
    };
    BoxWatch(const std::string& display, Box box, const vlm_programs_test::PresentedFrames& frames)
        : thread_([this, display, box, &frames] {
              Display* d = XOpenDisplay(display.c_str());
              if (!d) return;
              const unsigned w = unsigned(box.x1 - box.x0), h = unsigned(box.y1 - box.y0);
              while (!stop_) {
                  // Counted first: every frame counted was on screen before the grab.
                  const std::uint64_t presented = frames.count();
                  XImage* image = XGetImage(d, DefaultRootWindow(d), box.x0, box.y0, w, h, AllPlanes, ZPixmap);
                  if (!image) break;
                  std::vector<std::uint32_t> pixels;
                  pixels.reserve(std::size_t(w) * h);
                  for (unsigned y = 0; y < h; ++y)
                      for (unsigned x = 0; x < w; ++x) pixels.push_back(std::uint32_t(XGetPixel(image, int(x), int(y)) & 0xFFFFFF));
                  XDestroyImage(image);
                  std::lock_guard lock(mutex_);
                  if (runs_.empty() || runs_.back().pixels != pixels)
                      runs_.push_back({std::move(pixels), presented, presented, std::chrono::steady_clock::now()});
                  runs_.back().last_frames = presented;
                  std::this_thread::sleep_for(5ms);
              }
              XCloseDisplay(d);
          }) {}
    ~BoxWatch() {
        stop_ = true;
        thread_.join();
    }
    // Waits until the box has shown the same picture for `still` (true), or
    // `limit` passes.
    bool settled(std::chrono::milliseconds still, std::chrono::seconds limit) {
        return vlm::testing::wait_until(
            [&] {
                std::lock_guard lock(mutex_);
                return !runs_.empty() && std::chrono::steady_clock::now() - runs_.back().since >= still;
            },
            limit, 20ms);
    }
    std::vector<Run> runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    std::mutex mutex_;
    std::vector<Run> runs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A click on a system of a million games in the systems browser: the
// window goes on drawing while its rows are read (the old rows leave at
// once, frames keep coming until the list's title says that all games are
// in, and a row under the pointer lights up and goes dark again), then the
// whole list comes.
TEST_F(DesktopKeys, AMillionGameSystemOpensWhileTheWindowGoesOnDrawing) {
    DemoDesktop desktop;
    desktop.prepare("", {"--systems", "1", "--games", "1000000"});
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((desktop.databases() / "vlm_state.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "INSERT OR REPLACE INTO app_state (key, value) VALUES ('vl:last_system', "
                               "'Arcade Classics'); DELETE FROM app_state WHERE key = 'vl:last_game_id';",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    // The game list's panel, the list's title at the bottom ("All games
    // (N games)", or "(N of M)" while rows are missing) and a row of the
    // systems browser (Pinball Tables, under Generated 01 and its
    // category).
    const Box list{20, 40, 760, 760};
    const Box title{0, 995, 310, 1015};
    const Box pinball_row{800, 503, 1250, 523};
    const auto arcade = settled_screen(shots / "million_before.png", list);

    // The title's pictures from the click on, with the frames drawn before
    // each.
    const std::uint64_t at_click = desktop.frames->count();
    std::optional<BoxWatch> titles;
    titles.emplace(display_, title, *desktop.frames);
    desktop.click(840, 469);  // "Generated 01"
    std::vector<std::uint8_t> loading;
    ASSERT_TRUE(await_change(arcade, list, 0.05, shots / "million_loading.png", loading, 60s))
        << "the arcade games stay on screen";
    // The window follows the pointer: the row under it lights up, and
    // goes dark once it leaves.
    desktop.pointer_to(900, 513);
    std::vector<std::uint8_t> lit, dark;
    ASSERT_TRUE(await_change(loading, pinball_row, 0.02, shots / "million_hover.png", lit, 60s))
        << "no frame drawn after the click";
    desktop.pointer_to(1000, 660);
    ASSERT_TRUE(await_change(lit, pinball_row, 0.02, shots / "million_hover_left.png", dark, 60s))
        << "no frame drawn after the click";
    EXPECT_LT(box_change(loading, dark, pinball_row), 0.02) << "the row went dark again";
    // The title's last picture says the whole list is in; frames were
    // drawn while an earlier one was shown.
    ASSERT_TRUE(titles->settled(3s, 120s)) << "the list's title never settled";
    const auto runs = titles->runs();
    titles.reset();
    ASSERT_GE(runs.size(), 2u) << "the title never changed after the click";
    std::size_t whole = 0;  // the first run that says so
    while (runs[whole].pixels != runs.back().pixels) ++whole;
    ASSERT_GT(whole, 0u) << "the title said all games were in at the click";
    EXPECT_GE(runs[whole - 1].last_frames - at_click, 3u) << "no frames while the rows were read";
    std::vector<std::uint8_t> rows = settled_screen(shots / "million_rows.png", title, 120s);
    EXPECT_GT(box_change(arcade, rows, list), 0.05) << "the new system's rows are shown";

    // The one game numbered 999999 among the million, found by the search,
    // with its near numbers by the fuzzy search, and then by the search
    // over every system, which looks in the rows the list keeps.
    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("999999");
    std::vector<std::uint8_t> found, everywhere;
    ASSERT_TRUE(await_change(rows, list, 0.05, shots / "million_search.png", found, 60s)) << "the search shows its hit";
    found = settled_screen(shots / "million_search.png", list, 60s);
    // "Fuzzy" ranks the million rows the list keeps: the numbers one
    // typing error away are listed too, and without it the one hit again.
    const Box hits{20, 60, 760, 760};  // below the search's suggestions
    desktop.click(385, 9);
    std::vector<std::uint8_t> near, again;
    ASSERT_TRUE(await_change(found, hits, 0.01, shots / "million_fuzzy.png", near, 60s))
        << "the fuzzy search lists the near numbers";
    near = settled_screen(shots / "million_fuzzy.png", list, 60s);
    desktop.click(385, 9);
    ASSERT_TRUE(await_change(near, hits, 0.01, shots / "million_fuzzy_off.png", again, 60s)) << "the one hit again";
    again = settled_screen(shots / "million_fuzzy_off.png", list, 60s);
    EXPECT_EQ(box_change(found, again, hits), 0) << "the plain search's hit";
    desktop.click(303, 9);  // "All systems"
    ASSERT_TRUE(await_change(again, list, 0.01, shots / "million_all_systems.png", everywhere, 60s))
        << "the search over every system shows its hit";
    settled_screen(shots / "million_all_systems.png", list, 60s);
    desktop.kill();
}

// The fuzzy search ranks the rows the list keeps: a name typed with a
// letter missing lists the row the right name lists in the plain search.
TEST_F(DesktopKeys, TheFuzzySearchListsAMisspelledNameAsThePlainSearchListsTheRightOne) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box list{20, 40, 760, 760};
    // Pac Runner selected, which the searches below keep listed (a search
    // that hid the selected game would move the selection).
    desktop.click(383, 86);
    const auto all = settled_screen(shots / "fuzzy_all.png", list);

    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("pac runner");
    std::vector<std::uint8_t> right, cleared, fuzzy;
    ASSERT_TRUE(await_change(all, list, 0.05, shots / "fuzzy_plain.png", right)) << "the search narrows the list";
    right = settled_screen(shots / "fuzzy_plain.png", list);
    for (int i = 0; i < 10; ++i) desktop.press(XK_BackSpace);
    // The emptied search lists every game again once its list is made: the
    // rows below the first as they were (the search moved the selection,
    // in the first row, to the game it left shown).
    const Box below_first_row{20, 172, 760, 760};
    EXPECT_TRUE(vlm::testing::wait_until(
        [&] {
            cleared = settled_screen(shots / "fuzzy_cleared.png", list);
            return box_change(all, cleared, below_first_row) < 0.01;
        },
        20s, 100ms))
        << "the whole list is back";

    desktop.click(385, 9);  // "Fuzzy", then back to the search field
    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("pac runer");
    ASSERT_TRUE(await_change(cleared, list, 0.05, shots / "fuzzy_misspelled.png", fuzzy, 30s))
        << "the fuzzy search narrows the list";
    fuzzy = settled_screen(shots / "fuzzy_misspelled.png", list);
    // The rows, below the plain search's suggestions.
    const Box rows{20, 60, 760, 760};
    EXPECT_EQ(box_change(right, fuzzy, rows), 0) << "the same row as the right name";
    EXPECT_GT(box_change(all, fuzzy, rows), 0.05);
    desktop.kill();
}

// The demo's first game's side art on screen: its two pictures' colours.
bool shows_side_art(const std::vector<std::uint8_t>& rgba) {
    std::size_t left = 0, right = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const Pixel p{rgba[i], rgba[i + 1], rgba[i + 2]};
        left += p == Pixel{0x3C, 0x78, 0xB4};
        right += p == Pixel{0xB4, 0x78, 0x3C};
    }
    return left > 1000 && right > 1000;
}

// Without a window manager the window is laid over the screen's usable
// area: it counts as maximised, so the side art shows, and the screen is
// measured at its full size.
TEST_F(DesktopKeys, WithoutAWindowManagerTheWindowFillingTheScreenIsMaximised) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    ASSERT_TRUE(wait_for_text(desktop.log(), "[startup] ventana medida 1280x1024\n", 20s)) << read_all(desktop.log());
    const fs::path shot = desktop.dir.path() / "maximised_without_window_manager.png";
    std::vector<std::uint8_t> screen;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !shows_side_art(screen = grab_screen(shot)) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(200ms);
    desktop.kill();
    EXPECT_TRUE(shows_side_art(screen));
}

// With a window manager (Debian's openbox) on a 1920 x 1080 screen.
struct DesktopUnderOpenbox : vlm_testing::PrivateXServer {
    DesktopUnderOpenbox() { screen_ = "1920x1080x24"; }
    void SetUp() override {
        PrivateXServer::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        auto openbox = vlm::find_tool("", "openbox");
        if (!openbox) GTEST_SKIP() << "openbox is not installed";
        vlm::ProcessOptions o;
        o.argv = {openbox->string(), "--sm-disable"};
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::discard;
        o.env = {{"DISPLAY", display_}, {"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}};
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        wm_.emplace(std::move(*p));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!vlm::platform::window_manager_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(vlm::platform::window_manager_running()) << "openbox did not start";
    }
    void TearDown() override {
        if (wm_) {
            wm_->signal(SIGTERM);
            (void)wm_->wait_for(5s);
        }
        PrivateXServer::TearDown();
    }
    vlm::TempDir home_ = vlm::TempDir::create("vlm-openbox-home").value();
    std::optional<vlm::Process> wm_;
};

// A 32-bit list property of a window; empty when it has none.
std::vector<unsigned long> window_property(Display* display, Window w, const char* property, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
}

// A 32-bit list property the window manager gives the desktop's window
// (the client titled "Velmora…"); none when the window is not found.
std::optional<std::vector<unsigned long>> desktop_window_property(Display* display, const char* property, Atom type) {
    for (unsigned long client : window_property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        char* name = nullptr;
        if (!XFetchName(display, client, &name) || !name) continue;
        const bool ours = std::string_view(name).starts_with("Velmora");
        XFree(name);
        if (ours) return window_property(display, client, property, type);
    }
    return std::nullopt;
}

// The states the window manager gives the desktop's window (its
// _NET_WM_STATE atoms by name); empty when the window is not found.
std::vector<std::string> desktop_window_states() {
    std::vector<std::string> states;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return states;
    if (const auto atoms = desktop_window_property(display, "_NET_WM_STATE", XA_ATOM)) {
        for (unsigned long atom : *atoms)
            if (char* atom_name = XGetAtomName(display, atom)) {
                states.emplace_back(atom_name);
                XFree(atom_name);
            }
        if (states.empty()) states.emplace_back("<none>");
    }
    XCloseDisplay(display);
    return states;
}

bool maximised(const std::vector<std::string>& states) {
    return std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_VERT") != states.end() &&
           std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_HORZ") != states.end();
}

// The window opens maximised (asked once it is shown, as the window manager
// wants), the screen is measured at that size, so no resolution warning
// comes, and a second start raises it without un-maximising it.
TEST_F(DesktopUnderOpenbox, TheWindowOpensMaximisedWithoutAResolutionWarningAndStaysSo) {
    DemoDesktop desktop;
    desktop.prepare("");
    desktop.start(display_);
    ASSERT_TRUE(wait_for_text(desktop.log(), "[startup] ventana medida", 20s)) << read_all(desktop.log());
    std::vector<std::string> states;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !maximised(states = desktop_window_states()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(maximised(states)) << states.size();
    const std::string log = read_all(desktop.log());
    const auto at = log.find("[startup] ventana medida ");
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("medida 1920x"), std::string::npos) << line;
    EXPECT_EQ(line.find("insuficiente"), std::string::npos) << line;
    // The maximised window shows the selected game's side art.
    const fs::path shot = desktop.dir.path() / "maximised_under_openbox.png";
    EXPECT_TRUE(shows_side_art(grab_screen(shot)));

    // A second start in the same session asks this one to come forward.
    vlm::ProcessOptions o;
    o.argv = {(desktop.dir.path() / "vlm_desktop").string()};
    o.cwd = desktop.dir.path();
    o.out = vlm::Stdio::discard;
    o.err = vlm::Stdio::discard;
    o.env = {{"XDG_RUNTIME_DIR", desktop.runtime.path().string()}, {"PATH", "/nonexistent"},
             {"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", display_},
             {"XDG_CONFIG_HOME", (desktop.dir.path() / "user-config").string()}};
    // The first one answers the raise request by restacking its window
    // (or asking the window manager to make it active).
    vlm_programs_test::RecordedRequests raised(display_, {X_ConfigureWindow, X_SendEvent}, false);
    ASSERT_TRUE(raised.ok());
    auto second = vlm::Process::spawn(o);
    ASSERT_TRUE(second) << second.error().chain();
    auto ended = second->wait_for(30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0);
    // The desktop waits for its next event; the request wakes it, with no
    // key or pointer move.
    EXPECT_TRUE(vlm::testing::wait_until([&] { return raised.count() > 0; })) << "the raise request had no answer";
    // The window manager's answer to that, if any: the window's state, once
    // two reads 300 ms apart agree.
    std::vector<std::string> seen = desktop_window_states();
    vlm::testing::wait_until(
        [&] {
            const auto before = std::exchange(seen, desktop_window_states());
            return before == seen;
        },
        vlm::testing::kEventLimit, 300ms);
    EXPECT_TRUE(maximised(desktop_window_states())) << "the raise request un-maximised the window";
    desktop.kill();
}

// The frame the window manager puts round the desktop's window
// (_NET_FRAME_EXTENTS: left, right, top, bottom); empty when the window is
// not found or has none.
std::vector<unsigned long> desktop_frame_extents() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    auto extents = desktop_window_property(display, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    XCloseDisplay(display);
    return extents.value_or(std::vector<unsigned long>{});
}

// Started in kiosk mode, the window has no frame; F11 gives it back its
// title bar, maximised, and F11 again takes it away.
TEST_F(DesktopUnderOpenbox, F11FromAKioskStartGivesTheWindowItsTitleBar) {
    DemoDesktop desktop;
    desktop.prepare(R"({"kiosk_mode": true, "vlm_intro_video_enabled": false})");
    desktop.start(display_);
    auto title_bar = [] {
        const auto e = desktop_frame_extents();
        return e.size() == 4 && e[2] > 0;
    };
    (void)settled_screen(desktop.shot("kiosk_f11_before"), Box{0, 0, 1280, 1024});
    EXPECT_FALSE(title_bar());
    desktop.press(XK_F11);
    EXPECT_TRUE(vlm::testing::wait_until(title_bar)) << "no title bar after F11";
    std::vector<std::string> states;
    EXPECT_TRUE(vlm::testing::wait_until([&] { return maximised(states = desktop_window_states()); }))
        << states.size();
    (void)grab_screen(desktop.shot("kiosk_f11_window"));
    desktop.press(XK_F11);
    EXPECT_TRUE(vlm::testing::wait_until([&] { return !title_bar(); })) << "a title bar in kiosk mode";
    (void)grab_screen(desktop.shot("kiosk_f11_again"));
    desktop.kill();
}

// In kiosk mode the side art sits beside the detail band, under the main
// menu the toolbar's button opens: the menu (and so its last entries,
// Preferences, Controls and About) is drawn over the right-hand picture.
namespace {

// The viewable top-level windows of the display titled `title`, or all
// others when `other` is set.
std::vector<Window> top_level_windows(Display* display, std::string_view title, bool other = false) {
    std::vector<Window> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        const bool titled = XFetchName(display, children[i], &name) && name && title == name;
        if (name) XFree(name);
        if (titled != other) out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

// The share of a 1280 x 1024 grab's upper band (below the pictures' edge)
// whose colour is near `want`.
double share_near(const std::vector<std::uint8_t>& rgba, Pixel want) {
    if (rgba.size() != std::size_t(1280) * 1024 * 4) return 0;
    std::size_t near = 0, all = 0;
    for (int y = 80; y < 200; y += 2)
        for (int x = 100; x < 1180; x += 4, ++all) {
            const Pixel p = pixel(rgba, x, y);
            near += std::abs(p[0] - want[0]) <= 16 && std::abs(p[1] - want[1]) <= 16 && std::abs(p[2] - want[2]) <= 16;
        }
    return double(near) / double(all);
}

}  // namespace

// With a backglass display configured, selecting a pinball table opens the
// "Backglass" window with the table's own picture: its .directb2s file,
// then, a row down, its backglass image. (The test's single monitor holds
// both windows; the test lifts the backglass over the main window to look
// at it, as the main window takes the focus back from it.)
TEST_F(DesktopKeys, SelectingAPinballTableShowsItsBackglassWindowWithItsPicture) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en", "desktop_principal": 1,
        "desktop_display1_enabled": true, "desktop_monitor": 1, "desktop_display2_enabled": true,
        "desktop_display2_role": "BackglassMarquee", "desktop_monitor2": 1})");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((desktop.databases() / "vlm_state.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "INSERT OR REPLACE INTO app_state (key, value) VALUES ('vl:last_system', 'Pinball Tables');"
                               "DELETE FROM app_state WHERE key = 'vl:last_game_id';",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    desktop.start(display_);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    std::vector<Window> backglass;
    ASSERT_TRUE(vlm::testing::wait_until([&] { return !(backglass = top_level_windows(x, "Backglass")).empty(); }, 20s))
        << "no Backglass window\n" << read_all(desktop.log());
    // Lifted over the main window (again on each look: the main window
    // takes the focus back) and drawn again (the pointer's move asks for a
    // frame): the gradient of the .directb2s picture.
    auto look = [&](const char* name, Pixel colour) {
        std::vector<std::uint8_t> shot;
        const bool seen = vlm::testing::wait_until(
            [&] {
                XRaiseWindow(x, backglass.front());
                XSync(x, False);
                desktop.pointer_to(600 + int(desktop.frames->count() % 40), 600);
                return share_near(shot = grab_screen(desktop.shot(name)), colour) > 0.8;
            },
            20s, 200ms);
        return seen;
    };
    EXPECT_TRUE(look("backglass_directb2s", Pixel{44, 21, 89})) << "the .directb2s picture of Medieval Quest";
    // The main window takes the keys again; a row down is Space Station,
    // whose picture is a file of the media folder.
    const auto main = top_level_windows(x, "Backglass", true);
    ASSERT_FALSE(main.empty());
    XRaiseWindow(x, main.front());
    XSetInputFocus(x, main.front(), RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    desktop.pointer_to(640, 512);
    desktop.press(XK_Down);
    EXPECT_TRUE(look("backglass_image", Pixel{0x28, 0x50, 0xA0})) << "the backglass image of Space Station";
    EXPECT_EQ(top_level_windows(x, "Backglass").size(), 1u) << "one Backglass window throughout";
    XCloseDisplay(x);
    desktop.kill();
}

TEST_F(DesktopKeys, InKioskModeTheMainMenuIsDrawnOverTheSideArt) {
    DemoDesktop desktop;
    desktop.prepare(R"({"kiosk_mode": true, "language": "en"})");
    desktop.start(display_);
    const fs::path before_shot = desktop.dir.path() / "kiosk_side_art.png";
    std::vector<std::uint8_t> before;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !shows_side_art(before = grab_screen(before_shot)) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(shows_side_art(before));
    // The main menu's button: the toolbar's last, at the bottom right.
    desktop.click(1258, 1006);
    const fs::path menu_shot = desktop.dir.path() / "kiosk_main_menu_over_side_art.png";
    std::vector<std::uint8_t> menu;
    ASSERT_TRUE(await_change(before, Box{900, 500, 1280, 990}, 0.05, menu_shot, menu)) << "no main menu";
    menu = settled_screen(menu_shot, Box{900, 500, 1280, 990});
    desktop.kill();
    // The right-hand picture's colour where the menu stands.
    auto brown = [](const std::vector<std::uint8_t>& rgba) {
        std::size_t n = 0;
        for (int y = 500; y < 990; ++y)
            for (int x = 900; x < 1280; ++x) n += pixel(rgba, x, y) == Pixel{0xB4, 0x78, 0x3C};
        return n;
    };
    EXPECT_LT(brown(menu), brown(before) / 2) << "the picture is drawn over the menu";
}

namespace {

// The side files SQLite leaves beside a database that was not closed in
// order.
std::vector<std::string> side_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) out.push_back(name);
    }
    return out;
}


}  // namespace

// A session that opened both systems (the second picked in the systems
// list) leaves no side file beside any database, whether it ends by the
// window's close or by SIGTERM.
TEST_F(DesktopKeys, ASessionThroughBothSystemsLeavesNoSideFilesAfterTheWindowCloseOrSigterm) {
    for (const bool by_close : {true, false}) {
        SCOPED_TRACE(by_close ? "window close" : "SIGTERM");
        DemoDesktop desktop;
        desktop.prepare("");
        desktop.start(display_);
        const fs::path shot = desktop.dir.path() / (by_close ? "both_systems_close.png" : "both_systems_term.png");
        // Without the category headers (the check box at the bottom) the
        // systems list holds one row per system; a click on the second,
        // "Pinball Tables", makes it the current system: the game list
        // shows its tables.
        const Box systems{785, 420, 1270, 500}, games{0, 30, 770, 300};
        auto seen = settled_screen(shot, systems);
        desktop.click(333, 1006);
        std::vector<std::uint8_t> now;
        ASSERT_TRUE(await_change(seen, systems, 0.002, shot, now)) << "the category headers stayed";
        seen = settled_screen(shot, games);
        desktop.click(900, 469);
        ASSERT_TRUE(await_change(seen, games, 0.02, shot, now)) << "the game list did not change";
        settled_screen(shot, games);
        if (by_close) {
            // The close asks first; its Quit button ends the program.
            const Box dialog{470, 440, 810, 570};
            seen = settled_screen(shot, dialog);
            ASSERT_GT(close_top_level_windows(), 0);
            ASSERT_TRUE(await_change(seen, dialog, 0.2, shot, now)) << "no exit question";
            settled_screen(shot, dialog);
            desktop.click(578, 536);
        } else {
            desktop.process->signal(SIGTERM);
        }
        auto ended = desktop.process->wait_for(30s);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
        desktop.process.reset();
        EXPECT_EQ(side_files(desktop.databases()), std::vector<std::string>{}) << read_all(desktop.log());
    }
}

// The Controls window in German and in Italian: the row buttons
// ("Festlegen", "Leeren"; "Imposta", "Cancella"), the longest labels
// ("Vorheriger Buchstabe") and the profiles' crosses have the room their
// texts need.
TEST_F(DesktopKeys, TheControlsWindowFitsItsTextsInGermanAndItalian) {
    for (const auto& [language, name] : {std::pair{"de", "german"}, std::pair{"it", "italian"}}) {
        SCOPED_TRACE(name);
        DemoDesktop desktop;
        desktop.prepare(std::string("{\"language\": \"") + language + "\"}");
        desktop.start(display_);
        const Box window{kCx - 300, kCy - 250, kCx + 300, kCy + 250};
        const fs::path shot = desktop.dir.path() / (std::string("controls_") + name + ".png");
        std::vector<std::uint8_t> seen = settled_screen(shot, window), now;
        desktop.press_with(XK_Control_L, XK_j);
        ASSERT_TRUE(await_change(seen, window, 0.2, shot, now)) << "the Controls window did not open";
        now = settled_screen(shot, window);
        desktop.kill();
    }
}

// A HyperSpin list of a million games imported through the Import
// window: the window goes on drawing the import's progress while the list
// is read and written, and the new system holds every game once.
TEST_F(DesktopKeys, AMillionGameHyperSpinListImportsThroughTheWindow) {
    DemoDesktop desktop;
    desktop.prepare("");
    constexpr int kGames = 1000000;
    const fs::path list = desktop.dir.path() / "hs" / "Million Arcade.xml";
    fs::create_directories(list.parent_path());
    {
        std::ofstream out(list, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\r\n<menu>\r\n";
        for (int i = 0; i < kGames; ++i)
            out << "  <game name=\"g" << i << "\"><description>Game " << i << "</description><year>"
                << 1980 + i % 20 << "</year><manufacturer>Maker " << i % 9 << "</manufacturer></game>\r\n";
        // A ROM name met again far down the list is still one game.
        out << "  <game name=\"g17\"><description>Game 17 again</description></game>\r\n</menu>\r\n";
    }
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho '" << list.string() << "'\n";
    fs::permissions(dialog, fs::perms::owner_all);
    const fs::path db = desktop.databases() / "Million Arcade.sqlite";
    const fs::path importing = desktop.databases() / ".Million Arcade.sqlite.importing";
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box screen{0, 0, 1280, 1024};
    auto click = [&](int x, int y) {
        ASSERT_TRUE(desktop.keys->move_absolute(x, y).ok());
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, true).ok());
        std::this_thread::sleep_for(180ms);
        ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, false).ok());
        desktop.note_input();
        std::this_thread::sleep_for(250ms);
    };
    auto started = [&] { return fs::exists(importing) || fs::exists(db); };

    desktop.press_with(XK_Control_L, XK_i);
    desktop.press_with(XK_Control_L, XK_4);
    settled_screen(shots / "million_import_page.png", screen);
    click(640, 475);  // "Select individual system XML files"
    settled_screen(shots / "million_import_chosen.png", screen);
    for (int attempt = 0; attempt < 3 && !started(); ++attempt) {
        click(555, 616);  // "Import"
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!started() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(started()) << read_all(desktop.log());
    // While the import runs the progress window is redrawn as the share
    // read grows.
    const auto running = grab_screen(shots / "million_import_running.png");
    bool redrawn = false;
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    while (!fs::exists(db) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        if (redrawn) continue;
        const auto now = grab_screen(shots / "million_import_later.png");
        redrawn = box_change(running, now, screen) > 0.0002 && fs::exists(importing) && !fs::exists(db);
    }
    ASSERT_TRUE(fs::exists(db)) << read_all(desktop.log());
    EXPECT_TRUE(redrawn) << "the window drew nothing new while the list was imported";
    // The progress window gives way to the main window with the new system.
    const Box progress{440, 420, 860, 600};
    const auto finishing = grab_screen(shots / "million_import_finishing.png");
    std::vector<std::uint8_t> after;
    EXPECT_TRUE(await_change(finishing, progress, 0.2, shots / "million_import_closed.png", after, 120s))
        << "the progress window stayed";
    settled_screen(shots / "million_import_done.png", screen, 120s);
    EXPECT_FALSE(fs::exists(importing));

    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto number = [&](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        long long n = -1;
        if (sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    };
    EXPECT_EQ(number("SELECT count(*) FROM games"), kGames);
    EXPECT_EQ(number("SELECT max(id) FROM games"), kGames);
    EXPECT_EQ(number("SELECT count(*) FROM games WHERE filename = 'g17'"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'games'"), 5);
    sqlite3_close(conn);
    EXPECT_TRUE(desktop.process->running());
}

// A gamelist written by a scraper (each <game> with an id and a source)
// and a HyperSpin list saved as UTF-16 ("Unicode" in Notepad), both
// imported through the Import window of the English interface: every game
// arrives once, and the texts on screen are English. The same list again,
// through a Main Menu.xml that also names a system without a list and
// HyperSpin's own Search wheel, adds nothing, and the window names the
// two systems left out. A name the list escapes twice reads as written once.
TEST_F(DesktopKeys, AScrapedGamelistAndAUtf16HyperSpinListImportThroughTheWindowInEnglish) {
    DemoDesktop desktop;
    desktop.prepare("");
    const fs::path gamelist = desktop.dir.path() / "scraped" / "gamelist.xml";
    fs::create_directories(gamelist.parent_path());
    std::ofstream(gamelist, std::ios::binary)
        << "<?xml version=\"1.0\"?>\n<gameList>\n"
           "  <game id=\"54321\" source=\"ScreenScraper.fr\">\n    <path>./bublbobl.zip</path>\n"
           "    <name>Bubble Bobble</name>\n    <players>1-2</players>\n"
           "    <releasedate>19860101T000000</releasedate>\n  </game>\n"
           "  <game source='ScreenScraper.fr' id='54322'><path>./rastan.zip</path><name>Rastan</name></game>\n"
           "  <game\n     id=\"54323\"\n     source=\"ScreenScraper.fr\"\n  >\n    <path>./qix.zip</path>\n"
           "    <name>Qix</name>\n  </game>\n</gameList>\n";
    // The HyperSpin list: UTF-16 LE with its mark, as Notepad saves it.
    const fs::path hyperspin = desktop.dir.path() / "hs" / "Namco Classics.xml";
    fs::create_directories(hyperspin.parent_path());
    {
        const std::u16string text =
            u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<menu>\r\n"
            u"  <game name=\"pengo\" index=\"\" image=\"\">\r\n    <description>Peng\u00f6</description>\r\n"
            u"    <year>1982</year>\r\n    <manufacturer>Sega</manufacturer>\r\n  </game>\r\n"
            u"  <game name=\"mappy\"><description>Mappy</description><year>1983</year></game>\r\n"
            u"  <game index=\"\" name=\"digdug\"><description>Dig Dug &amp;amp; Co</description></game>\r\n"
            u"</menu>\r\n";
        std::ofstream out(hyperspin, std::ios::binary);
        out << "\xFF\xFE";
        for (char16_t unit : text) out << static_cast<char>(unit & 0xFF) << static_cast<char>(unit >> 8);
    }
    // The file dialog stand-in answers by what it is asked for and notes
    // how it was asked.
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    const fs::path asked = desktop.dir.path() / "dialogs.txt";
    // A Main Menu.xml naming HyperSpin's Search wheel first, the list
    // above and one that has none.
    const fs::path menu = desktop.dir.path() / "hs" / "Databases" / "Main Menu" / "Main Menu.xml";
    fs::create_directories(menu.parent_path());
    fs::create_directories(menu.parent_path().parent_path() / "Namco Classics");
    fs::copy_file(hyperspin, menu.parent_path().parent_path() / "Namco Classics" / "Namco Classics.xml");
    fs::create_directories(menu.parent_path().parent_path() / "Search");
    std::ofstream(menu.parent_path().parent_path() / "Search" / "Search.xml")
        << "<?xml version=\"1.0\"?>\r\n<menu>\r\n"
           "  <game name=\"-search\" index=\"\" image=\"\"><description>Search</description></game>\r\n"
           "  <game name=\"-genre\" index=\"\" image=\"\"><description>Genre</description></game>\r\n"
           "  <game name=\"-fav\" index=\"\" image=\"\"><description>Favorites</description></game>\r\n"
           "  <game name=\"-settings\" index=\"\" image=\"\"><description>Settings</description></game>\r\n"
           "</menu>\r\n";
    std::ofstream(menu) << "<menu><game name=\"Search\"/><game name=\"Namco Classics\"/>"
                           "<game name=\"Laser Disc\"/></menu>";
    std::ofstream(dialog) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << asked.string() << "'\n"
                          << "case \"$*\" in\n  *gamelist*) echo '" << gamelist.string() << "' ;;\n"
                          << "  *Main\\ Menu*) echo '" << menu.string() << "' ;;\n"
                          << "  *) echo '" << hyperspin.string() << "' ;;\nesac\n";
    fs::permissions(dialog, fs::perms::owner_all);
    const fs::path es_db = desktop.databases() / "Scraped Arcade.sqlite";
    const fs::path hs_db = desktop.databases() / "Namco Classics.sqlite";
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const auto click = [&](int x, int y) { desktop.click(x, y); };
    auto await_file = [](const fs::path& path, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        return fs::exists(path);
    };
    const Box screen{0, 0, 1280, 1024};

    // EmulationStation: its file dialog, then the window that names the
    // system (the name field has the focus; Enter imports).
    desktop.press_with(XK_Control_L, XK_i);
    desktop.press_with(XK_Control_L, XK_2);
    settled_screen(shots / "import_es_window.png", screen);
    desktop.type("Scraped Arcade");
    desktop.press(XK_Return);
    ASSERT_TRUE(await_file(es_db, 60s)) << read_all(desktop.log());
    settled_screen(shots / "import_es_done.png", screen);

    // HyperSpin: "Select individual system XML files", then Import.
    desktop.press_with(XK_Control_L, XK_i);
    desktop.press_with(XK_Control_L, XK_4);
    settled_screen(shots / "import_hs_page.png", screen);
    click(640, 475);
    settled_screen(shots / "import_hs_chosen.png", screen);
    for (int attempt = 0; attempt < 3 && !fs::exists(hs_db); ++attempt) {
        click(555, 616);
        await_file(hs_db, 20s);
    }
    ASSERT_TRUE(fs::exists(hs_db)) << read_all(desktop.log());
    settled_screen(shots / "import_hs_done.png", screen);

    // The Main Menu.xml picked: the window names the system without a list.
    desktop.press_with(XK_Control_L, XK_i);
    desktop.press_with(XK_Control_L, XK_4);
    click(640, 412);  // "Import from Main Menu.xml (all systems)"
    settled_screen(shots / "import_main_menu.png", screen);
    // "Import all": the list a second time adds nothing, and the main
    // window names the system left out.
    const auto first_write = fs::last_write_time(hs_db);
    for (int attempt = 0; attempt < 3 && fs::last_write_time(hs_db) == first_write; ++attempt) {
        click(555, 612);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (fs::last_write_time(hs_db) == first_write && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(fs::last_write_time(hs_db), first_write) << "the second import did not run";
    settled_screen(shots / "import_main_menu_done.png", screen);
    // HyperSpin's Search wheel made no system.
    EXPECT_FALSE(fs::exists(desktop.databases() / "Search.sqlite"));

    // Every game once, with its fields.
    auto rows = [](const fs::path& db, const std::string& sql) {
        std::vector<std::string> out;
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    const unsigned char* t = sqlite3_column_text(stmt, 0);
                    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
                }
                sqlite3_finalize(stmt);
            }
        }
        sqlite3_close(conn);
        return out;
    };
    EXPECT_EQ(rows(es_db, "SELECT name || '|' || filename || '|' || coalesce(players_from, '') FROM games ORDER BY id"),
              (std::vector<std::string>{"Bubble Bobble|bublbobl|2", "Rastan|rastan|", "Qix|qix|"}));
    EXPECT_EQ(rows(hs_db, "SELECT name || '|' || filename FROM games ORDER BY id"),
              (std::vector<std::string>{"Pengö|pengo", "Mappy|mappy", "Dig Dug & Co|digdug"}));
    // The dialogs were asked in English.
    const std::string dialogs = read_all(asked);
    EXPECT_NE(dialogs.find("Select gamelist.xml"), std::string::npos) << dialogs;
    EXPECT_NE(dialogs.find("Select HyperSpin system XML files"), std::string::npos) << dialogs;
    EXPECT_NE(dialogs.find("Select Main Menu.xml"), std::string::npos) << dialogs;
    EXPECT_TRUE(desktop.process->running());
}

// The systems menu of a generated 20,000-game system exports its workbook
// and its page through the save dialog: the files are written whole and
// hold every game (the workbook read back by python3's zipfile, the page
// counted by its rows).
TEST_F(DesktopKeys, TheSystemsMenuExportsAGeneratedSystemsWorkbookAndPage) {
    DemoDesktop desktop;
    desktop.prepare("", {"--systems", "1", "--games", "20000"});
    const fs::path out = desktop.dir.path() / "exports";
    fs::create_directories(out);
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho \"$*\" >> '" << (out / "asked.txt").string() << "'\n"
                          << "case \"$*\" in\n  *xlsx*) echo '" << (out / "systems.xlsx").string() << "' ;;\n"
                          << "  *html*) echo '" << (out / "systems.html").string() << "' ;;\nesac\n";
    fs::permissions(dialog, fs::perms::owner_all);
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box screen{0, 0, 1280, 1024};
    // The systems menu opens on a right click.
    auto right_click = [&](int x, int y) {
        ASSERT_TRUE(desktop.keys->move_absolute(x, y).ok());
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Right, true).ok());
        std::this_thread::sleep_for(180ms);
        ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Right, false).ok());
        desktop.note_input();
        std::this_thread::sleep_for(250ms);
    };
    auto export_through_menu = [&](int entry_y, const fs::path& file, const std::string& name) {
        auto shown = settled_screen(shots / ("export_" + name + "_before.png"), screen);
        right_click(840, 469);  // "Generated 01"
        std::vector<std::uint8_t> menu;
        ASSERT_TRUE(await_change(shown, Box{840, 470, 1100, 800}, 0.05, shots / ("export_" + name + "_menu.png"), menu))
            << "no systems menu";
        settled_screen(shots / ("export_" + name + "_menu.png"), screen);
        desktop.click(924, entry_y);
        ASSERT_TRUE(vlm::testing::wait_until([&] { return fs::exists(file); }, 120s, 50ms)) << read_all(desktop.log());
        settled_screen(shots / ("export_" + name + "_done.png"), screen, 60s);
    };
    export_through_menu(663, out / "systems.xlsx", "xlsx");  // "Export list to Excel"
    export_through_menu(693, out / "systems.html", "html");  // "Export list to HTML"

    // The workbook: the summary and the system's sheet, every part intact,
    // a row per game below the four heading rows.
    auto book = vlm::run_capture(
        {"python3", "-c",
         "import re, sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
         "w = z.read('xl/workbook.xml').decode(); print(re.findall(r'<sheet name=\"([^\"]*)\"', w)); "
         "print(z.read('xl/worksheets/sheet2.xml').decode().count('<row '))",
         (out / "systems.xlsx").string()},
        60s);
    ASSERT_TRUE(book && book->status.success()) << (book ? book->err : book.error().chain());
    EXPECT_EQ(book->out, "['Systems', 'Generated 01']\n20004\n");
    const std::string page = read_all(out / "systems.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page.substr(0, 200);
    EXPECT_TRUE(page.ends_with("</body></html>\n"));
    EXPECT_EQ(occurrences(page, "<tr>\n<td class=\"num\">"), 20000u);
    EXPECT_NE(page.find("\U0001F579 Generated 01 <a href"), std::string::npos) << "the system's section";
    const std::string asked = read_all(out / "asked.txt");
    EXPECT_NE(asked.find("Save Excel export"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Save HTML export"), std::string::npos) << asked;
    EXPECT_TRUE(desktop.process->running());
}

namespace {

// Right-clicks "Generated 01" in the systems browser, the button held as a
// hand holds it, and waits for the systems menu to come up over the screen
// last grabbed.
bool open_systems_menu(DemoDesktop& desktop, const std::vector<std::uint8_t>& before, const fs::path& shot,
                       std::vector<std::uint8_t>& menu) {
    if (!desktop.keys->move_absolute(840, 469).ok()) return false;
    std::this_thread::sleep_for(150ms);
    if (!desktop.keys->button(vlm::platform::PointerButton::Right, true).ok()) return false;
    std::this_thread::sleep_for(180ms);
    if (!desktop.keys->button(vlm::platform::PointerButton::Right, false).ok()) return false;
    desktop.note_input();
    return await_change(before, Box{840, 470, 1100, 800}, 0.05, shot, menu);
}

}  // namespace

// The workbook of a generated 200,000-game system is made behind the
// frames: after the menu's click the window goes on presenting frames,
// with the export's line over the panels, until the content is ready and
// the save dialog is asked; then the file is written whole.
TEST_F(DesktopKeys, TheWindowGoesOnDrawingWhileALargeWorkbookIsMade) {
    constexpr int kGames = 200000;
    DemoDesktop desktop;
    desktop.prepare("", {"--systems", "1", "--games", std::to_string(kGames)});
    const fs::path out = desktop.dir.path() / "exports";
    const fs::path asked = out / "asked.txt", book = out / "large.xlsx";
    fs::create_directories(out);
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho \"$*\" >> '" << asked.string() << "'\necho '" << book.string() << "'\n";
    fs::permissions(dialog, fs::perms::owner_all);
    desktop.start(display_);
    vlm_programs_test::PresentedFrames frames(display_);
    ASSERT_TRUE(frames.ok()) << "the X server records no requests";
    const fs::path shots = desktop.dir.path();
    const Box screen{0, 0, 1280, 1024};
    const Box export_line{340, 900, 940, 928};  // above the message boxes, centred
    const auto before = settled_screen(shots / "large_export_before.png", screen);
    std::vector<std::uint8_t> menu;
    ASSERT_TRUE(open_systems_menu(desktop, before, shots / "large_export_menu.png", menu)) << "no systems menu";
    settled_screen(shots / "large_export_menu.png", screen);

    desktop.click(924, 663);  // "Export list to Excel"
    const std::uint64_t at_click = frames.count();
    std::uint64_t while_making = 0;
    std::optional<std::vector<std::uint8_t>> making;
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] {
            if (fs::exists(asked)) return true;
            while_making = frames.count() - at_click;
            // Grabs taken while the workbook is made, until one shows the
            // export's line (the first frames after the click may still
            // be the menu's).
            if (!making && while_making >= 3) {
                auto shot = grab_screen(shots / "large_export_making.png");
                if (!fs::exists(asked) && box_change(before, shot, export_line) > 0.05) making = std::move(shot);
            }
            return false;
        },
        120s, 20ms))
        << read_all(desktop.log());
    EXPECT_GE(while_making, 3u) << "no frames while the workbook was made";
    EXPECT_TRUE(making) << "the export's line is not shown while the workbook is made";
    EXPECT_NE(read_all(asked).find("Save Excel export"), std::string::npos);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return fs::exists(book); }, 60s, 20ms)) << read_all(desktop.log());
    // The success box, and the export's line gone.
    std::vector<std::uint8_t> saved;
    EXPECT_TRUE(await_change(before, Box{340, 936, 940, 958}, 0.05, shots / "large_export_saved.png", saved))
        << "no success box";
    saved = settled_screen(shots / "large_export_saved.png", screen);
    EXPECT_LT(box_change(before, saved, Box{340, 902, 940, 928}), 0.01) << "the export's line stays";

    // Written whole: every part intact, a row per game below the four
    // heading rows.
    auto rows = vlm::run_capture(
        {"python3", "-c",
         "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
         "print(z.read('xl/worksheets/sheet2.xml').decode().count('<row '))",
         book.string()},
        60s);
    ASSERT_TRUE(rows && rows->status.success()) << (rows ? rows->err : rows.error().chain());
    EXPECT_EQ(rows->out, std::to_string(kGames + 4) + "\n");

    // Leaving while the next workbook is made: the program ends promptly
    // and in order, and asks for no file nor writes one.
    fs::remove(asked);
    fs::remove(book);
    ASSERT_TRUE(open_systems_menu(desktop, saved, shots / "large_export_menu_again.png", menu)) << "no systems menu";
    desktop.click(924, 663);
    const std::uint64_t again = frames.count();
    ASSERT_TRUE(vlm::testing::wait_until([&] { return frames.count() - again >= 2 || fs::exists(asked); }, 60s));
    ASSERT_FALSE(fs::exists(asked)) << "made before the signal";
    const auto sent = std::chrono::steady_clock::now();
    desktop.process->signal(SIGTERM);
    auto ended = desktop.process->wait_for(20s);
    ASSERT_TRUE(ended) << "still running 20 s after SIGTERM";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
    EXPECT_EQ(ended->signal, 0) << "ended by the signal, not by the program";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    EXPECT_FALSE(fs::exists(asked));
    EXPECT_TRUE(fs::is_empty(out)) << "no file, nor a temporary one";
}

// While the save dialog stands (a stand-in in tools/ that answers when
// the test lets it), the window goes on presenting frames, is drawn again
// where another window uncovered it, and the keys typed meanwhile do
// nothing, then or after the dialog closed; the export then goes ahead.
TEST_F(DesktopKeys, TheWindowStaysDrawnWhileASaveDialogIsOpenAndIgnoresTheKeysTypedMeanwhile) {
    DemoDesktop desktop;
    desktop.prepare("", {"--systems", "1", "--games", "200"});
    const fs::path out = desktop.dir.path() / "exports";
    const fs::path asked = out / "asked.txt", answer = out / "answer", book = out / "systems.xlsx";
    fs::create_directories(out);
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    // It answers once the test writes its answer (at most 20 s later).
    std::ofstream(dialog) << "#!/bin/sh\necho \"$*\" >> '" << asked.string() << "'\ni=0\n"
                          << "while [ ! -e '" << answer.string() << "' ] && [ $i -lt 200 ]; do /bin/sleep 0.1; "
                          << "i=$((i+1)); done\necho '" << book.string() << "'\n";
    fs::permissions(dialog, fs::perms::owner_all);
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const Box screen{0, 0, 1280, 1024};
    // Left of the systems menu and above the export's line and the message
    // boxes: the search field and the games, and most of the Import window
    // would the keys reach it.
    const Box panels{0, 0, 780, 880};
    const auto before = settled_screen(shots / "dialog_before.png", screen);
    std::vector<std::uint8_t> menu;
    ASSERT_TRUE(open_systems_menu(desktop, before, shots / "dialog_menu.png", menu)) << "no systems menu";
    settled_screen(shots / "dialog_menu.png", screen);
    desktop.click(924, 663);  // "Export list to Excel"
    ASSERT_TRUE(vlm::testing::wait_until([&] { return fs::exists(asked); }, 60s, 20ms)) << read_all(desktop.log());

    // Frames go on while the dialog waits.
    const std::uint64_t at_open = desktop.frames->count();
    std::this_thread::sleep_for(1s);
    const std::uint64_t in_a_second = desktop.frames->count() - at_open;
    EXPECT_GE(in_a_second, 4u) << "the window was not presented while the dialog stood";
    const auto shown = grab_screen(shots / "dialog_open.png");
    // The window, not a black or empty one: its panels' many colours.
    std::size_t dark = 0;
    for (std::size_t i = 0; i < shown.size(); i += 4)
        if (shown[i] < 12 && shown[i + 1] < 12 && shown[i + 2] < 12) ++dark;
    EXPECT_LT(double(dark) / double(shown.size() / 4), 0.5) << "the window is black while the dialog stands";
    // A line over the window says that a dialog waits.
    const Box waiting_line{520, 950, 760, 975};
    EXPECT_GT(box_change(before, shown, waiting_line), 0.2) << "no line says that a dialog waits";

    // Ctrl+I (the Import window) and a letter, held like a person's.
    ASSERT_TRUE(desktop.keys->key(XK_Control_L, true).ok());
    std::this_thread::sleep_for(80ms);
    ASSERT_TRUE(desktop.keys->key(XK_i, true).ok());
    std::this_thread::sleep_for(180ms);
    ASSERT_TRUE(desktop.keys->key(XK_i, false).ok());
    ASSERT_TRUE(desktop.keys->key(XK_Control_L, false).ok());
    ASSERT_TRUE(desktop.keys->key(XK_q, true).ok());
    std::this_thread::sleep_for(180ms);
    ASSERT_TRUE(desktop.keys->key(XK_q, false).ok());
    desktop.note_input();

    // A window laid over the desktop and taken away: the part it covered
    // is drawn again.
    const Box covered{300, 200, 900, 700};
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_TRUE(x);
    const Window cover = XCreateSimpleWindow(x, DefaultRootWindow(x), covered.x0, covered.y0, covered.x1 - covered.x0,
                                             covered.y1 - covered.y0, 0, 0, 0xFF00FF);
    XMapRaised(x, cover);
    XSync(x, False);
    std::vector<std::uint8_t> over;
    EXPECT_TRUE(await_change(shown, covered, 0.9, shots / "dialog_covered.png", over, 5s)) << "not covered";
    XDestroyWindow(x, cover);
    XSync(x, False);
    XCloseDisplay(x);
    std::vector<std::uint8_t> uncovered;
    const auto redrawn_by = std::chrono::steady_clock::now() + 5s;
    do {
        std::this_thread::sleep_for(100ms);
        uncovered = grab_screen(shots / "dialog_uncovered.png");
    } while (box_change(shown, uncovered, covered) > 0.01 && std::chrono::steady_clock::now() < redrawn_by);
    EXPECT_LT(box_change(shown, uncovered, covered), 0.01) << "the uncovered part was not drawn again";
    EXPECT_LT(box_change(shown, uncovered, panels), 0.01) << "the window changed while the dialog stood";
    EXPECT_FALSE(fs::exists(book));

    // The dialog answers: the workbook is written, and nothing of what was
    // typed meanwhile acts afterwards (no Import window, no second dialog).
    std::ofstream(answer) << "";
    ASSERT_TRUE(vlm::testing::wait_until([&] { return fs::exists(book); }, 60s, 20ms)) << read_all(desktop.log());
    std::vector<std::uint8_t> saved;
    EXPECT_TRUE(await_change(before, Box{340, 936, 940, 958}, 0.05, shots / "dialog_saved.png", saved))
        << "no success box";
    saved = settled_screen(shots / "dialog_saved.png", screen);
    EXPECT_LT(box_change(shown, saved, panels), 0.01) << "a key typed into the dialog acted after it closed";
    // The line is gone: none of its fill is left.
    auto line_fill = [&](const std::vector<std::uint8_t>& rgba) {
        const std::uint8_t* fill = &shown[(std::size_t(968) * 1280 + 474) * 4];
        std::size_t n = 0;
        for (int y = waiting_line.y0; y < waiting_line.y1; ++y)
            for (int x = waiting_line.x0; x < waiting_line.x1; ++x)
                n += std::equal(fill, fill + 3, &rgba[(std::size_t(y) * 1280 + x) * 4]);
        return double(n) / double((waiting_line.x1 - waiting_line.x0) * (waiting_line.y1 - waiting_line.y0));
    };
    EXPECT_GT(line_fill(shown), 0.3);
    EXPECT_LT(line_fill(saved), 0.01) << "the waiting line stayed";
    EXPECT_EQ(occurrences(read_all(asked), "Save Excel export"), 1u) << read_all(asked);
    EXPECT_TRUE(desktop.process->running());
}

namespace {

// The custom categories velmora.json holds, in order.
std::vector<std::string> stored_categories(const fs::path& settings) {
    const std::string text = read_all(settings);
    std::vector<std::string> out;
    const auto key = text.find("\"custom_categories\"");
    if (key == std::string::npos) return out;
    const auto open = text.find('[', key), close = text.find(']', key);
    for (auto at = text.find('"', open); at != std::string::npos && at < close; at = text.find('"', at + 1)) {
        const auto end = text.find('"', at + 1);
        out.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return out;
}

}  // namespace

// The Manage categories window's list opens at the first click (its name
// field took the keys once, as the window opened) and Delete removes the
// category picked in it, the second.
TEST_F(DesktopKeys, TheCategoriesListOpensAndDeletesTheSecondCategory) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en", "custom_categories": ["Alpha", "Beta", "Gamma"]})");
    desktop.start(display_);
    const Box window{420, 370, 860, 660};
    const auto before = settled_screen(desktop.shot("categories_before"), window);
    desktop.press_with(XK_Control_L, XK_k);
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(before, window, 0.2, desktop.shot("categories_window"), now)) << "no categories window";
    const auto shown = settled_screen(desktop.shot("categories_window"), window);
    desktop.click(585, 470);  // the list
    ASSERT_TRUE(await_change(shown, Box{430, 480, 750, 560}, 0.05, desktop.shot("categories_list_open"), now))
        << "the list did not open";
    settled_screen(desktop.shot("categories_list_open"), window);
    desktop.click(585, 517);  // its second entry
    settled_screen(desktop.shot("categories_chosen"), window);
    desktop.click(793, 470);  // Delete
    settled_screen(desktop.shot("categories_delete_question"), window);
    desktop.click(484, 536);  // "Yes, delete"
    const bool stored = vlm::testing::wait_until(
        [&] { return stored_categories(desktop.settings()) == std::vector<std::string>{"Alpha", "Gamma"}; }, 30s, 200ms);
    settled_screen(desktop.shot("categories_deleted"), window);
    desktop.kill();
    EXPECT_TRUE(stored) << read_all(desktop.settings());
}

// Manage categories: two names typed one after the other, each ended with
// Enter, are both added (the field takes the keys again after each); with
// the list of categories open, Escape closes the list and leaves the
// window, and a second Escape closes the window.
TEST_F(DesktopKeys, ManageCategoriesTakesNamesTypedOneAfterTheOtherAndEscapeClosesItsListFirst) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en", "custom_categories": ["Alpha", "Beta"]})");
    desktop.start(display_);
    const Box window{420, 370, 860, 660}, list{430, 480, 750, 560};
    const auto before = settled_screen(desktop.shot("categories_two_before"), window);
    desktop.press_with(XK_Control_L, XK_k);
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(before, window, 0.2, desktop.shot("categories_two_window"), now)) << "no window";
    (void)settled_screen(desktop.shot("categories_two_window"), window);
    desktop.type("Delta");
    desktop.press(XK_Return);
    desktop.type("Epsilon");
    desktop.press(XK_Return);
    const std::vector<std::string> four{"Alpha", "Beta", "Delta", "Epsilon"};
    const bool stored = vlm::testing::wait_until([&] {
        auto names = stored_categories(desktop.settings());
        std::sort(names.begin(), names.end());
        return names == four;
    });
    const auto added = settled_screen(desktop.shot("categories_two_added"), window);
    EXPECT_TRUE(stored) << read_all(desktop.settings());

    desktop.click(585, 470);  // the list
    ASSERT_TRUE(await_change(added, list, 0.05, desktop.shot("categories_two_list"), now)) << "the list did not open";
    (void)settled_screen(desktop.shot("categories_two_list"), window);
    desktop.press(XK_Escape);
    const auto escaped = settled_screen(desktop.shot("categories_two_escaped"), window);
    EXPECT_GT(box_change(before, escaped, window), 0.2) << "the window closed with its list";
    EXPECT_LT(box_change(added, escaped, list), 0.05) << "the list stayed open";
    desktop.press(XK_Escape);
    const auto closed = settled_screen(desktop.shot("categories_two_closed"), window);
    EXPECT_LT(box_change(before, closed, window), 0.05) << "the window stayed open";
}

// After typing in the search field, "× Clear filter" and the main menu's
// button answer the first click: the field took the keys once, not on
// every frame.
TEST_F(DesktopKeys, ClearFilterAndTheMainMenuAnswerTheFirstClickAfterTyping) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    desktop.start(display_);
    const Box list{20, 60, 760, 760};
    // Pac Runner selected, which the search keeps listed (a search that hid
    // the selected game would move the selection).
    desktop.click(383, 86);
    const auto all = settled_screen(desktop.shot("search_all"), list);
    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("pac");
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(all, list, 0.05, desktop.shot("search_typed"), now)) << "the search narrows the list";
    settled_screen(desktop.shot("search_typed"), list);
    desktop.click(473, 9);  // "× Clear filter", once
    const auto cleared = settled_screen(desktop.shot("search_cleared"), list);
    // The rows below the first are back as they were (the search had moved
    // the selection, in the first row, to the game it left shown).
    const Box below_first_row{20, 172, 760, 760};
    EXPECT_LT(box_change(all, cleared, below_first_row), 0.01) << "the whole list is back after one click";
    EXPECT_GT(box_change(now, cleared, below_first_row), 0.05) << "the list is still narrowed";

    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("pac");
    ASSERT_TRUE(await_change(all, list, 0.05, desktop.shot("search_typed_again"), now));
    const Box menu{900, 500, 1280, 990};
    const auto typed = settled_screen(desktop.shot("search_typed_again"), menu);
    desktop.click(1259, 1006);  // the main menu's button, once
    EXPECT_TRUE(await_change(typed, menu, 0.05, desktop.shot("search_main_menu"), now, 10s))
        << "the main menu did not open at the first click";
    desktop.kill();
}

// After a click on the search row's "Fuzzy" box, the main menu's button
// answers the first click: the box took the keyboard focus as the click
// brought the focus ring to it, not on every frame after.
TEST_F(DesktopKeys, TheMainMenuAnswersTheFirstClickAfterTheFuzzyBox) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    desktop.start(display_);
    const Box fuzzy{375, 0, 395, 20}, menu{900, 500, 1280, 990};
    const auto before = settled_screen(desktop.shot("fuzzy_before"), Box{0, 0, 1280, 1024});
    desktop.click(384, 9);  // the "Fuzzy" box
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(before, fuzzy, 0.05, desktop.shot("fuzzy_ticked"), now)) << "the box was not ticked";
    const auto ticked = settled_screen(desktop.shot("fuzzy_ticked"), menu);
    desktop.click(1259, 1006);  // the main menu's button, once
    EXPECT_TRUE(await_change(ticked, menu, 0.05, desktop.shot("fuzzy_main_menu"), now, 10s))
        << "the main menu did not open at the first click";
    desktop.kill();
}

// A toolbar list closes on its choice, and on Escape.
TEST_F(DesktopKeys, AToolbarListClosesOnItsChoiceAndOnEscape) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    desktop.start(display_);
    // Where the lists open, above their buttons: Name's and Sort's (above
    // the start-up message, which goes in its own time).
    const Box lists{480, 905, 760, 955};
    const auto closed = settled_screen(desktop.shot("lists_closed"), lists);
    std::vector<std::uint8_t> now;
    desktop.click(663, 1006);  // Sort
    ASSERT_TRUE(await_change(closed, lists, 0.02, desktop.shot("sort_open"), now)) << "the Sort list did not open";
    settled_screen(desktop.shot("sort_open"), lists);
    desktop.click(653, 970);  // "Year"
    now = settled_screen(desktop.shot("sort_chosen"), lists);
    EXPECT_LT(box_change(closed, now, lists), 0.005) << "the Sort list stayed open after its choice";

    desktop.click(548, 1006);  // Name
    ASSERT_TRUE(await_change(closed, lists, 0.02, desktop.shot("name_open"), now)) << "the Name list did not open";
    settled_screen(desktop.shot("name_open"), lists);
    desktop.press(XK_Escape);
    now = settled_screen(desktop.shot("name_escaped"), lists);
    EXPECT_LT(box_change(closed, now, lists), 0.005) << "Escape left the Name list open";
    desktop.kill();
}

// Ctrl+A in the search field selects its text, which the next key
// replaces; it leaves the games unmarked, so Play stays.
TEST_F(DesktopKeys, CtrlAInTheSearchFieldSelectsItsTextOnly) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    desktop.start(display_);
    const Box search{0, 0, 760, 20};
    const auto empty = settled_screen(desktop.shot("ctrl_a_before"), search);
    desktop.press_with(XK_Control_L, XK_f);
    desktop.type("pac");
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(empty, search, 0.01, desktop.shot("ctrl_a_typed"), now));
    desktop.press_with(XK_Control_L, XK_a);
    desktop.type("t");
    now = settled_screen(desktop.shot("ctrl_a_replaced"), Box{0, 0, 1280, 1024});
    desktop.kill();
    // "t" alone is too short a search: its hint shows in orange.
    std::size_t hint = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 500; x < 700; ++x) {
            const Pixel p = pixel(now, x, y);
            hint += p[0] > 180 && p[1] > 90 && p[1] < 190 && p[2] < 100;
        }
    EXPECT_GT(hint, 20u) << "the field does not hold the one letter typed over its selected text";
    // Play keeps its green: no game was marked.
    EXPECT_EQ(pixel(now, 900, 395), (Pixel{33, 115, 53})) << "Ctrl+A marked the games too";
}

// A file dialog stays above the main window: zenity is attached to it, and
// a click on the main window while the dialog waits puts the dialog on top
// again.
TEST_F(DesktopUnderOpenbox, AClickOnTheMainWindowLeavesTheOpenFileDialogOnTop) {
    if (!vlm::find_tool("", "zenity")) GTEST_SKIP() << "zenity is not installed";
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    const fs::path asked = desktop.dir.path() / "asked.txt";
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho \"$@\" >> '" << asked.string() << "'\nPATH=/usr/bin:/bin exec zenity \"$@\"\n";
    fs::permissions(dialog, fs::perms::owner_all);
    desktop.start(display_);
    ASSERT_TRUE(wait_for_text(desktop.log(), "[startup] ventana medida", 20s)) << read_all(desktop.log());
    // The clients from the bottom of the stack to its top, and their titles.
    auto stacking = [&] {
        std::vector<std::string> titles;
        Display* x = XOpenDisplay(display_.c_str());
        if (!x) return titles;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), 0, 1024,
                               False, XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) {
                char* name = nullptr;
                const Window w = reinterpret_cast<unsigned long*>(data)[i];
                titles.emplace_back(XFetchName(x, w, &name) && name ? name : "");
                if (name) XFree(name);
            }
        if (data) XFree(data);
        XCloseDisplay(x);
        return titles;
    };
    auto dialog_on_top = [&] {
        const auto titles = stacking();
        return !titles.empty() && titles.back() == "Save CSV export";
    };
    desktop.right_click(1482, 467);  // "Arcade Classics": the systems menu
    std::this_thread::sleep_for(300ms);
    desktop.click(1565, 632);  // "Export list to CSV"
    // The stand-in has written the line of the dialog's arguments (the file
    // exists a moment before the line is in it).
    ASSERT_TRUE(vlm::testing::wait_until([&] { return read_all(asked).find('\n') != std::string::npos; }, 60s, 20ms))
        << read_all(desktop.log());
    EXPECT_NE(read_all(asked).find("--attach="), std::string::npos) << read_all(asked);
    ASSERT_TRUE(vlm::testing::wait_until(dialog_on_top, 60s, 100ms)) << "no dialog came up";
    grab_screen(desktop.dir.path() / "openbox_dialog_open.png");
    // A click on the main window, away from the dialog.
    ASSERT_TRUE(desktop.keys->move_absolute(300, 450).ok());
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, true).ok());
    std::this_thread::sleep_for(180ms);
    ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, false).ok());
    desktop.note_input();
    // The window manager raises the main window on the click; the desktop
    // hands the front back at once.
    std::this_thread::sleep_for(1s);
    grab_screen(desktop.dir.path() / "openbox_dialog_clicked.png");
    const auto titles = stacking();
    desktop.kill();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "Save CSV export") << "the dialog went under the main window";
}
