#pragma once
// Theme layers: one placed element of Theme.xml with its small timed life
// (delay, entrance, rest), the easing curves of the entrance animations,
// the start-side offsets and the rectangle, rotation, scale and alpha a
// layer is drawn with this frame.
#include <cstdint>
#include <utility>

#include "vizodu/theme/layout.h"

namespace vlm_theme {

inline constexpr float kStageW = 1024.0f;
inline constexpr float kStageH = 768.0f;
inline constexpr float kDegToRad = 0.017453292f;

enum LayerPhase : uint32_t { kPhaseDelay = 0, kPhaseEntering = 1, kPhaseRest = 2 };

struct ThemeLayer {
    uint32_t phase = kPhaseRest;
    float timer = 0;  // delay left, entrance progress, or seconds at rest
    ThemeElement cfg;
    float screen_w = kStageW, screen_h = kStageH;

    // A layer for an element on a screen, with its initial phase.
    static ThemeLayer from_element(const ThemeElement& element, float screen_w, float screen_h);
};

struct LayerState {
    float left = 0, top = 0, width = 0, height = 0;
    float rotation = 0;
    float scale_x = 1, scale_y = 1;
    float alpha = 1;
};

struct Rect {
    float left = 0, top = 0, width = 0, height = 0;
};

// Sets the phase, timer and implied rest of a layer just built from its
// element.
void init_layer_phase(ThemeLayer& layer);

// One frame of the phase machine; true while the layer moves.
bool advance_layer_phase(ThemeLayer& layer, float dt);

// The eased progress of an animation code for t (clamped to 0..1).
float ease_progress(float t, AnimType type);

// Where a layer starts its slide in from its start side, in screen pixels;
// k scales the size used for the top and left sides.
std::pair<float, float> entry_offset(const ThemeElement& cfg, float screen_w, float screen_h, float k);

// Stage to screen scale factors of a layer.
std::pair<float, float> layer_scale(const ThemeLayer& layer);

// The layer's rectangle before any animation.
Rect static_rect(const ThemeLayer& layer);

// What the layer looks like this frame. Pure.
LayerState compute_layer_state(const ThemeLayer& layer);

// The entrance at progress v (0..1) from the static rectangle.
LayerState entering_state(const ThemeLayer& layer, float v, const Rect& rect, float rotation);

// The elastic curve used by the entrance ease of code 7 and the video
// flip factors.
float elastic_out(float t);

}  // namespace vlm_theme
