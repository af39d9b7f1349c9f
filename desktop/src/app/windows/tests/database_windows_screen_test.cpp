// The Import MAME and Manage Genres windows drawn by OpenGL under Xvfb,
// written to the build folder's "screens" for a look: the MAME form with
// its enabled Generate button, and the genre list in the middle of a drag
// with its drop indicator.
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/app/windows/import_file_windows.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using ui::PaletteSlot;

struct DatabaseWindowsOnScreen : ::testing::Test {
    ui::GlTestWindow gl;
    testing::ProgramFolder folder;
    DesktopApp& app = folder.app;

    void SetUp() override {
        if (auto why = gl.open(600, 760); !why.empty()) GTEST_SKIP() << why;
        for (auto candidate : ui::ui_font_candidates()) {
            const std::string path(candidate);
            if (fs::exists(path)) {
                ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 11 * 1.4f, nullptr,
                                                         ui::ui_glyph_ranges().data());
                break;
            }
        }
        fs::create_directories(fs::path(VLM_BINARY_DIR) / "screens");
    }
    void TearDown() override { gl.close(); }

    // One frame of `body` in a window of `width`, the pointer at `pointer`.
    // A height of 0 follows the content.
    void frame(const char* title, ImVec2 size, void (*body)(DesktopApp&, const ui::UiTexts&, bool&),
               ImVec2 pointer = ImVec2(-100, -100), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin(title, nullptr,
                     (size.y == 0 ? ImGuiWindowFlags_AlwaysAutoResize : 0) | ImGuiWindowFlags_NoCollapse);
        bool open = true;
        body(app, ui::ui_texts(1), open);
        ImGui::End();
        ImGui::Render();
        gl.render();
    }
    // Rows of the picture holding `colour` in the column `x`.
    int rows_with(int x, ui::Rgba colour) const {
        int count = 0;
        for (int y = 0; y < gl.height; ++y)
            if (gl.at(x, y) == ui::GlPixel{colour.r, colour.g, colour.b}) ++count;
        return count;
    }
};

TEST_F(DatabaseWindowsOnScreen, ImportMameWithItsChoicesAndGenerateButton) {
    app.config.mame_exe_path = "/usr/games/mame";
    for (int i = 0; i < 3; ++i) frame("Import MAME", ImVec2(530, 0), mame_import_window_body);
    gl.save("screens/import_mame.png");
    // The enabled Generate button's green fill shows near the bottom.
    const ui::Rgba green = ui::theme_palette(0)[PaletteSlot::save_fill];
    int seen = 0;
    for (int x = 100; x < 400; x += 4) seen += rows_with(x, green);
    EXPECT_GT(seen, 0);
}

TEST_F(DatabaseWindowsOnScreen, ManageGenresDuringADrag) {
    folder.add_system("Arcade", {"Galaga"});
    folder.scan();
    load_listed_database(app, folder.system_path("Arcade"));
    ASSERT_TRUE(app.db);
    db::testing::exec(app.db->conn(), "INSERT INTO genres (name) VALUES ('Shooter'), ('Maze'), ('Racing'), "
                                      "('Platform'), ('Puzzle')");
    open_genres_window(app, nullptr);
    ASSERT_EQ(app.genre_list.size(), 5u);
    auto body = genres_window_body;
    const ImVec2 kGenresSize(340, 480);
    frame("Manage Genres", kGenresSize, body);
    // Press on the first row's name and drag it down in 8-point steps.
    const float row_y = 20 + ImGui::GetFrameHeight() + 10 + 14;
    ImVec2 at(120, row_y);
    frame("Manage Genres", kGenresSize, body, at, false);
    frame("Manage Genres", kGenresSize, body, at, true);
    for (int i = 0; i < 9; ++i) {
        at.y += 8;
        frame("Manage Genres", kGenresSize, body, at, true);
    }
    EXPECT_TRUE(app.genre_drag_active);
    gl.save("screens/manage_genres_drag.png");
    const ui::Rgba indicator = ui::theme_palette(0)[PaletteSlot::progress_fill];
    EXPECT_GT(rows_with(200, indicator), 0) << "no drop indicator";

    // Letting go moves the row.
    frame("Manage Genres", kGenresSize, body, at, false);
    frame("Manage Genres", kGenresSize, body, at, false);
    EXPECT_FALSE(app.genre_drag_active);
    EXPECT_NE(app.genre_list.front().display_name, "Maze");
}

}  // namespace
}  // namespace vlm_desktop::app
