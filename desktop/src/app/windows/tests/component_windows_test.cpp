// The RocketLauncher path follows a finished RocketLauncher download once.
#include <gtest/gtest.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/component_windows.h"

namespace vlm_desktop::app {
namespace {

// Plays several frames of apply_rocketlauncher_path by hand around two begin and finish cycles of
// the download. The path must change only after a finish, and repeated frames after the same
// finish must neither write nor save it again.
TEST(ComponentWindows, RocketLauncherPathIsSetOncePerFinishedDownload) {
    DesktopApp app;
    app.program_dir = "/opt/velmora";
    int saves = 0;
    // Counts the saves and clears the dirty flag, so `saves` shows how often the path was really
    // stored.
    app.services.save_config_if_dirty = [&](DesktopApp& a) {
        ++saves;
        a.config_dirty = false;
    };
    app.config.rl_path = "old";
    apply_rocketlauncher_path(app);
    EXPECT_EQ(app.config.rl_path, "old") << "nothing finished yet";
    app.rl_download->begin();
    app.rl_download->finish(false);
    for (int frame = 0; frame < 3; ++frame) apply_rocketlauncher_path(app);
    EXPECT_EQ(app.config.rl_path, "/opt/velmora/RocketLauncher/RocketLauncher.exe");
    EXPECT_EQ(saves, 1);
    // Acknowledged (no longer finished), then finished again: written again.
    app.config.rl_path = "moved";
    app.rl_download->acknowledge();
    apply_rocketlauncher_path(app);
    EXPECT_EQ(app.config.rl_path, "moved");
    app.rl_download->begin();
    // The first cycle finished with false and this one with true; the path is written after
    // either.
    app.rl_download->finish(true);
    apply_rocketlauncher_path(app);
    apply_rocketlauncher_path(app);
    EXPECT_EQ(app.config.rl_path, "/opt/velmora/RocketLauncher/RocketLauncher.exe");
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(component_install_folder(app, true), std::filesystem::path("/opt/velmora/Emulators/MAME"));
    EXPECT_NE(component_window_body("rl_download"), nullptr);
    EXPECT_EQ(component_window_body("emulators"), nullptr);
}

}  // namespace
}  // namespace vlm_desktop::app
