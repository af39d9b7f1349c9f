#pragma once
// The debug overlay: two small translucent windows over the finished frame,
// "perf" at the top left (frame rate, frame time, a bar graph of recent
// frame times) and "info" at the top right (what the cabinet shows and how
// the renderer does). Drawn with Dear ImGui, one context per renderer; it
// has no interactive widget and takes no input.
#include <cstdint>
#include <deque>
#include <string>

#include "vizodu/renderer/frame_stats.h"

struct ImGuiContext;
struct ImFont;

namespace vlm_renderer {

struct FrameStats;
struct FrameTimeStats;

struct OverlayColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const OverlayColour&) const = default;
};

// Green from 55 fps, amber from 30, red below (and for a value that is not
// a number).
OverlayColour fps_colour(float fps);
// The bar graph: scale is the largest frame time but at least 16.7 ms; a
// bar is min(ms / scale x 32, 32) pixels high, red above 33.3 ms, amber
// above 16.7 ms, else blue; bars are 1.5 pixels apart.
inline constexpr float kGraphHeight = 32.0f;
inline constexpr float kGraphStep = 1.5f;
float frame_graph_scale(const std::deque<float>& frame_times);
float frame_bar_height(float frame_ms, float scale);
OverlayColour frame_bar_colour(float frame_ms);

// Row values of the "info" window.
std::string item_text(uint64_t item_index, uint64_t item_count);
std::string filters_text(bool favorites, bool hide_clones, bool hide_adult, const OverlayTexts& texts = {});
std::string assets_text(uint64_t loaded, uint64_t pending, const OverlayTexts& texts = {});
// "CrossZoom  46%" while progress < 1, else "CrossZoom  (completada)".
std::string transition_text(uint32_t kind, float progress, const OverlayTexts& texts = {});
// The wheel's entry animation: 0 Bounce, 1 Wobble, 2 SlideIn, 3 Stagger.
std::string wheel_entry_name(uint32_t code);
std::string wheel_entry_text(uint32_t code, bool animating, const OverlayTexts& texts = {});

class DebugOverlay {
public:
    // Needs the renderer's GL context current.
    DebugOverlay();
    ~DebugOverlay();
    DebugOverlay(const DebugOverlay&) = delete;
    DebugOverlay& operator=(const DebugOverlay&) = delete;

    // Builds the GUI frame for a surface of width x height pixels; true when
    // there is something to paint.
    bool run(const FrameStats& stats, const FrameTimeStats& times, uint32_t width, uint32_t height, float scale);
    // Paints the last built frame into the bound framebuffer.
    void paint();
private:
    friend struct RendererProbe;  // the tests' count of its GUI frames
    ImGuiContext* context_ = nullptr;
    ImFont* label_font_ = nullptr;  // proportional 11
    ImFont* value_font_ = nullptr;  // proportional 12
    ImFont* hint_font_ = nullptr;   // proportional 10
    ImFont* fps_font_ = nullptr;    // monospace 14
    ImFont* ms_font_ = nullptr;     // monospace 12
    uint64_t gui_frames_ = 0;  // GUI frames built so far (none while the overlay is hidden)
};

}  // namespace vlm_renderer
