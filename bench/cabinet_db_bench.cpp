// The cabinet's reads of a 50,000-game system database: the whole game
// wheel on a freshly opened handle (cold: open, prepare, empty page cache)
// and on a kept handle (warm: cached statement and pages), the favourites
// wheel, a filtered wheel, and the details of one game by id and by name.
// Then what the interface thread pays for a filter key in that system
// (favourites, no clones, no adult games), with the game names held for
// the search, without them (just after the start: the wheel's own list,
// read on entering, is still the database's), and without them after the
// database changed (its list is read again): the longest stretch the key
// or the arrival of its list takes of the interface thread, and the time
// from the key to the new wheel on screen, its whole list ready.
// VLM_BENCH_GAMES sets the system's size (50,000 games by default); the run
// ends with the RESULT lines of bench_figures.h: every interface-thread
// stretch within a 16 ms frame, the new wheel within 250 ms of its key,
// and the details read after each move within 1 ms. The raw reads of a
// filtered and of the favourites wheel (which the interface thread no
// longer makes on a large system) and of the whole unfiltered wheel (read
// behind the frames: bench_wheel judges that) are printed for comparison.
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "bench/bench_reporter.h"
#include "common/log.h"
#include "desktop/src/db/system_db.h"
#include "platform/key_state.h"
#include "vizodu/core/database.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/wheel/keyboard.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "platform/testing/key_state_fake.h"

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
    fs::path small;  // a second system, so that the wheel has a Main Menu

    Collection() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-cabinet-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        path = dir / "MAME.sqlite";
        if (!vlm_desktop::db::open_system_db(path.string())) std::abort();
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        exec(db, "BEGIN");
        for (int i = 1; i <= 40; ++i) exec(db, fmt::format("INSERT INTO genres (id, name) VALUES ({0}, 'Genre {0}')", i));
        for (int i = 1; i <= 45; ++i) exec(db, fmt::format("INSERT INTO years (id, name) VALUES ({0}, '{1}')", i, 1975 + i));
        for (int i = 1; i <= 300; ++i) exec(db, fmt::format("INSERT INTO publishers (id, name) VALUES ({0}, 'Maker {0}')", i));
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO games (id, name, filename, genre_id, year_id, publisher_id, is_fav, "
                           "clone_of, rating, times_played, is_adult) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                           "?10, ?11)",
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
            sqlite3_bind_int64(ins, 11, rng() % 10 == 0);
            if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        exec(db, "COMMIT");
        sqlite3_close(db);
        small = dir / "Small.sqlite";
        if (!vlm_desktop::db::open_system_db(small.string())) std::abort();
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

// The lists of the no-clones and no-adult keys, read whole: what those keys
// cost the interface thread when it read them itself.
void BM_WheelListFilteredByFlag(benchmark::State& state) {
    auto db = open_ro();
    WheelFilter f;
    (state.range(0) == 0 ? f.hide_clones : f.hide_adult) = true;
    for (auto _ : state) {
        auto items = db.query_wheel_items_filtered(f);
        if (!items) std::abort();
        benchmark::DoNotOptimize(items->data());
    }
    state.SetLabel(state.range(0) == 0 ? "no clones" : "no adult games");
}
BENCHMARK(BM_WheelListFilteredByFlag)->ArgName("adult")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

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


// ---- a filter key on the cabinet

using namespace vlm_vizodu;

struct KeyFigure {
    double interface_ms = 0;  // the longest interface-thread stretch
    double to_wheel_ms = 0;   // key to the new wheel, summed over the keys
    int keys = 0;
};
std::map<std::string, KeyFigure> key_figures;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Cabinet {
    asio::thread_pool runtime{2};
    std::optional<App> app;

    Cabinet() {
        AppServices services;
        services.key_state = std::make_shared<vlm::platform::FakeKeyState>();
        services.swf_diag_path = collection().dir / "diag.txt";
        services.runtime = &runtime;
        VelmoraConfig config;
        config.vlm_remember_position = false;
        app.emplace(App::create(collection().dir, collection().dir / "rl",
                                {{"MAME", collection().path}, {"Small", collection().small}}, std::move(config), 1,
                                std::move(services)));
        app->input_locked = false;
        app->current_system = std::string(kMainMenu);
        restore_wheel_position(*app);
        enter_system(*app, "MAME");
        complete_wheel_list(*app, true);
        if (app->wheel->items.size() != static_cast<std::size_t>(kGames)) std::abort();
    }
    // The names of a large system's list read on entering are held for the
    // search once prepared for it, soon after the list is on the wheel (a
    // small system's entry never holds them). False for a small system.
    bool hold_names() {
        if (kGames <= static_cast<long>(app->two_step_list_from)) return false;
        const vlm_core::system::SystemEntry mame{"MAME", collection().path};
        for (const auto until = Clock::now() + std::chrono::seconds(60);
             !app->name_index->held_list(mame) && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!app->name_index->held_list(mame)) {
            fmt::print(stderr, "bench fixture: the names were not held after entering the system\n");
            std::abort();
        }
        return true;
    }
    ~Cabinet() {
        app.reset();
        runtime.join();
    }
    // A key as the window hands it over, then the frames' ticks until the
    // list it asked for is on the wheel: the longest of those calls and
    // the time until the wheel shows the list.
    std::pair<double, double> key(const std::string& letter) {
        const auto start = Clock::now();
        vlm_core::keys::KeyEvent press;
        press.logical = vlm_core::keys::LogicalKey::character(letter);
        press.physical = vlm_core::keys::PhysicalKey::unidentified(0);
        press.text = letter;
        press.pressed = true;
        handle_keyboard(*app, press, std::nullopt);
        double longest = ms_since(start);
        while (app->pending_filtered_list) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto tick = Clock::now();
            complete_wheel_list(*app, false);
            longest = std::max(longest, ms_since(tick));
        }
        return {longest, ms_since(start)};
    }
};

