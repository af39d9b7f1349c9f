#pragma once
// A renderer on a real GL context (Mesa llvmpipe under Xvfb) whose frames
// are read back. VLM_RENDER_SHOTS=<folder> keeps every captured frame as a
// PNG named after the test.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "common/testing/wait.h"
#include "vizodu/renderer/device.h"
#include "vizodu/renderer/testing/device_probe.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/testing/probes.h"

namespace vlm_renderer_test {

using vlm_renderer::FrameStats;
using vlm_renderer::Renderer;
using vlm_renderer::Sprite;
using vlm_renderer::TextureId;

struct Rgba {
    int r, g, b, a;
};

inline std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    return px;
}

inline Sprite sprite(float x, float y, float w, float h, TextureId t) {
    Sprite s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    s.texture = t;
    return s;
}

class GlFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 160, kHeight = 120;

    void SetUp() override {
        // The device flags are the process's: no earlier case's lost device
        // or pending purge carries over.
        vlm_renderer::DEVICE_LOST = false;
        vlm_renderer::DEVICE_LOST_BACKGLASS = false;
        vlm_renderer::OOM_PURGE_PENDING = false;
        vlm_renderer::forget_uncaptured_errors();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Renderer::prepare_window_attributes();
        window_ = SDL_CreateWindow("renderer test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        auto r = Renderer::create(window_, false);
        ASSERT_TRUE(r) << r.error().chain();
        renderer_ = std::move(*r);
    }
    void TearDown() override {
        renderer_.reset();
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // Presents one frame and returns the captured surface.
    const std::vector<uint8_t>& frame() {
        FrameStats stats;
        return frame(stats);
    }
    const std::vector<uint8_t>& frame(FrameStats& stats) {
        renderer_->request_capture();
        auto ok = renderer_->present_frame(stats);
        EXPECT_TRUE(ok && *ok);
        last_draw_calls_ = stats.draw_calls;
        auto [w, h] = renderer_->surface_size();
        save_shot(renderer_->captured_frame(), w, h);
        return renderer_->captured_frame();
    }
    // Gives the window and the renderer a new size, and returns once frames
    // come out at it. The X server applies a size asynchronously (the shell
    // resizes on the server's size event, so this waits for it the same way),
    // and Mesa's software driver takes a new window size up at some swap
    // after that: until then frames are clipped to the old size. A white
    // pixel in the new bottom-right corner shows when they no longer are.
    void resize_window(int w, int h) {
        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        const bool same = width == w && height == h;  // no size event comes then
        SDL_SetWindowSize(window_, w, h);
        SDL_Event ev;
        vlm::testing::wait_until(
            [&] {
                bool resized = false;
                while (SDL_PollEvent(&ev))
                    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized = true;
                return resized || same;
            },
            vlm::testing::kEventLimit, std::chrono::milliseconds(5));
        renderer_->resize(uint32_t(w), uint32_t(h));
        const TextureId probe = renderer_->upload_rgba(solid(1, 1, 255, 255, 255), 1, 1);
        const bool settled = vlm::testing::wait_until(
            [&] {
                renderer_->draw_overlay_sprite(sprite(float(w - 1), float(h - 1), 1, 1, probe));
                const auto& px = frame();
                return px.size() == size_t(w) * size_t(h) * 4 && at(px, w - 1, h - 1).r == 255;
            },
            vlm::testing::kEventLimit, std::chrono::milliseconds(10));
        renderer_->free_texture(probe);
        frame();  // the probe gone
        ASSERT_TRUE(settled) << "frames never came out at " << w << "x" << h;
    }

    void save_shot(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, const std::string& suffix = "") {
        const char* dir = std::getenv("VLM_RENDER_SHOTS");
        if (!dir) return;
        std::string name = std::string(dir) + "/" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(shot_++) + suffix + ".png";
        stbi_write_png(name.c_str(), int(w), int(h), 4, px.data(), int(w) * 4);
    }
    Rgba at(const std::vector<uint8_t>& px, int x, int y) {
        const int w = int(renderer_->surface_size().first);
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static void expect_near(Rgba got, Rgba want, int tol = 2) {
        SCOPED_TRACE(::testing::Message() << "want " << want.r << "," << want.g << "," << want.b);
        EXPECT_NEAR(got.r, want.r, tol);
        EXPECT_NEAR(got.g, want.g, tol);
        EXPECT_NEAR(got.b, want.b, tol);
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    uint32_t last_draw_calls_ = 0;
    int shot_ = 0;
};

}  // namespace vlm_renderer_test
