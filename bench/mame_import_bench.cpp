// Times the whole MAME import against `mame -listxml | cat > /dev/null`
// (MAME printing into the same kind of pipe the import reads), and prints
// their ratio, the tail (from the end of MAME's output to the end of the
// import: the work left once MAME is done) and the importer's peak
// resident memory (this process only, MAME excluded). `mame -listxml >
// /dev/null` is timed too, for reference: a pipe alone costs MAME time.
// Each round times the baseline and the import one after the other, so
// both see the same load; VLM_BENCH_ROUNDS sets the rounds (default 3),
// and the median and best ratios are printed (a busy machine spreads them).
//
// The installed MAME is used when there is one and VLM_BENCH_GAMES is not
// set. With VLM_BENCH_GAMES (or without a MAME) a machine list of that
// many machines (45,000 by default, MAME's own count) is generated in
// MAME's layout, and a stand-in "mame" prints it, so the baseline is the
// same file read through the same pipe.
// Ends with the RESULT lines of bench_figures.h: ratio at most 1.15 (with
// the installed MAME only), tail under 0.5 s, memory at most 100 MB.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "common/fs.h"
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

// A machine list of `count` machines laid out as `mame -listxml` prints
// it: parents and clones, devices, a BIOS, mechanical machines, ROMs,
// chips, inputs and DIP switches (about 1.3 KB a machine).
bool write_listxml(const fs::path& file, long count) {
    static const char* kMakers[] = {"Namco", "Sega", "Capcom", "Konami", "Taito", "Irem", "SNK", "Data East"};
    static const char* kControls[] = {"joy", "stick", "paddle", "dial", "trackball", "lightgun", "pedal"};
    static const char* kStatus[] = {"good", "good", "good", "imperfect", "preliminary"};
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE mame [\n<!ELEMENT mame (machine+)>\n]>\n\n"
           "<mame build=\"0.251 (bench)\" debug=\"no\" mameconfig=\"10\">\n";
    for (long i = 0; i < count; ++i) {
        const bool device = i % 50 == 49, clone = !device && i % 4 != 0, bios = i == 0;
        out << "\t<machine name=\"m" << i << "\" sourcefile=\"src/d" << i % 900 << ".cpp\"";
        if (bios) out << " isbios=\"yes\"";
        if (device) out << " isdevice=\"yes\" runnable=\"no\"";
        if (i % 97 == 3) out << " ismechanical=\"yes\"";
        if (clone) out << " cloneof=\"m" << i - i % 4 << "\" romof=\"m" << i - i % 4 << "\"";
        out << ">\n\t\t<description>Machine " << i << " (set " << i % 4 + 1 << ")</description>\n"
            << "\t\t<year>" << 1975 + i % 40 << "</year>\n"
            << "\t\t<manufacturer>" << kMakers[i % 8] << "</manufacturer>\n";
        for (int r = 0; r < 4; ++r)
            out << "\t\t<rom name=\"m" << i << "." << r << "\" size=\"4096\" crc=\"" << fmt::format("{:08x}", i * 4 + r)
                << "\" sha1=\"" << fmt::format("{:040x}", i * 4 + r) << "\" region=\"maincpu\" offset=\"" << r * 1000
                << "\"/>\n";
        out << "\t\t<device_ref name=\"z80\"/>\n\t\t<device_ref name=\"screen\"/>\n"
            << "\t\t<chip type=\"cpu\" tag=\"maincpu\" name=\"Zilog Z80\" clock=\"3072000\"/>\n"
            << "\t\t<display tag=\"screen\" type=\"raster\" rotate=\"" << (i % 3 ? 0 : 90)
            << "\" width=\"288\" height=\"224\" refresh=\"60.606061\" />\n"
            << "\t\t<sound channels=\"" << 1 + i % 2 << "\"/>\n"
            << "\t\t<input players=\"" << 1 + i % 4 << "\" coins=\"2\">\n"
            << "\t\t\t<control type=\"" << kControls[i % 7] << "\" player=\"1\" buttons=\"" << i % 7 << "\"/>\n"
            << "\t\t</input>\n"
            << "\t\t<dipswitch name=\"Lives\" tag=\"DSW1\" mask=\"12\">\n"
            << "\t\t\t<diplocation name=\"SW\" number=\"3\"/>\n"
            << "\t\t\t<dipvalue name=\"3\" value=\"8\" default=\"yes\"/>\n\t\t</dipswitch>\n"
            << "\t\t<driver status=\"" << kStatus[i % 5] << "\" emulation=\"" << kStatus[i % 5]
            << "\" savestate=\"supported\"/>\n\t</machine>\n";
    }
    out << "</mame>\n";
    return static_cast<bool>(out.flush());
}

}  // namespace

int main() {
    const bool generated = std::getenv("VLM_BENCH_GAMES") != nullptr || !find_mame(fs::path());
    auto scratch = vlm::TempDir::create("vlm-mame-bench-list");
    if (!scratch) return 1;
    vlm::Result<fs::path> mame = fs::path();
    if (generated) {
        const long machines = vlm_bench::bench_games(45000);
        const fs::path list = scratch->path() / "listxml.xml";
        const fs::path stand_in = scratch->path() / "mame";
        if (!write_listxml(list, machines)) {
            std::fprintf(stderr, "could not write the machine list\n");
            return 1;
        }
        std::ofstream(stand_in, std::ios::binary)
            << "#!/bin/sh\n[ \"$1\" = -listxml ] || exit 9\nexec cat '" << list.string() << "'\n";
        fs::permissions(stand_in, fs::perms::owner_all);
        mame = stand_in;
        std::printf("%s", fmt::format("generated machine list: {} machines, {:.1f} MiB\n", machines,
                                      static_cast<double>(fs::file_size(list)) / 1048576.0)
                              .c_str());
    } else {
        mame = find_mame(fs::path());
    }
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
    std::printf("%s", fmt::format("ratio against mame -listxml | cat: median {:.2f}, best {:.2f} ({})\n"
                                  "longest tail after MAME's output end: {:.2f} s (target < 0.5)\n"
                                  "importer peak RSS: {:.1f} MB (target <= 100)\n",
                                  ratios[ratios.size() / 2], ratios.front(),
                                  generated ? "a generated list read from a file: the import's own cost, not judged"
                                            : "target <= 1.15",
                                  worst_tail, usage.ru_maxrss / 1024.0)
                          .c_str());
    // The ratio is judged where MAME's own work sets the pace; against a
    // file read it only says what the import costs beside reading.
    if (!generated) vlm_bench::print_result("mame_import_ratio", ratios[ratios.size() / 2], "x", 1.15);
    vlm_bench::print_result("mame_import_tail", worst_tail, "s", 0.5);
    vlm_bench::print_result("mame_import_peak_resident", usage.ru_maxrss / 1024.0, "MB", 100);
    return 0;
}
