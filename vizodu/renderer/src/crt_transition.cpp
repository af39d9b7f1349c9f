#include "vizodu/renderer/crt_transition.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

namespace {

// Room left between a tile's reads and an edge of the blend, in units of the
// screen (0..1): far more than the float rounding between here and the
// shaders, far less than a pixel of a 1080p screen.
constexpr double kEps = 2e-4;

struct Range {
    double lo = 0, hi = 0;
};
// The texel centres a tile reads, in screen units, (0, 0) at the top left.
struct Box {
    Range u, v;
};

constexpr double kPi2 = 6.28318530718;

// A kind's class for a box of texel centres, or nullopt when the blend there
// mixes the pictures (or moves them).
using Classify = std::optional<CrtTilePart> (*)(const Box&, float p, float e);

std::optional<CrtTilePart> wipe(const Box& b, float, float e) {
    const double f = 0.06, edge = e * (1.0 + f) - f / 2.0;
    if (b.u.lo >= edge + kEps) return CrtTilePart::From;
    if (b.u.hi <= edge - f - kEps) return CrtTilePart::To;
    return std::nullopt;
}

std::optional<CrtTilePart> diagonal(const Box& b, float, float e) {
    const double f = 0.08, edge = e * (1.0 + f) - f / 2.0;
    if ((b.u.lo + b.v.lo) / 2.0 >= edge + kEps) return CrtTilePart::From;
    if ((b.u.hi + b.v.hi) / 2.0 <= edge - f - kEps) return CrtTilePart::To;
    return std::nullopt;
}

std::optional<CrtTilePart> curtain(const Box& b, float, float e) {
    const double f = 0.05, open = e * 0.5;
    const double near = b.u.lo <= 0.5 && b.u.hi >= 0.5 ? 0.0 : std::min(std::abs(b.u.lo - 0.5), std::abs(b.u.hi - 0.5));
    const double far = std::max(std::abs(b.u.lo - 0.5), std::abs(b.u.hi - 0.5));
    if (near >= open + kEps) return CrtTilePart::From;
    if (far <= open - f - kEps) return CrtTilePart::To;
    return std::nullopt;
}

float ease(float p) { return p * p * (3.0f - 2.0f * p); }

std::optional<CrtTilePart> iris(const Box& b, float p, float) {
    const double aspect = 16.0 / 9.0;
    auto nearest = [](Range r) { return r.lo <= 0.5 && r.hi >= 0.5 ? 0.0 : std::min(std::abs(r.lo - 0.5), std::abs(r.hi - 0.5)); };
    auto farthest = [](Range r) { return std::max(std::abs(r.lo - 0.5), std::abs(r.hi - 0.5)); };
    const double near = std::hypot(nearest(b.u) * aspect, nearest(b.v));
    const double far = std::hypot(farthest(b.u) * aspect, farthest(b.v));
    const double rmax = std::hypot(0.5 * aspect, 0.5) + 0.02;
    // Closing, the snapshot stays outside the circle and black fills it;
    // opening, the live frame shows inside it and black stays outside.
    const bool closing = p < 0.5f;
    const double radius = double(closing ? ease(p / 0.5f) : ease((p - 0.5f) / 0.5f)) * rmax;
    if (near >= radius + kEps) return closing ? CrtTilePart::From : CrtTilePart::Black;
    if (far <= radius - 0.03 - kEps) return closing ? CrtTilePart::Black : CrtTilePart::To;
    return std::nullopt;
}

std::optional<CrtTilePart> radial(const Box& b, float, float e) {
    // Angles clockwise from straight up. A box around the centre, or across
    // the line straight up from it where the angle starts again, mixes.
    if (b.u.lo <= 0.5 && b.u.hi >= 0.5 && b.v.lo <= 0.5) return std::nullopt;
    double lo = kPi2, hi = 0.0;
    for (double u : {b.u.lo, b.u.hi})
        for (double v : {b.v.lo, b.v.hi}) {
            double a = std::atan2(u - 0.5, -(v - 0.5));
            if (a < 0) a += kPi2;
            lo = std::min(lo, a);
            hi = std::max(hi, a);
        }
    const double sweep = double(e) * kPi2;
    if (lo >= sweep + kEps) return CrtTilePart::From;
    if (hi <= sweep - 0.05 - kEps) return CrtTilePart::To;
    return std::nullopt;
}

std::optional<CrtTilePart> split(const Box& b, float, float e) {
    // The live frame, unmoved, where the halves of the snapshot have left.
    if (b.v.hi < 0.5 && b.v.hi <= e - kEps) return CrtTilePart::To;
    if (b.v.lo >= 0.5 && b.v.lo >= 1.0 - e + kEps) return CrtTilePart::To;
    return std::nullopt;
}

Classify classifier(uint32_t kind) {
    switch (TransitionKind(std::min(kind, kTransitionKindCount - 1))) {
    case TransitionKind::WipeHorizontal: return wipe;
    case TransitionKind::DiagonalWipe: return diagonal;
    case TransitionKind::Curtain: return curtain;
    case TransitionKind::IrisCircular: return iris;
    case TransitionKind::RadialSweep: return radial;
    case TransitionKind::SplitHorizontal: return split;
    default: return nullptr;
    }
}

// Where the glass shows the picture for the pixel centre at (u, v).
struct Glass {
    double k, intensity;
    void at(double u, double v, double& x, double& y) const {
        const double cx = u - 0.5, cy = v - 0.5, s = 1.0 + (cx * cx + cy * cy) * k * 4.0;
        x = u + (cx * s + 0.5 - u) * intensity;
        y = v + (cy * s + 0.5 - v) * intensity;
    }
};

}  // namespace

