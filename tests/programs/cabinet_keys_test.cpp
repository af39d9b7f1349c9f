// The cabinet driven by real key presses: XTest input on an X server of
// the test's own (its 640 x 480 screen is filled by the window, so the
// pointer and the focus are on it).
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/process.h"
#include "platform/input_injection.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::read_all;
using vlm_programs_test::wait_for_text;

namespace {

const fs::path kBin = fs::path(VLM_BINARY_DIR) / "bin";

using CabinetKeys = vlm_testing::PrivateXServer;

// The log lines that name a system being entered, Main Menu aside.
std::size_t systems_entered(const std::string& log) {
    std::istringstream in(log);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(" WARN vlm_user: Entrando al sistema") != std::string::npos &&
            line.find("Main Menu") == std::string::npos)
            ++n;
    return n;
}

TEST_F(CabinetKeys, AHeldStartKeyIsDiscardedAndAFreshPressEntersTheSystem) {
    vlm::TempDir dir = vlm::TempDir::create("vlm-cabinet-keys").value();
    fs::copy_file(kBin / "vlm_vizodu", dir.path() / "vlm_vizodu");
    auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), dir.path().string()}, 30s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    std::ofstream(dir.path() / "velmora.json")
        << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "vlm_intro_video_enabled": false})";
    std::ofstream(dir.path() / "vlm_vizodu.log.enable") << "";
    const fs::path log = dir.path() / "vlm_vizodu.log";
    auto runtime = vlm::TempDir::create("vlm-runtime").value();

    auto keys = vlm::platform::make_x11_input_injector();
    // Start is held down before the cabinet starts.
    ASSERT_TRUE(keys->key(XK_Return, true).ok());

    vlm::ProcessOptions o;
    o.argv = {(dir.path() / "vlm_vizodu").string()};
    o.cwd = dir.path();
    o.out = vlm::Stdio::discard;
    o.err = vlm::Stdio::capture;
    o.env = {{"VLM_EXIT_AFTER_FRAMES", "100000"},
             {"XDG_RUNTIME_DIR", runtime.path().string()},
             {"SDL_AUDIODRIVER", "dummy"},
             {"DISPLAY", display_}};
    if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    auto cabinet = vlm::Process::spawn(o);
    ASSERT_TRUE(cabinet) << cabinet.error().chain();
    auto stop = [&] {
        cabinet->signal(SIGTERM);
        auto ended = cabinet->wait_for(30s);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, 0) << cabinet->stderr_text();
    };

    ASSERT_TRUE(wait_for_text(log, "[renderer] GPU seleccionada", 30s)) << read_all(log);
    std::this_thread::sleep_for(1500ms);  // start-up done, frames running
    ASSERT_TRUE(keys->key(XK_Return, false).ok());
    // The guard knew the key was held since start and saw it let go.
    EXPECT_TRUE(wait_for_text(log, "[launch-guard] Released — tecla removida de keys_held_at_start", 5s))
        << read_all(log);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(systems_entered(read_all(log)), 0u) << read_all(log);

    // A press held like a person's press (a quick XTest tap already reads
    // as up when the cabinet handles it, and the guard drops it).
    ASSERT_TRUE(keys->key(XK_Return, true).ok());
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(keys->key(XK_Return, false).ok());
    for (int i = 0; i < 500 && systems_entered(read_all(log)) == 0; ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    stop();
    const std::string text = read_all(log);
    EXPECT_EQ(systems_entered(text), 1u) << text;
    EXPECT_EQ(text.find("[PANIC]"), std::string::npos) << text;
}

}  // namespace
