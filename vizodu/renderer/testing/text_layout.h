#pragma once
// A text laid out as the renders lay it out, for the tests to see where its
// glyphs go: at layout size `size` (ascent-to-descent height in pixels, at
// most kMaxTextSize) with the font in `font_bytes`, the characters it lacks
// from the first of `fallbacks` that has them (the font's own missing-glyph
// box when none has; a fallback that is not a font is passed over); none
// when the bytes are not a font. Header only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vizodu/renderer/src/text_faces.h"
#include "vizodu/renderer/text.h"

namespace vlm_renderer::testing {

inline std::optional<TextLayout> layout_text(std::span<const uint8_t> font_bytes,
                                             std::span<const std::span<const uint8_t>> fallbacks,
                                             std::string_view text, float size, TextMargins margins) {
    text_faces::FaceChain chain(font_bytes, fallbacks.size(), [fallbacks](size_t i) { return fallbacks[i]; });
    if (!chain.primary()) return std::nullopt;
    return text_faces::layout_with(chain, text, size, margins);
}

}  // namespace vlm_renderer::testing
