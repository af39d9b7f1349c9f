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
#include <optional>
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

// The median of `ms` (not empty).
inline double median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One start of `exe` in `cwd`: milliseconds from the process start to its
// first presented frame and to its exit; nothing on a failed run, which is
// reported on standard error.
struct FirstFrameRun {
    double first_frame_ms = 0;
    double exit_ms = 0;
};
inline std::optional<FirstFrameRun> start_once(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                                               const std::filesystem::path& runtime_dir) {
    vlm::ProcessOptions o;
    o.argv = {exe.string()};
    o.cwd = cwd;
    o.out = vlm::Stdio::discard;
    o.env = {{"VLM_EXIT_AFTER_FRAMES", "1"},
             {"VLM_REPORT_FIRST_FRAME", "1"},
             {"XDG_RUNTIME_DIR", runtime_dir.string()},
             {"SDL_AUDIODRIVER", "dummy"}};
    const long long start = monotonic_ns();
    auto run = vlm::run_capture(o, std::chrono::seconds(60));
    const long long end = monotonic_ns();
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "Error: %s failed: %s\n", exe.c_str(), run ? run->err.c_str() : run.error().chain().c_str());
        return std::nullopt;
    }
    auto at = run->err.find("first_present_monotonic_ns=");
    if (at == std::string::npos) {
        std::fprintf(stderr, "Error: %s reported no frame\n", exe.c_str());
        return std::nullopt;
    }
    const long long presented = std::atoll(run->err.c_str() + at + 27);
    return FirstFrameRun{(presented - start) / 1e6, (end - start) / 1e6};
}

inline int time_first_frames(const std::filesystem::path& exe, const std::filesystem::path& data_dir,
                             const std::filesystem::path& runtime_dir, int runs) {
    std::vector<double> first_frame, total;
    for (int i = 0; i < runs; ++i) {
        auto run = start_once(exe, data_dir, runtime_dir);
        if (!run) return 1;
        first_frame.push_back(run->first_frame_ms);
        total.push_back(run->exit_ms);
        fmt::print("run {:2}: first frame {:8.1f} ms, exit {:8.1f} ms\n", i + 1, first_frame.back(), total.back());
    }
    summary("start -> first frame", first_frame);
    summary("start -> exit", total);
    return 0;
}

}  // namespace vlm_bench
