// Imports a generated 50,000-game HyperSpin system list (the size of a
// full MAME set; VLM_BENCH_GAMES sets another size) into a new system
// database and prints the time taken, the sizes of the list and of the
// database, the progress writes and the importer's peak resident memory;
// then the same list again into that system (every game already there,
// merged by ROM name), and the list saved as UTF-16 into a new system.
// Ends with the RESULT lines of bench_figures.h: the first import's time
// and the second's (target for each: 10 s for a million games, half a
// second fixed and the rest in proportion for other sizes) and the process's resident peak until its
// end (target: the same 64 MB at every size, since the import's memory
// does not grow with the list).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/bench_figures.h"

#include "desktop/src/import/collection_import.h"

namespace {

namespace fs = std::filesystem;
using namespace vlm_desktop::db;

const int kGames = static_cast<int>(vlm_bench::bench_games(50000));

// 10 s for a million games: a fixed half second that every import pays
// whatever its size (creating the file, its schema, the last syncs), and
// the rest in proportion to the games.
double import_target_seconds() {
    constexpr double kFixed = 0.5, kMillion = 10.0;
    return kFixed + (kMillion - kFixed) * kGames / 1000000.0;
}

void write_list(const fs::path& file) {
    static const char* kGenres[] = {"Shooter / Vertical", "Maze", "Platform; Action", "Sports", "Puzzle"};
    static const char* kMakers[] = {"Namco", "Sega", "Capcom", "Konami", "Taito", "Irem", "SNK"};
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<menu>\n";
    for (int i = 0; i < kGames; ++i) {
        out << "  <game name=\"game" << i << "\" index=\"\" image=\"\">\n"
            << "    <description>Game number " << i << " &amp; friends</description>\n";
        if (i % 5 == 0) out << "    <cloneof>game" << i - i % 10 << "</cloneof>\n";
        out << "    <manufacturer>" << kMakers[i % 7] << "</manufacturer>\n"
            << "    <year>" << 1978 + i % 30 << "</year>\n"
            << "    <genre>" << kGenres[i % 5] << "</genre>\n"
            << "    <players>" << 1 + i % 4 << "</players>\n"
            << "    <ctrltype>joystick</ctrltype>\n"
            << "    <score>" << (i % 11) * 0.5 << "</score>\n"
            << "    <enabled>Yes</enabled>\n"
            << "  </game>\n";
    }
    out << "</menu>\n";
}

// The largest resident size of this process so far.
long peak_resident_kb() {
    long peak_kb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::atol(line.c_str() + 6);
    return peak_kb;
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "vlm-import-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    const fs::path list = dir / "MAME.xml";
    write_list(list);

    auto state = make_import_state();
    int writes = 0;
    state->progress_observer = [&writes](const ImportRunning&) { ++writes; };
    auto start = std::chrono::steady_clock::now();
    auto result = import_hyperspin({list.string()}, "", state, dir);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
        std::fprintf(stderr, "import failed: %s\n", result.error().to_string().c_str());
        fs::remove_all(dir);
        return 1;
    }
    const fs::path db = result->front();
    std::printf("%s", fmt::format("hyperspin import: {} games in {:.3f} s ({:.0f} games/s)\n", kGames, seconds,
                                  kGames / seconds)
                          .c_str());
    std::printf("%s", fmt::format("list size: {:.1f} MiB, database size: {:.1f} MiB, progress writes: {}\n",
                                  fs::file_size(list) / 1048576.0, fs::file_size(db) / 1048576.0, writes)
                          .c_str());
    const double peak_mb = peak_resident_kb() / 1024.0;
    std::printf("peak resident memory: %.1f MB\n", peak_mb);
    const double first_seconds = seconds;

    // The same list again: every game is already there.
    start = std::chrono::steady_clock::now();
    state->report = {};
    result = import_hyperspin({list.string()}, "", state, dir);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result || state->report.already_there != static_cast<std::uint64_t>(kGames)) {
        std::fprintf(stderr, "second import failed\n");
        fs::remove_all(dir);
        return 1;
    }
    std::printf("%s", fmt::format("hyperspin import again: {} games already there in {:.3f} s ({:.0f} games/s)\n",
                                  kGames, seconds, kGames / seconds)
                          .c_str());
    const double again_seconds = seconds;

    // The list as UTF-16 LE with its mark, into a new system.
    const fs::path wide = dir / "MAME Wide.xml";
    {
        std::ifstream in(list, std::ios::binary);
        std::ofstream out(wide, std::ios::binary);
        out << "\xFF\xFE";
        for (char c; in.get(c);) out << c << '\0';  // the generated list is ASCII
    }
    start = std::chrono::steady_clock::now();
    result = import_hyperspin({wide.string()}, "", state, dir);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
        std::fprintf(stderr, "UTF-16 import failed: %s\n", result.error().to_string().c_str());
        fs::remove_all(dir);
        return 1;
    }
    std::printf("%s", fmt::format("hyperspin import of the UTF-16 list ({:.1f} MiB): {} games in {:.3f} s\n",
                                  fs::file_size(wide) / 1048576.0, kGames, seconds)
                          .c_str());
    vlm_bench::print_result("hyperspin_import_seconds", first_seconds, "s", import_target_seconds());
    vlm_bench::print_result("hyperspin_reimport_seconds", again_seconds, "s", import_target_seconds());
    vlm_bench::print_result("hyperspin_import_peak_resident", peak_mb, "MB", 64);
    fs::remove_all(dir);
    return 0;
}
