// The main window drawn by OpenGL under Xvfb with the real frame, toolbar
// and dialogs: the toolbar's strip at the bottom in the palette's panel
// fill, and pictures of the toolbar in Dark and Classic, the main menu
// open, Assign genre, Notes, the unsaved-changes prompt and the audit
// window, written to the build folder's "screens" for a look.
#include <array>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/app/settings_windows/settings_windows.h"
#include "desktop/src/app/windows/about_logo.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/app/windows/repair_window.h"
#include "desktop/src/app/frame/theme.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/app/panels/tests/panel_fixture.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

using Pixel = std::array<int, 3>;

// Window size in points. The pixel positions in the tests are worked out from it, so they hold
// only while the window keeps this size.
constexpr int kWidth = 1280, kHeight = 800;

// A wall clock that stands still, so that a time drawn in a picture is the same in every run.
struct FixedWallClock final : WallClock {
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point{} + std::chrono::seconds(1797541542);
    }
};

// Holds a real hidden window with an OpenGL context and the app with its panels installed. The
// tests set the app's fields, draw with frame() and then read the pixels or save them. The handles
// start as null because TearDown also runs after a set-up that stopped early.
struct MainWindow : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;
    // Optional because it needs the window, which exists only from SetUp on.
    std::optional<ImGuiFrameGui> gui;
    db::testing::TempDir dir;
    app::DesktopApp app;
    app::testing::FakeClock clock;
    FixedWallClock wall;
    PanelEnv env;
    testing::FramePanels panels;

    // The order is fixed by what each step needs: SDL, then the attributes, window and GL context,
    // then the ImGui context with its fonts, then the renderer, and the app last. Without a
    // display or OpenGL 3.3 the test is skipped, not failed.
    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        // SDL reads these attributes when it creates the window and the context, so they have to
        // be set before both. Version 3.3 core is what the shader version given to the ImGui
        // renderer asks for.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("main window", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) GTEST_SKIP() << "no OpenGL 3.3: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes window positions, so one run cannot
        // move the windows of the next.
        io.IniFilename = nullptr;
        // Takes the first candidate that exists and also loads. If none does, ImGui falls back to
        // its built-in font and the tests still run.
        for (auto candidate : ui_font_candidates()) {
            const std::string path(candidate);
            if (std::filesystem::exists(path) &&
                io.Fonts->AddFontFromFileTTF(path.c_str(), 15.4f, nullptr, ui_glyph_ranges().data()))
                break;
        }
        ImGui::GetStyle().ItemSpacing = ImVec2(4, 2);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        gui.emplace(window);

        // Four games in three genres. Game 1 has the note that the Notes picture shows, and its
        // genre 1 is the one preset in the genre dialog.
        testing::open_fixture_db(app, dir, R"sql(
            INSERT INTO genres (id, name) VALUES (1, 'Shooter'), (2, 'Maze'), (3, 'Platform');
            INSERT INTO games (id, name, genre_id, is_fav, memo_text) VALUES
                (1, 'Galaga', 1, 0, 'Dual fighter at stage 3.'), (2, 'Pac-Man', 2, 1, NULL),
                (3, 'Dig Dug', 2, 1, NULL), (4, 'Donkey Kong', 3, 0, NULL);
        )sql");
        app.systems.push_back({});
        app.systems.back().name = "Arcade Classics";
        app.selected_system = 0;
        app::select_game_inner(app, 1);
        // The environment points to members of this fixture. Its gui and input are not set here:
        // frame() fills them for each frame.
        env.clock = &clock;
        env.wall_clock = &wall;
        env.window_maximised = [] { return true; };
        panels.install(app, env);
        // Draws a plain row for each game and lights the selected one, which gives the main window
        // some content without the full list.
        app.services.list = [](app::DesktopApp& a, const UiTexts&) {
            for (const auto& g : a.game_list) ImGui::Selectable(g.name.c_str(), a.selected_game == g.id);
        };
    }
    // Undoes SetUp backwards. The renderer frees its GL objects while the GL context is alive, the
    // GL context goes before the window, and SDL last. The null checks cover a skipped set-up.
    void TearDown() override {
        // Closes the database before the fixture's temporary folder is removed.
        app.db.reset();
        gui.reset();
        if (context) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // Runs one whole frame: the input is observed, shown to the raw hook and handed to the update,
    // then the result is drawn. The buffers are not swapped after the drawing, so at() and save()
    // read what has just been drawn.
    void frame(FrameInput input = {}) {
        gui->observe(input);
        app.raw_input_hook(input);
        env.gui = &*gui;
        // Points at this call's own parameter, which is gone when the function returns. That is
        // why the pointer is cleared right after the update.
        env.input = &input;
        app.update(input, *gui, clock);
        env.input = nullptr;
        // Has to come before GetDrawData, which is valid only for a finished frame. The fixed step
        // of a sixtieth of a second makes timing independent of the machine's speed.
        gui->end_frame(1.0 / 60);
        int w = kWidth, h = kHeight;
        // Asked for in each frame because the language test resizes the window; a fixed viewport
        // would draw the larger size cut off.
        SDL_GetWindowSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
    }
    // Draws frames without input. ImGui learns a window's content size while drawing it and places
    // it by that size in the next frame, so a new dialog needs a few frames to settle.
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Gives each step of the click a frame of its own, since ImGui compares the mouse state from
    // one frame to the next.
    void click(float x, float y) {
        for (auto& in : testing::click_inputs(x, y)) frame(std::move(in));
    }
    // Takes positions counted from the top, as ImGui does, while OpenGL counts rows from the
    // bottom: y 0 reads row 799. It uses kHeight and so fits only the size the window was created
    // with.
    Pixel at(int x, int y) const {
        std::array<unsigned char, 4> p{};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return {p[0], p[1], p[2]};
    }
    // Writes the whole window as a PNG. OpenGL delivers the bottom row first, so the rows are
    // turned over before they are written.
    void save(const std::string& name) const {
        int w = kWidth, h = kHeight;
        SDL_GetWindowSize(window, &w, &h);
        // The cast comes first so that the product is worked out in size_t: 1280 x 800 x 4 is
        // 4,096,000 bytes. Rows of four-byte pixels need no padding under OpenGL's default
        // packing.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        vlm::platform::flip_rows(pixels, w, h, 4);
        // Every fourth byte is the alpha. Blending can leave it below 255, and the picture would
        // then look see-through in a viewer.
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        const auto folder = std::filesystem::path(VLM_BINARY_DIR) / "screens";
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(vlm::platform::write_png_rgba(folder / ("panels_" + name + ".png"), w, h, pixels));
    }
};

