#pragma once
// Starts a program RUNS times with VLM_EXIT_AFTER_FRAMES=1 and
// VLM_REPORT_FIRST_FRAME=1 and prints, per run and as median / min / max,
// the time from the process start to its first presented frame and to its
// exit. Returns the process exit code for the benchmark (1 on a failed run).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/process.h"

namespace vlm_bench {

inline long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void summary(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    fmt::print("{:<22} median {:8.1f} ms   min {:8.1f} ms   max {:8.1f} ms\n", what, ms[ms.size() / 2], ms.front(),
               ms.back());
}

inline int time_first_frames(const std::filesystem::path& exe, const std::filesystem::path& data_dir,
                             const std::filesystem::path& runtime_dir, int runs) {
    std::vector<double> first_frame, total;
    for (int i = 0; i < runs; ++i) {
        vlm::ProcessOptions o;
        o.argv = {exe.string()};
        o.cwd = data_dir;
        o.out = vlm::Stdio::discard;
        o.env = {{"VLM_EXIT_AFTER_FRAMES", "1"},
                 {"VLM_REPORT_FIRST_FRAME", "1"},
                 {"XDG_RUNTIME_DIR", runtime_dir.string()},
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

}  // namespace vlm_bench
