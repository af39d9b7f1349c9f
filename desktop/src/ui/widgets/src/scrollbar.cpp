/*
 * Computes, draws and operates a vertical scrollbar with an arrow button at each end.
 * scrollbar_geometry turns the offset and sizes into rectangles, themed_scrollbar paints them and
 * collects the mouse input, and scrollbar_offset turns that input into a new offset. The first and
 * last of these work purely on their arguments. The caller owns the offset and passes it in again
 * each frame; the thumb is painted before input is applied, so a change shows in the next frame.
 */
#include "desktop/src/ui/widgets/scrollbar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

// Takes the arrow buttons off both ends and places the thumb in proportion on what remains. With a
// track of 200, a viewport of 100 and content of 400 the thumb is 50 long, if that is above the
// minimum, and has 150 of travel; offset 150 of 300 then puts it 75 below the track's top.
ScrollbarGeometry scrollbar_geometry(const BarRect& r, float offset, float max_offset, float viewport,
                                     float content) {
    ScrollbarGeometry g;
    g.button = std::max(r.right - r.left, kScrollArrowMin);
    g.up = {r.left, r.top, r.right, r.top + g.button};
    g.down = {r.left, r.bottom - g.button, r.right, r.bottom};
    g.track = {r.left, r.top + g.button, r.right, r.bottom - g.button};
    g.track_length = (r.bottom - g.button) - (r.top + g.button);
    // Both conditions are needed for the divisions below, by `content` and by `max_offset`. If
    // either fails, the thumb and travel keep their defaults and must not be used.
    g.can_scroll = max_offset > 0 && viewport < content;
    if (!g.can_scroll) return g;
    // On a very short track the minimum can be longer than the track and make `travel` negative,
    // so any division by it has to test it first.
    g.thumb_length = std::max(std::clamp(viewport / content, 0.0f, 1.0f) * g.track_length, kScrollThumbMin);
    g.travel = g.track_length - g.thumb_length;
    const float p = offset / max_offset * g.travel;
    g.thumb = {r.left + 1, r.top + g.button + p, r.right - 1, r.top + g.button + p + g.thumb_length};
    return g;
}

// Applies at most one input per call, in the order up, down, drag, track click. Results are held
// between 0 and `max_offset`; with no input the offset comes back as it was.
float scrollbar_offset(const ScrollbarGeometry& g, const ScrollbarInput& in, float offset, float max_offset,
                       float viewport, float drag_factor) {
    if (!g.can_scroll) return offset;
    // An arrow click moves by a tenth of the viewport, 30 for a viewport of 300, and by at least 1
    // in a tiny one.
    const float step = std::max(viewport / 10, 1.0f);
    if (in.up_clicked) return std::max(offset - step, 0.0f);
    if (in.down_clicked) return std::min(offset + step, max_offset);
    if (in.thumb_drag) {
        // Converts thumb movement into content movement: with a `max_offset` of 300, a travel of
        // 150 and a factor of 1, dragging by 10 scrolls by 20.
        if (g.travel > 0) return std::clamp(offset + *in.thumb_drag * max_offset / g.travel * drag_factor, 0.0f, max_offset);
        return offset;
    }
    // A click above or below the thumb moves one viewport that way; one level with the thumb
    // changes nothing.
    if (in.track_click_y) {
        if (*in.track_click_y < g.thumb.top) return std::max(offset - viewport, 0.0f);
        if (*in.track_click_y > g.thumb.bottom) return std::min(offset + viewport, max_offset);
    }
    return offset;
}

namespace {

struct BarColours {
    ImU32 track, button, button_hover, outline, arrow, thumb;
};

BarColours bar_colours() {
    const auto theme = context_theme();
    // These colours are fixed, not taken from the palette, so a palette change does not reach the
    // scrollbar.
    if (theme && *theme != 0)  // the classic widget style
        return {IM_COL32(210, 208, 200, 255), IM_COL32(210, 208, 200, 255), IM_COL32(180, 178, 168, 255),
                IM_COL32(140, 138, 130, 255), IM_COL32(60, 60, 60, 255),    IM_COL32(140, 138, 130, 255)};
    return {IM_COL32(18, 21, 32, 255),  IM_COL32(22, 26, 40, 255),    IM_COL32(35, 42, 65, 255),
            IM_COL32(45, 52, 78, 255),  IM_COL32(120, 135, 175, 255), IM_COL32(55, 68, 105, 255)};
}

ImVec2 lo(const BarRect& r) { return ImVec2(r.left, r.top); }
ImVec2 hi(const BarRect& r) { return ImVec2(r.right, r.bottom); }

}  // namespace

