// The side panel drawn by OpenGL under Xvfb: the placeholder of a game
// without media, PLAY and RAND, and the grouped systems browser with icons
// found in a RocketLauncherUI/Media/Icons tree written in mixed case. The
// picture is left in the build folder for a look; pixels are probed.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/preview_panel/side_panel.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using Pixel = GlPixel;

constexpr int kWidth = 320, kHeight = 700;

struct SidePanelGl : ::testing::Test, GlTestWindow {
    db::testing::TempDir dir;
    std::optional<ImGuiFrameGui> gui;
    app::DesktopApp app;
    SidePanelTextures textures;

    void SetUp() override {
        if (const std::string why = open(kWidth, kHeight); !why.empty()) GTEST_SKIP() << why;
        gui.emplace(window);
        textures = gl_side_panel_textures();
        // Icons in a tree whose folders are written in another case.
        const fs::path icons = dir.path() / "RocketLauncher" / "rocketLauncherUI" / "media" / "ICONS";
        fs::create_directories(icons);
        auto icon = [&](const char* file, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            std::vector<std::uint8_t> px;
            for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {r, g, b, 255});
            ASSERT_TRUE(vlm::platform::write_png_rgba((icons / file).string(), 16, 16, px));
        };
        icon("nes.PNG", 250, 40, 40);
        icon("Amiga.png", 40, 250, 40);
        app.program_dir = dir.path();
        app.config.rl_path = "RocketLauncher/RocketLauncher.exe";
        app.config.show_categories = true;
        app.systems = {{"MAME", dir.path() / "MAME.sqlite", std::nullopt},
                       {"NES", dir.path() / "NES.sqlite", "Consolas"},
                       {"Amiga", dir.path() / "Amiga.sqlite", "Computadoras"},
                       {"SNES", dir.path() / "SNES.sqlite", "Consolas"}};
        app.selected_system = 1;
        app.systems_focused = true;
        db::GameDetail d;
        d.id = 1;
        d.name = "Galaga";
        d.filename = "galaga.zip";
        app.selected_game = 1;
        app.detail = d;
        app.game_list.assign(3, db::GameListRow{});
    }
    void TearDown() override {
        app.system_icon_cache.clear();  // textures go with the context
        gui.reset();
        close();
    }
    void draw() {
        const ThemePalette& p = theme_palette(0);
        for (int i = 0; i < 3; ++i) {
            FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(0, p);
            app.frame_gui = &*gui;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
            preview_side_panel(app, ui_texts(kUiLanguageEnglish), textures);
            ImGui::End();
            ImGui::PopStyleVar();
            app.frame_gui = nullptr;
            gui->end_frame(1.0 / 60);
            render();
        }
    }
};

void expect_near(const Pixel& got, const Pixel& want, int tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}
Pixel rgb(Rgba c) { return {c.r, c.g, c.b}; }

TEST_F(SidePanelGl, PlaceholderButtonsAndGroupedBrowserWithIcons) {
    draw();
    save("side_panel.png");
    const ThemePalette& p = theme_palette(0);
    // 320 wide: the preview is 240 high, the buttons span 244..276, the
    // browser's header 278..302, rows from 302 at 22 points each.
    expect_near(at(100, 100), {0, 0, 0}, 2, "black preview area");
    expect_near(at(160, 12), rgb(p[PaletteSlot::no_image_frame]), 40, "placeholder frame");
    expect_near(at(20, 250), rgb(p[PaletteSlot::success_fill]), 6, "PLAY fill");
    expect_near(at(300, 250), rgb(p[PaletteSlot::random_fill]), 6, "RAND fill");
    // Display list: MAME, [Computers] Amiga, [Consoles] NES, SNES.
    const auto row_centre = [](int i) { return 302 + 22 * i + 11; };
    expect_near(at(15, row_centre(1)), rgb(p[PaletteSlot::header_fill]), 6, "category header");
    expect_near(at(15, row_centre(2)), {40, 250, 40}, 4, "Amiga's icon");
    expect_near(at(15, row_centre(4)), {250, 40, 40}, 4, "NES's icon, selected row");
    expect_near(at(150, row_centre(4)), rgb(p[PaletteSlot::accent]), 6, "selected row with the keyboard");
    expect_near(at(150, row_centre(5)), rgb(p[PaletteSlot::panel_fill]), 6, "plain row");
    EXPECT_EQ(app.system_icon_cache.size(), 4u);
    EXPECT_EQ(app.system_icon_cache.at("MAME").state, SystemIcon::State::missing);
}

using SystemActionsGl = SidePanelGl;
using SystemsMultiMenuGl = SidePanelGl;

// How many pixels of column x, from y 300 down, are within `tolerance`
// of colour c.
int pixels_of_colour(const GlTestWindow& w, int x, Rgba c, int tolerance) {
    int n = 0;
    for (int y = 300; y < kHeight; ++y) {
        const Pixel px = w.at(x, y);
        if (std::abs(px[0] - c.r) <= tolerance && std::abs(px[1] - c.g) <= tolerance &&
            std::abs(px[2] - c.b) <= tolerance)
            ++n;
    }
    return n;
}

TEST_F(SystemActionsGl, MenuOpenOverTheBrowser) {
    app.system_menu = std::make_pair(std::size_t{1}, Point{40, 300});
    draw();
    save("system_actions_menu.png");
    ASSERT_TRUE(app.system_menu) << "drawing alone closes nothing";
    const ThemePalette& p = theme_palette(0);
    // Ten rows of 28 in seven groups: the last, "Delete database", is
    // filled (26 of its 28 lines) even without the pointer on it, right of
    // its label; six 1-point separators part the groups.
    EXPECT_NEAR(pixels_of_colour(*this, 225, p[PaletteSlot::menu_danger_fill], 3), 26, 2);
    EXPECT_EQ(pixels_of_colour(*this, 60, p[PaletteSlot::menu_separator], 2), 6);
}

TEST_F(SystemsMultiMenuGl, HeaderAndSevenRows) {
    for (std::size_t i : {0, 2, 3}) app.selected_systems.push_back(app.systems[i].db_path.string());
    app.system_multi_menu = Point{40, 300};
    draw();
    save("systems_multi_menu.png");
    ASSERT_TRUE(app.system_multi_menu);
    EXPECT_NEAR(pixels_of_colour(*this, 240, theme_palette(0)[PaletteSlot::menu_danger_fill], 3), 26, 2)
        << "the last row, \"Delete selected\"";
}

}  // namespace
}  // namespace vlm_desktop::ui