PixelRect CrtTransitionPlan::tile_rect(uint32_t col, uint32_t row) const {
    const uint32_t x = col * kTile, y = row * kTile;
    return {int32_t(x), int32_t(y), int32_t(std::min(kTile, width - x)), int32_t(std::min(kTile, height - y))};
}

std::vector<PixelRect> CrtTransitionPlan::blend_reads() const {
    std::vector<PixelRect> out;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols;) {
            if (at(c, r) != CrtTilePart::Blend) {
                ++c;
                continue;
            }
            PixelRect run = reads[size_t(r) * cols + c];
            int32_t x1 = run.x + run.w, y1 = run.y + run.h;
            for (; c < cols && at(c, r) == CrtTilePart::Blend; ++c) {
                const PixelRect& t = reads[size_t(r) * cols + c];
                run.x = std::min(run.x, t.x), run.y = std::min(run.y, t.y);
                x1 = std::max(x1, t.x + t.w), y1 = std::max(y1, t.y + t.h);
            }
            run.w = x1 - run.x, run.h = y1 - run.y;
            out.push_back(run);
        }
    return out;
}

std::vector<gl::Scissor> gl_scissors(const std::vector<PixelRect>& rects, uint32_t height) {
    std::vector<gl::Scissor> out;
    out.reserve(rects.size());
    // Rows are counted from the top; GL's scissor counts them from the bottom.
    for (const PixelRect& r : rects) out.push_back({r.x, int32_t(height) - r.y - r.h, r.w, r.h});
    return out;
}

bool CrtTransitionPlan::all(CrtTilePart part) const {
    return std::all_of(tiles.begin(), tiles.end(), [part](CrtTilePart t) { return t == part; });
}

namespace {
CrtTransitionPlan tile_grid(uint32_t width, uint32_t height, CrtTilePart part) {
    CrtTransitionPlan plan;
    plan.width = std::max(width, 1u);
    plan.height = std::max(height, 1u);
    plan.cols = (plan.width + CrtTransitionPlan::kTile - 1) / CrtTransitionPlan::kTile;
    plan.rows = (plan.height + CrtTransitionPlan::kTile - 1) / CrtTransitionPlan::kTile;
    plan.tiles.assign(size_t(plan.cols) * plan.rows, part);
    return plan;
}
}  // namespace