TEST_F(MainWindow, ToolbarIsA34PointStripInThePanelFillAtTheBottom) {
    app.config.theme = config::UiTheme::Classic;
    frames(4);
    save("toolbar_classic");
    // Palette 1 belongs to Classic, the theme set above; the menu test reads palette 0 for the
    // dark one.
    const Rgba fill = theme_palette(1)[PaletteSlot::panel_fill];
    const Pixel panel{fill.r, fill.g, fill.b};
    // The strip's margins above and below its controls, across the width,
    // and the gap after the view-and-genre list.
    for (int x : {2, 317, 640, 1100, 1277})
        for (int y : {kHeight - 31, kHeight - 3}) EXPECT_EQ(at(x, y), panel) << x << ", " << y;
    EXPECT_EQ(at(317, kHeight - 17), panel);
    // Its top edge is the separator line 34 points above the bottom.
    EXPECT_NE(at(317, kHeight - 34), panel);
    // The dark theme is only pictured; the exact colours are checked in Classic.
    app.config.theme = config::UiTheme::Dark;
    frames(3);
    save("toolbar_dark");
}

TEST_F(MainWindow, MenuOpensUpwardsFromItsButton) {
    // Works out to 1260, 783: near the right edge and 17 points below the strip's top at 766, so
    // halfway down the strip.
    const float x = kWidth - 4 - 16, y = kHeight - 34 + 5 + 12;
    frames(2);
    click(x, y);
    // More frames than elsewhere, so that the popup has finished opening before its fill is read.
    frames(14);
    save("menu_open");
    EXPECT_EQ(app.focus_region, kFocusMenu);
    // The popup's fill above the button.
    const Rgba popup = theme_palette(0)[PaletteSlot::popup_fill];
    // The point 1140, 740 lies 26 points above the strip, so the popup's colour there shows that
    // the menu opened upwards. The tolerance of 12 allows for a fill that is not exactly the
    // palette's.
    const Pixel p = at(kWidth - 140, kHeight - 60);
    EXPECT_NEAR(p[0], popup.r, 12);
    EXPECT_NEAR(p[2], popup.b, 12);
}

