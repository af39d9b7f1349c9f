// Entering a system from the Main Menu into a 45,000-game system with 50
// systems present: the system switch (state keys, the first screen of the
// list around the selection, the favourites flag over every system), then
// the whole list, read behind it on the task runtime, on the wheel.
// Targets: the frame that shows the new wheel within 16 ms of the key, the
// whole list within 30 ms (250 ms beyond 45,000 games), and entering a
// 45,000-game system with the names not in memory within 16 ms to the new
// wheel and 30 ms whole. VLM_BENCH_GAMES sets the large system's size;
// the run ends with the RESULT lines of bench_figures.h and the resident
// memory per game the cabinet holds with the large system entered.
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "bench/bench_reporter.h"
#include "common/testing/wait.h"
#include "vizodu/src/main/testing/label_cache_probe.h"
#include "common/log.h"
#include "desktop/src/db/system_db.h"
#include "platform/heap.h"
#include "platform/key_state.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/renderer/text.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/testing/measured_sink.h"
#include "vizodu/src/main/wheel/wheel_draw.h"
#include "platform/testing/key_state_fake.h"

namespace {

namespace fs = std::filesystem;
using namespace vlm_vizodu;

const int kBigGames = static_cast<int>(vlm_bench::bench_games(45000));
constexpr int kSystems = 50;
// Entering with the names not in memory is judged on a 45,000-game system
// whatever the large system's size; a larger collection holds one beside it.
constexpr int kColdGames = 45000;
const char* const kColdSystem = kBigGames == kColdGames ? "MAME" : "Arcade";
// The whole list within 30 ms at 45,000 games, within 250 ms beyond.
const double kWholeListTarget = kBigGames <= 45000 ? 30 : 250;

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        fmt::print(stderr, "bench fixture: {}\n", err ? err : "?");
        std::abort();
    }
}

// One system database with `games` games; every 50th a favourite when asked.
void make_system(const fs::path& path, int games, bool favourites) {
    if (!vlm_desktop::db::open_system_db(path.string())) std::abort();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO games (id, name, filename, is_fav, clone_of, rating) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &ins, nullptr);
    static const char* words[] = {"Pac", "Galaxy", "Street", "Fighter", "Dragon", "Ninja", "Space",
                                  "Raider", "Turbo", "Cosmic", "Super", "Force", "Knight", "Blaster"};
    std::mt19937 rng(11);
    for (int id = 1; id <= games; ++id) {
        const std::string name = fmt::format("{} {} {}", words[rng() % 14], words[rng() % 14], id);
        const std::string file = fmt::format("game{}.zip", id);
        sqlite3_bind_int64(ins, 1, id);
        sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 4, favourites && id % 50 == 0);
        if (rng() % 4 == 0) sqlite3_bind_text(ins, 5, "parent", -1, SQLITE_STATIC);
        else sqlite3_bind_null(ins, 5);
        sqlite3_bind_int64(ins, 6, rng() % 6);
        if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

struct Cabinet {
    fs::path dir;
    asio::thread_pool runtime{2};
    std::optional<App> app;

