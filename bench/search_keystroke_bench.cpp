// One keystroke in the desktop's search field on a 45,000-game system (or
// VLM_BENCH_GAMES):
// the interface thread's time for the text change (suggestions and the
// start of the list job) and, once the job has answered, for swapping the
// rows in, each against a 16 ms frame; and the time until the filtered
// rows show (target: 50 ms at the 95th percentile). Typed letter by
// letter as a user would, then cut back, three times over. As with a user,
// the first key comes once the system has opened and settled: its list
// read into the search's cache in the background (that read's time is
// printed too), with the resident memory. Ends with the RESULT lines of
// bench_figures.h.
//   build-rel/bench/bench_search_keystroke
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
#include "bench/bench_figures.h"
#include "platform/heap.h"
#include "bench/desktop_games_fixture.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/app/game_list/search_row.h"
#include "desktop/src/app/testing/list_jobs_probe.h"

using namespace vlm_desktop;
namespace fs = std::filesystem;

namespace {

using vlm_bench::interface_ms;

}  // namespace

int main() {
    vlm::platform::map_large_blocks_apart();  // as the desktop starts
    const int games = static_cast<int>(vlm_bench::bench_games(45000));
    const std::string path = vlm_bench::make_games_folder(games, 7);
    const fs::path dir = fs::path(path).parent_path();
    {
        app::DesktopApp app;
        vlm_bench::open_only_system(app, path);
        std::printf("search keystroke: %zu games listed\n", app.game_list.size());
        const auto opened = std::chrono::steady_clock::now();
        while (app::list_cache_warming(app)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("list read for the search in the background in %.1f ms after the system opened (%.1f MB resident)\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count(),
                    static_cast<double>(vlm_bench::resident_bytes()) / 1e6);

        std::vector<double> change_ms, swap_ms, shown_ms;
        const std::vector<std::string> texts = {"s", "st", "str", "stre", "stree", "street", "street ",
                                                "street f", "street fi", "street", "str", "st", ""};
        for (int round = 0; round < 3; ++round) {
            for (const auto& text : texts) {
                const auto wall = std::chrono::steady_clock::now();
                double start = interface_ms();
                app.search_input = text;
                ui::search_text_changed(app, app::Clock::now());
                change_ms.push_back(interface_ms() - start);
                while (app.list_loader) {
                    start = interface_ms();
                    app::poll_list_loader(app);
                    const double spent = interface_ms() - start;
                    if (!app.list_loader) {
                        swap_ms.push_back(spent);
                        shown_ms.push_back(
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            }
        }
        // `budget` judges the worst figure, `p95_target` the 95th percentile.
        std::vector<std::pair<std::string, double>> results;
        auto report = [&](const char* what, std::vector<double> ms, double budget, double p95_target) {
            if (ms.empty()) return;
            std::sort(ms.begin(), ms.end());
            double sum = 0;
            for (double v : ms) sum += v;
            const double p95 = ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)];
            std::printf("%s: mean %.3f ms, p95 %.3f ms, max %.3f ms over %zu", what,
                        sum / static_cast<double>(ms.size()), p95, ms.back(), ms.size());
            if (budget > 0) std::printf(" (max, budget %.0f ms: %s)", budget, ms.back() <= budget ? "within" : "OVER");
            if (p95_target > 0)
                std::printf(" (p95, target %.0f ms: %s)", p95_target, p95 <= p95_target ? "within" : "OVER");
            std::printf("\n");
            if (budget > 0) results.emplace_back(fmt::format("max_ms target {}", budget), ms.back());
            if (p95_target > 0) results.emplace_back(fmt::format("p95_ms target {}", p95_target), p95);
        };
        report("interface thread, text change (suggestions, list job start)", change_ms, 16, 0);
        report("interface thread, row swap when the answer arrives", swap_ms, 16, 0);
        report("until the filtered rows show (the job's query included)", shown_ms, 0, 50);
        const char* names[] = {"search_keystroke_text_change", "search_keystroke_row_swap", "search_keystroke_rows_shown"};
        for (std::size_t i = 0; i < results.size() && i < 3; ++i) {
            const auto& [label, value] = results[i];
            const std::size_t cut = label.find(" target ");
            std::printf("RESULT %s_%s %.3f ms target %s\n", names[i], label.substr(0, cut - 3).c_str(), value,
                        label.substr(cut + 8).c_str());
        }
    }
    std::error_code ec;
    if (!std::getenv("VLM_BENCH_KEEP")) fs::remove_all(dir, ec);
    return 0;
}