// Each dialog is opened by setting the fields that its button would set, and closed by hand before
// the next one, so that no picture shows two dialogs.
TEST_F(MainWindow, DialogPictures) {
    app.genre_assign_targets = std::vector<std::int64_t>{1};
    // Choice and current genre are both 1, so the dialog opens with the game's present genre
    // picked.
    app.genre_assign_choice = app.genre_assign_current = 1;
    frames(4);
    save("assign_genre");
    // Still set after four frames: the dialog did not close itself while nothing was pressed.
    EXPECT_TRUE(app.genre_assign_targets);
    app.genre_assign_targets.reset();

    app.show_notes = true;
    frames(4);
    save("notes");
    app.show_notes = false;

    // The prompt needs both fields: the guard for the unfinished edit and the game that waits to
    // be selected. Both are cleared afterwards so that the audit picture is free of it.
    app.select_guard = true;
    app.pending_select = 3;
    frames(4);
    save("unsaved_changes");
    app.pending_select.reset();
    app.select_guard = false;

    app.show_audit_progress = true;
    app.audit_running = true;
    app.audit_checked = 1;
    app.audit_total = 3;
    frames(4);
    save("audit");
}

TEST_F(MainWindow, ConfirmationProgressAndScraperDialogPictures) {
    // One dialog picture: the name of the file, what opens the dialog and what puts the app back.
    // Both functions get the app, so the table needs no captures.
    struct Shot {
        std::string_view name;
        std::function<void(app::DesktopApp&)> open, close;
    };
    // The order of the rows matters in one place: the update offer is left open by its own row,
    // and the progress row after it draws on top of that offer and then clears both.
    const Shot shots[] = {
        {"delete_game", [](auto& a) { a.delete_game_target = 2; }, [](auto& a) { a.delete_game_target.reset(); }},
        {"reset_settings", [](auto& a) { a.show_reset_settings = true; },
         [](auto& a) { a.show_reset_settings = false; }},
        {"update_offer", [](auto& a) { a.update_available = "1.0.3"; }, [](auto&) {}},
        {"update_progress",
         [](auto& a) { a.update_progress = updater::UpdateDownloading{0.456f, 456, 1000, updater::UpdateSource::Fallback}; },
         [](auto& a) {
             a.update_available.reset();
             a.update_progress.reset();
         }},
        {"side_art", [](auto& a) { a.side_art_picker = 0; }, [](auto& a) { a.side_art_picker.reset(); }},
        {"low_resolution", [](auto& a) { a.show_low_res_warning = true; },
         [](auto& a) { a.show_low_res_warning = false; }},
        {"about", [](auto& a) { a.show_about = true; }, [](auto& a) { a.show_about = false; }},
        {"import_running",
         [](auto& a) { db::ImportLock(*a.import_state).status() = db::ImportRunning{"count:120", 0.4f}; },
         [](auto& a) { db::ImportLock(*a.import_state).status() = db::ImportIdle{}; }},
        {"import_error",
         [](auto& a) {
             // Only the picture: the rescan a failure asks for would empty
             // this fixture's list of systems that are not on disk.
             a.import_state->failure_rescanned = true;
             db::ImportLock(*a.import_state).status() = db::ImportFailed{"the file is not a database"};
         },
         [](auto& a) { db::ImportLock(*a.import_state).status() = db::ImportIdle{}; }},
        {"scraper_settings", [](auto& a) { a.show_scraper_settings = true; },
         [](auto& a) { a.show_scraper_settings = false; }},
        {"scraper_settings_igdb",
         [](auto& a) {
             a.show_scraper_settings = true;
             a.scraper_settings_tab = 1;
         },
         [](auto& a) {
             a.show_scraper_settings = false;
             // The tab goes back to the first one, or the next theme's "scraper_settings" picture
             // would show the second tab.
             a.scraper_settings_tab = 0;
         }},
        {"scrape",
         [](auto& a) {
             // The target of a scrape is named by the path of its database, so the listed system
             // gets a path first and the target repeats it.
             a.systems[0].db_path = "/collection/Arcade Classics.sqlite";
             a.scrape_target = a.systems[0].db_path.string();
             a.scrape.scrape_status_text = "Scraping: Galaga";
         },
         [](auto& a) {
             a.scrape_target.reset();
             a.scrape.scrape_status_text.clear();
         }},
    };
    app.config.scraper.igdb_client_id = "client";
    app.services.about_logo = app::about_logo_rgba;
    // The twelve dialogs are drawn in both themes, which makes 24 pictures, told apart by the
    // suffix.
    for (auto theme : {config::UiTheme::Dark, config::UiTheme::Classic}) {
        app.config.theme = theme;
        // Sets the toolkit's own colours for the theme, since here config.theme is changed
        // directly and not through the settings.
        app::apply_theme_visuals(ImGui::GetStyle(), theme);
        const std::string suffix = theme == config::UiTheme::Dark ? "_dark" : "_classic";
        for (const auto& shot : shots) {
            shot.open(app);
            frames(4);
            save(std::string(shot.name) + suffix);
            shot.close(app);
            // One frame without the dialog, so that it is gone before the next one opens.
            frames(1);
        }
    }
    // The scraper settings saved nothing it did not change; the dialogs
    // left the game and the database alone.
    EXPECT_EQ(app.game_list.size(), 4u);
    EXPECT_EQ(app.config.scraper.sources.size(), 3u);
}

