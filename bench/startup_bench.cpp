// bench_startup [RUNS] [--large]: lays out a demo data folder (a copy of
// vlm_vizodu and two system databases), starts the cabinet RUNS times
// (default 10) and prints, per run and as median / min / max, the time from
// the process start to its first presented frame and to its exit.
// With --large it also lays out a second folder with 50 generated systems
// of 100,000 games in all, and each run starts a bare SDL2 + OpenGL window,
// the cabinet on the demo folder and the cabinet on the large folder, one
// after the other; it prints the first frames' medians and their ratios.
// Targets: the large folder's first frame at most 1.2 x the bare window's
// and at most 1.1 x the demo's. Needs a display (xvfb-run -a).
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
    if (!large) {
        if (!lay_out(bin, dir->path(), false)) return 1;
        return vlm_bench::time_first_frames(dir->path() / "vlm_vizodu", dir->path(), runtime->path(), runs);
    }

    const fs::path demo = dir->path() / "demo", big = dir->path() / "large";
    fs::create_directories(demo);
    fs::create_directories(big);
    if (!lay_out(bin, demo, false) || !lay_out(bin, big, true)) return 1;
    const fs::path bare = fs::path(VLM_BENCH_DIR) / "bench_bare_window";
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
