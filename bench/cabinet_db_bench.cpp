// The cabinet's reads of a 50,000-game system database: the whole game
// wheel on a freshly opened handle (cold: open, prepare, empty page cache)
// and on a kept handle (warm: cached statement and pages), the favourites
// wheel, a filtered wheel, and the details of one game by id and by name.
// VLM_BENCH_GAMES sets the system's size (50,000 games by default); the run
// ends with the RESULT lines of bench_figures.h for the reads the interface
// thread makes itself: a filtered wheel within 33 ms (no frame over that),
// the favourites wheel within a 16 ms frame, and the details read after
// each move within 1 ms. The whole unfiltered wheel of a large system is
// read behind the frames (bench_wheel judges that); here it is the plain
// read for comparison.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "bench/bench_reporter.h"
#include "desktop/src/db/system_db.h"
#include "vizodu/core/database.h"

namespace {

using vlm_core::database::GameDb;
using vlm_core::database::WheelFilter;
using vlm_core::database::WheelSort;
namespace fs = std::filesystem;

const long kGames = vlm_bench::bench_games(50000);

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        fmt::print(stderr, "bench fixture: {}\n", err ? err : "?");
        std::abort();
    }
}

struct Collection {
    fs::path dir;
    fs::path path;

    Collection() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-cabinet-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        path = dir / "MAME.sqlite";
        if (!vlm_desktop::db::create_database(path.string())) std::abort();
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        exec(db, "BEGIN");
        for (int i = 1; i <= 40; ++i) exec(db, fmt::format("INSERT INTO genres (id, name) VALUES ({0}, 'Genre {0}')", i));
        for (int i = 1; i <= 45; ++i) exec(db, fmt::format("INSERT INTO years (id, name) VALUES ({0}, '{1}')", i, 1975 + i));
        for (int i = 1; i <= 300; ++i) exec(db, fmt::format("INSERT INTO publishers (id, name) VALUES ({0}, 'Maker {0}')", i));
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO games (id, name, filename, genre_id, year_id, publisher_id, is_fav, "
                           "clone_of, rating, times_played) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                           -1, &ins, nullptr);
        static const char* words[] = {"Pac", "Galaxy", "Street", "Fighter", "Dragon", "Ninja", "Space",
                                      "Raider", "Turbo", "Cosmic", "Super", "Force", "Knight", "Blaster"};
        std::mt19937 rng(7);
        for (long id = 1; id <= kGames; ++id) {
            const std::string name = fmt::format("{} {} {}", words[rng() % 14], words[rng() % 14], id);
            const std::string file = fmt::format("game{}.zip", id);
            sqlite3_bind_int64(ins, 1, id);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 4, 1 + rng() % 40);
            sqlite3_bind_int64(ins, 5, 1 + rng() % 45);
            sqlite3_bind_int64(ins, 6, 1 + rng() % 300);
            sqlite3_bind_int64(ins, 7, rng() % 50 == 0);
            if (rng() % 4 == 0) sqlite3_bind_text(ins, 8, "parent", -1, SQLITE_STATIC);
            else sqlite3_bind_null(ins, 8);
            sqlite3_bind_int64(ins, 9, rng() % 6);
            sqlite3_bind_int64(ins, 10, rng() % 100);
            if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        exec(db, "COMMIT");
        sqlite3_close(db);
    }
    ~Collection() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Collection& collection() {
    static Collection c;
    return c;
}

GameDb open_ro() {
    auto db = GameDb::open_read_only(collection().path, "MAME");
    if (!db) std::abort();
    return std::move(*db);
}

void BM_WheelListCold(benchmark::State& state) {
    (void)collection();  // build the file outside the timing
    for (auto _ : state) {
        auto db = open_ro();
        auto items = db.query_wheel_items_filtered({});
        if (!items || static_cast<long>(items->size()) != kGames) std::abort();
        benchmark::DoNotOptimize(items->data());
    }
}
BENCHMARK(BM_WheelListCold)->Unit(benchmark::kMillisecond);

void BM_WheelListWarm(benchmark::State& state) {
    auto db = open_ro();
    (void)db.query_wheel_items_filtered({});
    for (auto _ : state) {
        auto items = db.query_wheel_items_filtered({});
        if (!items || static_cast<long>(items->size()) != kGames) std::abort();
        benchmark::DoNotOptimize(items->data());
    }
}
BENCHMARK(BM_WheelListWarm)->Unit(benchmark::kMillisecond);

void BM_WheelListFilteredByGenreHideClones(benchmark::State& state) {
    auto db = open_ro();
    WheelFilter f;
    f.genre = "Genre 7";
    f.hide_clones = true;
    f.sort = WheelSort::Year;
    for (auto _ : state) {
        auto items = db.query_wheel_items_filtered(f);
        if (!items) std::abort();
        benchmark::DoNotOptimize(items->data());
    }
}
BENCHMARK(BM_WheelListFilteredByGenreHideClones)->Unit(benchmark::kMillisecond);

void BM_FavouritesWheel(benchmark::State& state) {
    auto db = open_ro();
    for (auto _ : state) {
        auto items = db.query_wheel_items_default();
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_FavouritesWheel)->Unit(benchmark::kMillisecond);

void BM_GameDetailsById(benchmark::State& state) {
    auto db = open_ro();
    std::int64_t id = 1;
    for (auto _ : state) {
        auto info = db.get_game_info(id);
        if (!info || !info->has_value()) std::abort();
        id = (id + 7919) % kGames + 1;
        benchmark::DoNotOptimize(info->value().name.data());
    }
}
BENCHMARK(BM_GameDetailsById)->Unit(benchmark::kMicrosecond);

// The wheel reads details by name after each move; the name has an index
// only under NOCASE, so this is the browsing path's real cost.
void BM_GameDetailsByName(benchmark::State& state) {
    auto db = open_ro();
    auto items = db.query_wheel_items_filtered({});
    if (!items) std::abort();
    std::size_t i = 0;
    for (auto _ : state) {
        auto info = db.get_game_info_by_name((*items)[i].name);
        if (!info || !info->has_value()) std::abort();
        i = (i + 7919) % items->size();
        benchmark::DoNotOptimize(info->value().name.data());
    }
}
BENCHMARK(BM_GameDetailsByName)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vlm_bench::MillisecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The judged figures, each against its target in milliseconds.
    const std::pair<const char*, double> judged[] = {
        {"BM_WheelListFilteredByGenreHideClones", 33}, {"BM_FavouritesWheel", 16}, {"BM_GameDetailsById", 1},
        {"BM_GameDetailsByName", 1}};
    for (const auto& [name, ms] : reporter.figures)
        for (const auto& [judged_name, target] : judged)
            if (name == judged_name) vlm_bench::print_result(std::string("cabinet_db_") + name.substr(3), ms, "ms", target);
    return 0;
}
