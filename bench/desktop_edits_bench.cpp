// The desktop's changes to one game on a large system (1,000,000 games, or
// VLM_BENCH_GAMES) with RocketLauncher beside the program, as in the demo,
// so every change brings RocketLauncherUI's list of the system up to date:
// an edit saved, a game added through "New game" and a game deleted. For
// each, the interface thread's longest stretch of wall time in one frame
// (the action's own step, then every frame's polls until the list is in
// and RocketLauncherUI's file is written, each frame with what every
// frame reads: the toolbar's title with the game count, the names for the
// font atlas) against the 16 ms frame; the time
// until that file is written (in the background); and how far the
// process's peak resident memory rose while it was (target 64 MB: the list
// is streamed to its file, never held whole). Then a year given to 1,000
// games at once and one game saved after it: the process's resident memory
// once both are done, against what it was before (the job's buffers and
// the list jobs' kept rows hold no second copy of the list).
//   build-rel/bench/bench_desktop_edits [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "bench/desktop_frame_reads.h"
#include "bench/desktop_games_fixture.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/game/launch.h"
#include "desktop/src/app/panels/main_window_dialogs.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/db/edit_form.h"
#include "desktop/src/texts/ui_texts.h"
#include "platform/heap.h"
#include "desktop/src/app/testing/list_jobs_probe.h"

using namespace vlm_desktop;
namespace fs = std::filesystem;

namespace {

constexpr double kFrameMs = 16;
constexpr double kPeakGrowthMb = 64;
constexpr double kKeptMb = 16;
constexpr std::size_t kMultiEdited = 1000;

using vlm_bench::interface_ms;

// The process's peak resident memory, in bytes, since the last reset.
std::int64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

// Starts the peak over from what is resident now.
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct Timing {
    double worst_frame_ms = 0;  // the longest interface-thread stretch of one frame
    double written_ms = 0;      // the action to RocketLauncherUI's file written
    double peak_growth_mb = 0;  // peak resident memory above the start
};

// One timed change: `step` is what the click or key does on the interface
// thread; then the frame's polls run (1 ms apart) until the rows are in,
// the write to the games is done and RocketLauncherUI's file is written.
// Each frame also reads what every frame reads (the toolbar's title with
// the game count, the names for the font atlas).
vlm_bench::FrameReads frame_reads;

template <class Step>
Timing time_change(app::DesktopApp& app, Step step) {
    Timing t;
    reset_peak();
    const std::int64_t resident_before = vlm_bench::resident_bytes();
    const double wall = interface_ms();
    double start = interface_ms();
    step();
    frame_reads(app);
    t.worst_frame_ms = interface_ms() - start;
    auto syncing = [&] { return app.rlui_sync && !app.rlui_sync->wait_idle(std::chrono::milliseconds(0)); };
    while (app.list_loader || app.games_write || syncing()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        start = interface_ms();
        app::poll_list_loader(app);
        app::poll_global_search(app);
        app::poll_games_write(app);
        frame_reads(app);
        t.worst_frame_ms = std::max(t.worst_frame_ms, interface_ms() - start);
    }
    t.written_ms = interface_ms() - wall;
    t.peak_growth_mb = static_cast<double>(peak_resident_bytes() - resident_before) / 1e6;
    return t;
}

struct Figure {
    std::string name;
    double value;
    const char* unit;
    double target;
};
std::vector<Figure> results;

void report(const char* what, const char* name, std::vector<Timing> runs) {
    std::vector<double> frame, written, peak;
    for (const auto& r : runs) {
        frame.push_back(r.worst_frame_ms);
        written.push_back(r.written_ms);
        peak.push_back(r.peak_growth_mb);
    }
    std::sort(frame.begin(), frame.end());
    std::sort(written.begin(), written.end());
    std::sort(peak.begin(), peak.end());
    std::printf("%s: interface thread per frame median %.3f ms, max %.3f ms (target under %.0f ms: %s); "
                "RocketLauncherUI list written in the background after median %.0f ms, max %.0f ms; "
                "peak resident memory rose at most %.1f MB (target %.0f MB: %s) over %zu\n",
                what, frame[frame.size() / 2], frame.back(), kFrameMs, frame.back() < kFrameMs ? "met" : "MISSED",
                written[written.size() / 2], written.back(), peak.back(), kPeakGrowthMb,
                peak.back() <= kPeakGrowthMb ? "met" : "MISSED", runs.size());
    results.push_back({fmt::format("{}_interface_thread_max", name), frame.back(), "ms", kFrameMs});
    results.push_back({fmt::format("{}_peak_growth", name), peak.back(), "MB", kPeakGrowthMb});
}

}  // namespace

