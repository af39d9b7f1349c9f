// The cabinet's global search over 50 system databases of 2,000 games each
// (100,000 games): one search per typed prefix, as the on-screen keyboard
// would ask after each key, and the opening of the 50 databases alone (the
// part of a search that does not depend on the text). The cabinet keeps
// every system's names in memory (read at start, again for a changed
// database); the plain form opens and searches every database per key.
// Target: a search in 10 ms or less, so that it answers within a frame.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "bench/bench_reporter.h"

#include "common/log.h"
#include "desktop/src/db/system_db.h"
#include "vizodu/core/database.h"
#include "vizodu/src/main/wheel/wheel_tasks.h"

namespace {

namespace fs = std::filesystem;
using vlm_core::database::GameDb;
using vlm_core::system::SystemEntry;
using vlm_vizodu::WheelTaskKind;
using vlm_vizodu::WheelTaskRequest;
using vlm_vizodu::WheelTaskResult;

constexpr int kSystems = 50;
// 100,000 games in all, or VLM_BENCH_GAMES.
const int kGamesPerSystem = static_cast<int>(vlm_bench::bench_games(100000) / kSystems);

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        fmt::print(stderr, "bench fixture: {}\n", err ? err : "?");
        std::abort();
    }
}

struct Collection {
    fs::path dir;
    std::vector<SystemEntry> systems;

    Collection() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-search-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        static const char* words[] = {"Pac", "Galaxy", "Street", "Fighter", "Dragon", "Ninja", "Space",
                                      "Raider", "Turbo", "Cosmic", "Super", "Force", "Knight", "Blaster"};
        std::mt19937 rng(11);
        for (int s = 0; s < kSystems; ++s) {
            const fs::path path = dir / fmt::format("System {:02}.sqlite", s);
            if (!vlm_desktop::db::open_system_db(path.string())) std::abort();
            sqlite3* db = nullptr;
            if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
            exec(db, "PRAGMA journal_mode = WAL");
            exec(db, "BEGIN");
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO games (name, filename, is_fav) VALUES (?1, ?2, ?3)", -1, &ins,
                               nullptr);
            for (int g = 0; g < kGamesPerSystem; ++g) {
                const std::string name = fmt::format("{} {} {}", words[rng() % 14], words[rng() % 14], g);
                const std::string file = fmt::format("g{}.zip", g);
                sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 2, file.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(ins, 3, rng() % 50 == 0);
                if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
                sqlite3_reset(ins);
            }
            sqlite3_finalize(ins);
            exec(db, "COMMIT");
            sqlite3_close(db);
            systems.push_back({fmt::format("System {:02}", s), path});
        }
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

// What the keyboard's search sees while "dragon ninja" is typed: every
// prefix of three characters or more.
std::vector<std::string> typed_prefixes() {
    const std::string word = "dragon ninja";
    std::vector<std::string> out;
    for (std::size_t n = 3; n <= word.size(); ++n)
        if (word[n - 1] != ' ') out.push_back(word.substr(0, n));
    return out;
}

// Argument: 1 with the names kept in memory (as the cabinet runs), 0 plain.
void BM_GlobalSearchPerKey(benchmark::State& state) {
    auto& c = collection();
    const auto prefixes = typed_prefixes();
    std::shared_ptr<vlm_core::search::NameIndex> index;
    if (state.range(0) == 1) {
        index = std::make_shared<vlm_core::search::NameIndex>();
        index->refresh(c.systems);  // the cabinet does this in the background at start
    }
    std::size_t next = 0, hits = 0;
    for (auto _ : state) {
        auto [tx, rx] = vlm::oneshot<WheelTaskResult>();
        WheelTaskRequest r;
        r.systems = c.systems;
        r.current_system = "System 00";
        r.query = prefixes[next++ % prefixes.size()];
        r.filter.name_like = r.query;
        r.reply = std::move(tx);
        r.kind = WheelTaskKind::GlobalSearch;
        r.name_index = index;
        vlm_vizodu::favourites_search_task(std::move(r));
        hits += rx.try_recv().value->items.size();
    }
    state.counters["hits_per_search"] = benchmark::Counter(double(hits) / double(state.iterations()));
    state.SetLabel(index ? "target 10 ms" : "plain, for comparison");
}
BENCHMARK(BM_GlobalSearchPerKey)->ArgName("kept_names")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The databases' opening alone: 50 read-only handles opened and closed.
void BM_OpenFiftyDatabases(benchmark::State& state) {
    auto& c = collection();
    for (auto _ : state)
        for (const auto& s : c.systems) {
            auto db = GameDb::open_read_only(s.db_path, s.name);
            benchmark::DoNotOptimize(db);
        }
}
BENCHMARK(BM_OpenFiftyDatabases)->Unit(benchmark::kMillisecond);

void BM_GlobalFavourites(benchmark::State& state) {
    auto& c = collection();
    for (auto _ : state) {
        auto [tx, rx] = vlm::oneshot<WheelTaskResult>();
        WheelTaskRequest r;
        r.systems = c.systems;
        r.reply = std::move(tx);
        r.kind = WheelTaskKind::GlobalFavorites;
        vlm_vizodu::favourites_search_task(std::move(r));
        benchmark::DoNotOptimize(rx.try_recv());
    }
}
BENCHMARK(BM_GlobalFavourites)->Unit(benchmark::kMillisecond);

}  // namespace

// The console's report, then a RESULT line for the search with the names
// kept in memory (target 10 ms per key) and the resident memory.
int main(int argc, char** argv) {
    vlm_bench::MillisecondsReporter reporter;
    if (!vlm_bench::run_benchmarks(argc, argv, reporter)) return 1;
    std::printf("resident memory: %.1f MB\n", static_cast<double>(vlm_bench::resident_bytes()) / 1e6);
    for (const auto& [name, ms] : reporter.figures)
        if (name.find("kept_names:1") != std::string::npos) vlm_bench::print_result(name, ms, "ms", 10);
    return 0;
}
