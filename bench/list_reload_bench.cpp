// Reloads of the desktop's game list on a large system (1,000,000 games,
// or VLM_BENCH_GAMES) with RocketLauncher beside the program, as in the
// demo: the system opened from the systems browser, the list sorted by
// year and by name again, a search key (the third letter, which starts the
// search, and one more), the Backspace that brings every row back, "Clear"
// after a search, "All systems" switched on and off again after a search,
// and the reloads that follow a change: a game added through "New game"
// (then selected) and a game deleted (the selection moving on). For each,
// the interface thread's longest stretch of wall time in one frame (the
// click's or key's own step, then each frame's poll until the rows are
// in, each frame with what every frame reads: the toolbar's title with the
// game count, the names for the font atlas), against the 16 ms frame, and the time until the rows show (target
// 500 ms for the opening, 100 ms for the others); the resident memory the
// open system adds, per game (target 300 bytes). The opening with its rows
// read on the interface thread is printed beside it for comparison.
//   build-rel/bench/bench_list_reload [ROUNDS]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "bench/bench_figures.h"
#include "platform/heap.h"
#include "bench/desktop_frame_reads.h"
#include "bench/desktop_games_fixture.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/app/game_list/search_row.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/app/panels/main_window_dialogs.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/app/testing/list_jobs_probe.h"

using namespace vlm_desktop;
namespace fs = std::filesystem;

namespace {

constexpr double kFrameMs = 16;

using vlm_bench::interface_ms;

struct Figure {
    std::string name;
    double value;
    const char* unit;
    double target;
};
std::vector<Figure> results;

// One timed reload: `step` is what the click does on the interface thread;
// then the frame's polls run (1 ms apart) until the rows are in.
struct Timing {
    double worst_frame_ms = 0;  // the longest interface-thread stretch of one frame
    double shown_ms = 0;        // click to the whole list on screen
    double first_ms = 0;        // click to the first rows on screen
};

vlm_bench::FrameReads frame_reads;

template <class Step>
Timing time_reload(app::DesktopApp& app, Step step) {
    Timing t;
    const auto wall = std::chrono::steady_clock::now();
    double start = interface_ms();
    step();
    frame_reads(app);
    t.worst_frame_ms = interface_ms() - start;
    auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(); };
    bool first = !app.game_list.empty() && !app.list_loader;
    while (app.list_loader || app.global_search_rx || app.games_write) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        start = interface_ms();
        app::poll_games_write(app);
        app::poll_list_loader(app);
        app::poll_global_search(app);
        frame_reads(app);
        t.worst_frame_ms = std::max(t.worst_frame_ms, interface_ms() - start);
        if (!first && !app.game_list.empty()) {
            first = true;
            t.first_ms = since();
        }
    }
    t.shown_ms = since();
    if (!first) t.first_ms = t.shown_ms;
    return t;
}

// Types `text` and waits for its rows, untimed.
void search_for(app::DesktopApp& app, const std::string& text) {
    app.search_input = text;
    ui::search_text_changed(app, app::Clock::now());
    (void)time_reload(app, [] {});
}

// Prints the runs' figures, and their judged lines under `name`.
void report(const char* what, const char* name, std::vector<Timing> runs, double shown_target) {
    std::vector<double> frame, shown;
    for (const auto& r : runs) {
        frame.push_back(r.worst_frame_ms);
        shown.push_back(r.shown_ms);
    }
    std::sort(frame.begin(), frame.end());
    std::sort(shown.begin(), shown.end());
    std::printf("%s: interface thread per frame median %.3f ms, max %.3f ms (target under %.0f ms: %s); "
                "rows shown after median %.1f ms, max %.1f ms (target %.0f ms: %s) over %zu\n",
                what, frame[frame.size() / 2], frame.back(), kFrameMs, frame.back() < kFrameMs ? "met" : "MISSED",
                shown[shown.size() / 2], shown.back(), shown_target, shown.back() <= shown_target ? "met" : "MISSED",
                runs.size());
    results.push_back({fmt::format("{}_interface_thread_max", name), frame.back(), "ms", kFrameMs});
    results.push_back({fmt::format("{}_rows_shown_max", name), shown.back(), "ms", shown_target});
}

}  // namespace

