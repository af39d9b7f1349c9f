#pragma once
// The console's report of a Google Benchmark run that also keeps each
// benchmark's mean real time in milliseconds, whatever unit it is shown in,
// for the RESULT lines printed after the run (bench_figures.h).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace vlm_bench {

class MillisecondsReporter : public benchmark::ConsoleReporter {
public:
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

}  // namespace vlm_bench
