// bench_startup [RUNS]: lays out a demo data folder (a copy of vlm_vizodu
// and two system databases), starts the cabinet RUNS times (default 10)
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

namespace fs = std::filesystem;

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void summary(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    fmt::print("{:<22} median {:8.1f} ms   min {:8.1f} ms   max {:8.1f} ms\n", what, ms[ms.size() / 2], ms.front(),
               ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path bin = fs::path(VLM_BINARY_DIR) / "bin";
    auto dir = vlm::TempDir::create("vlm-bench-startup");
    auto runtime = vlm::TempDir::create("vlm-bench-runtime");
    if (!dir || !runtime) {
        std::fprintf(stderr, "Error: no temporary folder\n");
        return 1;
    }
    fs::copy_file(bin / "vlm_vizodu", dir->path() / "vlm_vizodu");
    std::ofstream(dir->path() / "velmora.json") << R"({"vlm_fullscreen": false, "vlm_width": 1280, "vlm_height": 720})";
    auto made = vlm::run_capture({(bin / "vlm_make_demo").string(), dir->path().string()}, std::chrono::seconds(30));
    if (!made || !made->status.success()) {
        std::fprintf(stderr, "Error: vlm_make_demo failed\n");
        return 1;
    }

    std::vector<double> first_frame, total;
    for (int i = 0; i < runs; ++i) {
        vlm::ProcessOptions o;
        o.argv = {(dir->path() / "vlm_vizodu").string()};
        o.cwd = dir->path();
        o.out = vlm::Stdio::discard;
        o.env = {{"VLM_EXIT_AFTER_FRAMES", "1"},
                 {"VLM_REPORT_FIRST_FRAME", "1"},
                 {"XDG_RUNTIME_DIR", runtime->path().string()},
                 {"SDL_AUDIODRIVER", "dummy"}};
        long long start = monotonic_ns();
        auto run = vlm::run_capture(o, std::chrono::seconds(60));
        long long end = monotonic_ns();
        if (!run || !run->status.success()) {
            std::fprintf(stderr, "Error: run %d failed: %s\n", i + 1,
                         run ? run->err.c_str() : run.error().chain().c_str());
            return 1;
        }
        auto at = run->err.find("first_present_monotonic_ns=");
        if (at == std::string::npos) {
            std::fprintf(stderr, "Error: run %d reported no frame\n", i + 1);
            return 1;
        }
        long long presented = std::atoll(run->err.c_str() + at + 27);
        first_frame.push_back((presented - start) / 1e6);
        total.push_back((end - start) / 1e6);
        fmt::print("run {:2}: first frame {:8.1f} ms, exit {:8.1f} ms\n", i + 1, first_frame.back(), total.back());
    }
    summary("start -> first frame", first_frame);
    summary("start -> exit", total);
    return 0;
}
