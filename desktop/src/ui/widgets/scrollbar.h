#pragma once
// The themed vertical scroll bar of lists that draw only their visible
// rows and keep their own offset: geometry and the response to one
// frame's input apart from the toolkit, and the bar drawn with it.
#include <optional>

#include <imgui.h>

namespace vlm_desktop::ui {

struct BarRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const BarRect&) const = default;
};

inline constexpr float kScrollArrowMin = 14;
inline constexpr float kScrollThumbMin = 16;

struct ScrollbarGeometry {
    float button = 0;        // height of each arrow button
    BarRect up, down, track;
    float track_length = 0;
    bool can_scroll = false;
    // With can_scroll only.
    float thumb_length = 0, travel = 0;
    BarRect thumb;
};

ScrollbarGeometry scrollbar_geometry(const BarRect& rect, float offset, float max_offset, float viewport,
                                     float content);

// One frame's input on the bar, first match wins.
struct ScrollbarInput {
    bool up_clicked = false, down_clicked = false;
    std::optional<float> thumb_drag;        // vertical drag delta while the thumb is dragged
    std::optional<float> track_click_y;     // pointer height of a click on the track
};

// The offset after `input`; unchanged when the bar cannot scroll.
float scrollbar_offset(const ScrollbarGeometry& g, const ScrollbarInput& input, float offset, float max_offset,
                       float viewport, float drag_factor);

// Draws the bar in `rect` with the stored theme's look and applies the
// pointer to `offset`; true when the offset changed.
bool themed_scrollbar(const char* id, const BarRect& rect, float& offset, float max_offset, float viewport,
                      float content, float drag_factor = 1.0f, bool enabled = true);

}  // namespace vlm_desktop::ui
