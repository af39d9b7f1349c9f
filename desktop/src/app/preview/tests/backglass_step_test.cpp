// The backglass viewport's frame against the recording GUI: what it
// shows where, the pictures it uploads, the focus it hands back and the
// on-top rhythm while a game runs.
#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "desktop/src/app/preview/preview_follow.h"
#include "desktop/src/app/testing/recording_gui.h"

namespace vlm_desktop::app {
namespace {

using testing::RecordingGui;

struct BackglassViewport : ::testing::Test {
    DesktopApp app;
    RecordingGui gui;
    vlm::TempDir dir = vlm::TempDir::create("vlm-b2s").value();

    BackglassViewport() {
        app.monitors_cache = {{1, 0, 0, 1920, 1080, true, "Main"}, {2, 1920, 0, 1280, 1024, false, "Backglass"}};
        app.config.desktop_principal = 1;
        app.config.desktop_displays[1].enabled = true;
        app.config.desktop_displays[1].role = config::DisplayRole::BackglassMarquee;
        app.config.desktop_displays[1].monitor = 2;
        app.show_backglass = true;
    }
    void native_picture() {
        RgbaImage image;
        image.width = 2;
        image.height = 1;
        image.rgba.assign(8, 255);
        app.backglass_native_pending = image;
    }
};

TEST_F(BackglassViewport, ANativePictureIsShownStretchedOverTheChosenMonitor) {
    native_picture();
    backglass_step(app, gui);
    EXPECT_TRUE(gui.called("texture:b2s_backglass"));
    EXPECT_TRUE(app.backglass_is_native);
    ASSERT_TRUE(gui.backglass);
    EXPECT_EQ(*gui.backglass, (ui::BackglassShow{1920, 0, 1280, 1024, kBackglassTexture, false}));
    EXPECT_FALSE(app.backglass_native_pending) << "uploaded once";

    app.show_backglass = false;
    backglass_step(app, gui);
    EXPECT_FALSE(gui.backglass) << "closed on the first frame without it";
}

TEST_F(BackglassViewport, NoViewportWithoutAQualifyingDisplayOrItsMonitor) {
    native_picture();
    app.config.desktop_displays[1].monitor = 3;  // not connected
    gui.backglass = ui::BackglassShow{};
    vlm::log::ScopedCapture capture;
    backglass_step(app, gui);
    EXPECT_FALSE(gui.backglass);
    EXPECT_TRUE(capture.sink().contains("[b2s] monitor#3 no encontrado"));

    app.config.desktop_displays[1].enabled = false;
    backglass_step(app, gui);
    EXPECT_FALSE(gui.backglass);
    EXPECT_TRUE(capture.sink().contains("No hay pantalla con rol BackglassMarquee"));
}

TEST_F(BackglassViewport, AFallbackPictureThatCannotBeDecodedClosesTheViewport) {
    const auto bad = dir.path() / "table.png";
    std::ofstream(bad) << "not a picture";
    app.backglass_fallback_pending = bad;
    vlm::log::ScopedCapture capture;
    backglass_step(app, gui);
    EXPECT_FALSE(app.show_backglass);
    EXPECT_FALSE(gui.backglass);
    EXPECT_TRUE(capture.sink().contains("[b2s] No se pudo cargar imagen fallback"));
}

TEST_F(BackglassViewport, TheMainWindowTakesTheFocusBackAndARunningGameKeepsTheViewportOnTop) {
    native_picture();
    app.backglass_focus_frames = 10;
    int focus = 0;
    for (int i = 0; i < 12; ++i) {
        gui.next_frame();
        backglass_step(app, gui);
        focus += gui.called("focus");
    }
    EXPECT_EQ(focus, 10);
    EXPECT_EQ(gui.backglass_on_top_calls, 0) << "only over a running game";

    app.game_running = true;
    for (int frame = 0; frame < 62; ++frame) backglass_step(app, gui);
    EXPECT_EQ(gui.backglass_on_top_calls, 2) << "the first frame, then every 31";
    backglass_step(app, gui);
    EXPECT_EQ(gui.backglass_on_top_calls, 3);
    EXPECT_EQ(gui.repaint.earliest(), ui::Millis(33));
}

}  // namespace
}  // namespace vlm_desktop::app