// An edit of one game's rating, as the desktop makes: it leaves every
// filter's games as they were, but the list is no longer the database's.
void touch_database() {
    sqlite3* db = nullptr;
    if (sqlite3_open(collection().path.c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_busy_timeout(db, 30000);
    exec(db, "UPDATE games SET rating = (rating + 1) % 6 WHERE id = 1");
    sqlite3_close(db);
}

// Argument 0: the filter key ("f", "c" or "a"); 1: with the game names
// held for the search (1), not held (0), or not held after the database
// changed (2). Each iteration turns the filter on (timed) and off again
// (not timed).
void BM_FilterKey(benchmark::State& state) {
    vlm::log::set_sink(nullptr);
    static const char* letters[] = {"f", "c", "a"};
    static const char* names[] = {"favourites", "no_clones", "no_adult"};
    static const char* cases[] = {"_names_not_held", "", "_database_changed"};
    const std::string letter = letters[state.range(0)];
    const bool held = state.range(1) == 1, changed = state.range(1) == 2;
    Cabinet cab;
    // A system the cabinet reads whole on entering and on each key keeps
    // no names for its wheel: there is no held case to time.
    if (held && !cab.hold_names()) {
        state.SkipWithError("a small system's wheel is read whole, names held or not");
        return;
    }
    KeyFigure& figure = key_figures[fmt::format("filter_key_{}{}", names[state.range(0)], cases[state.range(1)])];
    for (auto _ : state) {
        if (!held) cab.app->name_index = std::make_shared<vlm_core::search::NameIndex>();
        if (changed) touch_database();
        const auto [longest, to_wheel] = cab.key(letter);
        state.SetIterationTime(to_wheel / 1000);
        figure.interface_ms = std::max(figure.interface_ms, longest);
        figure.to_wheel_ms += to_wheel;
        ++figure.keys;
        cab.key(letter);
    }
    state.SetLabel(held ? "names held" : changed ? "names not held, database changed" : "names not held");
}
BENCHMARK(BM_FilterKey)
    ->ArgNames({"key", "held"})
    ->ArgsProduct({{0, 1, 2}, {1, 0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    vlm_bench::MillisecondsReporter reporter;
    if (!vlm_bench::run_benchmarks(argc, argv, reporter)) return 1;
    // The raw reads, for comparison.
    for (const char* name : {"BM_WheelListCold", "BM_WheelListWarm", "BM_WheelListFilteredByGenreHideClones",
                             "BM_WheelListFilteredByFlag/adult:0", "BM_WheelListFilteredByFlag/adult:1",
                             "BM_FavouritesWheel"})
        if (const double ms = reporter.ms(name); ms > 0) std::printf("read %s %.3f ms\n", name + 3, ms);
    // The judged figures, each against its target in milliseconds.
    // Without the names held, as on entering a system just after
    // start-up, the key is judged like that entry: at 45,000 games within
    // 30 ms; a larger system's figure is shown only. After the database
    // changed its list is read again, and that figure is shown only.
    for (const auto& [name, figure] : key_figures) {
        if (figure.keys == 0) continue;
        vlm_bench::print_result("cabinet_db_" + name + "_interface_thread", figure.interface_ms, "ms", 16);
        const double to_wheel = figure.to_wheel_ms / figure.keys;
        const bool held = name.find("_names_not_held") == std::string::npos &&
                          name.find("_database_changed") == std::string::npos;
        if (name.find("_database_changed") != std::string::npos)
            std::printf("cabinet_db_%s_to_new_wheel %.3f ms (the list read again; shown only)\n", name.c_str(), to_wheel);
        else if (held) vlm_bench::print_result("cabinet_db_" + name + "_to_new_wheel", to_wheel, "ms", 250);
        else if (kGames <= 45000) vlm_bench::print_result("cabinet_db_" + name + "_to_new_wheel", to_wheel, "ms", 30);
        else std::printf("cabinet_db_%s_to_new_wheel %.3f ms (judged at 45,000 games)\n", name.c_str(), to_wheel);
    }
    for (const char* name : {"BM_GameDetailsById", "BM_GameDetailsByName"})
        if (const double ms = reporter.ms(name); ms > 0)
            vlm_bench::print_result(std::string("cabinet_db_") + (name + 3), ms, "ms", 1);
    return 0;
}
