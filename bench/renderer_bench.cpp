// Renderer throughput: 2,000 textured sprites per frame at 1920 x 1080,
// plain and with the post effects (CRT, a DirectionalBlurWipe transition,
// both), batch building alone, and image decoding by the asset workers.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_renderer
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "vizodu/renderer/asset_loader.h"
#include "vizodu/renderer/renderer.h"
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

// Argument: 0 plain, 1 CRT full, 2 DirectionalBlurWipe playing, 3 both.
void BM_SpriteFrame1080p(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 1920, 1080, SDL_WINDOW_OPENGL);
    auto made = Renderer::create(win, false);
    if (!made) {
        state.SkipWithError(made.error().to_string().c_str());
        return;
    }
    auto& r = **made;
    r.resize(1920, 1080);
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
    made->reset();
    SDL_DestroyWindow(win);
    SDL_Quit();
}
// The CPU column counts every thread of the process: llvmpipe rasterises
// on threads of its own.
BENCHMARK(BM_SpriteFrame1080p)
    ->ArgName("effects")
    ->DenseRange(0, 3)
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

}  // namespace

BENCHMARK_MAIN();
