// SWF rasteriser figures: a 1024 x 768 frame of 200 gradient shapes over a
// bitmap-filled backdrop, and six players (1024 x 768 and five 400 x 300)
// run and drawn once per display frame, by the runtime alone and as the
// theme's players with their workers.
#include <benchmark/benchmark.h>

#include <fstream>

#include "common/fs.h"
#include "common/log.h"
#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/swf-runtime/swf_player.h"
#include "vizodu/swf-runtime/testing/swf_player_probe.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"

namespace {

using namespace vlm_theme::testing;
using namespace swf_fixtures;

SwfMovie busy_swf() {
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
    return m;
}

std::shared_ptr<const vlm_swf_runtime::Movie> busy_movie() { return *vlm_swf_runtime::load_movie(busy_swf().fws()); }

void BM_Frame1024x768(benchmark::State& state) {
    vlm_swf_runtime::Player player(1024, 768, busy_movie());
    // Read into one reused buffer, as the theme player's staging rows are.
    std::vector<uint8_t> rgba(size_t(1024) * 768 * 4);
    for (auto _ : state) {
        player.render();
        player.read_rgba_into(rgba.data(), 1024 * 4);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_Frame1024x768)->Unit(benchmark::kMillisecond);

// The runtime alone, one thread: what six players cost drawn one by one.
void BM_SixPlayersOneThread(benchmark::State& state) {
    const auto movie = busy_movie();
    std::vector<std::unique_ptr<vlm_swf_runtime::Player>> players;
    players.push_back(std::make_unique<vlm_swf_runtime::Player>(1024, 768, movie));
    for (int i = 0; i < 5; ++i) players.push_back(std::make_unique<vlm_swf_runtime::Player>(400, 300, movie));
    std::vector<uint8_t> rgba(size_t(1024) * 768 * 4);
    for (auto _ : state)
        for (auto& p : players) {
            p->run_frame();
            p->render();
            p->read_rgba_into(rgba.data(), p->width() * 4);
            benchmark::DoNotOptimize(rgba.data());
        }
}
BENCHMARK(BM_SixPlayersOneThread)->Unit(benchmark::kMillisecond);

// The theme's six players (a 1024 x 768 background and five keyed 400 x 300
// artworks) as the main thread sees them in one display frame: each
// readback is due, hands its player's worker the next frame and returns
// the one finished before.
void BM_SixThemePlayersPerDisplayFrame(benchmark::State& state) {
    auto dir = vlm::TempDir::create();
    const auto file = dir->path() / "busy.swf";
    const auto bytes = busy_swf().fws();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    using vlm_swf_runtime::SwfPlayer;
    std::vector<std::unique_ptr<SwfPlayer>> players;
    players.push_back(std::move(*SwfPlayer::create({std::nullopt, 1024, 768})));
    const auto ctx = *players[0]->shared_context();
    for (int i = 0; i < 5; ++i)
        players.push_back(std::move(*SwfPlayer::create_from_desc(ctx, {std::array<uint8_t, 3>{1, 2, 3}, 400, 300})));
    for (auto& p : players)
        if (!p->load(file)) state.SkipWithError("load failed");
    const double dt = vlm_swf_runtime::SwfPlayerProbe::frame_interval(*players[0]);
    for (auto _ : state)
        for (auto& p : players) benchmark::DoNotOptimize(p->readback(dt));
}
BENCHMARK(BM_SixThemePlayersPerDisplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory a movie of one 3612 x 2680 JPEG picture holds while it is
// loaded, next to the size of one copy of its pixels.
void BM_OneLargePictureHeld(benchmark::State& state) {
    const int w = 3612, h = 2680;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 / 5);
    SwfMovie m;
    m.frame_size = stage(w, h);
    m.add(21, jpeg2(1, encode_jpeg(rgba, w, h)));
    m.add(26, place_object2(1, 1));
    m.show_frame().end();
    const auto file = m.fws();
    rgba = {};
    double held = 0;
    for (auto _ : state) {
        const double before = resident_mib();
        auto movie = vlm_swf_runtime::load_movie(file);
        if (!movie) state.SkipWithError("load failed");
        held = resident_mib() - before;
        benchmark::DoNotOptimize(movie);
    }
    state.counters["held_MiB"] = held;
    state.counters["one_copy_MiB"] = double(w) * h * 4 / (1 << 20);
}
BENCHMARK(BM_OneLargePictureHeld)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
