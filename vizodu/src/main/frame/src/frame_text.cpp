/*
 * Fits labels and pictures into limited room. Text is cut by code points, not bytes, so a cut
 * cannot split a UTF-8 sequence, and the room on a line is estimated from the font size, not
 * measured.
 */
#include "vizodu/src/main/frame/frame_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/utf8.h"

namespace vlm_vizodu {

namespace {

std::string encode(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) vlm::utf8::append(out, c);
    return out;
}

// The ellipsis counts towards n: "abcdef" at 4 becomes "abc…". A limit of 2 or less leaves the
// text whole.
std::string shorten(std::size_t n, std::u32string_view chars) {
    if (n <= 2 || chars.size() <= n) return encode(chars);
    return encode(chars.substr(0, n - 1)) + "…";
}

}  // namespace

std::string truncate_with_ellipsis(std::size_t n, std::string_view text) {
    return shorten(n, vlm::utf8::to_u32(text));
}

// Takes a character as 0.55 of the font size: width 115 at size 20 holds 10.
std::vector<std::string> wrap_label_lines(std::string_view text, float font, float width) {
    const float per_line = std::floor(width / (font * 0.55f));
    // NaN and negative counts give none; the floor of four applies after.
    const std::size_t n = std::max<std::size_t>(per_line > 0.0f ? static_cast<std::size_t>(per_line) : 0, 4);
    const std::u32string chars = vlm::utf8::to_u32(text);
    if (chars.size() <= n) return {encode(chars)};
    const std::size_t middle = chars.size() / 2;
    std::optional<std::size_t> split;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != U' ') continue;
        const std::size_t d = i > middle ? i - middle : middle - i;
        const std::size_t best = split ? (*split > middle ? *split - middle : middle - *split) : SIZE_MAX;
        // The space nearest the middle wins, the earlier one on a tie: "ab cd ef" splits at index
        // 5, into "ab cd" and "ef".
        if (d < best) split = i;
    }
    const std::u32string_view all(chars);
    if (!split) return {encode(all.substr(0, n - 1)) + "…"};
    return {shorten(n, all.substr(0, *split)), shorten(n, all.substr(*split + 1))};
}

FittedImage fit_info_size(TextureId texture, float w, float h, float screen_w, float screen_h) {
    const float a = 0.38f * screen_w / w, b = 0.32f * screen_h / h;
    // Capping at 1 means a small picture is never enlarged. A height ratio of 0/0 is NaN and is
    // left out.
    const float s = std::min(std::isnan(b) ? a : std::min(a, b), 1.0f);
    return {texture, w * s, h * s};
}

}  // namespace vlm_vizodu