// Every window of a fixed size holds its body, buttons included, and lies
// on the screen, at 1024 x 768 and at 1920 x 1080, in all six languages
// (a case each, so that they run side by side); so do the windows of a
// fixed width opened here, whose height is their body's.
struct MainWindowInEachLanguage : MainWindow, ::testing::WithParamInterface<int> {};

// Opens each hosted window in turn and compares where its content ends with where the window ends.
// Long translations and large numbers are what could push a button out of a window that cannot
// grow.
TEST_P(MainWindowInEachLanguage, EveryFixedSizeWindowHoldsItsButtons) {
    const int language = GetParam();
    // A function and not a value, because gui and input in the environment change with every
    // frame. Each call builds the settings environment from the pointers valid at that moment.
    auto settings_env = [this] { return SettingsEnv{env.gui, env.input, env.window_maximised}; };
    for (auto& [id, body] : settings_window_bodies(settings_env)) panels.bodies.emplace(std::string(id), std::move(body));
    for (auto& [id, body] : controls_window_bodies(settings_env)) panels.bodies.emplace(std::string(id), std::move(body));
    auto& jobs = app.emulators_window.jobs;
    // The jobs report a good start and send nothing, so the emulators window is measured while it
    // waits and the test needs no network.
    jobs.fetch_catalogue = [](vlm::Sender<updater::CatalogueResult>) -> vlm::Status { return {}; };
    jobs.fetch_logo = [](std::string, vlm::Sender<updater::LogoBytes>) -> vlm::Status { return {}; };
    jobs.repaint = [] {};
    app.systems[0].db_path = "/collection/Arcade Classics.sqlite";
    // Maps a window's id to what opens it. The numbers and texts are long on purpose, as the
    // widest content is the one that could be cut.
    const std::map<std::string_view, std::function<void(app::DesktopApp&)>> openers = {
        {"controls", [](auto& a) { app::open_controls_window(a); }},
        {"profile_picker", [](auto& a) { a.show_profile_picker = true; }},
        {"audit_progress",
         [](auto& a) {
             a.show_audit_progress = a.audit_running = true;
             a.audit_checked = 12345;
             a.audit_total = 100000;
         }},
        {"update", [](auto& a) { a.update_available = "10.20.30"; }},
        {"scrape",
         [](auto& a) {
             a.scrape_target = a.systems[0].db_path.string();
             a.scrape.scrape_status_text = "Insufficient disk space: 1023 MB free, minimum 1024 MB required";
         }},
        {"repair_database", [](auto& a) { app::open_repair_window(a, std::chrono::steady_clock::now()); }},
        {"genres", [this](auto& a) { app::open_genres_window(a, &*gui); }},
        {"clean_database", [](auto& a) { app::open_clean_database(a); }},
        {"emulators", [](auto& a) { open_emulators_window(a.emulators_window, a.show_emulators); }},
        {"new_game", [](auto& a) { app::open_add_game(a); }},
        {"merge_databases", [](auto& a) { a.show_merge_databases = true; }},
        {"move_games", [](auto& a) { a.show_move_games = true; }},
        // Fixed widths.
        {"settings", [](auto& a) { a.show_settings = true; }},
        {"folder_import", [](auto& a) { a.show_folder_import = true; }},
        {"mame_import", [](auto& a) { a.show_mame_import = true; }},
        {"custom_categories", [this](auto& a) { app::open_categories_window(a, &*gui); }},
        {"new_database", [](auto& a) { app::open_new_database(a); }},
        {"low_resolution", [](auto& a) { a.show_low_res_warning = true; }},
        {"delete_game", [](auto& a) { a.delete_game_target = 2; }},
        {"delete_system",
         [](auto& a) {
             a.system_game_counts[a.systems[0].db_path.string()] = 100000;
             a.delete_system_target = a.systems[0].db_path.string();
         }},
        {"assign_genre", [](auto& a) { a.genre_assign_targets = std::vector<std::int64_t>{1, 2, 3}; }},
        {"import_databases", [](auto& a) { a.show_import_databases = true; }},
        {"delete_selected_games",
         [](auto& a) {
             // Far more ids than the four games in the database: only their count matters, as a
             // six-digit number makes the sentence longer.
             for (std::int64_t id = 1; id <= 100000; ++id) a.selected_ids.insert(id);
             a.show_delete_selected_games = true;
         }},
        {"multi_edit_question",
         [](auto& a) {
             for (std::int64_t id = 1; id <= 100000; ++id) a.selected_ids.insert(id);
             a.show_multi_edit_question = true;
         }},
        // A multi-edit left for another game: the prompt names the count.
        {"unsaved_changes",
         [](auto& a) {
             for (std::int64_t id = 1; id <= 100000; ++id) a.selected_ids.insert(id);
             a.multi_edit_mode = true;
             a.pending_select = 3;
         }},
    };
    frames(8);  // past the start-up key guard
    for (const auto& [w, h] : {std::pair{1024, 768}, std::pair{1920, 1080}}) {
        // Each size goes through all the windows again, so every entry has to close cleanly in the
        // first pass to open afresh in the second.
        SDL_SetWindowSize(window, w, h);
        {
            app.config.language = static_cast<config::UiLanguage>(language);
            for (const app::HostedEntry& entry : app::hosted_windows()) {
                const bool fixed = entry.window.size == SizeRule::Fixed;
                const auto opener = openers.find(entry.window.id);
                // Windows of a free size without an opener are passed over. A fixed one without an
                // opener goes on to the assertion below and fails, so a new fixed-size window has
                // to get its row in the table.
                if (entry.instead_of_window || (!fixed && opener == openers.end())) continue;
                const std::string id(entry.window.id);
                SCOPED_TRACE(fmt::format("{} at {} x {}, language {}", id, w, h, language));
                ASSERT_NE(opener, openers.end()) << "a fixed-size window the test does not open";
                opener->second(app);
                frames(4);
                EXPECT_TRUE(entry.is_open(app));
                // ImGui takes only the part from ### on for a window's identity, so the same name
                // finds it whatever its translated title is.
                const ImGuiWindow* shown = ImGui::FindWindowByName(("###" + id).c_str());
                ASSERT_TRUE(shown);
                // ImGui keeps a window's record after it closes, so finding it does not prove that
                // it is shown; this flag tells that it was drawn.
                EXPECT_TRUE(shown->WasActive);
                const ImVec2 pad = shown->WindowPadding;
                // CursorMaxPos is the furthest point the content reached. With the padding added
                // it must lie inside the window, with one point allowed for rounding: a window at
                // 100 with height 300 and padding 8 may have content down to 393.
                EXPECT_LE(shown->DC.CursorMaxPos.y + pad.y, shown->Pos.y + shown->Size.y + 1) << "cut at the bottom";
                EXPECT_LE(shown->DC.CursorMaxPos.x + pad.x, shown->Pos.x + shown->Size.x + 1) << "cut at the right";
                // Holding its content is not enough: a window larger than the screen, or placed
                // past an edge, would still hide its buttons.
                EXPECT_GE(shown->Pos.x, 0);
                EXPECT_GE(shown->Pos.y, 0);
                EXPECT_LE(shown->Pos.x + shown->Size.x, w);
                EXPECT_LE(shown->Pos.y + shown->Size.y, h);
                // Two languages at the smaller size are enough to look at; the checks above run
                // for all of them.
                if (w == 1024 && (language == 0 || language == 3)) save(fmt::format("fixed_{}_{}", id, language));
                // Closes through the entry's own function, as the windows have different fields to
                // reset, and then draws two frames so that the next window is measured alone.
                entry.close(app);
                frames(2);
            }
        }
    }
}

