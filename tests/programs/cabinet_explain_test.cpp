// What the running cabinet shows so that a player understands the screen:
// greyed attract settings say why, the exit question stands in the middle,
// and the "No Video" clip of a themeless system keeps clear of the game
// card. The real cabinet on its own 1024 x 768 X server, driven by keys held
// as a person holds them; the last frame is kept as a PNG to look at.
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "common/fs.h"
#include "common/process.h"
#include "platform/input_injection.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::read_all;
using vlm_programs_test::wait_for_text;

namespace {

const fs::path kBin = fs::path(VLM_BINARY_DIR) / "bin";

class CabinetExplain : public vlm_testing::PrivateXServer {
protected:
    CabinetExplain() { screen_ = "1024x768x24"; }
};

struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned> rgb;  // 0xRRGGBB
    unsigned at(int x, int y) const { return rgb[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    // The box (x0, y0, x1, y1) of the matching pixels inside the region; none when none match.
    std::optional<std::array<int, 4>> box(const std::function<bool(unsigned, unsigned, unsigned)>& want, int rx0 = 0,
                                          int ry0 = 0, int rx1 = -1, int ry1 = -1) const {
        if (rx1 < 0) rx1 = w;
        if (ry1 < 0) ry1 = h;
        std::array<int, 4> b{w, h, -1, -1};
        for (int y = ry0; y < ry1; ++y)
            for (int x = rx0; x < rx1; ++x) {
                const unsigned c = at(x, y);
                if (want(c >> 16, (c >> 8) & 0xFF, c & 0xFF))
                    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
            }
        if (b[2] < 0) return std::nullopt;
        return b;
    }
};

// The demo folder with a copy of the cabinet filling the screen in a
// window, the log on; `keys` pressed once its frames run, then the orderly
// exit, which writes the last frame.
struct ExplainCabinet {
    vlm::TempDir dir = vlm::TempDir::create("vlm-cabinet-explain").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    std::string extra_settings;
    fs::path shot_path() const { return dir.path() / (name + ".png"); }
    fs::path log() const { return dir.path() / "vlm_vizodu.log"; }
    std::string name = "shot";

    void prepare() {
        fs::copy_file(kBin / "vlm_vizodu", dir.path() / "vlm_vizodu");
        auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), dir.path().string()}, 120s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        std::ofstream(dir.path() / "velmora.json")
            << R"({"vlm_fullscreen": false, "vlm_width": 1024, "vlm_height": 768, "vlm_intro_video_enabled": false)"
            << extra_settings << "}";
        std::ofstream(dir.path() / "vlm_vizodu.log.enable") << "";
    }

    std::optional<Shot> run(const std::string& display, const std::vector<std::uint32_t>& keys) {
        vlm::ProcessOptions o;
        o.argv = {(dir.path() / "vlm_vizodu").string()};
        o.cwd = dir.path();
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::capture;
        o.env = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", display},
                 {"VLM_SCREENSHOT", shot_path().string()}};
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        auto p = vlm::Process::spawn(o);
        EXPECT_TRUE(p) << p.error().chain();
        if (!p) return std::nullopt;
        vlm::Process process = std::move(*p);
        const bool ready = wait_for_text(log(), "Interfaz lista", 60s);
        EXPECT_TRUE(ready) << read_all(log());
        if (ready) {
            std::this_thread::sleep_for(1500ms);
            auto injector = vlm::platform::make_x11_input_injector();
            for (auto k : keys) {
                // Held like a person's press; a quick tap reads as up already.
                EXPECT_TRUE(injector->key(k, true).ok());
                std::this_thread::sleep_for(250ms);
                EXPECT_TRUE(injector->key(k, false).ok());
                std::this_thread::sleep_for(300ms);
            }
            std::this_thread::sleep_for(1500ms);
        }
        process.signal(SIGTERM);
        auto ended = process.wait_for(60s);
        EXPECT_TRUE(ended && ended->code == 0) << process.stderr_text();
        int w = 0, h = 0, n = 0;
        unsigned char* data = stbi_load(shot_path().c_str(), &w, &h, &n, 3);
        EXPECT_TRUE(data) << "no screenshot at " << shot_path();
        if (!data) return std::nullopt;
        Shot s{w, h, {}};
        for (int i = 0; i < w * h; ++i)
            s.rgb.push_back(unsigned(data[i * 3]) << 16 | unsigned(data[i * 3 + 1]) << 8 | data[i * 3 + 2]);
        stbi_image_free(data);
        if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
            fs::copy_file(shot_path(), fs::path(keep) / shot_path().filename(), fs::copy_options::overwrite_existing);
        return s;
    }
};

}  // namespace

