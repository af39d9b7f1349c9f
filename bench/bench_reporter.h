#pragma once
// The console's report of a Google Benchmark run that also keeps each
// benchmark's mean real time in milliseconds, whatever unit it is shown in,
// for the RESULT lines printed after the run (bench_figures.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The library's own --benchmark_color, as benchmark::Initialize read it. A
// reporter handed to RunSpecifiedBenchmarks keeps the options it was made
// with, so the flag is applied here.
namespace benchmark {
extern std::string FLAGS_benchmark_color;
}  // namespace benchmark

namespace vlm_bench {

// Colour codes only into a terminal that shows them ("auto"), or as
// --benchmark_color says; a pipe or a file gets plain text.
inline benchmark::ConsoleReporter::OutputOptions console_options() {
    std::string flag = benchmark::FLAGS_benchmark_color;
    std::transform(flag.begin(), flag.end(), flag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    bool colour;
    if (flag.empty() || flag == "auto") {
        const char* term = std::getenv("TERM");
        colour = isatty(STDOUT_FILENO) && term && *term && std::string(term) != "dumb";
    } else {
        colour = !(flag == "0" || flag == "f" || flag == "false" || flag == "n" || flag == "no" || flag == "off");
    }
    return colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

// Made after benchmark::Initialize.
class MillisecondsReporter : public benchmark::ConsoleReporter {
public:
    MillisecondsReporter() : ConsoleReporter(console_options()) {}

    // Benchmark name and mean real time in milliseconds, in the order run.
    std::vector<std::pair<std::string, double>> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                figures.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime() * to_ms(run.time_unit));
    }
    // The named benchmark's time; 0 when it did not run.
    double ms(const std::string& name) const {
        for (const auto& [n, v] : figures)
            if (n == name) return v;
        return 0;
    }

private:
    static double to_ms(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-6;
            case benchmark::kMicrosecond: return 1e-3;
            case benchmark::kSecond: return 1e3;
            default: return 1.0;
        }
    }
};

// Runs the benchmarks named on the command line into `reporter`, whose
// figures are then read for the RESULT lines. False, with the arguments
// named, where the command line holds one the library does not know.
inline bool run_benchmarks(int& argc, char** argv, MillisecondsReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace vlm_bench
