// The cabinet's start with an intro video and a start script, as the demo
// has them: the first frame is the intro's black, the intro's own pictures
// follow it, and the start script runs. On an X server of the test's own.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "tests/programs/cabinet_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::kBin;
using vlm_programs_test::read_all;
using vlm_programs_test::Shot;
using vlm_programs_test::wait_for_text;

namespace {

using CabinetIntro = vlm_testing::PrivateXServer;

// A red picture, far from the black of the first frame and the dark blue
// of the cabinet's ground.
bool intro_red(unsigned rgb) {
    const unsigned r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r > 150 && g < 100 && b < 100;
}

// The demo folder with a copy of the cabinet in a 640 x 480 window, a red
// four-second intro, a start script that notes that it ran, and the log.
struct IntroFolder {
    vlm::TempDir dir = vlm::TempDir::create("vlm-cabinet-intro").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();

    fs::path log() const { return dir.path() / "vlm_vizodu.log"; }
    fs::path started() const { return dir.path() / "Scripts" / "started"; }

    void lay_out() {
        fs::copy_file(kBin / "vlm_vizodu", dir.path() / "vlm_vizodu");
        auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), dir.path().string()}, 120s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        const fs::path video = dir.path() / "Media" / "Frontend" / "Video";
        fs::create_directories(video);
        auto intro = vlm::run_capture({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "color=c=0xC83232:s=320x240:r=25:d=4", "-pix_fmt", "yuv420p",
                                       (video / "intro_vizodu.mp4").string()},
                                      120s);
        ASSERT_TRUE(intro && intro->status.success()) << (intro ? intro->err : intro.error().chain());
        fs::create_directories(dir.path() / "Scripts");
        const fs::path script = dir.path() / "Scripts" / "start.sh";
        std::ofstream(script) << "#!/bin/sh\necho ran >> \"$(dirname \"$0\")/started\"\n";
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
        std::ofstream(dir.path() / "velmora.json")
            << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480,)"
            << R"( "on_start_script": "Scripts/start.sh", "on_start_script_enabled": true})";
        std::ofstream(dir.path() / "vlm_vizodu.log.enable") << "";
    }

    vlm::ProcessOptions options(const std::string& display, const std::string& frames) const {
        vlm::ProcessOptions o = vlm_programs_test::cabinet_options(dir.path(), runtime.path(), display);
        o.env.emplace_back("VLM_EXIT_AFTER_FRAMES", frames);
        return o;
    }
};

}  // namespace

TEST_F(CabinetIntro, FirstFrameIsTheIntrosBlackThenItsPicturesShowAndTheStartScriptRuns) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    IntroFolder folder;
    ASSERT_NO_FATAL_FAILURE(folder.lay_out());

    // One frame: the intro's black before its first picture, every pixel,
    // whatever its decoder has done by then.
    const fs::path shot_path = folder.dir.path() / "first.png";
    auto once = folder.options(display_, "1");
    once.env.emplace_back("VLM_SCREENSHOT", shot_path.string());
    auto run = vlm::run_capture(once, 60s);
    ASSERT_TRUE(run) << run.error().chain();
    ASSERT_EQ(run->status.code, 0) << run->err;
    const auto first = vlm_programs_test::load_shot(shot_path, "intro-first-frame");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->w, 640);
    EXPECT_EQ(first->count([](unsigned rgb) { return rgb != 0; }), 0u);
    EXPECT_TRUE(vlm::testing::wait_until([&] { return fs::exists(folder.started()); })) << read_all(folder.log());

    // Left running, the cabinet shows the intro's own pictures.
    auto cabinet = vlm::Process::spawn(folder.options(display_, "1000000"));
    ASSERT_TRUE(cabinet) << cabinet.error().chain();
    ASSERT_TRUE(wait_for_text(folder.log(), "[intro] INICIANDO reproduccion", 60s)) << read_all(folder.log());
    std::optional<Shot> screen;
    const bool shown = vlm::testing::wait_until([&] {
        screen = vlm_programs_test::grab_screen(display_);
        return screen && intro_red(screen->at(0.5, 0.5)) && intro_red(screen->at(0.3, 0.3)) && intro_red(screen->at(0.7, 0.7));
    });
    ASSERT_NO_FATAL_FAILURE(vlm_programs_test::stop_cabinet(*cabinet));
    EXPECT_TRUE(shown) << (screen ? screen->at(0.5, 0.5) : 0u) << "\n" << read_all(folder.log());
    std::ifstream ran(folder.started());
    std::string lines((std::istreambuf_iterator<char>(ran)), std::istreambuf_iterator<char>());
    EXPECT_EQ(lines, "ran\nran\n");  // once for each start
}
