// bench_cabinet_soak [SECONDS [CABINET]]: the cabinet's memory over an evening of
// attract mode on themes of real sizes. Lays out the demo folder with 20
// generated systems, gives every system a Main Menu theme (a background of
// one of several screen sizes and three artwork movies of moving bitmaps),
// starts the cabinet full-HD in a window with attract mode after 5 idle
// seconds, and samples its resident memory every 5 seconds for SECONDS
// (default 600); CABINET names another build of vlm_vizodu to measure. Prints the samples and, as RESULT lines, the peak, and the
// growth over the last half of the run (target: at most 5 % of the peak:
// the memory has levelled off). Needs a display of 1920 x 1080 or more
// (xvfb-run -a -s '-screen 0 1920x1080x24').
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "common/fs.h"
#include "common/process.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"

namespace fs = std::filesystem;
namespace tw = vlm_theme::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kSystems = 20;

// A w x h picture of two colours in bands, different for every seed.
tw::Bytes background_png(int w, int h, int seed) {
    tw::Bytes px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            const bool band = ((x + y * seed) / 37 + seed) % 3 == 0;
            px[i] = std::uint8_t(band ? 40 + seed * 9 : 200 - seed * 7);
            px[i + 1] = std::uint8_t((x * 255) / w);
            px[i + 2] = std::uint8_t((y * 255) / h);
            px[i + 3] = 255;
        }
    return tw::encode_png(px, w, h);
}

// A movie that moves one w x h bitmap across its 1024 x 768 stage, at 20
// frames a second.
tw::Bytes moving_bitmap_movie(int w, int h, int seed) {
    tw::Bytes px;
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {255, std::uint8_t(seed * 11), std::uint8_t(255 - seed * 5), std::uint8_t(i % 251)});
    tw::SwfMovie m;
    m.frame_rate = 20 << 8;
    m.add(9, tw::set_background_color(0, 0, 0));
    m.add(36, tw::lossless(1, 5, std::uint16_t(w), std::uint16_t(h), px)).add(2, tw::define_shape_bitmap(2, 1, w, h));
    for (int i = 0; i < 40; ++i) {
        const int x = (i * 17 + seed * 29) % (1024 - w), y = (i * 7 + seed * 13) % (768 - h);
        m.add(26, i == 0 ? tw::place_object2(1, 2, x * 20, y * 20) : tw::move_object2(1, x * 20, y * 20));
        m.show_frame();
    }
    m.end();
    return m.cws();
}

tw::Bytes theme_zip(int seed) {
    static constexpr int sizes[][2] = {{1920, 1080}, {1600, 1200}, {1280, 1024}, {2048, 1152}, {1366, 768}};
    const auto [w, h] = sizes[seed % 5];
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Theme><artwork1 x="0" y="0" type="none"/><artwork2 x="300" y="200" type="none"/><artwork3 x="600" y="400" type="none"/></Theme>
)";
    return tw::make_zip({{"Theme.xml", tw::Bytes(xml.begin(), xml.end())},
                         {"Background.png", background_png(w, h, seed)},
                         {"artwork1.swf", moving_bitmap_movie(400, 300, seed)},
                         {"artwork2.swf", moving_bitmap_movie(256, 256, seed + 1)},
                         {"artwork3.swf", moving_bitmap_movie(320, 180, seed + 2)}});
}

bool lay_out(const fs::path& bin, const fs::path& cabinet, const fs::path& dir) {
    fs::copy_file(cabinet, dir / "vlm_vizodu");
    auto made = vlm::run_capture({(bin / "vlm_make_demo").string(), dir.string(), "--systems", std::to_string(kSystems),
                                  "--games", "200"},
                                 300s);
    if (!made || !made->status.success()) {
        std::fprintf(stderr, "Error: vlm_make_demo failed\n");
        return false;
    }
    std::ofstream(dir / "velmora.json")
        << R"({"vlm_fullscreen": false, "vlm_width": 1920, "vlm_height": 1080, "vlm_intro_video_enabled": false,)"
        << R"( "vlm_attract_mode_enabled": true, "vlm_attract_timeout_secs": 5, "vlm_attract_next_system": true})";
    const fs::path themes = dir / "Media" / "Main Menu" / "Themes";
    fs::create_directories(themes);
    std::vector<std::string> systems = {"Arcade Classics", "Pinball Tables"};
    for (int i = 1; i <= kSystems; ++i) systems.push_back(fmt::format("Generated {:02}", i));
    for (std::size_t i = 0; i < systems.size(); ++i) {
        const tw::Bytes zip = theme_zip(int(i));
        std::ofstream(themes / (systems[i] + ".zip"), std::ios::binary)
            .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    }
    return true;
}

// The resident memory of process `pid`, in bytes (0 once it has gone).
std::int64_t resident_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(30, std::atoi(argv[1])) : 600;
    const fs::path bin = fs::path(VLM_BINARY_DIR) / "bin";
    auto dir = vlm::TempDir::create("vlm-bench-soak");
    auto runtime = vlm::TempDir::create("vlm-bench-runtime");
    const fs::path cabinet_exe = argc > 2 ? fs::path(argv[2]) : bin / "vlm_vizodu";
    if (!dir || !runtime || !lay_out(bin, cabinet_exe, dir->path())) return 1;

    vlm::ProcessOptions o;
    o.argv = {(dir->path() / "vlm_vizodu").string()};
    o.cwd = dir->path();
    o.out = vlm::Stdio::discard;
    o.err = vlm::Stdio::discard;
    o.env = {{"XDG_RUNTIME_DIR", runtime->path().string()}, {"SDL_AUDIODRIVER", "dummy"},
             {"VLM_EXIT_AFTER_FRAMES", "100000000"}};
    if (const char* display = std::getenv("DISPLAY")) o.env.emplace_back("DISPLAY", display);
    auto cabinet = vlm::Process::spawn(o);
    if (!cabinet) {
        std::fprintf(stderr, "Error: %s\n", cabinet.error().chain().c_str());
        return 1;
    }
    std::vector<std::int64_t> samples;
    const auto began = std::chrono::steady_clock::now();
    for (int t = 5; t <= seconds; t += 5) {
        std::this_thread::sleep_until(began + std::chrono::seconds(t));
        const std::int64_t rss = resident_of(cabinet->pid());
        if (rss == 0) {
            std::fprintf(stderr, "Error: the cabinet ended after %d s\n", t);
            return 1;
        }
        samples.push_back(rss);
        std::printf("%5d s  %7.1f MB\n", t, double(rss) / 1e6);
        std::fflush(stdout);
    }
    cabinet->signal(SIGTERM);
    (void)cabinet->wait_for(60s);
    const double peak = double(*std::max_element(samples.begin(), samples.end())) / 1e6;
    const std::size_t half = samples.size() / 2;
    const double mid = double(*std::max_element(samples.begin(), samples.begin() + std::ptrdiff_t(half) + 1)) / 1e6;
    const double growth = peak - mid;
    vlm_bench::print_result("cabinet_soak_peak_rss", peak, "MB", 0);
    vlm_bench::print_result("cabinet_soak_second_half_growth", growth / peak * 100.0, "%", 5);
    return 0;
}
