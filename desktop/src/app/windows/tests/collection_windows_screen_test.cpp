// The database windows drawn by OpenGL in a real window (under Xvfb), as
// the main window hosts them over its backdrop: New database with a
// refusal, Move games choosing an existing system with an error line, and
// the merge of three marked systems. Each is also written as a PNG beside
// the build for a look.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/app/windows/rom_folder_rows.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/hosted_window_screen.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;

struct CollectionWindowsScreen : testing::HostedWindowScreen {
    ProgramFolder folder;
    DesktopApp& app = folder.app;

    void SetUp() override {
        width = 900;
        height = 640;
        HostedWindowScreen::SetUp();
        for (const char* name : {"Arcade", "Amiga", "Commodore 64", "Pinball"})
            folder.add_system(name, {"Galaga", "Pac-Man", "Xevious"});
        folder.scan();
        load_listed_database(app, folder.system_path("Arcade"));
    }
    // Draws hosted window `id` as the main window does, over its backdrop.
    void frames(std::string_view id, const char* png) {
        const ui::UiTexts& texts = ui::ui_texts(1);
        const HostedEntry* entry = nullptr;
        for (const auto& e : hosted_windows())
            if (e.window.id == id) entry = &e;
        ASSERT_TRUE(entry);
        const WindowBody* body = collection_window_body(id);
        if (!body) body = database_window_body(id);
        ASSERT_TRUE(body);
        ui::HostedWindow host = entry->window;
        host.title = entry->title ? std::string(texts.*(entry->title)) : std::string();
        bool open = true;
        draw_hosted(host, [&] { (*body)(app, texts, open); }, png, true);
        EXPECT_TRUE(open);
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

TEST_F(CollectionWindowsScreen, NewDatabaseWithARefusal) {
    app.config.language = config::UiLanguage::English;
    app.show_new_database = true;
    app.new_db_name = "Arcade";
    app.new_db_category = "Consolas";
    app.new_db_error = "A database with that name already exists.";
    frames("new_database", "new_database_window.png");
    const auto& p = ui::theme_palette(0);
    EXPECT_GT(count(p[S::field_fill]), 1000u);    // the name field's frame
    EXPECT_GT(count(p[S::menu_danger_text], 24), 40u);  // the warning line
    EXPECT_LT(count(p[S::save_fill]), 100u) << "Create stays off while the name is refused";

    // A free name: no refusal, Create lit (the field let go first, so that
    // it shows the name set here).
    ImGui::ClearActiveID();
    app.new_db_name = "Arcade Two";
    new_database_name_edited(app);
    frames("new_database", "new_database_window_free.png");
    EXPECT_LT(count(p[S::menu_danger_text], 24), 10u) << "the refusal stayed after the name was corrected";
    EXPECT_GT(count(p[S::save_fill]), 500u);      // Create, lit for a free name
}

TEST_F(CollectionWindowsScreen, MoveGamesToAnExistingSystemWithAnErrorLine) {
    app.config.language = config::UiLanguage::English;
    app.selected_ids = {1, 3};
    open_move_games(app);
    app.move_to_existing = true;
    app.move_target_system = folder.system_path("Commodore 64").string();
    app.move_games_error = "Destination is the same as source system.";
    frames("move_games", "move_games_window.png");
    const auto& p = ui::theme_palette(0);
    EXPECT_GT(count(p[S::menu_danger_text], 24), 40u);   // the error line
    EXPECT_GT(count(p[S::progress_fill], 24), 20u);  // the chosen row's name
    EXPECT_GT(count(p[S::success_fill]), 500u);      // the lit mode segment
}

TEST_F(CollectionWindowsScreen, MergeOfThreeMarkedSystems) {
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

// The ROM-folder window draws its texts at one size, its buttons' size.
TEST_F(CollectionWindowsScreen, RomFolderWindowAtOneTextSize) {
    app.config.language = config::UiLanguage::English;
    const ui::UiTexts& texts = ui::ui_texts(1);
    const HostedEntry* entry = nullptr;
    for (const auto& e : hosted_windows())
        if (e.window.id == "folder_import") entry = &e;
    ASSERT_TRUE(entry);
    ui::HostedWindow host = entry->window;
    host.title = std::string(texts.menu_import_rom_folder);
    bool open = true;
    draw_hosted(host, [&] { rom_folder_window_body(app, texts, open); }, "rom_folder_window.png", true);
    EXPECT_TRUE(open);
    reset_rom_folder_window(app);
}

// The EmulationStation and Access import windows are 480 wide, so a picked
// file's long path shows whole in its field.
TEST_F(CollectionWindowsScreen, TheFileImportWindowsAre480Wide) {
    app.config.language = config::UiLanguage::English;
    app.show_es_import = true;
    app.es_import_file = "/home/player/Emulation/roms/megadrive/gamelist.xml";
    app.show_mdb_import = true;
    app.mdb_import_file = "/home/player/Pinball/Future Pinball/Tables/FuturePinball.mdb";
    for (const char* id : {"es_import", "mdb_import"}) {
        SCOPED_TRACE(id);
        frames(id, (std::string(id) + "_window.png").c_str());
        const ImGuiWindow* shown = nullptr;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).ends_with(std::string("###") + id)) shown = w;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->Size.x, 480);
        // First placed as a 360 x 300 box centred on the screen.
        EXPECT_EQ(shown->Pos.x, (ImGui::GetIO().DisplaySize.x - 360) / 2);
    }
}

}  // namespace
}  // namespace vlm_desktop::app
