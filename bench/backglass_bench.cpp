// One normal cabinet frame at 1920 x 1080 (13 wheel slots of name labels
// and their present) followed by the backglass step of the frame, side by
// side:
//   backglass 0: no backglass window;
//   backglass 1: a 1920 x 1080 backglass window with a still picture that
//                has not changed (what the cabinet does now: nothing);
//   backglass 2: the same window drawn and presented anew every frame
//                (what it did before, whether the picture changed or not).
// Target: a still backglass costs the frame next to nothing, 1 within a
// few per cent of 0.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_backglass
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/src/main/backglass/backglass.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "vizodu/src/main/wheel/wheel_draw.h"

using namespace vlm_vizodu;

namespace {

void BM_FrameWithBackglass1080p(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto dir = vlm::TempDir::create("vlm-bench-backglass");
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    vlm_core::velmora::VelmoraConfig config;
    config.cabinet_principal = 1;
    config.cabinet_display2_enabled = true;
    config.cabinet_display2_role = vlm_core::velmora::DisplayRole::BackglassMarquee;
    config.cabinet_monitor2 = 1;  // the screen there is
    AppServices services;
    services.swf_diag_path = dir->path() / "diag.txt";
    App app = vlm_vizodu::testing::create_settled_app(dir->path(), dir->path() / "rl", {}, config, 1, std::move(services));

    SDL_InitSubSystem(SDL_INIT_VIDEO);
    vlm_renderer::Renderer::prepare_window_attributes();
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 1920, 1080, SDL_WINDOW_OPENGL);
    app.window = make_shared_window(win);
    auto made = vlm_renderer::Renderer::create(win, false);
    if (!made) {
        state.SkipWithError(made.error().to_string().c_str());
        return;
    }
    app.renderer = std::move(*made);
    auto& r = *app.renderer;
    r.resize(1920, 1080);
    const auto mode = state.range(0);
    if (mode >= 1) {
        init_backglass_window(app);
        if (!app.backglass_renderer) {
            state.SkipWithError("no backglass renderer");
            return;
        }
        std::vector<std::uint8_t> picture(std::size_t(1920) * 1080 * 4);
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = std::uint8_t(i * 7 % 251);
        app.backglass_texture = app.backglass_renderer->upload_rgba(picture, 1920, 1080);
        app.backglass_static = true;
        app.backglass_dirty = true;
        r.make_current();
    }

    std::vector<vlm_core::database::WheelItem> items;
    for (int i = 0; i < 40; ++i) {
        vlm_core::database::WheelItem item;
        item.name = fmt::format("Galaxy Raiders Part {}", i);
        items.push_back(item);
    }
    vlm_ui::Wheel wheel(std::move(items));
    wheel.visible_half = 5;  // 13 slots
    wheel.jump_to(20);
    const WheelPlacement p{vlm_ui::WheelView::Normal, false, 1920, 1080};
    LabelCache labels;
    std::vector<TextureId> released;
    RendererDrawSink sink(r);
    vlm_renderer::FrameStats stats;
    auto frame = [&] {
        auto records = place_wheel_records(wheel.layout(p.view, p.sw, p.sh), wheel, p,
                                           [](const vlm_core::database::WheelItem&) { return std::nullopt; });
        draw_wheel(sink, records, wheel, p, WheelDrawState{}, labels, released);
        auto ok = r.present_frame(stats);
        r.free_textures(released);
        released.clear();
        if (mode == 2) app.backglass_dirty = true;
        present_backglass(app);
        return ok;
    };
    for (int warm = 0; warm < 3; ++warm) (void)frame();
    const auto backglass_frames = app.backglass_renderer ? app.backglass_renderer->frame_count : 0;
    for (auto _ : state) {
        auto ok = frame();
        benchmark::DoNotOptimize(ok);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["backglass_presents"] =
        double(app.backglass_renderer ? app.backglass_renderer->frame_count - backglass_frames : 0);
    reset_backglass(app);
    app.renderer.reset();
    app.window.reset();
}
// The CPU column counts every thread: llvmpipe rasterises on its own.
BENCHMARK(BM_FrameWithBackglass1080p)
    ->ArgName("backglass")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
