// The artwork grid drawn by OpenGL under Xvfb: wheel pictures, a game
// without a picture ("No image") and one whose file is no picture
// ("Invalid file"), the selected cell outlined. Leaves a picture in the
// build folder for a look.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/game_list/artwork_grid.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"
#include "desktop/src/app/game_list/tests/artwork_wait.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;

constexpr int kArtworkGridGlWidth = 760, kHeight = 420;
constexpr float kLeft = 20, kTop = 15, kGridWidth = 712, kGridHeight = 380;

// Joins a real OpenGL window with an application state that shows eight generated games in the
// wheel view. Each test draws with frame() and reads pixels back with picture().
struct GlArtGrid : ::testing::Test, GlTestWindow {
    std::optional<ImGuiFrameGui> gui;
    db::testing::TempDir dir;
    app::DesktopApp app;
    // Height of whatever the view draws above the grid. It is 0 until the first frame has been
    // drawn and measured.
    float search_row = 0;

    void SetUp() override {
        // A skip here still leads to TearDown, which then meets an empty cache, no loader and no
        // gui.
        if (const std::string why = open(kArtworkGridGlWidth, kHeight); !why.empty()) GTEST_SKIP() << why;
        gui.emplace(window);
        const fs::path wheel = dir.path() / "Media" / "Arcade" / "Images" / "Wheel";
        fs::create_directories(wheel);
        const char* names[] = {"Red", "Green", "Blue", "Missing", "Broken", "Gold", "Teal", "Plum"};
        // Runs parallel to names. The two black entries belong to the games that get no valid
        // picture and are never painted.
        const std::uint8_t colours[][3] = {{220, 40, 40}, {40, 200, 60}, {40, 80, 220}, {0, 0, 0},
                                           {0, 0, 0},     {230, 180, 30}, {30, 170, 170}, {150, 60, 150}};
        for (int i = 0; i < 8; ++i) {
            db::GameListRow row;
            row.id = i + 1;
            row.name = names[i];
            app.game_list.push_back(row);
            if (i == 3) continue;  // no file at all
            if (i == 4) {
                // The file exists and has the right extension, so the lookup finds it and only
                // decoding can fail.
                std::ofstream(wheel / "Broken.png", std::ios::binary) << "not a picture";
                continue;
            }
            // A wide logo: 400 x 200, reduced to 320 x 160 before upload.
            std::vector<std::uint8_t> px(400 * 200 * 4);
            for (std::size_t p = 0; p < px.size(); p += 4)
                px[p] = colours[i][0], px[p + 1] = colours[i][1], px[p + 2] = colours[i][2], px[p + 3] = 255;
            ASSERT_TRUE(vlm::platform::write_png_rgba(wheel / (std::string(names[i]) + ".png"), 400, 200, px));
        }
        app.program_dir = dir.path();
        app.config.media_path = (dir.path() / "Media").string();
        app.current_db_path = (dir.path() / "Databases" / "Arcade.sqlite").string();
        app.systems.push_back({"Arcade", app.current_db_path, std::nullopt});
        app.media_view = app::MediaView::Wheel;
        app.artwork_cols = 5;
        // This is a game id, not an index: id 2 is Green in cell 1. The test samples other cells,
        // so the selection cannot alter the colours it compares.
        app.selected_game = 2;
        app.games_focused = true;
        app.artwork_loader = std::make_shared<ArtworkLoader>(app::gl_texture_maker());
    }
    // The order matters. Textures can only be deleted while the OpenGL context exists, so the
    // cache is emptied through the releaser first, then the loader and the gui go, and the window
    // closes last.
    void TearDown() override {
        app.game_list_image_cache.set_releaser([](std::uint64_t t) {
            const GLuint name = static_cast<GLuint>(t);
            glDeleteTextures(1, &name);
        });
        app.game_list_image_cache.clear();
        app.artwork_loader.reset();
        gui.reset();
        close();
    }
    void frame() {
        const std::uint8_t theme = 0;
        const ThemePalette& p = theme_palette(theme);
        FrameInput none;
        gui->observe(none);
        gui->begin_frame(none);
        gui->store_theme(theme, p);
        ImGui::SetNextWindowPos(ImVec2(kLeft, kTop));
        // The window grows by the measured height above the grid, so that the grid itself keeps
        // the 380 pixels picture() reckons with.
        ImGui::SetNextWindowSize(ImVec2(kGridWidth, search_row + kGridHeight));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration);
        game_list_view(app, ui_texts(1));
        ImGui::End();
        ImGui::PopStyleVar(2);
        gui->end_frame(1.0 / 60);
        render();
        // Measured after drawing, so the new height takes effect in the next frame. One frame
        // alone is not enough for picture() to hit its cells.
        if (app.list_rect) search_row = app.list_rect->top - kTop;
    }
    // A point of the picture area of cell `index`, `dx`/`dy` from its centre.
    GlPixel picture(int index, float dx = 0, float dy = 0) const {
        const GridGeometry g = grid_geometry(5, kGridWidth, kGridHeight, 8);
        const float x = kLeft + static_cast<float>(index % 5) * g.cell_width + 5 + g.picture_width / 2 + dx;
        // The 5 is the margin between the cell's edge and its picture. Index 7 falls in column 2
        // of row 1.
        const float y = kTop + search_row + static_cast<float>(index / 5) * g.row_height + 5 + g.picture_height / 2 + dy;
        return at(static_cast<int>(x), static_cast<int>(y));
    }
};

// Compares red, green and blue one by one and leaves alpha out, so a failure names the channel.
void expect_near(const GlPixel& got, std::array<int, 3> want, int tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

TEST_F(GlArtGrid, PicturesAndBothPlaceholders) {
    frame();  // the cells ask for their pictures
    store_artwork_results(app, wait_for_artwork(*app.artwork_loader));
    // The stored pictures appear only in frames drawn after the results were taken in, and by then
    // the window has its corrected height too.
    for (int i = 0; i < 3; ++i) frame();
    save("artwork_grid.png");

    expect_near(picture(0), {220, 40, 40}, 6, "red logo");
    expect_near(picture(2), {40, 80, 220}, 6, "blue logo");
    expect_near(picture(7), {150, 60, 150}, 6, "second row");
    // A 2:1 logo in a 4:3 picture area leaves bands above and below.
    const GridGeometry g = grid_geometry(5, kGridWidth, kGridHeight, 8);
    const ThemePalette& p = theme_palette(0);
    const Rgba fill = p[PaletteSlot::panel_fill];
    // At a width of 128 the area is 96 high and the logo 64, which leaves bands of 16. A point 3
    // pixels below the upper edge therefore shows the panel behind the logo.
    expect_near(picture(0, 0, -g.picture_height / 2 + 3), {fill.r, fill.g, fill.b}, 6, "band above the logo");
    // Placeholders (not selected): "No image" grey, "Invalid file" sand,
    // sampled left of the centred glyph and text.
    expect_near(picture(3, -g.picture_width / 2 + 6), {0xD7, 0xD5, 0xCD}, 3, "No image fill");
    expect_near(picture(4, -g.picture_width / 2 + 6), {0xF0, 0xDC, 0xC3}, 3, "Invalid file fill");
    EXPECT_NE(picture(3, -g.picture_width / 2 + 6), picture(4, -g.picture_width / 2 + 6));
}

}  // namespace
}  // namespace vlm_desktop::ui
