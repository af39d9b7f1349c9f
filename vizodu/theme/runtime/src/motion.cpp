/*
 * Turns a theme layer's timer into the position, size, rotation, scale and alpha to draw. A layer
 * runs through delay, entering and rest: init_layer_phase picks the first phase,
 * advance_layer_phase moves the timer and switches phase, and compute_layer_state reads the result
 * without changing the layer. The timer's unit depends on the phase: seconds left in delay,
 * progress from 0 to 1 while entering, seconds elapsed at rest. Each motion is worked out afresh
 * from the static rectangle, so no drift builds up between frames.
 */
#include "vizodu/theme/runtime/motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlm_theme {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Types that go straight to their rest motion once the delay is over, whatever their time and
// start say.
bool resting_type(AnimType t) { return t == 15 || t == 20 || t == 22; }

// Types that enter even with start 0. Other types that reach this check need a start side, because
// their entry is just the slide from there and the turn tied to it.
bool entering_type(AnimType t) {
    switch (t) {
        case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 16: case 17: case 18: case 19:
        case 21: case 23: case 24: case 25: case 27:
            return true;
        default:
            return false;
    }
}

// Rest motion implied by an animation type when the element names none
// (15 implies its rest whatever was named).
void apply_implied_rest(ThemeElement& cfg) {
    if (cfg.type == 22 && cfg.rest == 0) cfg.rest = 14;
    if (cfg.type == 20 && cfg.rest == 0) cfg.rest = 18;
    if (cfg.type == 15) cfg.rest = 19;
}

