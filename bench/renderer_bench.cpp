// Renderer throughput: 2,000 textured sprites per frame at 1920 x 1080,
// plain and with the post effects (CRT, a DirectionalBlurWipe transition,
// both), batch building alone, and image decoding by the asset workers.
// A running transition under the CRT effect at 1080p, kind by kind, full
// and scanline-only, drawn three ways side by side: the effect's pass
// alone, the blend drawn first and the effect over it (two passes), and the
// blend drawn inside the effect's pass (one). RESULT lines give the one
// pass against the two it replaces and against the effect alone, over the
// kinds a frame draws in the one pass (those that blend the whole screen,
// but for the blur wipe); they name llvmpipe's thread count.
//   LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_renderer
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <epoxy/gl.h>

#include "bench/bench_figures.h"
#include "bench/bench_reporter.h"
#include "bench/screen_1080p.h"
#include "vizodu/renderer/asset_loader.h"
#include "vizodu/renderer/crt_transition.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/testing/probes.h"
#include "vizodu/renderer/transition.h"

using namespace vlm_renderer;

namespace {

constexpr int kSprites = 2000;

Sprite make_sprite(int i, TextureId tex) {
    Sprite s;
    s.x = float((i * 37) % 1850);
    s.y = float((i * 53) % 1010);
    s.w = 64;
    s.h = 64;
    s.a = 0.9f;
    s.texture = tex;
    s.rotation = (i % 7) * 0.1f;
    return s;
}

std::vector<uint8_t> noise(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u + seed * 97) >> 13);
    return px;
}

using vlm_bench::Screen1080p;

