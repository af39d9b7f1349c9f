#pragma once
#include <algorithm>
#include <cstdint>

namespace vlm_renderer {

// Pixels [x, x + w) x [y, y + h), rows counted from the top.
struct PixelRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;

    bool empty() const { return w <= 0 || h <= 0; }
    bool meets(const PixelRect& o) const {
        return !empty() && !o.empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    // The smallest rectangle holding both (an empty one adds nothing).
    PixelRect joined(const PixelRect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        const int32_t x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        return {x0, y0, std::max(x + w, o.x + o.w) - x0, std::max(y + h, o.y + o.h) - y0};
    }
    PixelRect clipped(int32_t width, int32_t height) const {
        const int32_t x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
        const int32_t x1 = std::clamp(x + w, 0, width), y1 = std::clamp(y + h, 0, height);
        return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
    }
};

}  // namespace vlm_renderer
