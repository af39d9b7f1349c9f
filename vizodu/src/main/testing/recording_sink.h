/*
 * Stands in for the screen in wheel tests, keeping what was drawn in plain public lists that a
 * test reads afterwards. Labels are made with sizes that follow from their text alone, so expected
 * positions can be worked out by hand. An uploaded picture gets an id whose size texture_size()
 * then reports.
 */
#pragma once
// A drawing sink that records every operation instead of drawing.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vizodu/src/main/wheel/wheel_draw.h"

namespace vlm_vizodu::testing {

// Records every drawing operation; labels are 10 px per byte, 20 px high.
class RecordingSink final : public DrawSink {
public:
    void overlay_sprite(const vlm_renderer::Sprite& s) override { sprites.push_back(s); }
    void main_sprite(const vlm_renderer::Sprite& s) override { mains.push_back(s); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> texture_size(TextureId id) const override {
        auto it = sizes.find(id);
        // An id that upload() never gave out has no size.
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    }
    std::optional<TextureId> upload(const vlm_renderer::RgbaImage& image) override {
        sizes[next] = {image.width, image.height};
        // Ids count up from 100, and the size is stored under the id returned.
        return next++;
    }
    vlm_renderer::RgbaImage render_label(const std::string& text, float, std::uint32_t outline, std::uint32_t top,
                                         std::uint32_t) override {
        rendered.push_back(text);
        outlines.push_back(outline);
        last_outline = outline;
        last_top = top;
        // "abc" gives 30 x 20 pixels, 2400 zeroed bytes, all transparent; an empty text gives
        // width 0.
        vlm_renderer::RgbaImage image{std::vector<std::uint8_t>(text.size() * 10 * 20 * 4),
                                      std::uint32_t(text.size() * 10), 20};
        // The ink lies in row 10, its end exclusive and cut at the label's width. With ink {5,
        // 30}, the 20 px wide "ab" gets columns 5 to 19, the first alpha byte at (10 * 20 + 5) * 4
        // + 3 = 823.
        for (std::uint32_t x = label_ink.first; x < std::min(label_ink.second, image.width); ++x)
            image.pixels[(10 * image.width + x) * 4 + 3] = 255;
        return image;
    }
    // The columns of every label that get an opaque pixel (none by default).
    std::pair<std::uint32_t, std::uint32_t> label_ink{0, 0};
    std::vector<vlm_renderer::Sprite> sprites, mains;
    std::map<TextureId, std::pair<std::uint32_t, std::uint32_t>> sizes;
    vlm_renderer::RgbaImage render_plain(const std::string& text, float size) override {
        // Kept apart from rendered; plain and plain_sizes share their indices.
        plain.push_back(text);
        plain_sizes.push_back(size);
        return {std::vector<std::uint8_t>(text.size() * 10 * 20 * 4), std::uint32_t(text.size() * 10), 20};
    }
    std::vector<std::string> rendered, plain;
    std::vector<float> plain_sizes;
    std::vector<std::uint32_t> outlines;
    std::uint32_t last_outline = 0, last_top = 0;
    TextureId next = 100;
};

}  // namespace vlm_vizodu::testing
