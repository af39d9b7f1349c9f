// Builds a 50,000-game system database (the size of a full MAME set, or
// VLM_BENCH_GAMES) and times the full game list beside a plain SELECT of
// the same columns, the list as the desktop keeps it (compact rows), a
// filtered name search, a link filter, the approximate search and the
// detail read. The searches and the link filter are timed twice: as the
// desktop's list job answers them, with the rows it keeps from the job
// before (the whole list, read when the system opened, out of which a
// link or a genre picks its rows), and as one read of the database. Prints the database size and the compact rows'
// bytes a game, and ends with the RESULT lines of bench_figures.h: the
// list read at most 2 × the plain SELECT (with the compact rows at most
// 300 bytes a game), a link filter's rows within 100 ms, a search key's
// rows within 50 ms (the list job's figures) and a detail read within the
// 16 ms frame.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "bench/bench_reporter.h"
#include "common/channel.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/testing/rows_probe.h"

namespace {

using namespace vlm_desktop::db;
namespace fs = std::filesystem;

const int kGames = static_cast<int>(vlm_bench::bench_games(50000));

struct Collection {
    fs::path dir;
    std::string path;
    SystemDb db;

    Collection() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        path = (dir / "MAME.sqlite").string();
        build();
        auto opened = open_system_db(path);
        if (!opened) std::abort();
        db = std::move(*opened);
    }
    ~Collection() {
        db.close();
        std::error_code ec;
        if (!std::getenv("VLM_BENCH_KEEP")) fs::remove_all(dir, ec);
    }

    void build() {
        auto opened = open_system_db(path);
        if (!opened) std::abort();
        Connection& c = opened->conn();
        std::mt19937 rng(42);
        static const char* words[] = {"Pac",   "Galaxy", "Street", "Fighter", "Dragon", "Ninja", "Space",
                                      "Racer", "Kong",   "Star",   "Force",   "Metal",  "Slug",  "Turbo",
                                      "Zero",  "Blast",  "Tiger",  "Strike",  "Magic",  "Sword"};
        if (!c.exec("BEGIN")) std::abort();
        for (int y = 0; y < 40; ++y) {
            auto s = c.prepare("INSERT INTO years (name) VALUES (?1)");
            (void)s->bind(1, std::to_string(1975 + y));
            (void)s->run();
        }
        for (int i = 0; i < 300; ++i) {
            auto s = c.prepare("INSERT INTO publishers (name) VALUES (?1)");
            (void)s->bind(1, fmt::format("Maker {}", i));
            (void)s->run();
        }
        for (int i = 0; i < 60; ++i) {
            auto s = c.prepare("INSERT INTO genres (name) VALUES (?1)");
            (void)s->bind(1, fmt::format("Genre {}", i));
            (void)s->run();
        }
        auto ins = c.prepare(
            "INSERT INTO games (name, filename, year_id, publisher_id, genre_id, is_fav, players_from, control) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        for (int i = 0; i < kGames; ++i) {
            std::string name = fmt::format("{} {} {} ({})", words[rng() % 20], words[rng() % 20],
                                           words[rng() % 20], i);
            (void)ins->bind(1, name);
            (void)ins->bind(2, fmt::format("rom{}.zip", i));
            (void)ins->bind(3, static_cast<std::int64_t>(rng() % 40 + 1));
            (void)ins->bind(4, static_cast<std::int64_t>(rng() % 300 + 1));
            (void)ins->bind(5, static_cast<std::int64_t>(rng() % 60 + 1));
            (void)ins->bind(6, static_cast<std::int64_t>(rng() % 20 == 0));
            (void)ins->bind(7, static_cast<std::int64_t>(rng() % 4 + 1));
            (void)ins->bind(8, static_cast<std::int64_t>(rng() % 7));
            if (!ins->run()) std::abort();
            ins->reset();
        }
        auto ex = c.prepare("INSERT INTO extras (game_id, name) VALUES (?1, 'manual')");
        for (int i = 1; i <= kGames; i += 7) {
            (void)ex->bind(1, static_cast<std::int64_t>(i));
            (void)ex->run();
            ex->reset();
        }
        if (!c.exec("COMMIT")) std::abort();
    }
};

Collection& collection() {
    static Collection c;
    static const bool printed = [] {
        std::printf("database: %d games, %.1f MiB\n", kGames,
                    static_cast<double>(fs::file_size(c.path)) / (1024.0 * 1024.0));
        return true;
    }();
    (void)printed;
    return c;
}

