// Exports 20 generated systems (opened read-only from real system
// databases) as a workbook and as an HTML page, and prints the time of
// each, the size of what it wrote and the peak resident memory while it
// ran (the process's peak is reset before each export). The
// systems hold 100,000 games together (VLM_BENCH_GAMES sets another
// total). An export is made on a worker thread while the window goes on
// drawing; the user waits for it before the save dialog, so each should
// stay well under 2 seconds. Ends with the RESULT lines of bench_figures.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "common/fs.h"
#include "desktop/src/app/collection/export_collection.h"
#include "desktop/src/db/system_db.h"

namespace {

namespace fs = std::filesystem;
using namespace vlm_desktop;

constexpr int kSystems = 20;
const long kGames = std::max(1L, vlm_bench::bench_games(100000) / kSystems);  // per system

bool make_system(const fs::path& path, int system) {
    auto db = db::open_system_db(path.string());
    if (!db) return false;
    auto& c = db->conn();
    bool ok = c.exec("BEGIN").has_value();
    ok = ok && c.exec("INSERT INTO publishers(name) VALUES('Namco'), ('Sega'), ('Capcom')").has_value();
    ok = ok && c.exec("INSERT INTO years(name) VALUES('1980'), ('1985'), ('1990')").has_value();
    {
        auto insert = c.prepare("INSERT INTO games(name, filename, is_fav, publisher_id, year_id) "
                                "VALUES(?1, ?2, ?3, ?4, ?4)");
        ok = ok && insert.has_value();
        for (long i = 0; ok && i < kGames; ++i) {
            ok = insert->bind(1, fmt::format("Game {} of system {}", i, system)) &&
                 insert->bind(2, fmt::format("game{}", i)) &&
                 insert->bind(3, std::int64_t{i % 7 == 0 ? 1 : 0}) && insert->bind(4, std::int64_t{1 + i % 3}) &&
                 insert->run();
            insert->reset();
        }
    }
    ok = ok && c.exec("COMMIT").has_value();
    db->close();
    return ok;
}

// The process's peak resident memory starts again from what it holds now.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory since the last reset, in bytes (0 when unknown).
double peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

template <class F>
double time_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    auto dir = vlm::TempDir::create("vlm-export-bench");
    if (!dir) return 1;
    app::DesktopApp state;
    state.config.language = config::UiLanguage::English;
    std::vector<std::uint64_t> selection;
    for (int s = 0; s < kSystems; ++s) {
        const fs::path path = dir->path() / fmt::format("System {}.sqlite", s);
        if (!make_system(path, s)) {
            std::fprintf(stderr, "could not build the fixture database %s\n", path.c_str());
            return 1;
        }
        state.systems.push_back({fmt::format("System {}", s), path, std::string("Arcade")});
        selection.push_back(static_cast<std::uint64_t>(s));
    }
    std::size_t xlsx_size = 0, html_size = 0;
    bool xlsx_ok = false;
    const double before = static_cast<double>(vlm_bench::resident_bytes());
    reset_peak_resident();
    const auto now = std::chrono::system_clock::now();
    const double xlsx = time_of([&] {
        auto bytes = app::export_collection_xlsx(app::export_source(state), selection, now);
        xlsx_ok = bytes.has_value();
        if (bytes) xlsx_size = bytes->size();
    });
    const double xlsx_peak = peak_resident_bytes();
    reset_peak_resident();
    const double html =
        time_of([&] { html_size = app::export_collection_html(app::export_source(state), selection, now).size(); });
    const double html_peak = peak_resident_bytes();
    if (!xlsx_ok) {
        std::fprintf(stderr, "the workbook export failed\n");
        return 1;
    }
    std::printf("collection export, %d systems x %ld games\n", kSystems, kGames);
    std::printf("  resident memory before: %.1f MB\n", before / 1e6);
    std::printf("  xlsx: %.3f s, %zu bytes, peak resident %.1f MB (target < 2 s)\n", xlsx, xlsx_size, xlsx_peak / 1e6);
    std::printf("  html: %.3f s, %zu bytes, peak resident %.1f MB (target < 2 s)\n", html, html_size, html_peak / 1e6);
    std::printf("  resident memory after both: %.1f MB\n", static_cast<double>(vlm_bench::resident_bytes()) / 1e6);
    vlm_bench::print_result("collection_export_xlsx_seconds", xlsx, "s", 2);
    vlm_bench::print_result("collection_export_html_seconds", html, "s", 2);
    return 0;
}
