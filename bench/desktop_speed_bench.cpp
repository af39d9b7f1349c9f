// The desktop's interface thread at 1,000,000 games (or VLM_BENCH_GAMES)
// for the actions whose work runs elsewhere: a click on another system
// and back (the view settings written by the writer thread, the playing
// preview stopped without waiting for its ffmpeg), the end of a multi-edit
// of 100,000 games and of a deletion of 100,000 games (sorted ids and the
// count handed over by the job), and a search key (its suggestions worked
// out on a job). For each, the longest stretch of one frame, wall and CPU
// time of the thread, from the action's own step to the frame that shows
// its end; beside the same figures of a frame with nothing to do, in the
// same run. Target: 16 ms a frame. Also how often the large list is read
// whole for an opening and a reload after its settings have landed on the
// writer thread (target: once). RESULT lines as bench_figures.h has them.
//   build-rel/bench/bench_desktop_speed [ROUNDS]
#include <time.h>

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
#include "common/process.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/game_list/game_menus.h"
#include "desktop/src/app/game_list/search_row.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/video/player.h"
#include "platform/heap.h"
#include "desktop/src/app/testing/list_jobs_probe.h"

using namespace vlm_desktop;
namespace fs = std::filesystem;

namespace {

constexpr double kFrameMs = 16;
constexpr std::size_t kMarked = 100000;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Stretch {
    double wall = 0, cpu = 0;
    bool in_step = false;  // the longest was the action's own step, not a later frame
};

vlm_bench::FrameReads frame_reads;

// What a frame polls and reads, as the desktop's frame does.
void frame_polls(app::DesktopApp& app) {
    app::poll_list_loader(app);
    app::poll_global_search(app);
    app::poll_games_write(app);
    ui::poll_search_suggestions(app);
    frame_reads(app);
}

bool jobs_running(const app::DesktopApp& app) {
    return app.list_loader || app.games_write || app.suggestions_rx || app::list_cache_warming(app);
}

// The action's step with the frame's reads, then a frame every millisecond
// until its jobs are done: the longest of those stretches.
template <class Step>
Stretch time_action(app::DesktopApp& app, Step step) {
    Stretch worst;
    bool first = true;
    auto measure = [&](auto&& body) {  // one frame's stretch
        const double w = vlm_bench::interface_ms(), c = thread_cpu_ms();
        body();
        const double wall = vlm_bench::interface_ms() - w;
        if (wall > worst.wall) worst.in_step = first;
        worst.wall = std::max(worst.wall, wall);
        worst.cpu = std::max(worst.cpu, thread_cpu_ms() - c);
        first = false;
    };
    measure([&] {
        step();
        frame_reads(app);
    });
    while (jobs_running(app)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        measure([&] { frame_polls(app); });
    }
    return worst;
}

struct Row {
    std::string name;
    std::vector<Stretch> runs;
};
std::vector<Row> rows;
std::vector<std::uint64_t> whole_reads;  // of the large list, each opening and a reload after it

void add(const std::string& name, Stretch s) {
    for (auto& r : rows)
        if (r.name == name) {
            r.runs.push_back(s);
            return;
        }
    rows.push_back({name, {s}});
}

// A looping preview clip made by ffmpeg, or nothing without it.
std::optional<fs::path> make_clip(const fs::path& dir) {
    auto ffmpeg = vlm::find_tool(dir, "ffmpeg");
    if (!ffmpeg) return std::nullopt;
    const fs::path out = dir / "preview.mp4";
    auto made = vlm::run_capture({ffmpeg->string(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=320x240:rate=25:duration=5", "-pix_fmt", "yuv420p", out.string()},
                                 std::chrono::seconds(60));
    if (!made || !made->status.success()) return std::nullopt;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    vlm::platform::map_large_blocks_apart();  // as the desktop starts
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const long games = vlm_bench::bench_games(1000000);
    const std::string big = vlm_bench::make_games_folder(static_cast<int>(games), 31);
    const fs::path dir = fs::path(big).parent_path();
    const std::string small = (dir / "Arcade.sqlite").string();
    vlm_bench::build_games_db(small, 200, 5);
    const auto clip = make_clip(dir);
    const ui::UiTexts& texts = ui::ui_texts(1);
    {
        app::DesktopApp app;
        vlm_bench::open_only_system(app, big);
        app.systems.push_back({"Arcade", small, std::nullopt});
        app::count_all_games(app);
        while (jobs_running(app)) frame_polls(app), std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (app.game_list.size() != std::size_t(games)) std::abort();
        app.preview_player = std::make_unique<video::FfmpegPlayer>(dir);
        auto play_preview = [&] {
            if (!clip) return;
            app.preview_player->load(*clip, false);
            for (int i = 0; i < 5000 && !app.preview_player->read_frame(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        auto open = [&](std::size_t index) {
            app::save_view_state(app);
            app.selected_system = index;
            app::open_database_in_background(app, app.systems[index].db_path);
        };
        for (int round = 0; round < rounds; ++round) {
            std::vector<Stretch> idle;
            for (int i = 0; i < 20; ++i) idle.push_back(time_action(app, [] {}));
            add("noop_frame", *std::max_element(idle.begin(), idle.end(),
                                                [](const Stretch& a, const Stretch& b) { return a.wall < b.wall; }));

            // A click on the small system while the preview plays, then back.
            play_preview();
            add("open_system", time_action(app, [&] { open(1); }));
            play_preview();
            const std::uint64_t reads_before = app::list_rows_read_whole(app);
            add("open_system", time_action(app, [&] { open(0); }));
            if (app.game_list.size() != std::size_t(games)) std::abort();
            (void)app::flush_state_writes(std::chrono::seconds(30));
            // The list once more, after the opening's settings have landed:
            // the rows kept are not read again for them.
            (void)time_action(app, [&] { app::reload_game_list_in_background(app, app.search_input); });
            whole_reads.push_back(app::list_rows_read_whole(app) - reads_before);

            // A year for the first 100,000 games.
            app.selected_ids.clear();
            for (std::size_t k = 0; k < kMarked; ++k) app.selected_ids.insert(app.game_list.id(k));
            app.multi_edit_mode = true;
            app.edit_form = {};
            app.edit_form.year = fmt::format("{}", 1980 + round);
            add("multi_edit_end", time_action(app, [&] {
                if (!app::save_multi_edit(app)) std::abort();
            }));

            // A search key: a text found nowhere walks every row for its
            // suggestions.
            for (const char* text : {"zq", "zqx"}) {
                add("search_key", time_action(app, [&] {
                    app.search_input = text;
                    ui::search_text_changed(app, app::Clock::now());
                }));
            }
            add("search_key", time_action(app, [&] {
                app.search_input.clear();
                ui::search_text_changed(app, app::Clock::now());
            }));
        }
        // The deletion last: each takes 100,000 games away.
        for (int round = 0; round < rounds && app.game_list.size() > kMarked; ++round) {
            app.selected_ids.clear();
            for (std::size_t k = 0; k < kMarked; ++k) app.selected_ids.insert(app.game_list.id(k));
            app.show_delete_selected_games = true;
            add("delete_end", time_action(app, [&] { ui::delete_selected_games(app, texts); }));
        }
        std::ifstream loadavg("/proc/loadavg");
        std::string load;
        std::getline(loadavg, load);
        std::printf("desktop speed: %ld games, preview %s, %d rounds, load average %s\n", games,
                    clip ? "playing" : "none (no ffmpeg)", rounds, load.c_str());
    }
    double noop_wall = 0, noop_cpu = 0;
    for (const auto& r : rows) {
        double wall = 0, cpu = 0;
        bool in_step = false;
        for (const auto& s : r.runs) {
            if (s.wall > wall) in_step = s.in_step;
            wall = std::max(wall, s.wall), cpu = std::max(cpu, s.cpu);
        }
        if (r.name == "noop_frame") noop_wall = wall, noop_cpu = cpu;
        std::printf("%s: longest frame %.3f ms wall (%s), %.3f ms CPU over %zu (no-op frame %.3f ms wall, %.3f ms "
                    "CPU)\n",
                    r.name.c_str(), wall, in_step ? "the action's step" : "a frame after it", cpu, r.runs.size(),
                    noop_wall, noop_cpu);
        vlm_bench::print_result("desktop_speed_" + r.name + "_wall", wall, "ms", kFrameMs);
        vlm_bench::print_result("desktop_speed_" + r.name + "_cpu", cpu, "ms", kFrameMs);
    }
    const std::uint64_t most_reads = whole_reads.empty() ? 0 : *std::max_element(whole_reads.begin(), whole_reads.end());
    std::printf("opening the large system and a reload after its settings landed: the list read whole %llu times at most\n",
                static_cast<unsigned long long>(most_reads));
    vlm_bench::print_result("desktop_speed_open_whole_list_reads", double(most_reads), "reads", 1);
    std::error_code ec;
    if (!std::getenv("VLM_BENCH_KEEP")) fs::remove_all(dir, ec);
    return 0;
}
