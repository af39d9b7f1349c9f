// Hosted windows drawn by the whole frame in a real OpenGL window (under
// Xvfb): Play Statistics over the dimmed main window, and the image viewer
// over its dark layer. Each picture is also written as a PNG beside the
// build for a look.
#include <array>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/frame/name_glyphs.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/hosted_window_screen.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/texts/testing/held_glyphs.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;

struct HostedWindowsScreen : testing::HostedWindowScreen {
    ProgramFolder folder;
    DesktopApp& app = folder.app;
    testing::FakeClock clock;

    HostedWindowsScreen() {
        width = 1280;
        height = 720;
    }
    void SetUp() override {
        HostedWindowScreen::SetUp();
        if (IsSkipped()) return;
        app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
        app.config.confirm_exit = false;
        app.config.theme = config::UiTheme{0};
        app.screen_measured = true;  // no resolution warning over the pictures
    }
    // Runs the whole frame a few times, keeps the last picture and writes
    // it as `png`.
    void frames(const char* png, int count = 8) {
        for (int i = 0; i < count; ++i) {
            ui::FrameInput none;
            gui->observe(none);
            app.raw_input_hook(none);
            app.update(none, *gui, clock);
            gui->end_frame(1.0 / 60);
            render();
        }
        read_back(png);
    }
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    static int brightness(std::array<int, 3> c) { return c[0] + c[1] + c[2]; }
};

TEST_F(HostedWindowsScreen, PlayStatisticsOverTheDimmedMainWindow) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Dig Dug"});
    folder.add_system("Pinball", {"Pac-Man", "Attack from Mars"});
    {
        auto arcade = ProgramFolder::open(folder.system_path("Arcade"));
        db::testing::exec(arcade, "UPDATE games SET play_minutes_total = CASE name WHEN 'Pac-Man' THEN 30 "
                                  "WHEN 'Galaga' THEN 95 ELSE 4 END");
        auto pinball = ProgramFolder::open(folder.system_path("Pinball"));
        db::testing::exec(pinball, "UPDATE games SET play_minutes_total = CASE name WHEN 'Pac-Man' THEN 12 ELSE 61 END");
    }
    folder.scan();
    count_all_games(app);
    frames("hosted_main_window.png", 3);
    const auto before = at(20, height - 20);
    open_play_statistics(app);
    frames("hosted_play_statistics.png");
    ASSERT_TRUE(app.stats_cache);
    EXPECT_EQ(app.stats_cache->total_minutes, 202u);
    ASSERT_FALSE(app.stats_cache->top_games.empty());
    EXPECT_EQ(app.stats_cache->top_games[0], std::make_pair(std::string("Galaga"), std::uint32_t{95}));
    // Outside the window the main window is dimmed; the window sits at the
    // clamped centre of its 1010 x 558 box, its summary card in the accent.
    EXPECT_LT(brightness(at(20, height - 20)), brightness(before));
    const auto card = at((width - 1010) / 2 + 160, (height - 558) / 2 + 60);
    EXPECT_GT(card[2], card[0] + 60) << card[0] << "," << card[1] << "," << card[2];
}

// Every game played is listed: a long list scrolls inside the window,
// which stays on the screen with its Close button.
TEST_F(HostedWindowsScreen, PlayStatisticsOfManyGamesStayOnTheScreen) {
    std::vector<std::string> games;
    for (int i = 0; i < 60; ++i) games.push_back("Game " + std::to_string(i));
    folder.add_system("Arcade", games);
    {
        auto arcade = ProgramFolder::open(folder.system_path("Arcade"));
        db::testing::exec(arcade, "UPDATE games SET play_minutes_total = id * 3");
    }
    folder.scan();
    count_all_games(app);
    open_play_statistics(app);
    frames("hosted_play_statistics_long.png");
    ASSERT_EQ(app.stats_cache->top_games.size(), 20u);  // the twenty most played
    ImGuiWindow* window = ImGui::FindWindowByName("###statistics");
    ASSERT_TRUE(window);
    EXPECT_GE(window->Pos.y, 0);
    EXPECT_LE(window->Pos.y + window->Size.y, gui_height) << "the window runs off the screen";
}

// The statistics list every system's games: names of a system that is not
// the one shown bring their letters to the atlas, and the window keeps its
// width, so that the times and the last game played are not cut.
TEST_F(HostedWindowsScreen, PlayStatisticsNotesTheNamesItListsAndKeepsItsWidth) {
    folder.add_system("Arcade", {"Pac-Man"});
    folder.add_system("Russian", {"\u0422\u0435\u0442\u0440\u0438\u0441"});
    {
        auto russian = ProgramFolder::open(folder.system_path("Russian"));
        db::testing::exec(russian, "UPDATE games SET play_minutes_total = 5 * 1440 + 5 * 60 + 5");
    }
    folder.scan();
    ui::AtlasGlyphs glyphs;
    NameGlyphWatch watch;
    (void)note_shown_names(app, glyphs, watch);
    ASSERT_FALSE(ui::testing::holds(glyphs, U'\u0422'));
    open_play_statistics(app);
    frames("hosted_play_statistics_names.png");
    EXPECT_TRUE(note_shown_names(app, glyphs, watch));
    EXPECT_TRUE(ui::testing::holds(glyphs, U'\u0422'));
    ImGuiWindow* window = ImGui::FindWindowByName("###statistics");
    ASSERT_TRUE(window);
    EXPECT_GE(window->Size.x, 1010);
    EXPECT_NEAR(window->Pos.x + window->Size.x / 2, gui_width / 2, 2) << "centred";
}

TEST_F(HostedWindowsScreen, ImageViewerOverItsDarkLayer) {
    // A 320 x 200 picture: red on the left half, blue on the right.
    std::vector<std::uint8_t> rgba(320 * 200 * 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 320 + x) * 4];
            p[0] = x < 160 ? 230 : 20;
            p[1] = 40;
            p[2] = x < 160 ? 20 : 230;
            p[3] = 255;
        }
    const auto picture = folder.dir.path() / "picture.png";
    ASSERT_TRUE(vlm::platform::write_png_rgba(picture, 320, 200, rgba));
    app.image_viewer_path = picture;
    frames("hosted_image_viewer.png");
    // Shown at its own size, centred: red left of the centre, blue right.
    const auto left = at(width / 2 - 80, height / 2), right = at(width / 2 + 80, height / 2);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    // Beyond the picture and its card: the dark layer over the backdrop.
    EXPECT_LT(brightness(at(40, 40)), 40);
    EXPECT_TRUE(app.image_viewer_path);
}

}  // namespace
}  // namespace vlm_desktop::app
