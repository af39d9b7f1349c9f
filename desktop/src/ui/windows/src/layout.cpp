/*
 * Works out where windows and panels go, in the screen's coordinates, without drawing anything. A
 * WindowMemory carries a window's position between frames: place_window reads it or centres anew,
 * settle_centre corrects a fresh centring once the real size is known, and drag_title_strip
 * overwrites it as the user drags. The panel functions keep no state and derive their rectangles
 * from the screen and a remembered preview width.
 */
#include "desktop/src/ui/windows/layout.h"

#include <algorithm>

namespace vlm_desktop::ui {

namespace {

// Within [low, high]; `low` wins when the range is empty.
float keep_within(float value, float low, float high) { return std::max(low, std::min(value, high)); }

}  // namespace

Point centred_position(const ScreenRect& screen, float box_width, float box_height, bool clamped_centre) {
    // With the clamp, a box larger than the screen starts at the left or top edge; without it the
    // box overhangs both sides. On a screen from 0 to 800, a box 1000 wide lands at 0 or at -100.
    if (clamped_centre)
        return {std::max(screen.left, screen.left + (screen.width() - box_width) / 2),
                std::max(screen.top, screen.top + (screen.height() - box_height) / 2)};
    return {(screen.left + screen.right) / 2 - box_width / 2, (screen.top + screen.bottom) / 2 - box_height / 2};
}

Point place_window(WindowMemory& memory, const ScreenRect& screen, float box_width, float box_height,
                   bool clamped_centre) {
    const Point centred = centred_position(screen, box_width, box_height, clamped_centre);
    // The request is used up here, and settle lets the next two settle_centre calls centre again
    // with the measured size. Without a request, an empty memory yields the centre but stays
    // empty.
    if (memory.recentre) {
        memory.recentre = false;
        memory.settle = 2;
        memory.remembered = centred;
        return centred;
    }
    return memory.remembered.value_or(centred);
}

bool window_fills_area(const ScreenRect& window, const ScreenRect& area) {
    return window.left <= area.left + 1 && window.top <= area.top + 1 && window.right >= area.right - 1 &&
           window.bottom >= area.bottom - 1;
}

bool settle_centre(WindowMemory& memory, const ScreenRect& screen, float real_width, float real_height) {
    if (memory.settle <= 0) return false;
    --memory.settle;
    const Point centred = centred_position(screen, real_width, real_height, true);
    // An empty memory differs from every point, so it counts as moved too.
    const bool moved = memory.remembered != centred;
    memory.remembered = centred;
    return moved;
}

bool drag_title_strip(WindowMemory& memory, Point used, float window_width, float strip_height,
                      const ScreenRect& screen, const DragInput& input) {
    // Read before the press is handled, so the frame that starts a drag doesn't move the window.
    // The strip only matters for the press; afterwards the pointer may leave it.
    const bool was_dragging = memory.dragging;
    const bool inside = input.pointer && input.pointer->x >= used.x && input.pointer->x <= used.x + window_width &&
                        input.pointer->y >= used.y && input.pointer->y <= used.y + strip_height;
    if (inside && input.pressed) memory.dragging = true;
    if (input.released) memory.dragging = false;
    if (!was_dragging || !input.held || (input.delta.x == 0 && input.delta.y == 0)) return false;
    // Horizontally the whole window stays on screen, vertically only the strip must: with a bottom
    // at 600 and a strip of 20, y may reach 580.
    memory.remembered = Point{keep_within(used.x + input.delta.x, screen.left, screen.right - window_width),
                              keep_within(used.y + input.delta.y, screen.top, screen.bottom - strip_height)};
    return true;
}

float preview_width(std::optional<float> remembered, float available) {
    const float wanted = std::clamp(remembered.value_or(kPreviewMaxWidth), kPreviewMinWidth, kPreviewMaxWidth);
    // The available space wins over the minimum width, so a narrow screen gives a narrower
    // preview, down to zero.
    return std::max(0.0f, std::min(wanted, available));
}

PanelRects panel_layout(const ScreenRect& screen, std::optional<float> remembered_preview_width) {
    PanelRects r;
    // Space is handed out from the bottom up: toolbar, then detail, then list and preview side by
    // side. On a short screen the upper panels shrink to zero height first.
    const float toolbar_top = std::max(screen.top, screen.bottom - kToolbarHeight);
    r.toolbar = {screen.left, toolbar_top, screen.right, screen.bottom};
    const float detail_top = std::max(screen.top, toolbar_top - kDetailHeight);
    r.detail = {screen.left, detail_top, screen.right, toolbar_top};
    const float width = preview_width(remembered_preview_width, screen.width());
    r.preview = {screen.right - width, screen.top, screen.right, detail_top};
    r.list = {screen.left, screen.top, screen.right - width, detail_top};
    return r;
}

}  // namespace vlm_desktop::ui