int main(int argc, char** argv) {
    vlm::platform::map_large_blocks_apart();  // as the desktop starts
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const long games = vlm_bench::bench_games(1000000);
    const std::string path = vlm_bench::make_games_folder(static_cast<int>(games), 11);
    const fs::path dir = fs::path(path).parent_path();
    const std::string small = (dir / "Small.sqlite").string();
    vlm_bench::build_games_db(small, 100, 12);
    const auto size = static_cast<std::size_t>(games);
    {
        // The list read against a plain SELECT of the same columns (its
        // rows stepped and their texts read), and the one joined query.
        auto db = db::open_system_db_read_only(path);
        if (!db) std::abort();
        auto wall_ms = [](auto&& step) {
            double best = 1e300;
            for (int i = 0; i < 3; ++i) {
                const auto start = std::chrono::steady_clock::now();
                step();
                best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            return best;
        };
        const double plain = wall_ms([&] {
            auto stmt = db->conn().prepare(
                "SELECT id, name, year_id, publisher_id, genre_id, is_fav, is_classic, filename, clone_of, rl_name FROM games");
            std::size_t bytes = 0;
            while (stmt && stmt->step().value_or(false))
                for (int c = 0; c < 10; ++c) bytes += stmt->opt_text(c).value_or(std::nullopt).value_or("").size();
            if (bytes == 0) std::abort();
        });
        // The list as the desktop reads and keeps it (compact rows), and
        // as a vector of whole rows.
        const double read = wall_ms([&] {
            if (db::get_game_list_rows(*db, {}).value_or(db::GameListRows{}).size() != size) std::abort();
        });
        const double whole_rows = wall_ms([&] {
            if (db::get_game_list(*db, {}).value_or(std::vector<db::GameListRow>{}).size() != size) std::abort();
        });
        const double joined = wall_ms([&] {
            if (db::get_game_list_by_query(*db, {}).value_or(std::vector<db::GameListRow>{}).size() != size) std::abort();
        });
        std::printf("list read: %.1f ms, plain SELECT of the same columns %.1f ms (ratio %.2f, target 2), "
                    "as whole rows %.1f ms, the one joined query %.1f ms\n",
                    read, plain, read / plain, whole_rows, joined);
        results.push_back({"list_read_ms", read, "ms", 2 * plain});
        results.push_back({"list_read_ratio_to_plain_select", read / plain, "x", 2});
    }
    {
        app::DesktopApp app;
        app.program_dir = dir;
        // RocketLauncher beside the program, as in the demo: every change
        // brings RocketLauncherUI's list up to date.
        app.config.rl_path = vlm_bench::place_rocketlauncher(dir);
        app.systems.push_back({"MAME", path, std::nullopt});
        app.systems.push_back({"Small", small, std::nullopt});
        app::count_all_games(app);  // as the desktop counts its systems' games as it starts
        auto open = [&](std::size_t index, bool in_background) {
            app::save_view_state(app);
            app.selected_system = index;
            if (in_background)
                app::open_database_in_background(app, app.systems[index].db_path);
            else
                app::load_database(app, app.systems[index].db_path);
        };
        open(1, false);
        // The large system, opened as the systems browser does; its rows
        // read here once, as they were before, for comparison.
        const std::int64_t resident_before = vlm_bench::resident_bytes();
        std::vector<Timing> opening, opening_here;
        opening_here.push_back(time_reload(app, [&] { open(0, false); }));
        if (app.game_list.size() != size) std::abort();
        for (int round = 0; round < rounds; ++round) {
            open(1, false);
            opening.push_back(time_reload(app, [&] { open(0, true); }));
            if (app.game_list.size() != size || !app.selected_game) std::abort();
        }
        while (app::list_cache_warming(app)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double per_game =
            static_cast<double>(vlm_bench::resident_bytes() - resident_before) / static_cast<double>(games);
        const struct mallinfo2 heap = mallinfo2();
        std::printf("list reload: %zu games listed; the open system adds %.0f bytes of resident memory a game "
                    "(%.1f MB resident; heap %.1f MB in use, %.1f MB free)\n",
                    app.game_list.size(), per_game, static_cast<double>(vlm_bench::resident_bytes()) / 1e6,
                    static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6, static_cast<double>(heap.fordblks) / 1e6);

        std::vector<Timing> sort_year, sort_name, key, key_more, backspace, clear, all_on, all_off;
        auto type = [&](const char* text) {
            return [&app, text] {
                app.search_input = text;
                ui::search_text_changed(app, app::Clock::now());
            };
        };
        for (int round = 0; round < rounds; ++round) {
            // Typed from the whole list: "S", "St" (too short to search),
            // "Str" (the search starts), "Stre"; then Backspace twice, the
            // second bringing every row back.
            search_for(app, "S");
            search_for(app, "St");
            key.push_back(time_reload(app, type("Str")));
            key_more.push_back(time_reload(app, type("Stre")));
            search_for(app, "Str");
            backspace.push_back(time_reload(app, type("St")));
            if (app.game_list.size() != size) std::abort();
            search_for(app, "");

            sort_year.push_back(time_reload(app, [&] { ui::choose_sort(app, true); }));
            sort_name.push_back(time_reload(app, [&] { ui::choose_sort(app, false); }));
            if (app.game_list.size() != size) std::abort();

            search_for(app, "street fi");
            clear.push_back(time_reload(app, [&] { ui::clear_search_filter(app); }));
            if (app.game_list.size() != size) std::abort();

            search_for(app, "street fi");
            all_on.push_back(time_reload(app, [&] {
                app.global_search_mode = true;
                ui::all_systems_toggled(app);
            }));
            all_off.push_back(time_reload(app, [&] {
                app.global_search_mode = false;
                ui::all_systems_toggled(app);
            }));
            app.search_input.clear();
            ui::search_text_changed(app, app::Clock::now());
            (void)time_reload(app, [] {});
        }
        // Adding a game, then deleting it again, so the list keeps its size.
        const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(app.config.language));
        std::vector<Timing> add, remove;
        for (int round = 0; round < rounds; ++round) {
            app.new_game_name = fmt::format("Bench game {}", round);
            app.show_add_game = true;
            add.push_back(time_reload(app, [&] { app::add_game_from_dialog(app); }));
            if (app.game_list.size() != size + 1 || !app.selected_game) std::abort();
            app.detail_editing = false;  // the new game's editor is left unsaved
            app.select_guard = false;
            app.delete_game_target = app.selected_game;
            remove.push_back(time_reload(app, [&] { ui::delete_game_confirmed(app, texts); }));
            if (app.game_list.size() != size || !app.selected_game) std::abort();
        }
        report("system opened, rows read on the interface thread (for comparison)", "open_here", opening_here, 500);
        results.pop_back();
        results.pop_back();
        {
            std::vector<Timing> first = opening;
            for (auto& t : first) t.shown_ms = t.first_ms;
            report("system opened from the systems browser, first rows", "open", first, 500);
            report("system opened from the systems browser, whole list (not judged)", "open_whole", opening, 500);
            results.pop_back();
            results.pop_back();
        }
        report("sorted by year", "sort_year", sort_year, 100);
        report("sorted by name", "sort_name", sort_name, 100);
        report("search key starting the search (\"St\" to \"Str\")", "search_key", key, 100);
        report("search key narrowing it (\"Str\" to \"Stre\")", "search_key_more", key_more, 100);
        report("Backspace bringing every row back (\"Str\" to \"St\")", "backspace_all_rows", backspace, 100);
        report("\"Clear\" after a search", "clear", clear, 100);
        report("\"All systems\" on", "all_systems_on", all_on, 100);
        report("\"All systems\" off", "all_systems_off", all_off, 100);
        report("\"New game\" added", "add", add, 100);
        report("game deleted", "delete", remove, 100);
        results.push_back({"resident_per_game", per_game, "bytes", 300});
    }
    for (const auto& r : results) vlm_bench::print_result("list_reload_" + r.name, r.value, r.unit, r.target);
    std::error_code ec;
    if (!std::getenv("VLM_BENCH_KEEP")) fs::remove_all(dir, ec);
    return 0;
}