    Cabinet() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-wheel-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        fs::create_directories(dir / "Databases");
        std::vector<SystemEntry> systems;
        // The big system comes last and alone holds favourites, so the
        // favourites flag opens every database before it finds one.
        for (int i = 1; i < kSystems; ++i) {
            const bool cold = i == kSystems - 1 && kBigGames != kColdGames;
            const std::string name = cold ? std::string(kColdSystem) : fmt::format("System {}", i);
            auto path = dir / "Databases" / (name + ".sqlite");
            make_system(path, cold ? kColdGames : 200, false);
            systems.push_back({name, path});
        }
        auto big = dir / "Databases" / "MAME.sqlite";
        make_system(big, kBigGames, true);
        systems.push_back({"MAME", big});
        AppServices services;
        services.key_state = std::make_shared<vlm::platform::FakeKeyState>();
        services.swf_diag_path = dir / "diag.txt";
        services.runtime = &runtime;
        app.emplace(App::create(dir, dir / "rl", std::move(systems), {}, 1, std::move(services)));
        app->current_system = std::string(kMainMenu);
        restore_wheel_position(*app);
        // The search's names, read once after the first frame, are in memory.
        start_name_index_read(*app);
        app->name_index_reader.join();
    }
    ~Cabinet() {
        app.reset();
        runtime.join();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Argument 0: until the frame can show the new wheel (enter_system
// returns); 1: until the whole list is on the wheel; 2: the same with the
// game names not in memory (just after start, or after the database
// changed), so the whole list is read from the database; 3: the first
// frame with the names not in memory. Arguments 2 and 3 enter the
// 45,000-game system.
void BM_EnterSystem(benchmark::State& state) {
    vlm::log::set_sink(nullptr);
    Cabinet cab;
    App& app = *cab.app;
    const bool whole = state.range(0) == 1 || state.range(0) == 2, cold = state.range(0) >= 2;
    const char* const system = cold ? kColdSystem : "MAME";
    const std::size_t games = static_cast<std::size_t>(cold ? kColdGames : kBigGames);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            app.name_index = std::make_shared<vlm_core::search::NameIndex>();
            state.ResumeTiming();
        }
        enter_system(app, system);
        if (whole) complete_wheel_list(app, true);
        if (app.wheel->items.size() != games || !app.any_favorites) std::abort();
        state.PauseTiming();
        complete_wheel_list(app, true);
        if (app.wheel->items.back().name.empty()) std::abort();
        on_back(app);
        state.ResumeTiming();
    }
    state.SetLabel(cold && whole ? "45,000 games, whole list, names not in memory, target 30 ms"
                   : cold        ? "45,000 games, first frame, names not in memory, target 16 ms"
                   : whole       ? fmt::format("whole list, target {:.0f} ms", kWholeListTarget)
                                 : "first frame, target 16 ms");
}
BENCHMARK(BM_EnterSystem)->ArgName("whole_list")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Leaving the large system for the Main Menu (Escape) once its whole list
// is on the wheel: until the frame can show the Main Menu, target 16 ms.
void BM_LeaveSystem(benchmark::State& state) {
    vlm::log::set_sink(nullptr);
    Cabinet cab;
    App& app = *cab.app;
    for (auto _ : state) {
        state.PauseTiming();
        enter_system(app, "MAME");
        complete_wheel_list(app, true);
        if (app.wheel->items.size() != static_cast<std::size_t>(kBigGames)) std::abort();
        state.ResumeTiming();
        on_back(app);
    }
    state.SetLabel("leaving, target 16 ms");
}
BENCHMARK(BM_LeaveSystem)->Unit(benchmark::kMillisecond)->UseRealTime();


