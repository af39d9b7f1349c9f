/*
 * Gives each media kind its occupancy index, its fallback extension and its names, and fills
 * placeholders in texts. Names for the log are fixed words, while the labels shown in status
 * messages come from the ScraperTexts passed in. The switches that list every kind need a new case
 * whenever a kind is added.
 */
#include "desktop/src/scraper/types.h"

#include <fmt/format.h>

namespace vlm_desktop::scraper {

// The result indexes the array of 11 flags in download_media, so it has to stay within 0 to 10 and
// differ for each kind. Artwork uses its own slot number, 1 to 4, and the other kinds lie around
// that range.
std::size_t occupancy_slot(MediaKind kind) {
    switch (kind.type) {
        case MediaKind::Type::Artwork: return kind.slot;
        case MediaKind::Type::Wheel: return 5;
        case MediaKind::Type::Screenshot: return 0;
        case MediaKind::Type::Video: return 6;
        case MediaKind::Type::BackglassImage: return 7;
        case MediaKind::Type::BackglassVideo: return 8;
        case MediaKind::Type::Pointer: return 9;
        case MediaKind::Type::Theme: return 10;
    }
    return 0;
}

std::string_view default_extension(MediaKind kind) {
    switch (kind.type) {
        case MediaKind::Type::Video:
        case MediaKind::Type::BackglassVideo: return "mp4";
        case MediaKind::Type::Theme: return "zip";
        default: return "png";
    }
}

std::string kind_log_name(MediaKind kind) {
    switch (kind.type) {
        case MediaKind::Type::Artwork: return fmt::format("Artwork({})", kind.slot);
        case MediaKind::Type::Wheel: return "Wheel";
        case MediaKind::Type::Screenshot: return "Screenshot";
        case MediaKind::Type::Video: return "Video";
        case MediaKind::Type::BackglassImage: return "BackglassImage";
        case MediaKind::Type::BackglassVideo: return "BackglassVideo";
        case MediaKind::Type::Pointer: return "Pointer";
        case MediaKind::Type::Theme: return "Theme";
    }
    return {};
}

std::string kind_label(MediaKind kind, const ScraperTexts& t) {
    switch (kind.type) {
        case MediaKind::Type::Artwork: return fill(t.kind_artwork, "n", std::to_string(kind.slot));
        case MediaKind::Type::Wheel: return t.kind_wheel;
        case MediaKind::Type::Screenshot: return t.kind_image;
        case MediaKind::Type::Video: return t.kind_video;
        case MediaKind::Type::BackglassImage: return t.kind_backglass_image;
        case MediaKind::Type::BackglassVideo: return t.kind_backglass_video;
        case MediaKind::Type::Pointer: return t.kind_pointer;
        case MediaKind::Type::Theme: return t.kind_theme;
    }
    return {};
}

// Replaces every "{key}" in one pass, without searching the inserted value again. Other
// placeholders stay for a further call: filling "free" with "5" turns "{free}/{min}" into
// "5/{min}".
std::string fill(std::string text, std::string_view key, std::string_view value) {
    const std::string placeholder = "{" + std::string(key) + "}";
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(placeholder, pos)) != std::string::npos; pos = hit + placeholder.size()) {
        out.append(text, pos, hit - pos);
        out.append(value);
    }
    out.append(text, pos);
    return out;
}

}  // namespace vlm_desktop::scraper
