// DirectB2S reading: load_directb2s of a generated 3840 x 2160 backglass
// with 100 lamps (file read, XML, Base64, PNG decoding and compositing),
// the time the cabinet would spend on its main thread without the task
// pool. Run: build/bench/bench_directb2s
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "vizodu/directb2s/directb2s.h"
#include "vizodu/directb2s/testing/b2s_writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path& backglass_file() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / "vlm_bench_4k.directb2s";
        std::ofstream(p, std::ios::binary) << vlm_directb2s::testing::showcase_directb2s(
            "Bench", 3840, 2160, {20, 30, 90, 255}, {120, 20, 40, 255}, 100);
        return p;
    }();
    return path;
}

void BM_LoadDirectB2s4k100Lamps(benchmark::State& state) {
    const fs::path& path = backglass_file();
    for (auto _ : state) {
        auto b = vlm_directb2s::load_directb2s(path);
        if (!b) state.SkipWithError(b.error().text().c_str());
        benchmark::DoNotOptimize(b);
    }
    state.counters["bytes"] = double(fs::file_size(path));
}
BENCHMARK(BM_LoadDirectB2s4k100Lamps)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
