// Reloads of the desktop's game list that come from a click rather than a
// key, on a 100,000-game system: "Clear" after a search, "All systems"
// switched on and off again after a search, and the reloads that follow a
// change: a game added through "New game" (then selected) and a game
// deleted (the selection moving on). For each, the interface
// thread's longest stretch in one frame (the click's own step, then each
// frame's poll until the rows are in), against the 16 ms frame, and the
// time until the rows show.
//   build-rel/bench/bench_list_reload [ROUNDS]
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
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "bench/desktop_games_fixture.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/ui/game_list/search_row.h"
#include "desktop/src/ui/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/main_window_dialogs.h"

using namespace vlm_desktop;
namespace fs = std::filesystem;

namespace {

constexpr int kGames = 100000;
constexpr double kFrameMs = 16;

using vlm_bench::thread_cpu_ms;

// One timed reload: `step` is what the click does on the interface thread;
// then the frame's polls run (1 ms apart) until the rows are in.
struct Timing {
    double worst_frame_ms = 0;  // the longest interface-thread stretch of one frame
    double shown_ms = 0;        // click to rows on screen
};

template <class Step>
Timing time_reload(app::DesktopApp& app, Step step) {
    Timing t;
    const auto wall = std::chrono::steady_clock::now();
    double start = thread_cpu_ms();
    step();
    t.worst_frame_ms = thread_cpu_ms() - start;
    while (app.list_loader || app.global_search_rx) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        start = thread_cpu_ms();
        app::poll_list_loader(app);
        app::poll_global_search(app);
        t.worst_frame_ms = std::max(t.worst_frame_ms, thread_cpu_ms() - start);
    }
    t.shown_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    return t;
}

// Types `text` and waits for its rows, untimed.
void search_for(app::DesktopApp& app, const std::string& text) {
    app.search_input = text;
    ui::search_text_changed(app, app::Clock::now());
    (void)time_reload(app, [] {});
}

void report(const char* what, std::vector<Timing> runs) {
    std::vector<double> frame, shown;
    for (const auto& r : runs) {
        frame.push_back(r.worst_frame_ms);
        shown.push_back(r.shown_ms);
    }
    std::sort(frame.begin(), frame.end());
    std::sort(shown.begin(), shown.end());
    std::printf("%s: interface thread per frame median %.3f ms, max %.3f ms (target under %.0f ms: %s); "
                "rows shown after median %.1f ms, max %.1f ms over %zu\n",
                what, frame[frame.size() / 2], frame.back(), kFrameMs, frame.back() < kFrameMs ? "met" : "MISSED",
                shown[shown.size() / 2], shown.back(), runs.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string path = vlm_bench::make_games_folder(kGames, 11);
    const fs::path dir = fs::path(path).parent_path();
    {
        app::DesktopApp app;
        vlm_bench::open_only_system(app, path);
        std::printf("list reload: %zu games listed\n", app.game_list.size());

        std::vector<Timing> clear, all_on, all_off;
        for (int round = 0; round < rounds; ++round) {
            search_for(app, "street fi");
            clear.push_back(time_reload(app, [&] { ui::clear_search_filter(app); }));
            if (app.game_list.size() != static_cast<std::size_t>(kGames)) std::abort();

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
            if (app.game_list.size() != static_cast<std::size_t>(kGames) + 1 || !app.selected_game) std::abort();
            app.detail_editing = false;  // the new game's editor is left unsaved
            app.select_guard = false;
            app.delete_game_target = app.selected_game;
            remove.push_back(time_reload(app, [&] { ui::delete_game_confirmed(app, texts); }));
            if (app.game_list.size() != static_cast<std::size_t>(kGames) || !app.selected_game) std::abort();
        }
        report("\"Clear\" after a search", clear);
        report("\"All systems\" on", all_on);
        report("\"All systems\" off", all_off);
        report("\"New game\" added", add);
        report("game deleted", remove);
    }
    std::error_code ec;
    if (!std::getenv("VLM_BENCH_KEEP")) fs::remove_all(dir, ec);
    return 0;
}
