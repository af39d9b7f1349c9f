// The welcome screen's layout, its buttons' requests and the
// RocketLauncher-installed test.
#include "desktop/src/app/game_list/welcome_screen.h"

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::ui {
namespace {

// Checks the welcome screen through its plain functions, without drawing a frame. Layout cases
// compare computed rectangles with hand-worked numbers; button cases send clicks to a fresh
// application state and read the flags they leave; the last group probes real files in a temporary
// folder. Each test builds its own state, but within the button test the second round of clicks
// relies on what the first left behind.
TEST(WelcomeScreen, LogoHeightCentresTheBlock) {
    using Size = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    const struct {
        const char* name;
        Size size;
        float logo;
    } cases[] = {
        {"no size (width 0): the program's logo", Size({0, 5}), 197.43f},
        {"a 720 x 360 logo", Size({720, 360}), 180},
        {"not loaded yet (1 x 1): an empty square", std::nullopt, 360},
        {"loaded as 1 x 1", Size({1, 1}), 360},
    };
    for (const auto& c : cases) {
        // For the 720 x 360 logo the height is 360 * 360 / 720 = 180, so the block is 180 + 146 =
        // 326 high and its top lies at 400 - 163 = 237.
        const WelcomeLayout l = welcome_layout(500, 400, c.size);
        EXPECT_NEAR(l.logo_height, c.logo, 0.01) << c.name;
        EXPECT_NEAR(l.top, 400 - (c.logo + 146) / 2, 0.01) << c.name;
        EXPECT_NEAR(l.logo.width(), 360, 0.01) << c.name;
        EXPECT_NEAR(l.hint.y, l.top + c.logo + 12, 0.01) << c.name;
    }
    const WelcomeLayout l = welcome_layout(500, 400, std::pair<std::uint64_t, std::uint64_t>{720, 360});
    // Buttons fill row by row, so index 5 is row 2, column 1 counted from zero: its top is 237 +
    // 180 + 28 + 76 = 521.
    const ScreenRect& last = l.buttons[5];  // row 3, right
    EXPECT_FLOAT_EQ(last.left, 505);
    EXPECT_FLOAT_EQ(last.right, 715);
    EXPECT_FLOAT_EQ(last.top, l.top + 180 + 28 + 2 * 38);
    EXPECT_FLOAT_EQ(last.height(), 28);
    EXPECT_FLOAT_EQ(l.buttons[0].left, 285);
    EXPECT_FLOAT_EQ(l.buttons[2].top - l.buttons[0].top, 38);
}

TEST(WelcomeScreen, ImportButtonsWaitForARunningImport) {
    app::DesktopApp app;
    app.is_importing_cached = true;
    app.new_db_name = "old";
    // Set beforehand so that a form reset shows: it must survive the blocked click and be cleared
    // by the later one.
    app.rom_extensions[0].second = true;
    for (std::size_t i = 0; i < kWelcomeButtons; ++i) welcome_button_clicked(app, static_cast<WelcomeButton>(i), nullptr);
    EXPECT_FALSE(app.show_import_databases);
    EXPECT_FALSE(app.show_folder_import);
    EXPECT_FALSE(app.show_mame_import);
    EXPECT_TRUE(app.rom_extensions[0].second) << "the ROM folder form is left alone";
    EXPECT_TRUE(app.show_new_database);
    EXPECT_TRUE(app.new_db_name.empty());
    EXPECT_TRUE(app.show_emulators);
    EXPECT_TRUE(app.show_rl_download);
    EXPECT_TRUE(app.rl_download->take_start_request()) << "the window opens downloading";

    app.is_importing_cached = false;
    // Indices 1 to 3 are the import buttons in enum order; reordering WelcomeButton changes what
    // this loop clicks.
    for (std::size_t i = 1; i < 4; ++i) welcome_button_clicked(app, static_cast<WelcomeButton>(i), nullptr);
    EXPECT_TRUE(app.show_import_databases);
    EXPECT_TRUE(app.show_folder_import);
    EXPECT_TRUE(app.show_mame_import);
    EXPECT_FALSE(app.rom_extensions[0].second) << "the ROM folder form starts afresh";
}

TEST(WelcomeScreen, RocketLauncherInstalledOnlyAsAFile) {
    db::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "RocketLauncher");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // checks.
    std::ofstream(dir.path() / "RocketLauncher" / "RocketLauncher.exe") << "x";
    EXPECT_TRUE(rocketlauncher_installed("RocketLauncher/RocketLauncher.exe", dir.path())) << "relative to the program";
    EXPECT_TRUE(rocketlauncher_installed((dir.path() / "RocketLauncher/RocketLauncher.exe").string(), "/elsewhere"));
    EXPECT_FALSE(rocketlauncher_installed("RocketLauncher", dir.path())) << "a folder is not installed";
    EXPECT_FALSE(rocketlauncher_installed("RocketLauncher/Missing.exe", dir.path()));
    EXPECT_FALSE(rocketlauncher_installed("", dir.path()));
}

}  // namespace
}  // namespace vlm_desktop::ui
