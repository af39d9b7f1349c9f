#pragma once
// A toolkit context without a window for the widgets' tests: one host
// window over the whole screen, the pointer scripted through the
// toolkit's input state.
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

// A toolkit context without a window: one host window over the whole
// screen, the pointer scripted through the toolkit's input state.
struct HeadlessWidgets : ::testing::Test {
    ImGuiContext* context = ImGui::CreateContext();

    HeadlessWidgets() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessWidgets() override {
        forget_context_theme();
        ImGui::DestroyContext(context);
    }
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    void frame(ImVec2 pointer, bool down, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        draw();
        ImGui::End();
        cursor = ImGui::GetMouseCursor();
        ImGui::EndFrame();
    }
    // Hover, press and release at `at`; the responses of the three frames.
    std::vector<WidgetResponse> click(ImVec2 at, const std::function<WidgetResponse()>& draw) {
        std::vector<WidgetResponse> seen;
        frame(at, false, [&] { seen.push_back(draw()); });
        frame(at, true, [&] { seen.push_back(draw()); });
        frame(at, false, [&] { seen.push_back(draw()); });
        return seen;
    }
    static bool any_click(const std::vector<WidgetResponse>& rs) {
        for (const auto& r : rs)
            if (r.clicked) return true;
        return false;
    }
};

}  // namespace vlm_desktop::ui
