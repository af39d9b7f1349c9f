#pragma once
// A draw sink for measuring the wheel without a window: it records every
// overlay sprite and keeps each uploaded picture's size, and its labels are
// rasterised by the real text rasteriser, so their pictures have the sizes
// a screen gets. Header only: the shell's tests and benchmarks use it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vizodu/renderer/text.h"
#include "vizodu/src/main/wheel/wheel_draw.h"

namespace vlm_vizodu::testing {

class MeasuredSink final : public DrawSink {
public:
    void overlay_sprite(const vlm_renderer::Sprite& s) override { sprites.push_back(s); }
    void main_sprite(const vlm_renderer::Sprite&) override {}
    std::optional<std::pair<std::uint32_t, std::uint32_t>> texture_size(TextureId id) const override {
        auto it = sizes.find(id);
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    }
    std::optional<TextureId> upload(const vlm_renderer::RgbaImage& image) override {
        sizes[next] = {image.width, image.height};
        return next++;
    }
    vlm_renderer::RgbaImage render_label(const std::string& text, float size, std::uint32_t outline, std::uint32_t top,
                                         std::uint32_t bottom) override {
        return vlm_renderer::render_text_gradient(text, size, outline, top, bottom);
    }
    std::vector<vlm_renderer::Sprite> sprites;
    std::map<TextureId, std::pair<std::uint32_t, std::uint32_t>> sizes;
    TextureId next = 100;
};

}  // namespace vlm_vizodu::testing
