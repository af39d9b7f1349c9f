#pragma once
// Text at a size in points. The interface font is loaded for the body
// size; a window's items are drawn larger or smaller by scaling it.
#include <imgui.h>

namespace vlm_desktop::ui {

inline constexpr float kBodyTextPoints = 11.0f;

// The font's height in pixels at `points`.
inline float text_pixels(float points) { return ImGui::GetFontSize() * points / kBodyTextPoints; }

// The current window's items at `points` until the end of the scope.
class ScopedTextSize {
public:
    explicit ScopedTextSize(float points) { ImGui::SetWindowFontScale(points / kBodyTextPoints); }
    ~ScopedTextSize() { ImGui::SetWindowFontScale(1.0f); }
    ScopedTextSize(const ScopedTextSize&) = delete;
    ScopedTextSize& operator=(const ScopedTextSize&) = delete;
};

}  // namespace vlm_desktop::ui
