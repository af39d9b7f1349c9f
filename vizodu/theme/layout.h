#pragma once
// The parsed Theme.xml: placed layer elements and particle emitters.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vizodu/theme/names.h"

namespace vlm_theme {

enum class ThemeElementKind : uint8_t { Video = 0, Artwork = 1, Wheel = 2 };

// One placed element; positions and sizes in units of the 1024 x 768 stage.
struct ThemeElement {
    float x = 512, y = 384, w = 1024, h = 768;
    float r = 0;      // degrees, reduced modulo 360 keeping the sign
    float r_raw = 0;  // degrees as written
    float rx = 0, ry = 0;
    float time = 0, delay = 0;  // seconds
    float overlayoffsetx = 0, overlayoffsety = 0;
    float bsize = 0;
    uint32_t bcolor = 0;  // 0xAARRGGBB
    float bsize2 = 0;
    uint32_t bcolor2 = 0;
    float bsize3 = 0;
    uint32_t bcolor3 = 0;
    float bsize4 = 0;
    uint32_t bcolor4 = 0;
    float alpha = 1;
    AnimType type = 0;
    RestType rest = 0;
    StartSide start = 0;
    uint8_t forceaspect = 0;  // 0 unrecognised, 1 none, 2 horizontal, 3 vertical, 4 both
    bool has_explicit_size = false;
    bool below = false;
    bool overlaybelow = false;
    bool bshape = false;
    bool natural_pixels = false;      // set only on the theme manager's copies
    bool swf_origin_topleft = false;  // likewise
    ThemeElementKind kind = ThemeElementKind::Video;
    uint8_t index = 0;  // artwork slot 1..5; 0 for video and wheel

    bool operator==(const ThemeElement&) const = default;
};

enum class ParticleBlendMode : uint8_t { Normal = 0, Add = 1, Overlay = 2, Screen = 3, Multiply = 4 };

// One particle emitter as the document declares it.
struct ParticleEmitterDef {
    std::optional<std::pair<float, float>> xoscillate;
    std::optional<std::pair<float, float>> pointswarm;
    std::optional<std::array<float, 4>> bound;  // left, top, width, height
    float ppm = 100;                            // particles per minute
    float x = 0, y = 0;
    float width = 1, height = 1;
    std::pair<float, float> speed{0, 0};
    std::pair<float, float> angle{0, 360};
    float accel = 0;
    float gravity = 0;
    float lifespan = 5000;  // milliseconds
    float fade = 0;         // milliseconds
    uint32_t limit = 0;     // 0: the runtime's own cap
    std::pair<float, float> startscale{1, 1};
    std::pair<float, float> scale{1, 1};
    std::pair<float, float> rotate{0, 0};
    std::pair<ThemeElementKind, uint8_t> depth{ThemeElementKind::Artwork, 1};
    bool onoff = false;
    bool movement = true;
    bool rotatetoangle = false;
    bool randomframe = false;
    bool particlesontop = true;
    ParticleBlendMode blendmode = ParticleBlendMode::Normal;

    bool operator==(const ParticleEmitterDef&) const = default;
};

struct ThemeLayout {
    std::vector<ThemeElement> elements;  // order of first appearance
    std::array<std::optional<ParticleEmitterDef>, 4> emitters;

    // The first element of that kind (and, for artwork, that slot 1..5).
    const ThemeElement* find(ThemeElementKind kind, uint8_t index = 0) const {
        for (const ThemeElement& e : elements)
            if (e.kind == kind && (kind != ThemeElementKind::Artwork || e.index == index)) return &e;
        return nullptr;
    }
    const ThemeElement* video() const { return find(ThemeElementKind::Video); }
    const ThemeElement* artwork(uint8_t slot) const { return find(ThemeElementKind::Artwork, slot); }

    // The first emitter slot whose definition is switched on.
    const ParticleEmitterDef* first_active_emitter() const {
        for (const auto& e : emitters)
            if (e && e->onoff) return &*e;
        return nullptr;
    }

    bool operator==(const ThemeLayout&) const = default;
};

}  // namespace vlm_theme
