// SWF rasteriser figures: a 1024 x 768 frame of 200 gradient shapes over a
// bitmap-filled backdrop, and six players (1024 x 768 and five 400 x 300)
// run and drawn once per display frame.
#include <benchmark/benchmark.h>

#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"

namespace {

using namespace vlm_theme::testing;
using namespace swf_fixtures;

std::shared_ptr<const vlm_swf_runtime::Movie> busy_movie() {
    SwfMovie m;
    m.frame_size = stage(1024, 768);
    m.add(9, set_background_color(0, 0, 0));
    std::vector<uint8_t> argb;
    for (int i = 0; i < 64 * 64; ++i) argb.insert(argb.end(), {255, uint8_t(i * 3), uint8_t(i), uint8_t(i * 7)});
    m.add(36, lossless(500, 5, 64, 64, argb));
    m.add(2, shape(501, 1, bitmap_fill(0x40, 500, 40), 0, 0, 1024 * 20, 768 * 20));
    m.add(26, place_object2(1, 501));
    for (uint16_t i = 0; i < 200; ++i) {
        const int32_t x = (i % 20) * 1000, y = (i / 20) * 1500;
        m.add(32, shape(uint16_t(i + 1), 3,
                        gradient(i % 2 ? 0x10 : 0x12, 2000, {{0, 0xFF0000FF}, {128, 0x00FF0080}, {255, 0x0000FFFF}}, true),
                        0, 0, 2000, 2000));
        m.add(26, place_object2(uint16_t(i + 2), uint16_t(i + 1), x, y));
    }
    m.show_frame().end();
    return *vlm_swf_runtime::load_movie(m.fws());
}

void BM_Frame1024x768(benchmark::State& state) {
    vlm_swf_runtime::Player player(1024, 768, busy_movie());
    for (auto _ : state) {
        player.render();
        benchmark::DoNotOptimize(player.read_rgba());
    }
}
BENCHMARK(BM_Frame1024x768)->Unit(benchmark::kMillisecond);

void BM_SixPlayers(benchmark::State& state) {
    const auto movie = busy_movie();
    std::vector<std::unique_ptr<vlm_swf_runtime::Player>> players;
    players.push_back(std::make_unique<vlm_swf_runtime::Player>(1024, 768, movie));
    for (int i = 0; i < 5; ++i) players.push_back(std::make_unique<vlm_swf_runtime::Player>(400, 300, movie));
    for (auto _ : state)
        for (auto& p : players) {
            p->run_frame();
            p->render();
            benchmark::DoNotOptimize(p->read_rgba());
        }
}
BENCHMARK(BM_SixPlayers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
