#pragma once
// What every benchmark that makes its own collection shares: its size from
// VLM_BENCH_GAMES (the benchmark's own default otherwise), the process's
// resident memory, and the closing lines a script compares between runs,
// one per judged figure:
//   RESULT <name> <value> <unit> target <target>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vlm_bench {

// VLM_BENCH_GAMES when it holds a positive number, else `fallback`.
inline long bench_games(long fallback) {
    const char* text = std::getenv("VLM_BENCH_GAMES");
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end && *end == '\0' && n > 0 ? n : fallback;
}

// The resident memory of this process now, in bytes (0 when unknown).
inline std::int64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

inline void print_result(const std::string& name, double value, const char* unit, double target) {
    std::printf("RESULT %s %.3f %s target %g\n", name.c_str(), value, unit, target);
    std::fflush(stdout);
}

}  // namespace vlm_bench
