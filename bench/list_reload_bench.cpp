// Reloads of the desktop's game list that come from a click rather than a
// key, on a 100,000-game system: "Clear" after a search, and "All systems"
// switched on and off again after a search. For each, the interface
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
#include "desktop/src/db/system_db.h"
#include "desktop/src/ui/game_list/search_row.h"

using namespace vlm_desktop;
namespace fs = std::filesystem;

namespace {

constexpr int kGames = 100000;
constexpr double kFrameMs = 16;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void build(const std::string& path) {
    auto opened = db::open_system_db(path);
    if (!opened) std::abort();
    db::Connection& c = opened->conn();
    std::mt19937 rng(11);
    static const char* words[] = {"Pac",   "Galaxy", "Street", "Fighter", "Dragon", "Ninja", "Space",
                                  "Racer", "Kong",   "Star",   "Force",   "Metal",  "Slug",  "Turbo",
                                  "Zero",  "Blast",  "Tiger",  "Strike",  "Magic",  "Sword"};
    if (!c.exec("BEGIN")) std::abort();
    for (int i = 0; i < 300; ++i) {
        auto s = c.prepare("INSERT INTO publishers (name) VALUES (?1)");
        (void)s->bind(1, fmt::format("Maker {}", i));
        (void)s->run();
    }
    auto ins = c.prepare("INSERT INTO games (name, filename, publisher_id) VALUES (?1, ?2, ?3)");
    for (int i = 0; i < kGames; ++i) {
        (void)ins->bind(1, fmt::format("{} {} {} ({})", words[rng() % 20], words[rng() % 20], words[rng() % 20], i));
        (void)ins->bind(2, fmt::format("rom{}.zip", i));
        (void)ins->bind(3, static_cast<std::int64_t>(rng() % 300 + 1));
        if (!ins->run()) std::abort();
        ins->reset();
    }
    if (!c.exec("COMMIT")) std::abort();
}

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
    std::string tmpl = (fs::temp_directory_path() / "vlm-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    const std::string path = (dir / "MAME.sqlite").string();
    build(path);
    {
        app::DesktopApp app;
        app.program_dir = dir;
        app.systems.push_back({"MAME", path, std::nullopt});
        app.selected_system = 0;
        app::load_database(app, path);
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
        report("\"Clear\" after a search", clear);
        report("\"All systems\" on", all_on);
        report("\"All systems\" off", all_off);
    }
    std::error_code ec;
    if (!std::getenv("VLM_BENCH_KEEP")) fs::remove_all(dir, ec);
    return 0;
}
