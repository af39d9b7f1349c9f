// libFuzzer entry point for the DirectB2S reader (built by
// scripts/fuzz-directb2s.sh). The first byte picks the entry: the whole
// document, one embedded image (with its repair), or the PNG chunk filter.
// Every entry must return without crashing or reading out of bounds, and a
// decoded backglass must hold exactly width x height x 4 bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "vizodu/directb2s/directb2s.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> in(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            auto b = vlm_directb2s::parse_directb2s(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
            if (b && b->pixels.size() != size_t(b->width) * b->height * 4) std::abort();
            if (!b && b.error().text().empty()) std::abort();
            break;
        }
        case 1: {
            auto img = vlm_directb2s::decode_b2s_png(in);
            if (img && img->pixels.size() != size_t(img->width) * img->height * 4) std::abort();
            break;
        }
        default: {
            auto out = vlm_directb2s::rebuild_png(in);
            if (out && out->size() > in.size() + 12) std::abort();
            break;
        }
    }
    return 0;
}