// The wheel's part of the frame after Enter at 1920 x 1080: the entry,
// the wheel placed and drawn with every name label new. Argument 0: the
// labels rasterised in the frame; 1: asked of the label worker, as the
// cabinet does (the rows show their labels a frame or two later); 2: the
// frame after that, the labels uploaded from the worker's pictures; 3:
// the baseline, a frame of the same wheel with every label in the cache.
void BM_WheelFrameAfterEnter(benchmark::State& state) {
    vlm::log::set_sink(nullptr);
    Cabinet cab;
    App& app = *cab.app;
    const int mode = int(state.range(0));
    if (mode >= 1)
        app.wheel_labels.rasterise_in_background(
            [](const std::string& text, float size, std::uint32_t outline, std::uint32_t top, std::uint32_t bottom) {
                return vlm_renderer::render_text_gradient(text, size, outline, top, bottom);
            });
    vlm_vizodu::testing::MeasuredSink sink;
    std::vector<TextureId> released;
    auto frame = [&] {
        place_wheel(app);
        draw_wheel(sink, app.wheel_records, *app.wheel, wheel_placement(app), WheelDrawState{}, app.wheel_labels,
                   released);
    };
    for (auto _ : state) {
        state.PauseTiming();
        for (auto id : app.wheel_labels.take_all()) released.push_back(id);
        sink.sprites.clear();
        app.wheel_labels.drop_prerendered();
        state.ResumeTiming();
        enter_system(app, "MAME");
        if (mode == 0 || mode == 1) frame();
        state.PauseTiming();
        if (mode >= 2) {
            frame();
            vlm::testing::wait_until([&] { return vlm_vizodu::LabelCacheProbe::all_made(app.wheel_labels); });
            if (mode == 3) {
                frame();
                vlm::testing::wait_until([&] { return vlm_vizodu::LabelCacheProbe::all_made(app.wheel_labels); });
                frame();
            }
        }
        state.ResumeTiming();
        if (mode >= 2) frame();
        state.PauseTiming();
        if (mode >= 1) vlm::testing::wait_until([&] { return vlm_vizodu::LabelCacheProbe::all_made(app.wheel_labels); });
        complete_wheel_list(app, true);
        on_back(app);
        state.ResumeTiming();
    }
    state.SetLabel(mode == 0   ? "labels rasterised in the frame, target 16 ms"
                   : mode == 1 ? "labels asked of the worker, target 16 ms"
                   : mode == 2 ? "next frame, labels uploaded, target 16 ms"
                               : "baseline: labels cached");
}
BENCHMARK(BM_WheelFrameAfterEnter)->ArgName("labels")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console's report, and each run's mean kept for the RESULT lines.
class ResultReporter : public benchmark::ConsoleReporter {
public:
    ResultReporter() : ConsoleReporter(vlm_bench::console_options()) {}
    struct Figure {
        std::string name;
        double ms;
    };
    std::vector<Figure> figures;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                figures.push_back({run.benchmark_name(), run.GetAdjustedRealTime()});
    }
};

double exit_ms = 0;

// Resident memory per game with the large system entered and its whole
// list on the wheel (the names kept for the search included), against the
// process before the cabinet was made.
double resident_per_game() {
    vlm::log::set_sink(nullptr);
    const std::int64_t before = vlm_bench::resident_bytes();
    Cabinet cab;
    App& app = *cab.app;
    enter_system(app, "MAME");
    complete_wheel_list(app, true);
    if (app.wheel->items.size() != static_cast<std::size_t>(kBigGames)) std::abort();
    const double per_game = static_cast<double>(vlm_bench::resident_bytes() - before) / kBigGames;
    // The exit with the large system entered: the application state and
    // the task runtime let go (the program's own end after that is the
    // operating system's).
    const auto start = std::chrono::steady_clock::now();
    cab.app.reset();
    cab.runtime.join();
    exit_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return per_game;
}

}  // namespace

int main(int argc, char** argv) {
    vlm::platform::tune_heap(vlm_vizodu::kStartupHugeHeap);  // as the cabinet does at start-up
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // First, while nothing else has grown the heap.
    const double per_game = resident_per_game();
    ResultReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("resident memory per game with the large system entered: %.0f bytes\n", per_game);
    std::printf("exit with the large system entered: %.1f ms\n", exit_ms);
    for (const auto& f : reporter.figures) {
        if (f.name.find("labels:3") != std::string::npos) {
            std::printf("RESULT %s %.3f ms baseline\n", f.name.c_str(), f.ms);
            continue;
        }
        const bool frame = f.name.find("labels:") != std::string::npos || f.name.find("whole_list:0") != std::string::npos ||
                           f.name.find("whole_list:3") != std::string::npos || f.name.find("Leave") != std::string::npos;
        const bool cold_whole = f.name.find("whole_list:2") != std::string::npos;
        vlm_bench::print_result(f.name, f.ms, "ms", frame ? 16 : cold_whole ? 30 : kWholeListTarget);
    }
    vlm_bench::print_result("wheel_exit", exit_ms, "ms", 500);
    vlm_bench::print_result("wheel_resident_per_game", per_game, "bytes", 250);
    return 0;
}