int main(int argc, char** argv) {
    vlm::platform::map_large_blocks_apart();  // as the desktop starts
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const long games = vlm_bench::bench_games(1000000);
    const std::string path = vlm_bench::make_games_folder(static_cast<int>(games), 21);
    const fs::path dir = fs::path(path).parent_path();
    const std::string rl_path = vlm_bench::place_rocketlauncher(dir);  // as in the demo
    const fs::path list_file = dir / "RocketLauncher" / "RocketLauncherUI" / "Databases" / "MAME" / "MAME.xml";
    const auto size = static_cast<std::size_t>(games);
    {
        app::DesktopApp app;
        app.config.rl_path = rl_path;
        vlm_bench::open_only_system(app, path);
        app::count_all_games(app);  // as the desktop counts its systems' games as it starts
        while (app.list_loader) app::poll_list_loader(app, std::chrono::milliseconds(50));
        if (app.game_list.size() != size) std::abort();
        // The list jobs' read for the search, started by the opening, is not
        // part of the changes timed here.
        while (app::list_cache_warming(app)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame_reads(app);  // the frames drawn since the opening
        const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(app.config.language));

        const std::int64_t opened = vlm_bench::resident_bytes();
        std::vector<Timing> save, add, remove, multi;
        std::vector<double> kept_mb;
        // The game at `place` renamed in its editor and saved.
        auto rename_and_save = [&](std::size_t place, std::string name) {
            app::select_game(app, app.game_list.id(place));
            if (!app.detail) std::abort();
            app::enter_editor(app, db::edit_form_from_detail(*app.detail));
            app.edit_form.name = std::move(name);
            app.edit_dirty = true;
            return time_change(app, [&] {
                if (!app::save_game_edits(app)) std::abort();
            });
        };
        for (int round = 0; round < rounds; ++round) {
            // An edit saved: the game in the middle of the list renamed.
            save.push_back(rename_and_save(size / 2, fmt::format("Edited game {}", round)));
            if (!fs::exists(list_file)) std::abort();

            // A game added, then deleted again, so the list keeps its size.
            app.new_game_name = fmt::format("Bench game {}", round);
            app.show_add_game = true;
            add.push_back(time_change(app, [&] { app::add_game_from_dialog(app); }));
            if (app.game_list.size() != size + 1 || !app.selected_game) std::abort();
            app.detail_editing = false;  // the new game's editor is left unsaved
            app.select_guard = false;
            app.delete_game_target = app.selected_game;
            remove.push_back(time_change(app, [&] { ui::delete_game_confirmed(app, texts); }));
            if (app.game_list.size() != size) std::abort();

            // A year given to 1,000 games marked through the list: what the
            // process holds once the write and its follow-ups are done.
            app.selected_ids.clear();
            for (std::size_t k = 0; k < kMultiEdited; ++k) app.selected_ids.insert(app.game_list.id(k * 997 % size));
            app.multi_edit_mode = true;
            app.edit_form = {};
            app.edit_form.year = fmt::format("{}", 1980 + round);
            const std::int64_t before = vlm_bench::resident_bytes();
            multi.push_back(time_change(app, [&] {
                if (!app::save_multi_edit(app)) std::abort();
            }));
            // Then one game saved, whose change the list jobs' kept rows
            // take after the multi-edit's.
            (void)rename_and_save(size / 3, fmt::format("Edited after {}", round));
            while (app::list_cache_warming(app)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kept_mb.push_back(static_cast<double>(vlm_bench::resident_bytes() - before) / 1e6);
        }
        std::printf("desktop edits: %zu games listed, RocketLauncherUI list %.1f MB\n", app.game_list.size(),
                    static_cast<double>(fs::file_size(list_file)) / 1e6);
        report("edit saved", "save", save);
        report("\"New game\" added", "add", add);
        report("game deleted", "delete", remove);
        report("multi-edit of 1,000 games", "multi_edit", multi);
        std::printf("resident memory with the list open %.1f MB, after every change %.1f MB\n",
                    static_cast<double>(opened) / 1e6, static_cast<double>(vlm_bench::resident_bytes()) / 1e6);
        const double kept = *std::max_element(kept_mb.begin(), kept_mb.end());
        std::printf("multi-edit of 1,000 games: resident memory once it is done at most %.1f MB above before "
                    "(target %.0f MB: %s)\n",
                    kept, kKeptMb, kept <= kKeptMb ? "met" : "MISSED");
        results.push_back({"multi_edit_kept", kept, "MB", kKeptMb});
    }
    for (const auto& r : results) vlm_bench::print_result("desktop_edits_" + r.name, r.value, r.unit, r.target);
    std::error_code ec;
    if (!std::getenv("VLM_BENCH_KEEP")) fs::remove_all(dir, ec);
    return 0;
}