// The resting check must come first, since it overrides time and start. After it, type 1 with time
// 0.5 enters if start is 3 but rests at once if start is 0, and a time of 0.001 or less skips the
// entry for every type.
uint32_t phase_after_delay(const ThemeElement& cfg) {
    if (resting_type(cfg.type)) return kPhaseRest;
    if (cfg.time > 0.001f && (cfg.start != 0 || entering_type(cfg.type))) return kPhaseEntering;
    return kPhaseRest;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Four parabolas that meet at 1. As n is d squared, the first arc reaches exactly 1 at t = 1/2.75;
// the later arcs dip to 0.75, 0.9375 and 0.984375 and climb back to 1, so the result does not
// overshoot.
float bounce_out(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        // Moves t to the middle of this arc, which spans 1/d to 2/d, so that the square is 0 at
        // the lowest point.
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// Takes u from -1 to 0 and runs from 0 to 1, passing 1 on the way with a peak of about 1.1 near u
// = -0.42.
float back_out_scale(float u) { return (u * 2.70158f + 1.70158f) * u * u + 1; }

// Horizontal and vertical amplitude factors: pixels of a 1920 x 1080
// screen, shrunk on smaller screens, never grown.
std::pair<float, float> amplitude_scale(float sw, float sh) {
    // A 960 pixel wide screen gives 0.5 and a 3840 pixel one gives 1. The divisors cannot fall
    // below 1920 and 1080, so a screen size of zero gives 0 and no division by zero.
    return {sw / std::max(sw, 1920.0f), sh / std::max(sh, 1080.0f)};
}

// Adds an offset, turn and scale to the static rectangle as a function of the seconds at rest. A
// case that wants an absolute place subtracts r.left or r.top, which the return line adds back.
// Rest 0 and unknown codes leave the rectangle as it is.
LayerState rest_state(const ThemeLayer& layer, const Rect& r, float rho) {
    const ThemeElement& c = layer.cfg;
    const float t = layer.timer, sw = layer.screen_w, sh = layer.screen_h;
    const auto [kx, ky] = amplitude_scale(sw, sh);
    float dx = 0, dy = 0, delta = 0, scx = 1, scy = 1;
    const float two_pi = 2 * kPi;
    switch (c.rest) {
        case 1:
            // A single shake: the swing shrinks evenly from 5 pixels to nothing at 0.6 seconds,
            // and dx stays 0 from then on.
            if (t < 0.6f) dx = 5 * (1 - t / 0.6f) * std::sin(two_pi * 9 * t) * kx;
            break;
        case 2: delta = kPi * t; break;
        case 3: delta = 0.5f * kPi * t; break;
        case 4: delta = two_pi * t; break;
        case 5:
        case 7: dy = 8 * std::sin(two_pi * t / 1.5f) * ky; break;
        case 6: dx = 8 * std::sin(two_pi * t / 1.5f) * kx; break;
        case 8:
            // The horizontal swing repeats every 3 seconds and the vertical one about every 4.29,
            // so the path closes after 30 seconds.
            dx = 12 * std::sin(two_pi * t / 3) * kx;
            dy = 8 * std::cos(0.7f * two_pi * t / 3) * ky;
            break;
        case 9: scx = scy = 1 + 0.06f * std::sin(two_pi * t / 1.2f); break;
        case 10: scx = scy = 1 + 0.08f * std::sin(4 * kPi * t); break;
        // The factor is ten degrees in radians, the largest tilt to either side.
        case 11: delta = 0.17453292f * std::sin(two_pi * t / 1.8f); break;
        case 12: delta = 0.17453292f * std::sin(two_pi * t / 0.8f); break;
        case 13:
            // One squash, down to 0.7 of the height at 0.2 seconds and back to full height at 0.4.
            if (t < 0.4f) scy = 1 - 0.3f * std::sin(kPi * t / 0.4f);
            break;
        // Crosses the screen back and forth, one pass per c.time seconds, mirrored on the way
        // back. With sw 1920, width 100 and time 4, t = 5 gives q = 1.25: pass 1, a quarter done,
        // so left = 2020 - 2120 * 0.25 = 1490. Both directions share their end points, so the turn
        // happens off screen without a jump.
        case 14: {
            const float p = std::max(c.time, 0.1f);
            const float q = t / p;
            const double whole = std::floor(double(q));
            // Converting a double beyond the range of uint64_t is undefined, so a huge pass count
            // is taken as 0 before the cast.
            const uint64_t n = whole >= 1.8e19 ? 0 : uint64_t(std::max(whole, 0.0));
            const float f = q - std::trunc(q);
            const float span = sw + 2 * r.width;
            float left;
            if (n % 2 == 0) {
                left = -r.width + span * f;
            } else {
                left = sw + r.width - span * f;
                scx = -1;
            }
            dx = left - r.left;
            break;
        }
        // Grows from 0 to full size every 1.5 seconds, fast at first: halfway through, the scale
        // is already about 0.97. It then starts again from 0.
        case 15: {
            const float f = std::fmod(t, 1.5f) / 1.5f;
            scx = scy = std::max(1 + std::pow(f - 1, 5.0f), 0.0f);
            break;
        }
        case 16: {
            const float f = std::fmod(t, 1.5f) / 1.5f;
            scx = scy = std::max(1 - f * f * f, 0.0f);
            break;
        }
        // A 2 second pulse. The first half goes from 1 to 1.3, peaking near 1.33, and the second
        // eases back to 1, so the cycle joins up with itself.
        case 17: {
            const float g = std::fmod(t, 2.0f) / 2;
            float s;
            if (g < 0.5f) {
                const float u = 2 * g - 1;
                s = 1 + 0.3f * back_out_scale(u);
            } else {
                const float u = 2 * (g - 0.5f);
                s = 1.3f - 0.3f * u * u * u;
            }
            scx = scy = std::max(s, 0.0f);
            break;
        }
        // Three hops per cycle, each launched at 0.65 of the speed before. A hop lasts twice its
        // speed, which ties the constants together: 2 * 2.2 = 4.4, plus 2 * 1.43 = 7.26, plus 2 *
        // 0.9295 = 9.119. The first peak is 2.2 * 2.2 / 2 = 2.42, the divisor below. Changing one
        // speed means recomputing the rest.
        case 18: {
            const float j = std::fmod(t * 3.5f / std::max(c.time, 0.3f), 9.119f);
            float start = 0, speed = 2.2f;
            if (j >= 7.26f) {
                start = 7.26f;
                speed = 0.9295f;
            } else if (j >= 4.4f) {
                start = 4.4f;
                speed = 1.43f;
            }
            const float tau = j - start;
            const float height = std::max(speed * tau - tau * tau / 2, 0.0f);
            // The drop to the bottom of the screen, but at least 15% of its height so that a low
            // layer still bounces visibly. At height 0 the layer is moved down by all of it, at
            // the first peak by nothing.
            const float a = std::max(sh - r.top - r.height, 0.15f * sh);
            dy = a * (1 - height / 2.42f);
            dx = 0.2f * sw * std::sin(j / 4);
            break;
        }
        // Flies from right to left, one pass every 2 * p seconds, turning twice per pass. It sinks
        // by 0.6 of the screen height on the way, and even passes run 0.3 of the height above odd
        // ones.
        case 19: {
            const float p = std::max(c.time, 0.5f);
            const float m = t / (2 * p);
            const float n = std::trunc(m);
            const float f = m - n;
            const float left = sw + r.width - (sw + 2 * r.width) * f;
            const bool even = std::fmod(n, 2.0f) == 0;
            const float top = -0.3f * sh + 0.6f * sh * f + (even ? -0.15f : 0.15f) * sh;
            dx = left - r.left;
            dy = top - r.top;
            delta = two_pi * t / p;
            break;
        }
        default: break;
    }
    return LayerState{r.left + dx, r.top + dy, r.width, r.height, rho + delta, scx, scy, c.alpha};
}

}  // namespace

ThemeLayer ThemeLayer::from_element(const ThemeElement& element, float screen_w, float screen_h) {
    ThemeLayer layer;
    layer.cfg = element;
    layer.screen_w = screen_w;
    layer.screen_h = screen_h;
    init_layer_phase(layer);
    return layer;
}

// Sets the layer to the start of its animation and can be called again to replay it. The implied
// rest is written into cfg, so it is still there after a replay. Type 26 ignores its delay and
// rests at once.
void init_layer_phase(ThemeLayer& layer) {
    ThemeElement& c = layer.cfg;
    apply_implied_rest(c);
    layer.timer = 0;
    if (c.type == 26) {
        layer.phase = kPhaseRest;
    } else if (c.delay > 0.001f) {
        layer.phase = kPhaseDelay;
        layer.timer = c.delay;
    } else {
        layer.phase = phase_after_delay(c);
    }
}

// Returns whether the layer may look different now: false while the delay runs and at rest with no
// rest motion. One call changes phase at most once, and time left over from a finished phase is
// dropped.
bool advance_layer_phase(ThemeLayer& layer, float dt) {
    ThemeElement& c = layer.cfg;
    switch (layer.phase) {
        case kPhaseDelay:
            layer.timer -= dt;
            if (layer.timer > 0) return false;
            layer.phase = phase_after_delay(c);
            apply_implied_rest(c);
            layer.timer = 0;
            return true;
        case kPhaseEntering:
            // Progress is a fraction of c.time: with time 0.5, a step of 0.016 seconds adds 0.032.
            // The lower bound avoids division by zero.
            layer.timer += dt / std::max(c.time, 0.001f);
            if (layer.timer >= 1) {
                // A rest motion already set wins over the follow-up tied to the type. Types 23 to
                // 25 get theirs here and not in apply_implied_rest, so it needs a finished entry.
                if (c.rest == 0) {
                    switch (c.type) {
                        case 15: c.rest = 19; break;
                        case 20: c.rest = 18; break;
                        case 22: c.rest = 14; break;
                        case 23: c.rest = 17; break;
                        case 24: c.rest = 15; break;
                        case 25: c.rest = 16; break;
                        default: break;
                    }
                }
                layer.phase = kPhaseRest;
                layer.timer = 0;
            }
            return true;
        default:
            if (c.rest == 0) return false;
            layer.timer += dt;
            return true;
    }
}

// A damped swing around 1, about 1.35 at t = 0.15. At t = 1 the formula would still be about
// 0.0005 too high, so the ends are pinned to land exactly.
float elastic_out(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return std::exp2(-10 * t) * std::sin((t - 0.075f) * 2 * kPi / 0.3f) + 1;
}

// Maps linear progress to eased progress, ending at 1. Types 7 and 23 pass 1 on the way. Types 0
// and 12 get 1 at once, so entering_state works from the raw progress for them.
float ease_progress(float t, AnimType type) {
    t = clamp01(t);
    const float u = t - 1;
    switch (type) {
        case 0: case 12: return 1;
        case 1: case 3: case 24: return u * u * u + 1;
        case 2: case 25: return t * t * t;
        case 4: case 16: case 17: case 18: case 22: case 26: return t;
        case 6: case 11: case 20: return bounce_out(t);
        case 7: return elastic_out(t);
        case 13: case 14: return (2 - t) * t;
        // The power gives about 0.001 at t = 0, so that point is set to an exact 0.
        case 19: return t == 0 ? 0 : std::exp2(10 * u);
        case 23: return u * u * (2.70158f * u + 1.70158f) + 1;
        default: return u * u * u * u * u + 1;
    }
}

// Vector from the resting place to a start place 10 pixels outside the chosen side. With start 3,
// left 100, width 200 and k = 1 it is -310, which puts the right edge at -10. k enlarges the size
// to clear for an image drawn larger at the start; it matters for the top and left sides. The
// rectangle worked out here must agree with static_rect.
std::pair<float, float> entry_offset(const ThemeElement& c, float sw, float sh, float k) {
    const float sx = sw / kStageW, sy = sh / kStageH;
    const float px = c.x * sx, py = c.y * sy;
    const float w = c.natural_pixels ? c.w : c.w * sx;
    const float h = c.natural_pixels ? c.h : c.h * sy;
    float left = px - w / 2, top = py - h / 2;
    if (!c.natural_pixels && c.swf_origin_topleft) {
        left = px;
        top = py;
    }
    switch (c.start) {
        case 1: return {0, -10 - top - k * h};
        case 2: return {0, sh + 10 - top};
        case 3: return {-10 - left - k * w, 0};
        case 4: return {sw + 10 - left, 0};
        case 5: return {sw / 2 - (left + w / 2), sh / 2 - (top + h / 2)};
        default: return {0, 0};
    }
}

// The horizontal factor is 1/1024, a power of two that a float holds exactly, so a 2048 pixel wide
// screen gives 2.
std::pair<float, float> layer_scale(const ThemeLayer& layer) {
    return {layer.screen_w * 0.0009765625f, layer.screen_h / kStageH};
}

// The layer's place without motion. Natural sizes are already screen pixels, so just their
// position is scaled. x and y mark the centre, except for a scaled element with the top-left flag.
Rect static_rect(const ThemeLayer& layer) {
    const ThemeElement& c = layer.cfg;
    const auto [sx, sy] = layer_scale(layer);
    Rect r;
    if (c.natural_pixels) {
        r.width = c.w;
        r.height = c.h;
        r.left = c.x * sx - r.width / 2;
        r.top = c.y * sy - r.height / 2;
    } else {
        r.width = c.w * sx;
        r.height = c.h * sy;
        if (c.swf_origin_topleft) {
            r.left = c.x * sx;
            r.top = c.y * sy;
        } else {
            r.left = c.x * sx - r.width / 2;
            r.top = c.y * sy - r.height / 2;
        }
    }
    return r;
}

// Applies the entry at raw progress v, using eased progress e where the type wants it. Alpha here
// is the entry's own fade; compute_layer_state multiplies in the element's alpha.
LayerState entering_state(const ThemeLayer& layer, float v, const Rect& r, float rho) {
    const ThemeElement& c = layer.cfg;
    const float e = ease_progress(v, c.type);
    const auto d = entry_offset(c, layer.screen_w, layer.screen_h, 1);
    const bool moved = d.first != 0 || d.second != 0;
    LayerState s{r.left, r.top, r.width, r.height, rho, 1, 1, 1};
    // p = 0 is the start place and p = 1 the resting place, so an offset of -310 leaves -77.5 at p
    // = 0.75. A p above 1 carries the layer past its resting place.
    auto slide = [&](float p) {
        if (moved) {
            s.left = r.left + d.first * (1 - p);
            s.top = r.top + d.second * (1 - p);
        }
    };
    switch (c.type) {
        case 0:
            slide(v);
            if (moved && c.r_raw != 0) s.rotation = c.r_raw * kDegToRad * v;
            break;
        case 5: slide(e); s.alpha = e; break;
        case 8: case 13: case 24:
            slide(e);
            s.scale_x = s.scale_y = e;
            s.alpha = e;
            break;
        case 9: slide(e); s.scale_x = e; s.alpha = e; break;
        case 10: slide(e); s.scale_y = e; s.alpha = e; break;
        // Scale reaches 1 when e is 0.8, then wobbles by up to 12% with a shrinking swing. Both
        // branches give 1 at the joint.
        case 11: {
            slide(e);
            float sc;
            if (e < 0.8f) {
                const float q = e / 0.8f - 1;
                sc = 1 + q * q * q;
            } else {
                const float u = (e - 0.8f) / 0.2f;
                sc = 1 + 0.12f * (1 - u) * std::sin(2 * kPi * u);
            }
            s.scale_x = s.scale_y = sc;
            s.alpha = e;
            break;
        }
        case 12: {
            const float q = v - 1;
            slide(1 + q * q * q);
            break;
        }
        // The image starts at three times its size, so the offset is taken with k = 3 to hide all
        // of it.
        case 14: {
            if (moved) {
                const auto z = entry_offset(c, layer.screen_w, layer.screen_h, 3);
                s.left = r.left + z.first * (1 - e);
                s.top = r.top + z.second * (1 - e);
            }
            s.scale_x = s.scale_y = 3 - 2 * e;
            s.alpha = e;
            break;
        }
        case 15: {
            float dy;
            if (v < 0.7f) {
                const float q = v / 0.7f - 1;
                const float cc = 1 + q * q * q;
                dy = (r.top + r.height + 20) * (cc - 1);
            } else {
                const float w = (v - 0.7f) / 0.3f;
                dy = 12 * (1 - w) * std::sin(2.5f * kPi * w);
            }
            s.top = r.top + dy;
            s.alpha = std::min(e, 1.0f);
            break;
        }
        case 16: s.left = r.left - (1 - e) * r.width; s.alpha = e; break;
        case 17: s.left = r.left + (1 - e) * r.width; s.alpha = e; break;
        // Splits the entry into 12 slots and hides the odd ones: v = 0.1 falls in slot 1 and is
        // invisible, v = 0.2 in slot 2 and shows. At v = 1 the slot is 12, so the blink ends
        // visible.
        case 18: s.alpha = int(std::floor(12 * v)) % 2 != 0 ? 0 : e; break;
        case 19: s.scale_x = e; s.alpha = e; break;
        case 20: case 27: break;
        case 21:
            slide(e);
            // Starts 30 degrees to the negative side and swings with a shrinking angle until it
            // settles on rho.
            s.rotation = rho + 0.5235988f * (1 - e) * std::cos(3 * kPi * (1 - v));
            s.alpha = std::min(e, 1.0f);
            break;
        case 22: s.alpha = std::min(e, 1.0f); break;
        // Scale climbs from 0 to 1.3 by v = 0.6, peaking near 1.43, then eases down to 1. e also
        // passes 1 for this type, hence the cap on alpha.
        case 23: {
            slide(e);
            float sc;
            if (v < 0.6f) {
                sc = 1.3f * back_out_scale(v / 0.6f - 1);
            } else {
                const float u = (v - 0.6f) / 0.4f;
                sc = 1.3f - 0.3f * u * u * u;
            }
            s.scale_x = s.scale_y = std::max(sc, 0.0f);
            s.alpha = std::min(e, 1.0f);
            break;
        }
        case 25:
            slide(e);
            s.scale_x = s.scale_y = 1.5f - 0.5f * e;
            s.alpha = std::min(e, 1.0f);
            break;
        default:  // 1-4, 6, 7, 26 and codes no name reaches
            slide(e);
            if (moved && c.r_raw != 0) s.rotation = c.r_raw * kDegToRad * e;
            break;
    }
    return s;
}

LayerState compute_layer_state(const ThemeLayer& layer) {
    const Rect r = static_rect(layer);
    const float rho = layer.cfg.r * kDegToRad;
    switch (layer.phase) {
        // Alpha and scale of 0 hide the layer, but its rectangle stays valid, so particles can be
        // anchored to it during the delay.
        case kPhaseDelay: return LayerState{r.left, r.top, r.width, r.height, rho, 0, 0, 0};
        case kPhaseEntering: {
            LayerState s = entering_state(layer, clamp01(layer.timer), r, rho);
            s.alpha *= layer.cfg.alpha;
            return s;
        }
        default: return rest_state(layer, r, rho);
    }
}

}  // namespace vlm_theme
