/*
 * Computes on the CPU the colour a transition or the CRT effect should give at a screen position,
 * to be compared with rendered pixels. Picture turns its bytes into V4 colours between 0 and 1,
 * and the two reference functions sample pictures and blend the results. count_mismatches calls
 * such a reference at each pixel centre and counts the pixels that differ. A changed formula in a
 * pass needs the same change here.
 */
#pragma once
// CPU references of the post passes' formulas, sampled the way the GPU
// samples: bilinear, clamped to the edge, texel centres at half pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vizodu/renderer/crt.h"

namespace vlm_renderer_test {

// The operators act on alpha as well and clamp nothing; rgb1 makes a result opaque at the end of a
// blend.
struct V4 {
    float r = 0, g = 0, b = 0, a = 0;
    V4 operator+(V4 o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    V4 operator-(V4 o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    V4 operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    V4 rgb1() const { return {r, g, b, 1.0f}; }
};
// m is not clamped here: 0 gives a, 1 gives b, and values outside that range would extrapolate.
inline V4 mix(V4 a, V4 b, float m) { return a + (b - a) * m; }
inline float mixf(float a, float b, float m) { return a + (b - a) * m; }
inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// An RGBA8 picture, rows top first.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;

    V4 texel(int x, int y) const {
        // Repeats the edge pixels outward: with w = 4, x = -1 reads 0 and x = 4 reads 3. The
        // picture must be at least 1 x 1.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
    // (u, v) with (0, 0) at the top left.
    V4 sample(float u, float v) const {
        // Texel centres lie at half pixels: with w = 4, u = 0.125 gives x = 0, exactly texel 0,
        // and u = 0.5 gives 1.5, half each of texels 1 and 2.
        const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
        // floor and not a cast, because x can be negative: -0.5 must become texel -1 with fraction
        // 0.5.
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const int ix = int(x0), iy = int(y0);
        return mix(mix(texel(ix, iy), texel(ix + 1, iy), fx), mix(texel(ix, iy + 1), texel(ix + 1, iy + 1), fx), fy);
    }
};

// A smooth picture that differs along both axes (so flips and shifts show).
inline Picture smooth_picture(int w, int h, int variant) {
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = float(x) / float(w), v = float(y) / float(h);
            float c[3];
            // Two variants, so that the two sides of a transition can be given clearly different
            // pictures.
            if (variant == 0) {
                c[0] = u, c[1] = v, c[2] = 0.5f + 0.5f * std::sin(float(x) / 9.0f);
            } else {
                c[0] = 0.5f + 0.5f * std::cos(float(y) / 7.0f), c[1] = 1.0f - u, c[2] = (u + v) / 2.0f;
            }
            uint8_t* o = &p.px[(size_t(y) * w + x) * 4];
            for (int i = 0; i < 3; ++i) o[i] = uint8_t(std::lround(c[i] * 255.0f));
            o[3] = 255;
        }
    return p;
}

// Slow at both ends: 0.25 gives 0.15625, 0.5 stays 0.5, and 0 and 1 are kept.
inline float ease(float p) { return p * p * (3.0f - 2.0f * p); }

// The transition blend at screen position (u, v) for kind and progress.
inline V4 transition_reference(uint32_t kind, float progress, float u, float v, const Picture& from,
                               const Picture& to) {
    // Zooms and shifts can ask for points outside the picture; the clamp makes them repeat its
    // edge.
    auto F = [&](float x, float y) { return from.sample(std::clamp(x, 0.001f, 0.999f), std::clamp(y, 0.001f, 0.999f)); };
    auto T = [&](float x, float y) { return to.sample(std::clamp(x, 0.001f, 0.999f), std::clamp(y, 0.001f, 0.999f)); };
    const float p = clamp01(progress), e = ease(p);
    const V4 black{0, 0, 0, 1};
    switch (kind) {
    case 0: {
        // Both pictures grow while they crossfade: the old one from 1 to 1.15, the new one from
        // 0.85 to 1.
        const float s1 = 1.0f + 0.15f * e, s2 = 0.85f + 0.15f * e;
        return (F((u - 0.5f) / s1 + 0.5f, (v - 0.5f) / s1 + 0.5f) * (1 - e) +
                T((u - 0.5f) / s2 + 0.5f, (v - 0.5f) / s2 + 0.5f) * e)
            .rgb1();
    }
    case 1: {
        // The edge runs from -0.03 to 1.03 with a soft band of width f behind it. At e = 0.5 the
        // new picture is full up to u = 0.44 and the old one from 0.5 on.
        const float f = 0.06f, edge = e * (1 + f) - f / 2;
        return mix(T(u, v), F(u, v), clamp01((u - (edge - f)) / f));
    }
    case 2: {
        // The white rises until p = 0.45, where it covers 0.85 of the picture, and is gone at p =
        // 1, hiding the crossfade below it.
        float flash = p < 0.45f ? p / 0.45f : 1.0f - (p - 0.45f) / 0.55f;
        flash = clamp01(flash);
        flash = flash * flash * (3 - 2 * flash) * 0.85f;
        return mix(mix(F(u, v), T(u, v), e), V4{1, 1, 1, 1}, flash).rgb1();
    }
    case 3: {
        // Blocks grow from 1/1024 to a quarter of the screen, then shrink again. The pictures are
        // swapped at p = 0.5, when the blocks are largest.
        float block;
        if (p < 0.5f) {
            const float s = (p / 0.5f) * (p / 0.5f);
            block = 1.0f / 1024 + s * (0.25f - 1.0f / 1024);
        } else {
            const float r = 1 - (p - 0.5f) / 0.5f, s = 1 - r * r;
            block = 0.25f - s * (0.25f - 1.0f / 1024);
        }
        // Each block shows the colour at its centre: with block = 0.25, u = 0.3 reads 0.375.
        const float cu = std::floor(u / block) * block + block / 2, cv = std::floor(v / block) * block + block / 2;
        return (p < 0.5f ? F(cu, cv) : T(cu, cv)).rgb1();
    }
    case 4: {
        const float aspect = 16.0f / 9.0f;
        const float dist = std::hypot((u - 0.5f) * aspect, v - 0.5f);
        const float rmax = std::hypot(0.5f * aspect, 0.5f) + 0.02f;
        // The radius runs twice from 0 to rmax: first a black disc grows over the old picture,
        // then the new one opens out of black. At p = 0.5 the screen is all black.
        const float radius = (p < 0.5f ? ease(p / 0.5f) : ease((p - 0.5f) / 0.5f)) * rmax;
        const float m = clamp01((dist - (radius - 0.03f)) / 0.03f);
        return p < 0.5f ? mix(black, F(u, v), m).rgb1() : mix(T(u, v), black, m).rgb1();
    }
    case 5: {
        const float s1 = 1.0f + 0.18f * e, s2 = 0.82f + 0.18f * e;
        return mix(F((u - 0.5f) / s1 + 0.5f, (v - 0.5f) / s1 + 0.5f), T((u - 0.5f) / s2 + 0.5f, (v - 0.5f) / s2 + 0.5f),
                   e)
            .rgb1();
    }
    case 6: {
        // d is 0 at the top left and 1 at the bottom right, so the wipe runs along the diagonal.
        const float d = (u + v) / 2, f = 0.08f, edge = e * (1 + f) - f / 2;
        return mix(T(u, v), F(u, v), clamp01((d - (edge - f)) / f));
    }
    case 7: {
        // The angle is 0 at the top and grows clockwise: right is a quarter turn, and left comes
        // out negative until the full turn is added.
        float angle = std::atan2(u - 0.5f, -(v - 0.5f));
        if (angle < 0) angle += 6.28318530718f;
        return mix(F(u, v), T(u, v), clamp01((e * 6.28318530718f - angle) / 0.05f));
    }
    case 8: {
        const float m = clamp01((u - (e - 0.25f)) / 0.25f);
        // The old picture blurs sideways as it leaves while the new one sharpens; five equal
        // samples at 0.2 keep the brightness.
        const float b = 0.06f * e, b2 = 0.06f * (1 - e);
        const V4 fb = (F(u - 2 * b, v) + F(u - b, v) + F(u, v) + F(u + b, v) + F(u + 2 * b, v)) * 0.2f;
        const V4 tb = (T(u - 2 * b2, v) + T(u - b2, v) + T(u, v) + T(u + b2, v) + T(u + 2 * b2, v)) * 0.2f;
        return mix(tb, fb, m).rgb1();
    }
    case 9: {
        const V4 f = F(u, v);
        // Bright parts of the old picture change first: luminance 1 starts at e = 0, while 0.4
        // starts at e = 0.6 and is done at 0.75.
        const float lum = f.r * 0.2126f + f.g * 0.7152f + f.b * 0.0722f;
        return mix(f, T(u, v), clamp01((e - (1 - lum)) / 0.15f)).rgb1();
    }
    case 10: {
        // The new picture pushes in from the left. At e = 0.25, u = 0.6 shows the old one at 0.35
        // and u = 0.1 the new one at 0.85.
        const float fx = u - e;
        return mix(T(fx + 1, v), F(fx, v), fx >= 0 && fx <= 1 ? 1.0f : 0.0f);
    }
    case 11: {
        const float fy = v - e;
        return mix(T(u, fy + 1), F(u, fy), fy >= 0 && fy <= 1 ? 1.0f : 0.0f);
    }
    case 12: {
        // The old halves slide towards the middle line, uncovering the new picture from the top
        // and bottom; past e = 0.5 nothing old is left.
        const float fy = v + (v < 0.5f ? -e : e);
        return mix(T(u, v), F(u, fy), fy >= 0 && fy <= 1 ? 1.0f : 0.0f);
    }
    default: {
        // Opens from the middle column to both sides; kinds above 12 end up here too.
        const float f = 0.05f;
        return mix(T(u, v), F(u, v), clamp01((std::abs(u - 0.5f) - (e * 0.5f - f)) / f));
    }
    }
}

// The CRT effect at screen position (u, v) reading `screen`.
inline V4 crt_reference(const vlm_renderer::CrtUniforms& k, float u, float v, const Picture& screen) {
    const float curvature = k.flat_mode ? 0.0f : k.curvature;
    const float cx = u - 0.5f, cy = v - 0.5f, r2 = cx * cx + cy * cy;
    // The bulge grows with the distance from the centre. With curvature 0.1 a corner has r2 = 0.5
    // and factor 1.2, so it reads 1.1, which is black at full intensity.
    const float bx = cx * (1 + r2 * curvature * 4) + 0.5f, by = cy * (1 + r2 * curvature * 4) + 0.5f;
    const float x = mixf(u, bx, k.intensity), y = mixf(v, by, k.intensity);
    if (!k.flat_mode && (x < 0 || x > 1 || y < 0 || y > 1)) return {0, 0, 0, 1};
    const float px = 1.0f / k.screen_w;
    const V4 centre = screen.sample(x, y);
    V4 c = centre * 0.6f + screen.sample(x - px, y) * 0.2f + screen.sample(x + px, y) * 0.2f;
    auto scale = [&c](float r, float g, float b) { c.r *= r, c.g *= g, c.b *= b; };
    // The wave repeats every two rows. On row centres the curved mode always gets 0.5, while the
    // half-row shift of flat mode makes rows alternate between 1 and 0.
    const float row = y * k.screen_h - (k.flat_mode ? 0.5f : 0.0f);
    const float wave = 0.5f + 0.5f * std::cos(row * 3.14159265f);
    const float dark = 1 - k.scanline_strength * wave * 0.6f;
    scale(dark, dark, dark);
    // Remainder of the column by 3: successive columns keep red, green or blue and dim the other
    // two, down to 0.7 at full strength.
    const float mx = x * k.screen_w, m = mx - 3.0f * std::trunc(mx / 3.0f);
    const float w = k.mask_strength * k.intensity;
    const float lo = mixf(1.0f, 0.7f, w);
    if (m < 1)
        scale(1, lo, lo);
    else if (m < 2)
        scale(lo, 1, lo);
    else
        scale(lo, lo, 1);
    // Uses the unbent u and v, so the darkening follows the screen's borders. A strength of 0
    // gives 1 everywhere, the border included.
    const float vig = std::pow(clamp01(u * (1 - v) * v * (1 - u) * 15), k.vignette_strength * 0.4f);
    scale(vig, vig, vig);
    const float boost = 1 + k.intensity * 0.25f;
    c = {clamp01(c.r * boost), clamp01(c.g * boost), clamp01(c.b * boost), c.a};
    // At intensity 0 this returns the plain sample, whatever the steps above did.
    return mix(centre, c, k.intensity).rgb1();
}

// Pixels of `got` (RGBA8, rows top first) whose colour is more than `tol`
// levels from the reference at any channel.
template <typename Ref>
size_t count_mismatches(const std::vector<uint8_t>& got, int w, int h, int tol, Ref&& ref) {
    size_t bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const V4 want = ref((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            const uint8_t* g = &got[(size_t(y) * w + x) * 4];
            const float wc[3] = {want.r, want.g, want.b};
            for (int i = 0; i < 3; ++i)
                if (std::abs(int(g[i]) - int(std::lround(clamp01(wc[i]) * 255.0f))) > tol) {
                    ++bad;
                    // A pixel counts once, however many of its channels are off.
                    break;
                }
        }
    return bad;
}

}  // namespace vlm_renderer_test