// Settings, then "Skip to item" (the third row) from Random to Off: the
// idle time and random delay rows are greyed, and each says why in light
// letters between its label and its value, which the greyed rows' own
// letters never are.
TEST_F(CabinetExplain, GreyedAttractRowsSayWhichSettingSwitchedThemOff) {
    ExplainCabinet cabinet;
    cabinet.name = "settings_attract_off";
    cabinet.extra_settings = R"(, "language": "en")";
    cabinet.prepare();
    auto shot = cabinet.run(display_, {XK_5, XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Down, XK_Return});
    ASSERT_TRUE(shot);
    const std::string json = read_all(cabinet.dir.path() / "velmora.json");
    ASSERT_NE(json.find("\"vlm_attract_mode_enabled\": false"), std::string::npos) << json;
    // Panel 0.22..0.78 of the width, 0.897 of the height in the middle;
    // rows 0 and 1 from 0.1745 and 0.2335 of the height, 0.054 high.
    const auto light = [](unsigned r, unsigned g, unsigned b) { return r > 140 && g > 150 && b > 170; };
    for (double row_top : {0.1745, 0.2335}) {
        SCOPED_TRACE(row_top);
        const int y0 = int(768 * row_top) + 2, y1 = int(768 * (row_top + 0.054)) - 2;
        const int label_end = int(1024 * 0.22 + 1024 * 0.56 * 0.04 + 10 + 130);  // past the longest label
        const int values = int(1024 * 0.22 + 1024 * 0.56 * 0.96 - 10 - 40);      // before the value
        auto hint = shot->box(light, label_end, y0, values, y1);
        ASSERT_TRUE(hint) << "no readable words on the greyed row";
        EXPECT_GT((*hint)[2] - (*hint)[0], 120) << "too short for a sentence";
        // The row's own label stays greyed.
        EXPECT_FALSE(shot->box(light, int(1024 * 0.24), y0, label_end - 10, y1));
    }
}

// The exit question at 1024 x 768 in Spanish, its longest form: the bright
// letters of "¿Salir de Velmora?" are centred on the screen (they stood
// 8 px left of it).
TEST_F(CabinetExplain, TheExitQuestionIsCentredOnTheScreen) {
    for (const char* language : {"es", "en"}) {
        SCOPED_TRACE(language);
        ExplainCabinet cabinet;
        cabinet.name = std::string("exit_question_") + language;
        cabinet.extra_settings = std::string(R"(, "language": ")") + language + "\"";
        cabinet.prepare();
        auto shot = cabinet.run(display_, {XK_Escape});
        ASSERT_TRUE(shot);
        // The question's band around 0.38 of the height; its letters are
        // gold to white, the answers lie lower.
        const auto letters = [](unsigned r, unsigned g, unsigned b) { return r > 180 && g > 150 && b > 90; };
        auto box = shot->box(letters, 0, int(768 * 0.28), 1024, int(768 * 0.47));
        ASSERT_TRUE(box) << read_all(cabinet.log());
        EXPECT_GT((*box)[2] - (*box)[0], 250);
        EXPECT_NEAR(((*box)[0] + (*box)[2]) / 2.0, 512.0, 2.0) << (*box)[0] << ".." << (*box)[2];
    }
}

// A themeless system whose games have no video shows the "No Video" clip:
// here a still, dark with a magenta caption strip along its bottom, as
// clips carry their caption. The strip is whole and above the game card
// (whose accent bar marks its top); it was under the card.
TEST_F(CabinetExplain, TheNoVideoClipKeepsItsCaptionClearOfTheGameCard) {
    ExplainCabinet cabinet;
    cabinet.name = "no_video_card";
    cabinet.prepare();
    const int w = 320, h = 180;
    vlm_theme::testing::Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool caption = y >= h - 30 && y < h - 6 && x >= 60 && x < w - 60;
            px.insert(px.end(), {std::uint8_t(caption ? 255 : 30), std::uint8_t(caption ? 0 : 36),
                                 std::uint8_t(caption ? 255 : 70), 255});
        }
    const auto png = vlm_theme::testing::encode_png(px, w, h);
    const fs::path clip = cabinet.dir.path() / "Media" / "Frontend" / "Video" / "No Video.png";
    fs::create_directories(clip.parent_path());
    ASSERT_TRUE(vlm::write_file_atomic(clip, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
    // Into the first system: its first game has no video of its own.
    auto shot = cabinet.run(display_, {XK_Return});
    ASSERT_TRUE(shot);
    EXPECT_NE(read_all(cabinet.log()).find("Entrando al sistema"), std::string::npos);
    const auto magenta = [](unsigned r, unsigned g, unsigned b) { return r > 200 && g < 60 && b > 200; };
    const auto accent = [](unsigned r, unsigned g, unsigned b) { return r < 120 && g > 170 && b > 220; };
    // The card's accent bar, 3.5 px at 0.018 of the width.
    auto bar = shot->box(accent, 16, int(768 * 0.6), 24, 768);
    ASSERT_TRUE(bar) << "no game card";
    auto strip = shot->box(magenta, 0, 0, 1024 * 3 / 4, 768);
    ASSERT_TRUE(strip) << "no caption";
    EXPECT_LT((*strip)[3], (*bar)[1]) << "the caption runs under the card";
    // The clip keeps its shape, as wide as the screen or as high as the
    // rows the card leaves, centred across: the strip starts 60/320 into
    // it and is whole, 24/180 of its height (the wheel may cover its right).
    const double clip_w = std::min(1024.0, (*bar)[1] * 320.0 / 180.0), clip_h = clip_w * 180 / 320;
    EXPECT_NEAR((*strip)[0], (1024 - clip_w) / 2 + clip_w * 60 / 320, 4);
    EXPECT_NEAR((*strip)[3] - (*strip)[1] + 1, clip_h * 24 / 180, 4);
}
