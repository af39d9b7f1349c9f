// One normal cabinet frame at 1920 x 1080: 13 wheel slots of name labels
// (rasterised once, then taken from the label cache), the pointer, and the
// present: with the CRT effect off, on, and on with a screen transition
// running (every kind in turn, mid-way); the last two also with a box of the
// scene moving every frame, so that no frame draws what the one before drew.
// Each pass on its own (finished before the clock stops) shows where the
// time goes, and the transition frame kind by kind. Target: 16.7 ms at 1080p on
// llvmpipe, a frame of a 60 Hz screen, also with the CRT effect and a
// transition on a 2-core cabinet (LP_NUM_THREADS=2). The RESULT lines name
// llvmpipe's thread count.
//   LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_frame
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <epoxy/gl.h>

#include "bench/bench_figures.h"
#include "bench/bench_reporter.h"
#include "bench/screen_1080p.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/transition.h"
#include "vizodu/src/main/wheel/wheel_draw.h"
#include "vizodu/renderer/testing/probes.h"

using namespace vlm_vizodu;

namespace {

using vlm_bench::Screen1080p;

// Argument: 0 CRT off, 1 CRT on, 2 CRT on and a transition running; 3 and
// 4 as 1 and 2 with a box of the scene moving. A second argument below 14 holds the
// transition at that kind, mid-way.
void BM_CabinetFrame1080p(benchmark::State& state) {
    Screen1080p screen;
    if (!screen.open(state)) return;
    auto& r = *screen.renderer;
    r.crt.crt_active = state.range(0) >= 1;
    const bool transition = state.range(0) == 2 || state.range(0) == 4;
    const bool moving = state.range(0) >= 3;
    const int64_t held_kind = state.range(1);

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
    std::vector<std::uint8_t> pointer_px(64 * 64 * 4, 200);
    WheelDrawState draw_state;
    draw_state.pointer = r.upload_rgba(pointer_px, 64, 64);
    draw_state.pointer_at = place_pointer(p, 64, 64, 0.0f);
    LabelCache labels;
    std::vector<TextureId> released;
    RendererDrawSink sink(r);
    vlm_renderer::FrameStats stats;
    std::size_t slots = 0;
    std::uint32_t frames = 0;
    auto frame = [&] {
        if (transition) {
            stats.transition_kind = held_kind < vlm_renderer::kTransitionKindCount
                                        ? std::uint32_t(held_kind)
                                        : frames % vlm_renderer::kTransitionKindCount;
            stats.transition_progress = 0.25f + 0.5f * static_cast<float>(frames % 8) / 8.0f;
        }
        // The pointer is drawn over the effect: what moves under it is a
        // box of the scene.
        if (moving) r.draw_quad(static_cast<float>(frames % 600), 500.0f, 64.0f, 64.0f, 1.0f, 0.5f, 0.2f, 1.0f);
        ++frames;
        auto records = place_wheel_records(wheel.layout(p.view, p.sw, p.sh), wheel, p,
                                           [](const vlm_core::database::WheelItem&) { return std::nullopt; });
        slots = records.size();
        draw_wheel(sink, records, wheel, p, draw_state, labels, released);
        auto ok = r.present_frame(stats);
        r.free_textures(released);
        released.clear();
        return ok;
    };
    for (int warm = 0; warm < 3; ++warm) (void)frame();  // labels rasterised, shaders compiled
    if (transition) {
        r.capture_snapshot();  // the screen being left
        // Every kind's programs: a kind drawn in bands makes one more each
        // time it comes round, up to three.
        for (std::uint32_t k = 0; k < 3 * vlm_renderer::kTransitionKindCount; ++k) (void)frame();
    }
    for (auto _ : state) {
        auto ok = frame();
        benchmark::DoNotOptimize(ok);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["slots"] = double(slots);
    state.counters["labels"] = double(labels.size());
    state.SetLabel("target 16.7 ms");
}
// The CPU column counts every thread: llvmpipe rasterises on its own.
BENCHMARK(BM_CabinetFrame1080p)
    ->ArgNames({"crt", "kind"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {99}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
// The transition frame kind by kind, the scene moving.
BENCHMARK(BM_CabinetFrame1080p)
    ->ArgNames({"crt", "kind"})
    ->ArgsProduct({{4}, benchmark::CreateDenseRange(0, 13, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One pass of a 1080p frame on its own, over a full-screen picture, each
// run finished (glFinish) before the clock stops. Argument: 0 the scene's
// clear, 1 a plain copy of the screen, 2 the CRT effect, 3 a blend of two
// pictures (a wipe), 4 the swap, 5 the snapshot a transition starts from.
void BM_FramePass1080p(benchmark::State& state) {
    Screen1080p screen;
    if (!screen.open(state)) return;
    auto& r = *screen.renderer;
    r.crt.crt_active = true;
    std::vector<std::uint8_t> px(std::size_t(1920) * 1080 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 2654435761u) >> 24);
    const TextureId picture = r.upload_rgba(px, 1920, 1080);
    vlm_renderer::FrameStats stats;
    r.draw_sprite({0, 0, 1920, 1080, 1, 1, 1, 1, picture});
    (void)r.present_frame(stats);
    r.capture_snapshot();
    r.make_current();
    vlm_renderer::gl::ColorTarget scratch = vlm_renderer::gl::make_color_target(1920, 1080, "bench scratch");
    auto* passes = &vlm_renderer::RendererProbe::passes(r);
    const auto ctx = r.pass_context();
    auto run = [&] {
        switch (state.range(0)) {
        case 0:
            glBindFramebuffer(GL_FRAMEBUFFER, r.trans_offscreen().framebuffer);
            glDisable(GL_SCISSOR_TEST);
            glClear(GL_COLOR_BUFFER_BIT);
            break;
        case 1: ctx.copy.run(r.trans_offscreen(), scratch.framebuffer, 1920, 1080); break;
        case 2: passes->crt_pass(ctx, r.trans_offscreen().texture, scratch.framebuffer); break;
        case 3:
            (void)passes->transition_pass(ctx, 0.5f, std::uint32_t(vlm_renderer::TransitionKind::WipeHorizontal),
                                          scratch.framebuffer);
            break;
        case 4: SDL_GL_SwapWindow(screen.win); break;
        default: r.capture_snapshot(); break;
        }
        glFinish();
    };
    for (int warm = 0; warm < 3; ++warm) run();
    for (auto _ : state) run();
    state.SetLabel("a part of the frame");
    vlm_renderer::gl::destroy_color_target(scratch);
}
BENCHMARK(BM_FramePass1080p)
    ->ArgName("pass")
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    vlm_bench::MillisecondsReporter reporter;
    if (!vlm_bench::run_benchmarks(argc, argv, reporter)) return 1;
    const char* threads = std::getenv("LP_NUM_THREADS");
    const std::string suffix = std::string("_lp") + (threads && *threads ? threads : "default");
    const char* names[] = {"frame_1080p", "frame_1080p_crt", "frame_1080p_crt_transition", "frame_1080p_crt_moving",
                           "frame_1080p_crt_transition_moving"};
    for (int arg = 0; arg < 5; ++arg) {
        const double ms =
            reporter.ms(fmt::format("BM_CabinetFrame1080p/crt:{}/kind:99/process_time/real_time", arg));
        if (ms > 0) vlm_bench::print_result(names[arg] + suffix, ms, "ms", 16.7);
    }
    // Where the time goes: not judged, for comparison.
    for (std::uint32_t kind = 0; kind < vlm_renderer::kTransitionKindCount; ++kind) {
        const double ms =
            reporter.ms(fmt::format("BM_CabinetFrame1080p/crt:4/kind:{}/process_time/real_time", kind));
        if (ms > 0)
            std::printf("PART frame_1080p_crt_transition_moving_%s%s %.3f ms\n",
                        std::string(vlm_renderer::transition_kind_name(kind)).c_str(), suffix.c_str(), ms);
    }
    const char* passes[] = {"clear", "copy", "crt", "blend_wipe", "swap", "snapshot"};
    for (int arg = 0; arg < 6; ++arg) {
        const double ms = reporter.ms(fmt::format("BM_FramePass1080p/pass:{}/process_time/real_time", arg));
        if (ms > 0) std::printf("PART pass_1080p_%s%s %.3f ms\n", passes[arg], suffix.c_str(), ms);
    }
    return 0;
}
