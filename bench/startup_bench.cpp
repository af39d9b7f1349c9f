// bench_startup [RUNS] [--large]: lays out the full demo data folder as
// scripts/demo.sh does for the cabinet (media, videos, themes, the intro,
// the CRT effect, start and close scripts; windowed at 1280 x 720), and
// starts a bare SDL2 + OpenGL window and the cabinet on it RUNS times
// (default 10), one after the other, each first every other run, after one
// uncounted start of each (warm file cache for both). Prints, per run and as median / min / max, the time from
// the process start to the first presented frame and to the exit, and the
// ratio of the first frames' medians; target at most 1.3 x the bare
// window's.
// With --large it also lays out a second folder with 50 generated systems
// of 100,000 games in all, and each run starts a bare SDL2 + OpenGL window,
// the cabinet on the demo folder and the cabinet on the large folder, one
// after the other; it prints the first frames' medians and their ratios.
// Targets: the large folder's first frame at most 1.2 x the bare window's
// and at most 1.1 x the demo's (the demo here being a copy of the cabinet
// and two system databases). Needs a display (xvfb-run -a).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/process.h"
#include "bench/bench_figures.h"
#include "bench/display_hold.h"
#include "bench/first_frame_runs.h"

namespace fs = std::filesystem;

namespace {

// One start of `exe` in `cwd`: milliseconds from the process start to its
// first presented frame, nothing on a failed run.
std::optional<double> first_frame_ms(const fs::path& exe, const fs::path& cwd, const fs::path& runtime_dir) {
    auto run = vlm_bench::start_once(exe, cwd, runtime_dir);
    if (!run) return std::nullopt;
    return run->first_frame_ms;
}

// A data folder with a copy of the cabinet and the demo's databases (and
// the generated large collection when asked).
bool lay_out(const fs::path& bin, const fs::path& dir, bool large) {
    fs::copy_file(bin / "vlm_vizodu", dir / "vlm_vizodu");
    std::ofstream(dir / "velmora.json") << R"({"vlm_fullscreen": false, "vlm_width": 1280, "vlm_height": 720})";
    std::vector<std::string> make = {(bin / "vlm_make_demo").string(), dir.string()};
    if (large) make.insert(make.end(), {"--systems", "50", "--games", "100000"});
    auto made = vlm::run_capture(make, std::chrono::seconds(300));
    if (!made || !made->status.success()) {
        std::fprintf(stderr, "Error: vlm_make_demo failed\n");
        return false;
    }
    return true;
}

// The full demo as scripts/demo.sh lays it out for the cabinet: its media
// (by the demo's own media script), databases and themes, the CRT effect,
// the start and close scripts and the logging sentinel, in a 1280 x 720
// window as the bare window is.
bool lay_out_full_demo(const fs::path& bin, const fs::path& dir) {
    const fs::path demo = fs::path(VLM_SOURCE_DIR) / "scripts" / "demo";
    const std::vector<std::vector<std::string>> steps = {
        {"bash", (demo / "make-media.sh").string(), dir.string()},
        {(bin / "vlm_make_demo").string(), dir.string()},
        {(bin / "vlm_make_demo_theme").string(), dir.string()},
    };
    for (const auto& step : steps) {
        auto made = vlm::run_capture(step, std::chrono::seconds(600));
        if (!made || !made->status.success()) {
            std::fprintf(stderr, "Error: %s failed: %s\n", step.front().c_str(), made ? made->err.c_str() : "");
            return false;
        }
    }
    fs::copy_file(bin / "vlm_vizodu", dir / "vlm_vizodu");
    fs::create_directories(dir / "Scripts");
    fs::copy_file(demo / "Scripts" / "hook.sh", dir / "Scripts" / "hook.sh");
    std::ofstream(dir / "vlm_vizodu.log.enable");
    std::ofstream(dir / "velmora.json") << R"({"vlm_fullscreen": false, "vlm_width": 1280, "vlm_height": 720,
 "vlm_crt_enabled": true, "vlm_crt_mode": "full",
 "on_start_script": "Scripts/hook.sh", "on_start_script_enabled": true,
 "on_close_script": "Scripts/hook.sh", "on_close_script_enabled": true})";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    bool large = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--large") large = true;
        else runs = std::max(1, std::atoi(argv[i]));
    }
    const vlm_bench::DisplayHold display;
    const fs::path bin = fs::path(VLM_BINARY_DIR) / "bin";
    auto dir = vlm::TempDir::create("vlm-bench-startup");
    auto runtime = vlm::TempDir::create("vlm-bench-runtime");
    if (!dir || !runtime) {
        std::fprintf(stderr, "Error: no temporary folder\n");
        return 1;
    }
    const fs::path bare = fs::path(VLM_BENCH_DIR) / "bench_bare_window";
    if (!large) {
        if (!lay_out_full_demo(bin, dir->path())) return 1;
        // One start of each that is not counted: both programs, their
        // libraries, the GL driver and the cabinet's kept GPU programs are
        // then in memory for every counted run alike.
        if (!first_frame_ms(bare, dir->path(), runtime->path()) ||
            !vlm_bench::start_once(dir->path() / "vlm_vizodu", dir->path(), runtime->path()))
            return 1;
        std::vector<double> bare_ms, demo_ms, demo_exit_ms;
        for (int i = 0; i < runs; ++i) {
            // Each goes first every other run, so that neither always
            // follows the other's exit.
            std::optional<double> b;
            std::optional<vlm_bench::FirstFrameRun> d;
            if (i % 2 == 0) b = first_frame_ms(bare, dir->path(), runtime->path());
            d = vlm_bench::start_once(dir->path() / "vlm_vizodu", dir->path(), runtime->path());
            if (i % 2 == 1) b = first_frame_ms(bare, dir->path(), runtime->path());
            if (!b || !d) return 1;
            bare_ms.push_back(*b);
            demo_ms.push_back(d->first_frame_ms);
            demo_exit_ms.push_back(d->exit_ms);
            fmt::print("run {:2}: first frame  bare window {:8.1f} ms   full demo {:8.1f} ms (exit {:8.1f} ms)\n", i + 1,
                       *b, d->first_frame_ms, d->exit_ms);
        }
        vlm_bench::summary("bare window", bare_ms);
        vlm_bench::summary("full demo", demo_ms);
        vlm_bench::summary("full demo, exit", demo_exit_ms);
        const double ratio = vlm_bench::median(demo_ms) / vlm_bench::median(bare_ms);
        fmt::print("full demo / bare window  {:.2f} x   (target 1.3 x or less)\n", ratio);
        vlm_bench::print_result("startup_full_demo_first_frame_to_bare_window", ratio, "x", 1.3);
        return 0;
    }

    const fs::path demo = dir->path() / "demo", big = dir->path() / "large";
    fs::create_directories(demo);
    fs::create_directories(big);
    if (!lay_out(bin, demo, false) || !lay_out(bin, big, true)) return 1;
    std::vector<double> bare_ms, demo_ms, large_ms;
    for (int i = 0; i < runs; ++i) {
        auto b = first_frame_ms(bare, dir->path(), runtime->path());
        auto d = first_frame_ms(demo / "vlm_vizodu", demo, runtime->path());
        auto l = first_frame_ms(big / "vlm_vizodu", big, runtime->path());
        if (!b || !d || !l) return 1;
        bare_ms.push_back(*b);
        demo_ms.push_back(*d);
        large_ms.push_back(*l);
        fmt::print("run {:2}: first frame  bare window {:8.1f} ms   demo {:8.1f} ms   100,000 games {:8.1f} ms\n", i + 1,
                   *b, *d, *l);
    }
    vlm_bench::summary("bare window", bare_ms);
    vlm_bench::summary("demo", demo_ms);
    vlm_bench::summary("100,000 games", large_ms);
    using vlm_bench::median;
    const double to_bare = median(large_ms) / median(bare_ms), to_demo = median(large_ms) / median(demo_ms);
    fmt::print("100,000 games / bare window  {:.2f} x   (target 1.2 x or less)\n", to_bare);
    fmt::print("100,000 games / demo         {:.2f} x   (target 1.1 x or less)\n", to_demo);
    return 0;
}