CrtTransitionPlan plan_crt_live(uint32_t width, uint32_t height) { return tile_grid(width, height, CrtTilePart::To); }

namespace {
void fill_reads(CrtTransitionPlan& plan, const CrtUniforms& crt) {
    plan.reads.resize(plan.tiles.size());
    const double W = plan.width, H = plan.height;
    const bool flat = crt.flat_mode != 0 || crt.intensity == 0.0f;
    const Glass glass{flat ? 0.0 : double(crt.curvature), flat ? 0.0 : double(crt.intensity)};
    for (uint32_t r = 0; r < plan.rows; ++r)
        for (uint32_t c = 0; c < plan.cols; ++c) {
            const PixelRect t = plan.tile_rect(c, r);
            // The glass moves the picture under it steadily: a tile's reads
            // lie within those along its edges. Five points an edge, for
            // the slight bow of the glass across a tile.
            double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            const double ua = (t.x + 0.5) / W, ub = (t.x + t.w - 0.5) / W;
            const double va = (t.y + 0.5) / H, vb = (t.y + t.h - 0.5) / H;
            for (int i = 0; i <= 4; ++i) {
                const double s = i / 4.0, u = ua + (ub - ua) * s, v = va + (vb - va) * s;
                for (auto [pu, pv] : {std::pair{u, va}, std::pair{u, vb}, std::pair{ua, v}, std::pair{ub, v}}) {
                    double x, y;
                    glass.at(pu, pv, x, y);
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
            }
            // Bilinear reads take the texel pair around each point, the
            // bleed one pixel to each side; one more texel all round.
            const int32_t tx0 = std::clamp(int32_t(std::floor(x0 * W - 0.5)) - 3, 0, int32_t(plan.width) - 1);
            const int32_t tx1 = std::clamp(int32_t(std::floor(x1 * W - 0.5)) + 4, 0, int32_t(plan.width) - 1);
            const int32_t ty0 = std::clamp(int32_t(std::floor(y0 * H - 0.5)) - 2, 0, int32_t(plan.height) - 1);
            const int32_t ty1 = std::clamp(int32_t(std::floor(y1 * H - 0.5)) + 3, 0, int32_t(plan.height) - 1);
            plan.reads[size_t(r) * plan.cols + c] = {tx0, ty0, tx1 - tx0 + 1, ty1 - ty0 + 1};
        }
}
}  // namespace

CrtTransitionPlan plan_crt_live(const CrtUniforms& crt, uint32_t width, uint32_t height) {
    CrtTransitionPlan plan = tile_grid(width, height, CrtTilePart::To);
    fill_reads(plan, crt);
    return plan;
}

TileLuma tile_luma(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    const CrtTransitionPlan grid = tile_grid(width, height, CrtTilePart::Blend);
    TileLuma out;
    out.width = grid.width, out.height = grid.height, out.cols = grid.cols, out.rows = grid.rows;
    out.lo.assign(grid.tiles.size(), 1.0f);
    out.hi.assign(grid.tiles.size(), 0.0f);
    if (rgba.size() < size_t(width) * height * 4) {
        // Nothing known: every tile may be anything.
        std::fill(out.lo.begin(), out.lo.end(), 0.0f);
        std::fill(out.hi.begin(), out.hi.end(), 1.0f);
        return out;
    }
    // In whole numbers, ten thousand times the weights: 255 x 10000 is white.
    constexpr uint32_t kWhite = 255u * 10000u;
    std::vector<uint32_t> lo(out.lo.size(), kWhite), hi(out.hi.size(), 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rgba.data() + size_t(height - 1 - y) * width * 4;
        const size_t base = size_t(y / CrtTransitionPlan::kTile) * out.cols;
        for (uint32_t x0 = 0, c = 0; x0 < width; x0 += CrtTransitionPlan::kTile, ++c) {
            const uint32_t x1 = std::min(width, x0 + CrtTransitionPlan::kTile);
            uint32_t l = kWhite, h = 0;
            for (uint32_t x = x0; x < x1; ++x) {
                const uint8_t* px = row + size_t(x) * 4;
                const uint32_t lum = 2126u * px[0] + 7152u * px[1] + 722u * px[2];
                l = std::min(l, lum);
                h = std::max(h, lum);
            }
            lo[base + c] = std::min(lo[base + c], l);
            hi[base + c] = std::max(hi[base + c], h);
        }
    }
    for (size_t i = 0; i < lo.size(); ++i) {
        out.lo[i] = float(double(lo[i]) / kWhite);
        out.hi[i] = float(double(hi[i]) / kWhite);
    }
    return out;
}

namespace {
// The luminance dissolve's weight of the live frame is clamp((e - (1 - lum))
// / 0.15): none where the snapshot is dark enough, all where it is bright
// enough. A tile goes to a picture when every tile of the snapshot its reads
// meet is on that side.
void classify_luma(CrtTransitionPlan& plan, const TileLuma& luma, float e) {
    // Far more than the float rounding of the weights in the shader, far
    // less than one step of an 8-bit channel.
    constexpr double kRoom = 1e-3;
    const uint32_t t = CrtTransitionPlan::kTile;
    for (size_t i = 0; i < plan.tiles.size(); ++i) {
        const PixelRect& rd = plan.reads[i];
        double lo = 1.0, hi = 0.0;
        for (uint32_t r = uint32_t(rd.y) / t; r <= uint32_t(rd.y + rd.h - 1) / t && r < luma.rows; ++r)
            for (uint32_t c = uint32_t(rd.x) / t; c <= uint32_t(rd.x + rd.w - 1) / t && c < luma.cols; ++c) {
                lo = std::min(lo, double(luma.lo[size_t(r) * luma.cols + c]));
                hi = std::max(hi, double(luma.hi[size_t(r) * luma.cols + c]));
            }
        if (hi <= 1.0 - e - kRoom) plan.tiles[i] = CrtTilePart::From;
        else if (lo >= 1.0 - e + 0.15 + kRoom) plan.tiles[i] = CrtTilePart::To;
    }
}
}  // namespace

CrtTransitionPlan plan_crt_transition(uint32_t kind, float progress, const CrtUniforms& crt, uint32_t width,
                                      uint32_t height, const TileLuma* luma) {
    CrtTransitionPlan plan = tile_grid(width, height, CrtTilePart::Blend);
    fill_reads(plan, crt);
    const double W = plan.width, H = plan.height;

    if (std::isnan(progress)) return plan;
    if (TransitionKind(std::min(kind, kTransitionKindCount - 1)) == TransitionKind::LuminanceDissolve) {
        if (luma && luma->width == plan.width && luma->height == plan.height && luma->cols == plan.cols &&
            luma->rows == plan.rows && luma->lo.size() == plan.tiles.size() && luma->hi.size() == plan.tiles.size())
            classify_luma(plan, *luma, ease(std::clamp(progress, 0.0f, 1.0f)));
        return plan;
    }
    const Classify classify = classifier(kind);
    if (!classify) return plan;
    const float p = std::clamp(progress, 0.0f, 1.0f), e = ease(p);
    for (size_t i = 0; i < plan.tiles.size(); ++i) {
        const PixelRect& rd = plan.reads[i];
        const Box box{{(rd.x + 0.5) / W, (rd.x + rd.w - 0.5) / W}, {(rd.y + 0.5) / H, (rd.y + rd.h - 0.5) / H}};
        if (auto part = classify(box, p, e)) plan.tiles[i] = *part;
    }
    return plan;
}

}  // namespace vlm_renderer
