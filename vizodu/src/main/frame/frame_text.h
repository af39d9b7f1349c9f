#pragma once
// Small text and layout rules of the frame's panels: a label wrapped into
// at most two lines, a text shortened with an ellipsis, an information
// image fitted to the screen, and texture heights for a column of texts.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vizodu/renderer/texture.h"

namespace vlm_vizodu {

using vlm_renderer::TextureId;

// The text when it has at most `n` characters (or n ≤ 2), else its first
// n − 1 characters and "…". Characters are Unicode scalar values.
std::string truncate_with_ellipsis(std::size_t n, std::string_view text);

// One or two lines of a label at font size `font` in `width` pixels: a line
// holds width / (0.55 × font) characters, at least 4; a longer label is
// split at the space nearest its middle (the lower index on a tie), each
// half shortened to fit, or cut with "…" when it has no space.
std::vector<std::string> wrap_label_lines(std::string_view text, float font, float width);

// An information image at most 38 % of the screen wide and 32 % high,
// never enlarged, from its known size.
struct FittedImage {
    TextureId texture = 0;
    float w = 0.0f, h = 0.0f;
};
FittedImage fit_info_size(TextureId texture, float w, float h, float screen_w, float screen_h);

// The same for a texture of the texture store, or of a drawing sink that
// answers for it (`sizes.texture_size(id)`); none when it does not know it.
template <class Sizes>
std::optional<FittedImage> fit_info_image(TextureId texture, const Sizes& sizes, float screen_w, float screen_h) {
    const auto size = sizes.texture_size(texture);
    if (!size) return std::nullopt;
    return fit_info_size(texture, float(size->first), float(size->second), screen_w, screen_h);
}

// The heights of five textures (0 for an absent or unknown one).
template <class Sizes>
std::array<float, 5> get_texture_pair_values(const std::array<std::optional<TextureId>, 5>& textures,
                                             const Sizes& sizes) {
    std::array<float, 5> heights{};
    for (std::size_t i = 0; i < 5; ++i)
        if (textures[i])
            if (auto size = sizes.texture_size(*textures[i])) heights[i] = float(size->second);
    return heights;
}

}  // namespace vlm_vizodu