// Returns true if the offset changed. With `enabled` false the bar is still painted but takes no
// input.
bool themed_scrollbar(const char* id, const BarRect& rect, float& offset, float max_offset, float viewport,
                      float content, float drag_factor, bool enabled) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    const BarColours c = bar_colours();
    const ScrollbarGeometry g = scrollbar_geometry(rect, offset, max_offset, viewport, content);
    // The four parts get ids below `id`, so several scrollbars in one window need different ones.
    ImGui::PushID(id);
    const ImGuiID up_id = ImGui::GetID("up"), down_id = ImGui::GetID("down");
    const ImGuiID thumb_id = ImGui::GetID("thumb"), track_id = ImGui::GetID("track");
    ImGui::PopID();

    list->AddRectFilled(lo(rect), hi(rect), c.track);
    auto button = [&](const BarRect& r, ImGuiID bid, bool up, bool& hovered) {
        const ImRect bb(lo(r), hi(r));
        ImGui::ItemAdd(bb, bid);
        bool held = false;
        // When disabled, the short circuit skips the behaviour call, so `hovered` stays false and
        // the button keeps its resting colour.
        const bool clicked = enabled && ImGui::ButtonBehavior(bb, bid, &hovered, &held);
        list->AddRectFilled(bb.Min, bb.Max, hovered ? c.button_hover : c.button);
        list->AddRect(bb.Min, bb.Max, c.outline, 0, 0, 1);
        const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // Half the arrow's size: 5.6 for a button 20 wide, and never under 3, so it stays visible
        // on a narrow bar.
        const float h = std::max(0.28f * (r.right - r.left), 3.0f);
        if (up)
            list->AddTriangleFilled(ImVec2(cx, cy - h), ImVec2(cx - h, cy + h), ImVec2(cx + h, cy + h), c.arrow);
        else
            list->AddTriangleFilled(ImVec2(cx, cy + h), ImVec2(cx - h, cy - h), ImVec2(cx + h, cy - h), c.arrow);
        return clicked;
    };
    bool up_hovered = false, down_hovered = false;
    ScrollbarInput input;
    input.up_clicked = button(g.up, up_id, true, up_hovered);
    input.down_clicked = button(g.down, down_id, false, down_hovered);
    // The arrows are painted even when everything fits, but their clicks are dropped and there is
    // no thumb or track to handle.
    if (!g.can_scroll) {
        if (up_hovered || down_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        return false;
    }
    list->AddRectFilled(lo(g.thumb), hi(g.thumb), c.thumb, 3);
    const ImRect thumb_bb(lo(g.thumb), hi(g.thumb));
    ImGui::ItemAdd(thumb_bb, thumb_id);
    bool thumb_hovered = false, thumb_held = false;
    // The thumb is handled before the track it lies on, so that it claims the mouse first; the
    // track is not even asked while the thumb is held.
    if (enabled) ImGui::ButtonBehavior(thumb_bb, thumb_id, &thumb_hovered, &thumb_held);
    const ImRect track_bb(lo(g.track), hi(g.track));
    ImGui::ItemAdd(track_bb, track_id);
    bool track_hovered = false, track_held = false;
    // The flag makes the track react as the mouse goes down instead of on release.
    const bool track_clicked =
        enabled && !thumb_held &&
        ImGui::ButtonBehavior(track_bb, track_id, &track_hovered, &track_held, ImGuiButtonFlags_PressedOnClick);
    const ImGuiIO& io = ImGui::GetIO();
    // Just this frame's movement, which scrollbar_offset adds to the current offset. Movement
    // beyond either end is therefore not stored up, and the thumb turns back as soon as the mouse
    // does.
    if (thumb_held && io.MouseDelta.y != 0) input.thumb_drag = io.MouseDelta.y;
    if (track_clicked && ImGui::IsMousePosValid()) input.track_click_y = io.MousePos.y;

    const float before = offset;
    offset = scrollbar_offset(g, input, offset, max_offset, viewport, drag_factor);
    if (thumb_held)
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    else if (thumb_hovered || up_hovered || down_hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Compares the results and not the input, so pressing an arrow at the end of the range reports
    // no change.
    return std::fabs(offset - before) > FLT_EPSILON;
}

}  // namespace vlm_desktop::ui
