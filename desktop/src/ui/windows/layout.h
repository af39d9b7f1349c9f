#pragma once
// The geometry of hosted windows and main panels, apart from the toolkit:
// where a window goes, how its title strip drags it, and how the main
// panels share the screen.
#include <optional>

#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

// A hosted window's per-identifier memory for the run.
struct WindowMemory {
    std::optional<Point> remembered;
    bool dragging = false;
    bool recentre = false;  // place it centred on its next frame
    // Centred by its box: frames left on which it is centred again by the
    // size it really took (the toolkit settles a new window's size over
    // its first two frames).
    int settle = 0;
    // The room its body took on the last frame (window padding included).
    float body_width = 0, body_height = 0;
};

// The screen's centre minus half the box; a clamped-centre window keeps
// its top-left corner on the screen when the box is larger.
Point centred_position(const ScreenRect& screen, float box_width, float box_height, bool clamped_centre);

// The recentre marker, else the remembered position, else the centred one
// (not stored).
Point place_window(WindowMemory& memory, const ScreenRect& screen, float box_width, float box_height,
                   bool clamped_centre);

// The window covers the area (a pixel's slack on each side).
bool window_fills_area(const ScreenRect& window, const ScreenRect& area);

// After a window centred by its box was drawn: centred again by the size
// it really took (its top-left corner kept on the screen), on the two
// frames after the recentring. True when it moved.
bool settle_centre(WindowMemory& memory, const ScreenRect& screen, float real_width, float real_height);

// The pointer as the title-strip drag reads it on one frame.
struct DragInput {
    std::optional<Point> pointer;
    bool pressed = false;   // a button went down this frame
    bool released = false;  // a button went up this frame
    bool held = false;      // some button is down
    Point delta;            // movement since the previous frame
};

// Interaction height plus 4 points.
inline constexpr float kTitleStripExtra = 4;

// One frame of title-strip dragging for a window drawn at `used` with the
// given size. Returns true when the window moved (the frame then asks for
// a repaint). The window stays within the screen sideways and can go down
// until only its strip shows; a window larger than the screen stays at
// its left or top edge.
bool drag_title_strip(WindowMemory& memory, Point used, float window_width, float strip_height,
                      const ScreenRect& screen, const DragInput& input);

// ---- Main panels.
inline constexpr float kToolbarHeight = 34;
inline constexpr float kDetailHeight = 203;
inline constexpr float kPreviewMinWidth = 180;
inline constexpr float kPreviewMaxWidth = 500;

struct PanelRects {
    ScreenRect toolbar, detail, preview, list;
};

// 180..500 and never more than the available width.
float preview_width(std::optional<float> remembered, float available);

PanelRects panel_layout(const ScreenRect& screen, std::optional<float> remembered_preview_width);

}  // namespace vlm_desktop::ui