// Argument: 0 plain, 1 CRT full, 2 DirectionalBlurWipe playing, 3 both.
void BM_SpriteFrame1080p(benchmark::State& state) {
    Screen1080p screen;
    if (!screen.open(state)) return;
    auto& r = *screen.renderer;
    std::vector<TextureId> textures;
    for (uint32_t t = 0; t < 16; ++t) textures.push_back(r.upload_rgba(noise(64, 64, t), 64, 64));
    const bool crt = state.range(0) == 1 || state.range(0) == 3;
    const bool blend = state.range(0) == 2 || state.range(0) == 3;
    r.crt.crt_active = crt;
    FrameStats stats;
    if (blend) {
        r.capture_snapshot();
        stats.transition_kind = uint32_t(TransitionKind::DirectionalBlurWipe);
        stats.transition_progress = 0.5f;
    }
    auto queue = [&] {
        // Runs of 8 sprites share a texture, as wheel entries and layers do.
        for (int i = 0; i < kSprites; ++i) r.draw_sprite(make_sprite(i, textures[(i / 8) % textures.size()]));
    };
    for (int warm = 0; warm < 3; ++warm) {  // shader compilation and first allocations
        queue();
        (void)r.present_frame(stats);
    }
    for (auto _ : state) {
        queue();
        auto ok = r.present_frame(stats);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draws"] = stats.draw_calls;
}
// The CPU column counts every thread of the process: llvmpipe rasterises
// on threads of its own.
BENCHMARK(BM_SpriteFrame1080p)
    ->ArgName("effects")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The three ways of drawing a frame of a transition under the effect, and
// what each took, summed over the runs of one kind and mode.
enum Path { kCrtAlone = 0, kTwoPasses = 1, kOnePass = 2, kPaths = 3 };
struct PathTimes {
    double wall_ms[kPaths] = {}, cpu_ms[kPaths] = {};
    int64_t runs = 0;
};
// By kind, then full (0) or scanline-only (1).
PathTimes g_path_times[kTransitionKindCount][2];

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Arguments: kind, scanline-only (0 full, 1 flat). Each iteration draws the
// frame the three ways in turn, each finished before its clock stops: the
// effect's pass alone over the live frame, the blend into a target and the
// effect over it, and the blend inside the effect's pass. Taken side by
// side, the three meet the same load of a shared machine.
void BM_CrtTransition1080p(benchmark::State& state) {
    Screen1080p screen;
    if (!screen.open(state)) return;
    auto& r = *screen.renderer;
    r.crt.crt_active = true;
    const int flat = state.range(1) != 0;
    r.crt.flat_mode = flat;
    // Two full-screen pictures of noise: the snapshot and the live frame.
    FrameStats stats;
    for (uint32_t seed : {1u, 2u}) {
        const TextureId picture = r.upload_rgba(noise(1920, 1080, seed), 1920, 1080);
        r.draw_sprite({0, 0, 1920, 1080, 1, 1, 1, 1, picture});
        (void)r.present_frame(stats);
        if (seed == 1) r.capture_snapshot();
    }
    r.make_current();
    gl::ColorTarget blended = gl::make_color_target(1920, 1080, "bench blend"),
                    out = gl::make_color_target(1920, 1080, "bench out");
    FramePasses& passes = RendererProbe::passes(r);
    const PassContext ctx = r.pass_context();
    const uint32_t kind = uint32_t(state.range(0));
    // The effect's pass as a frame of a blend over the whole screen runs it.
    CrtPipeline effect(1920, 1080, RendererProbe::sampler(r));
    effect.write_uniforms(crt_uniforms(r.crt, 1920, 1080));
    uint32_t frames = 0;
    auto run = [&](int path) {
        // Part way, a little further each frame, as a transition runs.
        const float p = 0.25f + 0.5f * float(frames % 8) / 8.0f;
        switch (path) {
        case kCrtAlone: passes.crt_pass(ctx, ctx.trans_offscreen.texture, out.framebuffer); break;
        case kTwoPasses:
            (void)passes.transition_pass(ctx, p, kind, blended.framebuffer);
            passes.crt_pass(ctx, blended.texture, out.framebuffer);
            break;
        default:
            effect.run_blended({p, kind, 0.0f, 0.0f}, RendererProbe::snapshot_target(r).texture, ctx.trans_offscreen.texture,
                               out.framebuffer, 1920, 1080);
            break;
        }
        glFinish();
    };
    for (int warm = 0; warm < 3; ++warm)  // programs compiled, targets made
        for (int path = 0; path < kPaths; ++path) run(path);
    PathTimes& times = g_path_times[kind][flat];
    times = {};
    for (auto _ : state) {
        for (int path = 0; path < kPaths; ++path) {
            const auto wall = std::chrono::steady_clock::now();
            const double cpu = process_cpu_ms();
            run(path);
            times.wall_ms[path] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
            times.cpu_ms[path] += process_cpu_ms() - cpu;
        }
        ++frames;
        ++times.runs;
    }
    const double n = double(std::max<int64_t>(times.runs, 1));
    state.counters["crt_ms"] = times.wall_ms[kCrtAlone] / n;
    state.counters["two_ms"] = times.wall_ms[kTwoPasses] / n;
    state.counters["one_ms"] = times.wall_ms[kOnePass] / n;
    gl::destroy_color_target(blended);
    gl::destroy_color_target(out);
}
BENCHMARK(BM_CrtTransition1080p)
    ->ArgNames({"kind", "flat"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, int64_t(kTransitionKindCount) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_BuildBatches(benchmark::State& state) {
    DrawLists lists;
    for (int i = 0; i < kSprites; ++i) lists.push_sprite(make_sprite(i, TextureId(2 + (i / 8) % 16)));
    std::vector<Vertex> vertices;
    std::vector<Batch> batches;
    auto known = [](TextureId) { return true; };
    for (auto _ : state) {
        build_unified(lists.list, known, vertices, batches);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_BuildBatches);

void BM_WorkerDecodePng(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "vlm-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const fs::path dir = tmpl;
    constexpr int kImages = 32;
    for (int i = 0; i < kImages; ++i) {
        auto px = noise(256, 256, uint32_t(i));
        stbi_write_png((dir / ("img" + std::to_string(i) + ".png")).c_str(), 256, 256, 4, px.data(), 256 * 4);
    }
    {
        auto started = AssetLoader::start(dir);
        if (!started) {
            state.SkipWithError(started.error().chain().c_str());
            return;
        }
        AssetLoader& loader = **started;
        for (auto _ : state) {
            (void)loader.set_context("bench", false);
            for (int i = 0; i < kImages; ++i) {
                const std::string name = "img" + std::to_string(i) + ".png";
                loader.request_path(AssetKey::special_art("bench", name), dir / name);
            }
            size_t got = 0;
            while (got < kImages) {
                got += loader.poll_responses().size();
                if (got < kImages) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        state.SetItemsProcessed(state.iterations() * kImages);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_WorkerDecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The kinds whose blend covers the whole screen under the effect at the
// benchmark's progress: those the effect cannot draw part by part.
bool blends_whole_screen(uint32_t kind) {
    CrtSettings settings;
    settings.crt_active = true;
    const CrtUniforms crt = crt_uniforms(settings, 1920, 1080);
    for (uint32_t frame = 0; frame < 8; ++frame)
        if (!plan_crt_transition(kind, 0.25f + 0.5f * float(frame) / 8.0f, crt, 1920, 1080).all(CrtTilePart::Blend))
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vlm_bench::MillisecondsReporter reporter;
    if (!vlm_bench::run_benchmarks(argc, argv, reporter)) return 1;
    const char* threads = std::getenv("LP_NUM_THREADS");
    const std::string suffix = std::string("_lp") + (threads && *threads ? threads : "default");
    for (int flat : {0, 1}) {
        const std::string mode = flat ? "_scanline_only" : "_full";
        // Means a frame over the kinds a frame draws in the one pass, wall
        // and CPU (every thread of the process: llvmpipe draws on its own).
        double wall[kPaths] = {}, cpu[kPaths] = {};
        int kinds = 0;
        for (uint32_t kind = 0; kind < kTransitionKindCount; ++kind) {
            const PathTimes& t = g_path_times[kind][flat];
            if (t.runs == 0) continue;
            const double n = double(t.runs);
            const bool whole = blends_whole_screen(kind);
            // What a frame of the kind draws: the one pass, unless the blend
            // reads its pictures many times at each place.
            const bool one_pass = whole && !transition_blend_reads_many(kind);
            std::printf("PART crt_transition_1080p%s_%s%s crt alone %.2f ms, two passes %.2f ms, one pass %.2f ms "
                        "(cpu %.2f / %.2f / %.2f ms)%s\n",
                        mode.c_str(), std::string(transition_kind_name(kind)).c_str(), suffix.c_str(),
                        t.wall_ms[kCrtAlone] / n, t.wall_ms[kTwoPasses] / n, t.wall_ms[kOnePass] / n,
                        t.cpu_ms[kCrtAlone] / n, t.cpu_ms[kTwoPasses] / n, t.cpu_ms[kOnePass] / n,
                        !whole ? " (drawn part by part in a frame)" : one_pass ? "" : " (drawn in two passes in a frame)");
            if (!one_pass) continue;
            for (int path = 0; path < kPaths; ++path) wall[path] += t.wall_ms[path] / n, cpu[path] += t.cpu_ms[path] / n;
            ++kinds;
        }
        if (kinds == 0) continue;
        for (int path = 0; path < kPaths; ++path) wall[path] /= kinds, cpu[path] /= kinds;
        // Not judged: what the one pass is measured against.
        std::printf("PART crt_1080p%s_alone%s %.3f ms (cpu %.3f ms)\n", mode.c_str(), suffix.c_str(), wall[kCrtAlone],
                    cpu[kCrtAlone]);
        std::printf("PART crt_transition_1080p%s_two_passes%s %.3f ms (cpu %.3f ms)\n", mode.c_str(), suffix.c_str(),
                    wall[kTwoPasses], cpu[kTwoPasses]);
        vlm_bench::print_result("crt_transition_1080p" + mode + "_one_pass" + suffix, wall[kOnePass], "ms", 16.7);
        // The one pass against the two it replaces, and against the effect
        // alone, whose cost it should come near.
        vlm_bench::print_result("crt_transition_1080p" + mode + "_one_pass_over_two_passes" + suffix,
                                wall[kOnePass] / wall[kTwoPasses], "ratio", 1.0);
        vlm_bench::print_result("crt_transition_1080p" + mode + "_one_pass_over_two_passes_cpu" + suffix,
                                cpu[kOnePass] / cpu[kTwoPasses], "ratio", 1.0);
        vlm_bench::print_result("crt_transition_1080p" + mode + "_one_pass_over_crt_alone" + suffix,
                                wall[kOnePass] / wall[kCrtAlone], "ratio", 1.5);
    }
    return 0;
}