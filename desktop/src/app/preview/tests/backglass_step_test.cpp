// The backglass viewport's frame against the recording GUI, fed by the
// selection's lookup: what it shows where, the pictures it uploads, the
// focus it hands back and the on-top rhythm while a game runs.
#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/preview/preview_follow.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "vizodu/directb2s/testing/b2s_writer.h"

namespace vlm_desktop::app {
namespace {

using testing::RecordingGui;
namespace fs = std::filesystem;
namespace b2s = vlm_directb2s::testing;

// A program folder with one system holding one table, and two monitors side by side. Tests start
// with a display that qualifies for the backglass, then break one condition at a time.
struct BackglassViewport : ::testing::Test {
    testing::ProgramFolder folder;
    DesktopApp& app = folder.app;
    RecordingGui gui;

    BackglassViewport() {
        const auto system = folder.add_system("Pinball", {"Table"});
        {
            // The inner scope closes this connection before load_listed_database below works with
            // the same database. The stored path is relative; the tests put their files in the B2S
            // folder under the program folder.
            auto conn = testing::ProgramFolder::open(system);
            db::testing::exec(conn, "INSERT INTO app_state (key, value) VALUES ('b2s_path', 'B2S')");
        }
        fs::create_directories(folder.dir.path() / "B2S");
        // Monitor 2 begins at x = 1920, right where the 1920 pixels of monitor 1 end.
        app.monitors_cache = {{1, 0, 0, 1920, 1080, true, "Main"}, {2, 1920, 0, 1280, 1024, false, "Backglass"}};
        app.config.desktop_principal = 1;
        // Index 1 is slot 2, so the principal slot 1 set above does not rule it out.
        app.config.desktop_displays[1].enabled = true;
        app.config.desktop_displays[1].role = config::DisplayRole::BackglassMarquee;
        app.config.desktop_displays[1].monitor = 2;
        load_listed_database(app, system);
    }
    // The table's own .directb2s file, looked up as a selection does.
    void native_picture() {
        // The stream is a temporary that closes at the end of this statement, so the lookup after
        // it reads a complete file.
        std::ofstream(folder.dir.path() / "B2S" / "Table.directb2s")
            << b2s::directb2s_document("Table", b2s::png_base64(2, 1, {255, 255, 255, 255}), {});
        load_backglass_b2s(app, "Table", std::nullopt);
    }
};

// A missing monitor is said once, not on every frame, and again when it
// changes.
TEST_F(BackglassViewport, AMissingMonitorIsLoggedOncePerChange) {
    native_picture();
    // Monitor 3 is not in monitors_cache, so the slot still qualifies but has no place on screen.
    app.config.desktop_displays[1].monitor = 3;
    vlm::log::ScopedCapture log;
    // Counts the events so far that contain the text. The totals run on through the whole test,
    // which is why the last check expects 2.
    auto lines = [&](std::string_view text) {
        std::size_t n = 0;
        for (const auto& e : log.sink().events()) n += e.message.find(text) != std::string::npos;
        return n;
    };
    for (int i = 0; i < 5; ++i) backglass_step(app, gui);
    EXPECT_FALSE(gui.backglass);
    EXPECT_EQ(lines("monitor#3 no encontrado"), 1u);
    app.config.desktop_displays[1].monitor = 4;
    for (int i = 0; i < 3; ++i) backglass_step(app, gui);
    EXPECT_EQ(lines("monitor#4 no encontrado"), 1u);
    // Showing the viewport on a connected monitor forgets the last miss, so the return to monitor
    // 3 below is logged a second time.
    app.config.desktop_displays[1].monitor = 2;
    backglass_step(app, gui);
    EXPECT_TRUE(gui.backglass);
    app.config.desktop_displays[1].monitor = 3;
    backglass_step(app, gui);
    EXPECT_EQ(lines("monitor#3 no encontrado"), 2u) << "shown in between: said again";
}

TEST_F(BackglassViewport, ANativePictureIsShownStretchedOverTheChosenMonitor) {
    native_picture();
    backglass_step(app, gui);
    EXPECT_TRUE(gui.called("texture:b2s_backglass"));
    EXPECT_TRUE(app.backglass_is_native);
    ASSERT_TRUE(gui.backglass);
    // Position and size are those of monitor 2, not the 2 by 1 pixels of the picture.
    EXPECT_EQ(*gui.backglass, (ui::BackglassShow{1920, 0, 1280, 1024, kBackglassTexture, false}));
    EXPECT_FALSE(app.backglass_native_pending) << "uploaded once";

    // No file has this name, so the lookup leaves nothing to show and the next step must close the
    // viewport.
    load_backglass_b2s(app, "No backglass", std::nullopt);
    backglass_step(app, gui);
    EXPECT_FALSE(gui.backglass) << "closed on the first frame without it";
}

TEST_F(BackglassViewport, SelectingATableInTheListShowsItsPicture) {
    std::ofstream(folder.dir.path() / "B2S" / "Table.directb2s")
        << b2s::directb2s_document("Table", b2s::png_base64(3, 2, {255, 0, 0, 255}), {});
    // Goes through the selection instead of calling load_backglass_b2s directly, which shows that
    // selecting a game starts the lookup by itself.
    select_game_inner(app, 1, true);
    backglass_step(app, gui);
    ASSERT_TRUE(gui.backglass);
    EXPECT_EQ(gui.backglass->texture, kBackglassTexture);
    EXPECT_TRUE(app.backglass_is_native);
}

TEST_F(BackglassViewport, NoViewportWithoutAQualifyingDisplayOrItsMonitor) {
    native_picture();
    app.config.desktop_displays[1].monitor = 3;  // not connected
    // Set as if already open, so the check after the step proves that it closes the viewport
    // rather than just never opening it.
    gui.backglass = ui::BackglassShow{};
    vlm::log::ScopedCapture capture;
    backglass_step(app, gui);
    EXPECT_FALSE(gui.backglass);
    EXPECT_TRUE(capture.sink().contains("[b2s] monitor#3 no encontrado"));

    // With the slot disabled no display qualifies at all, which has a different message from a
    // qualifying display whose monitor is missing.
    app.config.desktop_displays[1].enabled = false;
    backglass_step(app, gui);
    EXPECT_FALSE(gui.backglass);
    EXPECT_TRUE(capture.sink().contains("No hay pantalla con rol BackglassMarquee"));
}

TEST_F(BackglassViewport, AFallbackPictureThatCannotBeDecodedClosesTheViewport) {
    // "Broken" has no .directb2s file, so the lookup falls back to this picture. It exists and has
    // the right name; only its content fails.
    const auto bad = folder.dir.path() / "Media" / "Pinball" / "Backglass Images" / "Broken.png";
    fs::create_directories(bad.parent_path());
    std::ofstream(bad) << "not a picture";
    load_backglass_b2s(app, "Broken", std::nullopt);
    // The lookup accepts the file without decoding it, so the failure below belongs to the step,
    // which clears show_backglass itself.
    ASSERT_TRUE(app.show_backglass);
    vlm::log::ScopedCapture capture;
    backglass_step(app, gui);
    EXPECT_FALSE(app.show_backglass);
    EXPECT_FALSE(gui.backglass);
    EXPECT_TRUE(capture.sink().contains("[b2s] No se pudo cargar imagen fallback"));
}

TEST_F(BackglassViewport, TheMainWindowTakesTheFocusBackAndARunningGameKeepsTheViewportOnTop) {
    native_picture();  // a new table hands the focus back for ten frames
    int focus = 0;
    for (int i = 0; i < 12; ++i) {
        // Each frame starts with a fresh record of calls; otherwise one early "focus" would be
        // counted in all twelve passes.
        gui.next_frame();
        backglass_step(app, gui);
        focus += gui.called("focus");
    }
    EXPECT_EQ(focus, 10);
    EXPECT_EQ(gui.backglass_on_top_calls, 0) << "only over a running game";

    app.game_running = true;
    // The calls fall on frames 1 and 32, so 62 frames give two. The single step after them is
    // frame 63 and gives the third.
    for (int frame = 0; frame < 62; ++frame) backglass_step(app, gui);
    EXPECT_EQ(gui.backglass_on_top_calls, 2) << "the first frame, then every 31";
    backglass_step(app, gui);
    EXPECT_EQ(gui.backglass_on_top_calls, 3);
    EXPECT_EQ(gui.repaint.earliest(), ui::Millis(33));
}

}  // namespace
}  // namespace vlm_desktop::app
