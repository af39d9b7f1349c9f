// The database windows drawn by OpenGL in a real window (under Xvfb), as
// the main window hosts them over its backdrop: New database with a
// refusal, Move games choosing an existing system with an error line, and
// the merge of three marked systems. Each is also written as a PNG beside
// the build for a look.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/app/current_system.h"
#include "desktop/src/app/database_windows.h"
#include "desktop/src/app/frame.h"
#include "desktop/src/app/tests/collection_fixture.h"
#include "desktop/src/ui/texts/glyphs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;

struct DatabaseWindowsScreen : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;
    std::optional<ui::ImGuiFrameGui> gui;
    int width = 900, height = 640;
    std::vector<std::uint8_t> pixels;
    ProgramFolder folder;
    DesktopApp& app = folder.app;

    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("database windows", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) GTEST_SKIP() << "no OpenGL 3.3: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        for (auto candidate : ui::ui_font_candidates()) {
            const std::string path(candidate);
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                std::fclose(f);
                ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 11 * 1.4f, nullptr,
                                                         ui::ui_glyph_ranges().data());
                break;
            }
        }
        ImGui_ImplOpenGL3_Init("#version 330 core");
        gui.emplace(window);
        for (const char* name : {"Arcade", "Amiga", "Commodore 64", "Pinball"})
            folder.add_system(name, {"Galaga", "Pac-Man", "Xevious"});
        folder.scan();
        load_listed_database(app, folder.system_path("Arcade"));
    }
    void TearDown() override {
        gui.reset();
        if (context) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // Draws hosted window `id` as the main window does for a few frames
    // over the backdrop, keeps the last frame's pixels and writes `png`.
    void frames(std::string_view id, const char* png) {
        const ui::UiTexts& texts = ui::ui_texts(1);
        const HostedEntry* entry = nullptr;
        for (const auto& e : hosted_windows())
            if (e.window.id == id) entry = &e;
        ASSERT_TRUE(entry);
        const WindowBody* body = database_window_body(id);
        ASSERT_TRUE(body);
        for (int i = 0; i < 4; ++i) {
            ui::FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(0, ui::theme_palette(0));
            gui->modal_backdrop();
            ui::HostedWindow host = entry->window;
            host.title = entry->title ? std::string(texts.*(entry->title)) : std::string();
            bool open = true;
            gui->host_window(host, [&] { (*body)(app, texts, open); });
            ASSERT_TRUE(open);
            gui->end_frame(1.0 / 60);
            glViewport(0, 0, width, height);
            glClearColor(0.2f, 0.25f, 0.3f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        glFinish();
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        vlm::platform::flip_rows(pixels, width, height, 4);
        (void)vlm::platform::write_png_rgba(std::string(VLM_BINARY_DIR) + "/" + png, width, height, pixels);
    }
    // Pixels within `tolerance` of this colour in every channel (text is
    // smoothed, so only its cores match closely).
    std::size_t count(ui::Rgba c, int tolerance = 0) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += std::abs(pixels[i] - c.r) <= tolerance && std::abs(pixels[i + 1] - c.g) <= tolerance &&
                 std::abs(pixels[i + 2] - c.b) <= tolerance;
        return n;
    }
};

using S = ui::PaletteSlot;

TEST_F(DatabaseWindowsScreen, NewDatabaseWithARefusal) {
    app.config.language = config::UiLanguage::English;
    app.show_new_database = true;
    app.new_db_name = "Arcade";
    app.new_db_category = "Consolas";
    app.new_db_error = "A database with that name already exists.";
    frames("new_database", "new_database_window.png");
    const auto& p = ui::theme_palette(0);
    EXPECT_GT(count(p[S::field_fill]), 1000u);    // the name field's frame
    EXPECT_GT(count(p[S::warning_sign], 24), 40u);  // the warning line
    EXPECT_GT(count(p[S::save_fill]), 500u);      // Create, lit for a typed name
}

TEST_F(DatabaseWindowsScreen, MoveGamesToAnExistingSystemWithAnErrorLine) {
    app.config.language = config::UiLanguage::English;
    app.selected_ids = {1, 3};
    open_move_games(app);
    app.move_to_existing = true;
    app.move_target_system = folder.system_path("Commodore 64").string();
    app.move_games_error = "Destination is the same as source system.";
    frames("move_games", "move_games_window.png");
    const auto& p = ui::theme_palette(0);
    EXPECT_GT(count(p[S::warning_sign], 24), 40u);   // the error line
    EXPECT_GT(count(p[S::progress_fill], 24), 20u);  // the chosen row's name
    EXPECT_GT(count(p[S::success_fill]), 500u);      // the lit mode segment
}

TEST_F(DatabaseWindowsScreen, MergeOfThreeMarkedSystems) {
    app.config.language = config::UiLanguage::English;
    for (const char* name : {"Pinball", "Amiga", "Commodore 64"})
        app.selected_systems.push_back(folder.system_path(name).string());
    open_merge_systems(app);
    app.merge_name = "Home computers";
    frames("merge_databases", "merge_systems_window.png");
    const auto& p = ui::theme_palette(0);
    EXPECT_GT(count(p[S::field_fill]), 1000u);
    EXPECT_GT(count(p[S::success_fill]), 500u);  // "Create merged system", enabled
}

}  // namespace
}  // namespace vlm_desktop::app