void BM_FullList(benchmark::State& state) {
    auto& c = collection();
    for (auto _ : state) {
        auto rows = get_game_list(c.db, {});
        if (!rows || rows->size() != static_cast<std::size_t>(kGames)) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FullList)->Unit(benchmark::kMillisecond);

// The same columns read plainly, each row stepped and its texts read.
void BM_PlainSelect(benchmark::State& state) {
    auto& c = collection();
    for (auto _ : state) {
        auto stmt = c.db.conn().prepare(
            "SELECT id, name, year_id, publisher_id, genre_id, is_fav, is_classic, filename, clone_of, rl_name FROM games");
        std::size_t bytes = 0;
        while (stmt && stmt->step().value_or(false))
            for (int col = 0; col < 10; ++col) {
                (void)sqlite3_column_text(stmt->raw(), col);
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt->raw(), col));
            }
        if (bytes == 0) state.SkipWithError("nothing read");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PlainSelect)->Unit(benchmark::kMillisecond);

std::size_t g_row_bytes = 0;

void BM_CompactList(benchmark::State& state) {
    auto& c = collection();
    for (auto _ : state) {
        auto rows = get_game_list_rows(c.db, {});
        if (!rows || rows->size() != static_cast<std::size_t>(kGames)) state.SkipWithError("list failed");
        if (rows) g_row_bytes = GameListRowsProbe::bytes(*rows);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_CompactList)->Unit(benchmark::kMillisecond);

void BM_FullListByYear(benchmark::State& state) {
    auto& c = collection();
    GameListFilter f;
    f.sort_by_year = true;
    for (auto _ : state) benchmark::DoNotOptimize(get_game_list_rows(c.db, f));
}
BENCHMARK(BM_FullListByYear)->Unit(benchmark::kMillisecond);

void BM_FilteredSearch(benchmark::State& state) {
    auto& c = collection();
    GameListFilter f;
    f.search = "dragon ninja";
    f.genre_id = 3;
    for (auto _ : state) benchmark::DoNotOptimize(get_game_list(c.db, f));
}
BENCHMARK(BM_FilteredSearch)->Unit(benchmark::kMillisecond);

void BM_LinkFilter(benchmark::State& state) {
    auto& c = collection();
    GameListFilter f;
    f.link_field = "publisher";
    f.link_value = "Maker 17";
    for (auto _ : state) benchmark::DoNotOptimize(get_game_list(c.db, f));
}
BENCHMARK(BM_LinkFilter)->Unit(benchmark::kMillisecond);

void BM_QuickSearch(benchmark::State& state) {
    auto& c = collection();
    for (auto _ : state) benchmark::DoNotOptimize(get_game_brief_list(c.db, "street", false, 200));
}
BENCHMARK(BM_QuickSearch)->Unit(benchmark::kMillisecond);

void BM_RelevanceSearch(benchmark::State& state) {
    auto& c = collection();
    GameListFilter f;
    f.search = "stret figter";
    f.relevance_search = true;
    for (auto _ : state) benchmark::DoNotOptimize(get_game_list(c.db, f));
}
BENCHMARK(BM_RelevanceSearch)->Unit(benchmark::kMillisecond);

// The desktop's list job on the benchmark's file, sharing the rows kept
// from job to job as the program's jobs do: from the query asked to its
// rows ready.
struct ListJobs {
    std::shared_ptr<vlm_desktop::app::ListJobCache> cache = vlm_desktop::app::make_list_job_cache();

    vlm_desktop::app::ListLoadResult answer(const GameListFilter& f) {
        auto [tx, rx] = vlm::unbounded_channel<vlm_desktop::app::ListLoadResult>();
        vlm_desktop::app::game_list_load_job(vlm_desktop::app::ListLoadJob{
            f, collection().path, 1, std::make_shared<std::atomic<bool>>(false), std::move(tx), cache});
        auto got = rx.try_recv();
        if (!got) std::abort();
        return std::move(*got);
    }
};

// The jobs with the whole list kept, as once the system has opened.
ListJobs& list_jobs() {
    static ListJobs jobs;
    static const bool warmed = [] {
        if (jobs.answer({}).rows.size() != static_cast<std::size_t>(kGames)) std::abort();
        return true;
    }();
    (void)warmed;
    return jobs;
}

GameListFilter relevance_filter() {
    GameListFilter f;
    f.search = "stret figter";
    f.relevance_search = true;
    return f;
}

GameListFilter link_filter() {
    GameListFilter f;
    f.link_field = "publisher";
    f.link_value = "Maker 17";
    return f;
}

void BM_JobRelevanceSearch(benchmark::State& state) {
    auto& jobs = list_jobs();
    for (auto _ : state) {
        auto got = jobs.answer(relevance_filter());
        if (got.rows.empty()) state.SkipWithError("nothing found");
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_JobRelevanceSearch)->Unit(benchmark::kMillisecond);

// A link followed from the whole list, and (not timed) back to it.
void BM_JobLinkFilter(benchmark::State& state) {
    auto& jobs = list_jobs();
    for (auto _ : state) {
        auto got = jobs.answer(link_filter());
        if (got.rows.empty()) state.SkipWithError("nothing found");
        state.PauseTiming();
        got = jobs.answer({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JobLinkFilter)->Unit(benchmark::kMillisecond);

// Choosing a genre in the whole list, and (not timed) back to it.
void BM_JobGenreChosen(benchmark::State& state) {
    auto& jobs = list_jobs();
    GameListFilter genre;
    genre.genre_id = 3;
    for (auto _ : state) {
        auto got = jobs.answer(genre);
        if (got.rows.empty()) state.SkipWithError("nothing found");
        state.PauseTiming();
        got = jobs.answer({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JobGenreChosen)->Unit(benchmark::kMillisecond);

// A search text in the genre's rows, none of the texts typed before it
// held (the slowest key); the whole list kept again afterwards.
void BM_JobFilteredSearch(benchmark::State& state) {
    auto& jobs = list_jobs();
    GameListFilter f;
    f.genre_id = 3;
    (void)jobs.answer(f);
    GameListFilter other = f;
    other.search = "zzz";
    f.search = "dragon ninja";
    for (auto _ : state) {
        state.PauseTiming();
        (void)jobs.answer(other);
        state.ResumeTiming();
        auto got = jobs.answer(f);
        benchmark::DoNotOptimize(got);
    }
    (void)jobs.answer({});
}
BENCHMARK(BM_JobFilteredSearch)->Unit(benchmark::kMillisecond);

void BM_Detail(benchmark::State& state) {
    auto& c = collection();
    std::int64_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_game_detail(c.db, id));
        id = id % kGames + 1;
    }
}
BENCHMARK(BM_Detail)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
    vlm_bench::MillisecondsReporter reporter;
    if (!vlm_bench::run_benchmarks(argc, argv, reporter)) return 1;
    const double plain = reporter.ms("BM_PlainSelect");
    const double per_game = static_cast<double>(g_row_bytes) / kGames;
    std::printf("list read %.1f ms (compact %.1f ms), plain SELECT %.1f ms; compact rows %.0f bytes a game; "
                "resident memory %.1f MB\n",
                reporter.ms("BM_FullList"), reporter.ms("BM_CompactList"), plain, per_game,
                static_cast<double>(vlm_bench::resident_bytes()) / 1e6);
    if (plain > 0) {
        vlm_bench::print_result("game_db_list_read_ratio_to_plain_select", reporter.ms("BM_CompactList") / plain, "x", 2);
        vlm_bench::print_result("game_db_list_by_year_ratio_to_plain_select", reporter.ms("BM_FullListByYear") / plain,
                                "x", 2);
    }
    if (g_row_bytes > 0) vlm_bench::print_result("game_db_list_rows_per_game", per_game, "bytes", 300);
    std::printf("read from the database alone: link filter %.1f ms, filtered search %.1f ms, relevance search %.1f ms; "
                "the list job picks a genre's rows in %.1f ms\n",
                reporter.ms("BM_LinkFilter"), reporter.ms("BM_FilteredSearch"), reporter.ms("BM_RelevanceSearch"),
                reporter.ms("BM_JobGenreChosen"));
    vlm_bench::print_result("game_db_link_filter_ms", reporter.ms("BM_JobLinkFilter"), "ms", 100);
    vlm_bench::print_result("game_db_filtered_search_ms", reporter.ms("BM_JobFilteredSearch"), "ms", 50);
    vlm_bench::print_result("game_db_quick_search_ms", reporter.ms("BM_QuickSearch"), "ms", 50);
    vlm_bench::print_result("game_db_relevance_search_ms", reporter.ms("BM_JobRelevanceSearch"), "ms", 50);
    vlm_bench::print_result("game_db_detail_ms", reporter.ms("BM_Detail"), "ms", 16);
    return 0;
}
