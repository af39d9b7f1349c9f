// Times the whole MAME import against `mame -listxml | cat > /dev/null`
// (MAME printing into the same kind of pipe the import reads), and prints
// their ratio, the tail (from the end of MAME's output to the end of the
// import: the work left once MAME is done) and the importer's peak
// resident memory (this process only, MAME excluded). `mame -listxml >
// /dev/null` is timed too, for reference: a pipe alone costs MAME time.
// Each round times the baseline and the import one after the other, so
// both see the same load; VLM_BENCH_ROUNDS sets the rounds (default 3),
// and the median and best ratios are printed (a busy machine spreads them).
// Targets: ratio at most 1.15, tail under 0.5 s, memory at most 100 MB.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/process.h"
#include "desktop/src/import/mame_import.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::db;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs a command to its end; its wall time, or a negative number when it failed.
double timed(std::vector<std::string> argv) {
    vlm::ProcessOptions opts;
    opts.argv = std::move(argv);
    opts.out = vlm::Stdio::discard;
    opts.err = vlm::Stdio::discard;
    auto t0 = Clock::now();
    auto proc = vlm::Process::spawn(opts);
    if (!proc) return -1.0;
    auto status = proc->wait();
    return status.success() ? seconds_since(t0) : -1.0;
}

}  // namespace

int main() {
    auto mame = find_mame(fs::path());
    if (!mame) {
        std::fprintf(stderr, "mame not found (install the Debian package mame)\n");
        return 1;
    }
    int rounds = 3;
    if (const char* r = std::getenv("VLM_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(r));
    std::printf("mame: %s\n", mame->string().c_str());

    std::vector<double> ratios;
    double worst_tail = 0.0;
    for (int round = 1; round <= rounds; ++round) {
        const double alone = timed({"/bin/sh", "-c", "exec \"$0\" -listxml > /dev/null", mame->string()});
        const double piped = timed({"/bin/sh", "-c", "\"$0\" -listxml | cat > /dev/null", mame->string()});
        if (alone < 0 || piped < 0) {
            std::fprintf(stderr, "mame -listxml failed\n");
            return 1;
        }

        std::string tmpl = (fs::temp_directory_path() / "vlm-mame-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return 1;
        MameImportOptions options;
        options.system_name = "MAME";
        auto state = make_import_state();
        // "mame:parsing" is written the moment MAME's output has ended.
        std::atomic<Clock::rep> output_end{0};
        state->progress_observer = [&](const ImportRunning& r) {
            if (r.message == "mame:parsing") output_end = Clock::now().time_since_epoch().count();
        };
        auto t1 = Clock::now();
        auto result = import_mame_listxml(mame->string(), options, state, tmpl);
        const auto t_end = Clock::now();
        const double whole = std::chrono::duration<double>(t_end - t1).count();
        if (!result) {
            std::fprintf(stderr, "import failed: %s\n", result.error().to_string().c_str());
            fs::remove_all(tmpl);
            return 1;
        }
        const double tail =
            std::chrono::duration<double>(t_end - Clock::time_point(Clock::duration(output_end.load()))).count();
        const double size = static_cast<double>(fs::file_size(*result)) / 1048576.0;
        fs::remove_all(tmpl);
        ratios.push_back(whole / piped);
        worst_tail = std::max(worst_tail, tail);
        std::printf("%s", fmt::format("round {}: mame -listxml > /dev/null {:.2f} s, mame -listxml | cat {:.2f} s, "
                                      "import {:.2f} s, ratio {:.2f} (target <= 1.15), tail {:.2f} s (target < 0.5), "
                                      "database {:.1f} MiB\n",
                                      round, alone, piped, whole, whole / piped, tail, size)
                              .c_str());
        std::fflush(stdout);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s", fmt::format("ratio against mame -listxml | cat: median {:.2f}, best {:.2f} (target <= 1.15)\n"
                                  "longest tail after MAME's output end: {:.2f} s (target < 0.5)\n"
                                  "importer peak RSS: {:.1f} MB (target <= 100)\n",
                                  ratios[ratios.size() / 2], ratios.front(), worst_tail, usage.ru_maxrss / 1024.0)
                          .c_str());
    return 0;
}
