#pragma once
// A theme archive (ZIP, already in memory) to its contents: layout,
// background, embedded background video, overlay and five artwork slots.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "vizodu/renderer/image_decode.h"
#include "vizodu/theme/layout.h"
#include "vizodu/theme/swf_inspect.h"

namespace vlm_theme {

using RgbaImage = vlm_renderer::RgbaImage;

// A SWF movie to be played; its first three bytes are a SWF signature.
struct SwfMovieData {
    std::vector<uint8_t> bytes;
};

// What a background or artwork slot holds: a movie, a still picture
// (decoded, or taken from a one-bitmap movie) or nothing.
using ThemeVisual = std::variant<SwfMovieData, RgbaImage, std::monostate>;

// "swf", "png" or "none".
std::string_view visual_name(const ThemeVisual& v);

struct ThemeContent {
    ThemeLayout layout;
    ThemeVisual background = std::monostate{};
    std::optional<std::vector<uint8_t>> background_video_flv;
    std::optional<RgbaImage> overlay;  // Video.png
    std::array<ThemeVisual, 5> artworks{std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                                        std::monostate{}};
    std::array<bool, 5> artwork_from_swf{};
    std::array<std::pair<uint32_t, uint32_t>, 5> artwork_swf_stage_sizes{};
    std::array<std::pair<uint32_t, uint32_t>, 5> artwork_swf_content_sizes{};
    // For a slot with `artwork_from_swf`: where the movie shows its picture
    // on its stage, when it places it.
    std::array<std::optional<StillPlacement>, 5> artwork_swf_still_placements{};
};

// Bounds on what an archive may inflate to; a bigger entry or archive is
// refused with an error naming it. The pictures decoded from one archive
// (background, Video.png, artwork, in that order; the bitmap of a one-bitmap
// movie too) share a budget of pixels counted from their headers: one that
// does not fit is left out, and all that were are named in one warning.
struct ZipLimits {
    uint64_t max_entry = uint64_t(256) << 20;
    uint64_t max_total = uint64_t(512) << 20;
    // A 4K background with full-HD overlay and artwork fits: 64 MiB of RGBA.
    uint64_t max_picture_pixels = uint64_t(16) << 20;
};

// Reads every entry (central-directory order) and builds the content.
// Errors: "Zip inválido" (cause: the reader's error), the reader's own
// error for an entry that cannot be opened or read, "Theme.xml no es
// UTF-8", the Theme.xml reader's errors, "Error en Video.png", and an
// entry or archive beyond the limits.
vlm::Result<ThemeContent> extract_zip(std::span<const uint8_t> zip, const ZipLimits& limits = {});

// Opens the archive reader and the libraries behind it now, on the calling
// thread, rather than with the first archive read; false when the reader
// is not to be had (`extract_zip` then says so).
bool open_zip_reader();

}  // namespace vlm_theme
