#pragma once
// How a frame with the CRT effect and a running transition is drawn, tile by
// tile. Where everything a tile of the screen reads through the effect's
// curved glass shows the snapshot alone, the tile is the snapshot through
// the effect, which stays the same for the whole transition and is taken
// from a cache; where it shows the live frame alone, the effect reads the
// live frame straight, with no blend first; where the blend is black there
// (the iris), the tile is black. Only the tiles across an edge between the
// pictures pay for the blend and the effect over it. Each tile so gets the
// very pixels the blend-then-effect order gives.
#include <cstdint>
#include <vector>

#include "vizodu/renderer/crt.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/pixel_rect.h"

namespace vlm_renderer {

enum class CrtTilePart : uint8_t { From = 0, To = 1, Black = 2, Blend = 3 };

struct CrtTransitionPlan {
    static constexpr uint32_t kTile = 32;
    uint32_t width = 0, height = 0;
    uint32_t cols = 0, rows = 0;
    // Row by row from the top.
    std::vector<CrtTilePart> tiles;
    // For each tile, the pixels of the picture under the glass that the
    // effect reads for it (bilinear reads and the bleed included).
    std::vector<PixelRect> reads;

    CrtTilePart at(uint32_t col, uint32_t row) const { return tiles[size_t(row) * cols + col]; }
    // The screen rectangle of a tile.
    PixelRect tile_rect(uint32_t col, uint32_t row) const;
    // The tiles for which `pick(col, row)` holds, as few rectangles, each
    // made of whole tiles.
    template <typename Pick>
    std::vector<PixelRect> rects(Pick&& pick) const;
    std::vector<PixelRect> rects_of(CrtTilePart part) const {
        return rects([&](uint32_t c, uint32_t r) { return at(c, r) == part; });
    }
    // What the blend must hold for the effect over the Blend tiles: each
    // run of Blend tiles along a row gives one rectangle.
    std::vector<PixelRect> blend_reads() const;
    bool all(CrtTilePart part) const;
};

// The darkest and brightest luminance (0..1) of each tile of a picture, on
// the tile grid of a plan for its size, row by row from the top.
struct TileLuma {
    uint32_t width = 0, height = 0;
    uint32_t cols = 0, rows = 0;
    std::vector<float> lo, hi;
};
// Of `rgba` (width x height, rows bottom first, as GL reads them).
TileLuma tile_luma(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

// The plan for `kind` at `progress` under the effect `crt` on a width x
// height screen. The kinds whose pictures move or mix over the whole screen
// are Blend everywhere. A tile is only given to a picture when the blend's
// formula shows that picture unmixed at every pixel the tile reads, with
// room to spare for the rounding between this code and the shaders. The
// luminance dissolve shows each pixel of the snapshot until the ease passes
// its darkness: with the snapshot's `luma` (of this size) its tiles too go
// to one picture where all they read is dark or bright enough.
CrtTransitionPlan plan_crt_transition(uint32_t kind, float progress, const CrtUniforms& crt, uint32_t width,
                                      uint32_t height, const TileLuma* luma = nullptr);

// The rectangles as GL scissors on a screen `height` pixels high.
std::vector<gl::Scissor> gl_scissors(const std::vector<PixelRect>& rects, uint32_t height);

// A frame without a transition: every tile the live frame's.
CrtTransitionPlan plan_crt_live(uint32_t width, uint32_t height);
// The same with each tile's reads through the effect `crt`.
CrtTransitionPlan plan_crt_live(const CrtUniforms& crt, uint32_t width, uint32_t height);

template <typename Pick>
std::vector<PixelRect> CrtTransitionPlan::rects(Pick&& pick) const {
    std::vector<PixelRect> out;
    // Runs along each row, then a run that continues the one right above
    // it (same columns) joins it.
    std::vector<PixelRect> above;
    for (uint32_t r = 0; r < rows; ++r) {
        std::vector<PixelRect> here;
        for (uint32_t c = 0; c < cols;) {
            if (!pick(c, r)) {
                ++c;
                continue;
            }
            uint32_t end = c;
            while (end < cols && pick(end, r)) ++end;
            const PixelRect first = tile_rect(c, r), last = tile_rect(end - 1, r);
            here.push_back({first.x, first.y, last.x + last.w - first.x, first.h});
            c = end;
        }
        std::vector<PixelRect> next;
        for (const PixelRect& run : here) {
            bool joined = false;
            for (PixelRect& open : above)
                if (open.w > 0 && open.x == run.x && open.w == run.w && open.y + open.h == run.y) {
                    open.h += run.h;
                    next.push_back(open);
                    open.w = 0;  // taken
                    joined = true;
                    break;
                }
            if (!joined) next.push_back(run);
        }
        for (const PixelRect& open : above)
            if (open.w > 0) out.push_back(open);
        above = std::move(next);
    }
    for (const PixelRect& open : above) out.push_back(open);
    return out;
}

}  // namespace vlm_renderer
