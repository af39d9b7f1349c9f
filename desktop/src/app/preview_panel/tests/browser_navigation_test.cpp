// Moving about the systems browser: keys and their bounds, Shift ranges by
// list index, type-ahead with its pause, scrolling rows into view, the
// menus kept on screen, and the icons (lookup in any letter case, the
// outcome cached, the 257th name evicting the first).
#include "desktop/src/app/preview_panel/browser_navigation.h"

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/preview_panel/system_icons.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Checks the systems browser's navigation functions on plain values; nothing is drawn, and the
// type-ahead takes its times as arguments, so a pause needs no waiting. A display list of headers
// and systems is first cut down to the listed systems. The cursor and the type-ahead match are
// positions in that shorter list, while Shift ranges hold system indices. The icon test works on
// disk: it builds a temporary tree, resolves icon paths in it and sends the outcomes through the
// cache, with a texture maker and releaser that only hand out and count numbers.
DisplayEntry hdr(std::string key) { return {std::move(key), 0}; }
DisplayEntry row(std::size_t i) { return {std::nullopt, i}; }

TEST(SystemsBrowserKeys, MoveTargetsAndBounds) {
    struct Case {
        const char* what;
        std::size_t cursor, count, page;
        BrowserMoveKeys keys;
        std::optional<std::size_t> expected;
    };
    // Moves stop at both ends and do not wrap: page up from 2 with a page of 4 gives 0, where a
    // bare unsigned subtraction would become a huge position. An empty list has no valid position,
    // so the answer is nullopt and not 0.
    const Case cases[] = {
        {"down", 2, 10, 4, {.down = true}, 3},
        {"down at the end", 9, 10, 4, {.down = true}, 9},
        {"up at the top", 0, 10, 4, {.up = true}, 0},
        {"page down", 2, 10, 4, {.page_down = true}, 6},
        {"page down past the end", 8, 10, 4, {.page_down = true}, 9},
        {"page up below 0", 2, 10, 4, {.page_up = true}, 0},
        {"page of less than one row moves one", 2, 10, browser_page(15), {.page_down = true}, 3},
        {"home", 5, 10, 4, {.home = true}, 0},
        {"end", 5, 10, 4, {.end = true}, 9},
        {"the later key wins", 5, 10, 4, {.up = true, .end = true}, 9},
        {"nothing pressed", 5, 10, 4, {}, std::nullopt},
        {"no rows", 0, 0, 4, {.down = true}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_move_target(c.cursor, c.count, c.page, c.keys), c.expected) << c.what;
    // From the same cursor a plain move down would answer 6; the range function leaves the arrows
    // out.
    EXPECT_EQ(browser_range_target(5, 10, 4, {.down = true}), std::nullopt) << "no range for the arrows";
    // Rows are 22 points high, so 15 points hold no whole row and 100 points hold four (88). The
    // page is raised to at least 1, or the page keys would stand still in a very low list.
    EXPECT_EQ(browser_whole_rows(15), 0u);
    EXPECT_EQ(browser_page(15), 1u);
    EXPECT_EQ(browser_page(100), 4u);
}

TEST(SystemsBrowserKeys, CursorRangesAndScrolling) {
    // Categories shown: listed in display order 4, 0, 2 | 1, 3.
    const std::vector<DisplayEntry> entries = {row(4), hdr("Consolas"), row(0), row(2), hdr("Otros"), row(1), row(3)};
    const auto rows = listed_systems(entries);
    EXPECT_EQ(rows, (std::vector<std::size_t>{4, 0, 2, 1, 3}));
    // The answer is a place in rows, not a system index. With no selection, or one that is not
    // listed, the cursor falls back to the first row.
    EXPECT_EQ(browser_cursor(rows, 2), 2u);
    EXPECT_EQ(browser_cursor(rows, std::nullopt), 0u);
    EXPECT_EQ(browser_cursor(rows, 9), 0u) << "not listed";
    // Display positions count the headers too: system 1 is entry 5 here but place 3 in rows.
    EXPECT_EQ(display_position(entries, 1), 5u);

    // Ranges go by index in the system list, not by display position.
    EXPECT_EQ(shift_range(rows, 0, 3), (std::set<std::size_t>{0, 1, 2, 3}));
    // Without a selection the range starts at system index 0, not at the first listed row; that
    // row is system 4 and would have given only 3 and 4.
    EXPECT_EQ(shift_range(rows, std::nullopt, 3), (std::set<std::size_t>{0, 1, 2, 3})) << "Shift+End, none selected";
    EXPECT_EQ(shift_range({4, 0, 3}, 4, 0), (std::set<std::size_t>{0, 3, 4})) << "only listed ones, plus the selected";

    const float p = kSystemRowPitch;
    EXPECT_EQ(scroll_row_into_view(0, 2, 4), 0) << "on screen";
    // Row 6 becomes the last of four visible rows when row 3 is the first, hence 6 - 4 + 1 = 3
    // pitches.
    EXPECT_EQ(scroll_row_into_view(0, 6, 4), 3 * p) << "below: becomes the last visible";
    EXPECT_EQ(scroll_row_into_view(5 * p, 1, 4), 1 * p) << "above: becomes the first visible";
    // Ten rows with four visible leave at most six pitches to scroll.
    EXPECT_EQ(clamp_browser_scroll(100 * p, 10, 4), 6 * p);
    EXPECT_EQ(clamp_browser_scroll(-3, 10, 4), 0);
    EXPECT_EQ(clamp_browser_scroll(2 * p, 3, 4), 0) << "everything fits";
}

TEST(SystemsBrowserTypeAhead, PrefixPauseAndBackspace) {
    std::vector<db::SystemListEntry> systems(4);
    systems[0].name = "Atari 2600";
    systems[1].name = "ABC 80";
    systems[2].name = "Amiga";
    systems[3].name = "absolute";
    const std::vector<std::size_t> rows = {0, 2, 1, 3};  // display order

    std::string text;
    std::optional<Clock::time_point> time;
    const auto t0 = Clock::now();
    ASSERT_TRUE(type_ahead_step(text, time, "a", false, t0));
    EXPECT_EQ(find_type_ahead_match(text, systems, rows), 0u);
    ASSERT_TRUE(type_ahead_step(text, time, "b", false, t0 + milliseconds(300)));
    EXPECT_EQ(text, "ab");
    // The match is a place in rows: place 2 holds system 1, "ABC 80", which is listed before
    // "absolute".
    EXPECT_EQ(find_type_ahead_match(text, systems, rows), 2u) << "the first listed \"ab\" in any case";

    // This key comes 900 ms after the "b" and starts afresh, while the 300 ms between "a" and "b"
    // still extended the prefix.
    ASSERT_TRUE(type_ahead_step(text, time, "m", false, t0 + milliseconds(1200)));
    EXPECT_EQ(text, "m") << "a pause starts a new prefix";
    EXPECT_EQ(find_type_ahead_match(text, systems, rows), std::nullopt);

    type_ahead_step(text, time, "i", false, t0 + milliseconds(1300));
    // Backspace returns true only while some text is left to search for: "mi" becomes "m", then
    // the empty text gives false.
    EXPECT_TRUE(type_ahead_step(text, time, std::nullopt, true, t0 + milliseconds(1400)));
    EXPECT_EQ(text, "m");
    EXPECT_FALSE(type_ahead_step(text, time, std::nullopt, true, t0 + milliseconds(1500))) << "empty: nothing moves";
    EXPECT_EQ(text, "");
    EXPECT_FALSE(type_ahead_step(text, time, std::nullopt, true, t0 + milliseconds(1600)));

    // The two-byte sequence is U+0085, a control character outside ASCII, so checking single bytes
    // below 0x20 would not catch it.
    EXPECT_EQ(typed_character({"a", "\x7f", "\xC2\x85", "\x01"}), "a") << "control characters left out";
    // The accented letter takes two bytes in UTF-8 and must come back whole.
    EXPECT_EQ(typed_character({"x", "\xC3\xA9t\xC3\xA9"}), "\xC3\xA9") << "first character of the last event";
    EXPECT_EQ(typed_character({}), std::nullopt);
}

TEST(SystemsBrowserMenus, PlacedInsideTheScreenAndSized) {
    const ScreenRect screen{0, 0, 1280, 720};
    EXPECT_EQ(menu_origin_inside({100, 100}, 200, 385, screen), (Point{100, 100}));
    // The menu is pushed back to end 4 points before the edges: 1280 - 200 - 4 = 1076 and 720 -
    // 385 - 4 = 331.
    EXPECT_EQ(menu_origin_inside({1200, 600}, 200, 385, screen), (Point{1076, 331}));
    EXPECT_EQ(menu_origin_inside({1200, 600}, 240, 297, screen), (Point{1036, 419}));
    const UiTexts& en = ui_texts(kUiLanguageEnglish);
    EXPECT_EQ(system_menu_width(en, 1), 180) << "narrow font: the lower bound";
    EXPECT_EQ(system_menu_width(en, 100), 300) << "wide font: the upper bound";
    // "Export to XML (HyperSpin 1.5.1)" has 31 characters.
    EXPECT_FLOAT_EQ(system_menu_width(en, 10), 10 * 31 * 0.72f + 48);
}

TEST(SystemIcons, LookupInAnyLetterCaseAndRememberedOutcomes) {
    db::testing::TempDir dir;
    // RocketLauncherUI inside RocketLauncher's folder, in other letter cases.
    const fs::path icons = dir.path() / "RocketLauncher" / "rocketlauncherui" / "MEDIA" / "icons";
    fs::create_directories(icons);
    ASSERT_TRUE(vlm::platform::write_png_rgba((icons / "NES.PNG").string(), 2, 2, std::vector<std::uint8_t>(16, 200)));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // icon is read.
    std::ofstream(icons / "Amiga.png") << "not a picture";
    const std::optional<fs::path> exe = dir.path();
    const std::string rl = "RocketLauncher/RocketLauncher.exe";  // relative to the executable's folder
    EXPECT_EQ(system_icon_path(rl, exe, "nes"), icons / "NES.PNG");
    EXPECT_FALSE(fs::exists(system_icon_path((dir.path() / "RocketLauncher").string(), exe, "nes")))
        << "only the folder holding the configured path is searched";

    int made = 0, released = 0;
    const IconTextureMaker make = [&](int w, int h, const std::vector<std::uint8_t>& px) -> std::optional<std::uint64_t> {
        EXPECT_EQ(px.size(), static_cast<std::size_t>(w) * h * 4);
        return 100 + made++;
    };
    const IconTextureReleaser release = [&](std::uint64_t) { ++released; };
    using St = SystemIcon::State;
    EXPECT_EQ(load_system_icon(system_icon_path(rl, exe, "NES"), make).state, St::texture);
    EXPECT_EQ(load_system_icon(system_icon_path(rl, exe, "Amiga"), make).state, St::unreadable);
    EXPECT_EQ(load_system_icon(system_icon_path(rl, exe, "C64"), make).state, St::missing);

    SystemIconCache cache;
    std::deque<std::string> order;
    int loads = 0;
    // The lambda returns a copy of the cached icon, so a later eviction cannot leave a result
    // dangling.
    auto lookup = [&](const std::string& name) {
        return cached_system_icon(cache, order, kSystemIconCacheLimit, name, [&] {
            ++loads;
            return load_system_icon(system_icon_path(rl, exe, name), make);
        }, release);
    };
    EXPECT_EQ(lookup("Amiga").state, St::unreadable);
    EXPECT_EQ(lookup("Amiga").state, St::unreadable);
    EXPECT_EQ(loads, 1) << "an unreadable icon is not read again";
    EXPECT_EQ(lookup("NES").state, St::texture);
    // With Amiga and NES these 254 names fill the cache to exactly 256, and nothing is evicted
    // yet.
    for (int i = 0; i < 254; ++i) lookup("sys" + std::to_string(i));
    EXPECT_EQ(cache.size(), 256u);
    EXPECT_EQ(released, 0);
    lookup("one more");  // the 257th
    EXPECT_EQ(cache.size(), 256u);
    EXPECT_FALSE(cache.contains("Amiga")) << "the first looked up goes";
    // Amiga's second lookup was a hit and did not move it back in the order, so it went first and
    // NES is next.
    EXPECT_EQ(order.front(), "NES");
    lookup("another");
    EXPECT_FALSE(cache.contains("NES"));
    // Two names have been evicted but only one release is counted, because Amiga was unreadable
    // and held no texture.
    EXPECT_EQ(released, 1) << "the evicted icon's texture is released";
}

}  // namespace
}  // namespace vlm_desktop::ui
