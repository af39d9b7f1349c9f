#pragma once
// A toolkit context with the frame's GUI and no window, for tests that
// script the frame's input: the screen is 800 x 600.
#include <optional>

#include <imgui.h>

#include "desktop/src/ui/windows/imgui_frame_gui.h"

namespace vlm_desktop::ui {

struct HeadlessGuiContext {
    ImGuiContext* context = ImGui::CreateContext();
    std::optional<ImGuiFrameGui> gui;

    HeadlessGuiContext() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        gui.emplace(nullptr, 800, 600);
    }
    ~HeadlessGuiContext() {
        gui.reset();
        ImGui::DestroyContext(context);
    }
    HeadlessGuiContext(const HeadlessGuiContext&) = delete;
    HeadlessGuiContext& operator=(const HeadlessGuiContext&) = delete;
};

}  // namespace vlm_desktop::ui
