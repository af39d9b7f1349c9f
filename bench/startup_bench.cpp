// bench_startup [RUNS] [--large]: lays out a demo data folder (a copy of
// vlm_vizodu and two system databases; with --large also 50 generated
// systems of 100,000 games in all), starts the cabinet RUNS times (default 10)
// and prints, per run and as median / min / max, the time from the
// process start to its first presented frame and to its exit. Needs a
// display (xvfb-run -a).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/process.h"
#include "bench/first_frame_runs.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    int runs = 10;
    bool large = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--large") large = true;
        else runs = std::max(1, std::atoi(argv[i]));
    }
    const fs::path bin = fs::path(VLM_BINARY_DIR) / "bin";
    auto dir = vlm::TempDir::create("vlm-bench-startup");
    auto runtime = vlm::TempDir::create("vlm-bench-runtime");
    if (!dir || !runtime) {
        std::fprintf(stderr, "Error: no temporary folder\n");
        return 1;
    }
    fs::copy_file(bin / "vlm_vizodu", dir->path() / "vlm_vizodu");
    std::ofstream(dir->path() / "velmora.json") << R"({"vlm_fullscreen": false, "vlm_width": 1280, "vlm_height": 720})";
    std::vector<std::string> make = {(bin / "vlm_make_demo").string(), dir->path().string()};
    if (large) make.insert(make.end(), {"--systems", "50", "--games", "100000"});
    auto made = vlm::run_capture(make, std::chrono::seconds(300));
    if (!made || !made->status.success()) {
        std::fprintf(stderr, "Error: vlm_make_demo failed\n");
        return 1;
    }

    return vlm_bench::time_first_frames(dir->path() / "vlm_vizodu", dir->path(), runtime->path(), runs);
}
