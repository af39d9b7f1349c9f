// libFuzzer entry point for the theme readers (built by
// scripts/fuzz-theme.sh). The first byte picks the reader, the rest is its
// input: ZIP archive, Theme.xml text, SWF movie (inspection and FLV), or a
// bitmap tag body. Every reader must return without crashing, hanging or
// allocating beyond its bounds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "vizodu/theme/archive.h"
#include "vizodu/theme/swf_bitmap.h"
#include "vizodu/theme/swf_inspect.h"
#include "vizodu/theme/swf_video.h"
#include "vizodu/theme/theme_xml.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    const std::span<const uint8_t> in(data + 1, size - 1);
    switch (pick % 5) {
        case 0: {
            // Small bounds so that bombs are caught quickly.
            auto content = vlm_theme::extract_zip(in, {uint64_t(8) << 20, uint64_t(16) << 20});
            if (content) {
                for (const auto& v : content->artworks)
                    if (const auto* img = std::get_if<vlm_theme::RgbaImage>(&v))
                        check(img->pixels.size() == size_t(img->width) * img->height * 4);
            } else {
                check(!content.error().chain().empty());
            }
            break;
        }
        case 1: {
            auto layout = vlm_theme::parse_theme_xml(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
            if (layout) check(layout->elements.size() <= 7);
            break;
        }
        case 2: {
            const auto stage = vlm_theme::read_swf_stage_size(in);
            check(stage.first > 0 && stage.second > 0);
            vlm_theme::get_swf_content_size(in);
            if (auto img = vlm_theme::try_extract_static_swf(in))
                check(img->pixels.size() == size_t(img->width) * img->height * 4);
            break;
        }
        case 3: {
            if (auto flv = vlm_theme::try_extract_swf_video_as_flv(in, size_t(16) << 20)) check(flv->size() >= 13);
            break;
        }
        default: {
            const uint16_t codes[] = {20, 36, 21, 35, 90};
            const uint16_t code = codes[(pick / 5) % 5];
            auto img = code == 20 || code == 36 ? vlm_theme::swf::decode_swf_lossless_bitmap(code, in)
                                                : vlm_theme::swf::decode_swf_jpeg_bitmap(code, in);
            if (img) check(img->pixels.size() == size_t(img->width) * img->height * 4);
            break;
        }
    }
    return 0;
}
