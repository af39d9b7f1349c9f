#pragma once
// A hidden OpenGL test window with the main window's toolkit host,
// for tests that draw a hosted window under Xvfb, read its pixels back and
// leave a PNG beside the build for a look.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::app::testing {

struct HostedWindowScreen : ::testing::Test {
    ui::GlTestWindow screen;
    std::optional<ui::ImGuiFrameGui> gui;
    int width = 800, height = 600;  // the window's, read back
    float gui_width = 1280, gui_height = 720;  // the toolkit's screen
    std::vector<std::uint8_t> pixels;

    void SetUp() override {
        if (const std::string why = screen.open(width, height); !why.empty()) GTEST_SKIP() << why;
        for (auto candidate : ui::ui_font_candidates()) {
            const std::string path(candidate);
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                std::fclose(f);
                ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 11 * 1.4f, nullptr,
                                                         ui::ui_glyph_ranges().data());
                break;
            }
        }
        gui.emplace(screen.window, gui_width, gui_height);
    }
    void TearDown() override {
        gui.reset();
        screen.close();
    }
    // Draws the toolkit's last frame over black.
    void render() { screen.render(); }
    // Keeps the pixels of what was drawn last and writes them as `png`.
    void read_back(const char* png) {
        glFinish();
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        vlm::platform::flip_rows(pixels, width, height, 4);
        (void)vlm::platform::write_png_rgba(std::string(VLM_BINARY_DIR) + "/" + png, width, height, pixels);
    }
    // Hosts `host` with `body` in the Dark theme for four frames over black
    // (and the modal backdrop when asked), keeps the last frame's pixels
    // and writes them as `png`.
    void draw_hosted(const ui::HostedWindow& host, const std::function<void()>& body, const char* png,
                     bool backdrop = false) {
        for (int i = 0; i < 4; ++i) {
            ui::FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(0, ui::theme_palette(0));
            if (backdrop) gui->modal_backdrop();
            gui->host_window(host, body);
            gui->end_frame(1.0 / 60);
            render();
        }
        read_back(png);
    }
};

}  // namespace vlm_desktop::app::testing