// The range leaves out its end, so the cases are 0 to 5, and each is cast to the configuration's
// language value.
INSTANTIATE_TEST_SUITE_P(Languages, MainWindowInEachLanguage, ::testing::Range(0, 6));

// The Download Center opened as the main menu opens it, over the main
// window, and its two questions: Escape while a download runs asks
// "Stop all?" and keeps the window; Escape answers the question with Cancel.
TEST_F(MainWindow, DownloadCenterAndItsQuestionsPictures) {
    auto& jobs = app.emulators_window.jobs;
    // Keeps the senders of the started downloads. No result is ever sent through them, so the
    // downloads stay running while the questions are asked.
    std::vector<vlm::Sender<updater::DownloadResult>> held;
    // Answers at once from the call itself. The window takes the catalogue from the channel in a
    // later frame, which is why frames are drawn before the state is checked.
    jobs.fetch_catalogue = [](vlm::Sender<updater::CatalogueResult> sender) -> vlm::Status {
        std::vector<updater::EmuEntry> catalogue(4);
        const char* names[] = {"RetroArch", "Dolphin", "PCSX2", "Xenia"};
        for (std::size_t i = 0; i < 4; ++i) {
            catalogue[i].name = names[i];
            catalogue[i].systems = {"Multi"};
            catalogue[i].url = std::string("https://example.org/") + names[i] + ".zip";
            catalogue[i].filename = std::string(names[i]) + ".zip";
        }
        catalogue[0].featured_level = 1;
        sender.try_send(updater::CatalogueResult(std::move(catalogue)));
        return {};
    };
    jobs.fetch_logo = [](std::string, vlm::Sender<updater::LogoBytes>) -> vlm::Status { return {}; };
    jobs.download = [&held](updater::EmulatorDownloadRequest r) -> vlm::Status {
        held.push_back(std::move(r.result_sender));
        return {};
    };
    jobs.repaint = [] {};
    frames(8);  // past the start-up key guard
    open_emulators_window(app.emulators_window, app.show_emulators);
    frames(5);
    // An assertion that ends the test, because the entries are taken from the catalogue by index
    // below.
    ASSERT_EQ(app.emulators_window.catalogue_state.kind, CatalogueState::Kind::Loaded);
    save("download_center");

    for (CatalogueIndex i : {1, 2, 3})  // three run: the fourth waits in the queue
        start_emulator_download(app.emulators_window, i, app.emulators_window.catalogue[i], app.program_dir);
    // The queue is filled directly with entry 0, the one not started above, so three downloads run
    // and one waits.
    app.emulators_window.queue = {0};
    FrameInput escape;
    // Sent while downloads run, so Escape must raise the question instead of closing the window.
    push_key(escape, "Escape", true);
    frame(std::move(escape));
    frames(3);
    EXPECT_TRUE(app.show_emulators);
    EXPECT_TRUE(app.show_stop_downloads);
    save("stop_downloads");
    FrameInput again;
    push_key(again, "Escape", true);
    frame(std::move(again));
    // Checked straight after the frame with the second Escape: the question is gone and the window
    // stays, so one key press has not closed both.
    EXPECT_FALSE(app.show_stop_downloads);
    EXPECT_TRUE(app.show_emulators);

    app.show_cancel_queue = true;
    frames(3);
    save("cancel_queue");
    // Showing the question alone must not empty the queue; entry 0 is still waiting.
    EXPECT_EQ(app.emulators_window.queue.size(), 1u);
}

}  // namespace
}  // namespace vlm_desktop::ui
