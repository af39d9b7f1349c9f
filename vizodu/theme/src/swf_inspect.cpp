#include "vizodu/theme/swf_inspect.h"

#include "common/log.h"
#include "vizodu/theme/swf.h"

namespace vlm_theme {

namespace {

constexpr std::string_view kSwfInspectTarget = "vlm_theme";
constexpr SizePx kDefaultStage{1024, 768};

// Sprites, morph shapes, shared assets and scripts: the movie is more than
// one picture.
bool is_dynamic_tag(uint16_t code) {
    switch (code) {
        case 39: case 46: case 56: case 57: case 59: case 72: case 82: case 84: return true;
        default: return false;
    }
}

bool is_bitmap_tag(uint16_t code) { return code == 20 || code == 21 || code == 35 || code == 36 || code == 90; }

std::optional<SizePx> size_of(const swf::Rect& r) {
    if (r.width() < 20 || r.height() < 20) return std::nullopt;
    return SizePx{uint32_t(r.width() / 20), uint32_t(r.height() / 20)};
}

}  // namespace

SizePx read_swf_stage_size(std::span<const uint8_t> movie) {
    auto body = swf::read_body(movie);
    if (!body || body->bytes.size() < 8) return kDefaultStage;
    auto rect = swf::read_rect(body->bytes);
    if (!rect) return kDefaultStage;
    return size_of(*rect).value_or(kDefaultStage);
}

SizePx get_swf_content_size(std::span<const uint8_t> movie) {
    auto body = swf::read_body(movie);
    if (!body || body->bytes.size() <= 7) return read_swf_stage_size(movie);
    auto first = swf::first_tag_offset(body->bytes);
    if (!first) return read_swf_stage_size(movie);
    std::optional<std::pair<uint16_t, swf::Rect>> main_shape;
    swf::TagReader tags(body->bytes, *first);
    while (auto tag = tags.next()) {
        if (tag->code == swf::tag::kEnd) break;
        if (is_dynamic_tag(tag->code)) return read_swf_stage_size(movie);
        if ((tag->code == swf::tag::kDefineShape || tag->code == 67) && !main_shape && tag->complete &&
            tag->body.size() >= 4) {
            const auto bounds = tag->body.subspan(2);
            if (tag->body.size() >= swf::rect_bytes(bounds[0]) + 2) {
                if (auto r = swf::read_rect(bounds)) main_shape = std::pair{swf::u16le(tag->body.data()), *r};
            }
        }
    }
    if (main_shape) {
        if (auto size = size_of(main_shape->second)) {
            vlm::log::debug(kSwfInspectTarget, "get_swf_content_size: usando ShapeBounds del DefineShape principal",
                            {{"w", size->first}, {"h", size->second}, {"char_id", main_shape->first}});
            return *size;
        }
    }
    return read_swf_stage_size(movie);
}

std::optional<StaticSwfBitmap> find_static_swf_bitmap(std::span<const uint8_t> movie) {
    auto body = swf::read_body(movie);
    if (!body || body->bytes.size() < 8) return std::nullopt;
    auto first = swf::first_tag_offset(body->bytes);
    if (!first) return std::nullopt;
    const uint16_t header_frames = swf::u16le(body->bytes.data() + *first - 2);

    size_t bitmaps = 0, shown = 0;
    std::optional<swf::Tag> candidate;
    swf::TagReader tags(body->bytes, *first);
    auto frames = [&] { return std::max<size_t>(header_frames, shown); };
    auto animated_warning = [&] {
        vlm::log::warn(kSwfInspectTarget,
                       "try_extract_static_swf: SWF con varios frames y varios bitmaps — se mantiene animado "
                       "para el reproductor SWF",
                       {{"frame_count", frames()}, {"bitmap_count", bitmaps}});
    };
    while (auto tag = tags.next()) {
        if (tag->code == swf::tag::kEnd) break;
        if (tag->code == swf::tag::kShowFrame) ++shown;
        if (is_dynamic_tag(tag->code)) {
            if (frames() >= 2 && bitmaps >= 2) animated_warning();
            return std::nullopt;
        }
        if (is_bitmap_tag(tag->code)) {
            ++bitmaps;
            if (!candidate || tag->length > candidate->length) candidate = *tag;
        }
    }
    if (frames() >= 2 && bitmaps >= 2) {
        animated_warning();
        return std::nullopt;
    }
    if (!candidate || !candidate->complete) return std::nullopt;
    return StaticSwfBitmap{candidate->code, std::vector<uint8_t>(candidate->body.begin(), candidate->body.end()),
                           swf::swf_bitmap_size(candidate->code, candidate->body)};
}

std::optional<swf::RgbaImage> decode_static_swf_bitmap(const StaticSwfBitmap& bitmap) {
    std::optional<swf::RgbaImage> img;
    if (bitmap.code == 20 || bitmap.code == 36)
        img = swf::decode_swf_lossless_bitmap(bitmap.code, bitmap.body);
    else
        img = swf::decode_swf_jpeg_bitmap(bitmap.code, bitmap.body);
    if (!img) return std::nullopt;
    vlm::log::warn(kSwfInspectTarget, "try_extract_static_swf: bitmap extraído a tamaño natural",
                   {{"img_w", img->width}, {"img_h", img->height}});
    return img;
}

std::optional<swf::RgbaImage> try_extract_static_swf(std::span<const uint8_t> movie) {
    auto bitmap = find_static_swf_bitmap(movie);
    if (!bitmap) return std::nullopt;
    return decode_static_swf_bitmap(*bitmap);
}

}  // namespace vlm_theme
