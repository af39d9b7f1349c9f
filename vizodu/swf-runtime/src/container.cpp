// The SWF container: FWS bodies as stored, CWS through zlib, ZWS through
// raw LZMA1 (header bytes 8-11 the compressed length, 12-16 the LZMA
// properties). Inflation is bounded by the limits.
#include <lzma.h>

#include <algorithm>

#include <cstring>

#include <zlib.h>

#include "vizodu/swf-runtime/src/movie.h"
#include "vizodu/theme/swf.h"

namespace vlm_swf_runtime {

namespace {

// A raw LZMA1 decoder for the ZWS properties (lc/lp/pb byte and 32-bit
// dictionary size). The window never needs to be larger than what is
// decoded, nor than the cap on windows.
vlm::Status start_lzma(lzma_stream& strm, Bytes props, size_t produced_at_most, uint32_t max_dict) {
    lzma_filter filters[2];
    lzma_options_lzma options{};
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = &options;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    uint8_t prop = props[0];
    if (prop >= 9 * 5 * 5) return vlm::fail("ZWS: bad LZMA properties");
    options.lc = prop % 9;
    prop /= 9;
    options.lp = prop % 5;
    options.pb = prop / 5;
    const size_t dict = std::min<size_t>({vlm_theme::swf::u32le(props.data() + 1), produced_at_most, max_dict});
    options.dict_size = static_cast<uint32_t>(std::max<size_t>(dict, LZMA_DICT_SIZE_MIN));
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return vlm::fail("ZWS: LZMA decoder refused");
    return {};
}

// Decodes at most min(want, cap) bytes. The output grows as the stream
// yields data and the window is bounded, so a header that declares a huge
// body or dictionary costs nothing until data backs it.
vlm::Result<std::vector<uint8_t>> inflate_lzma(Bytes props, Bytes data, size_t want, size_t cap, uint32_t max_dict) {
    const size_t produced_at_most = std::min(want, cap);
    lzma_stream strm = LZMA_STREAM_INIT;
    if (auto st = start_lzma(strm, props, produced_at_most, max_dict); !st) return std::unexpected(st.error());
    std::vector<uint8_t> out;
    strm.next_in = data.data();
    strm.avail_in = data.size();
    lzma_ret ret = LZMA_OK;
    size_t produced = 0;
    while (produced < produced_at_most) {
        if (out.size() == produced) {
            // Grow by doubling from what the input could plausibly give.
            const size_t grown = std::max<size_t>({out.size() * 2, data.size() * 4, 64 * 1024});
            out.resize(std::min(grown, produced_at_most));
        }
        strm.next_out = out.data() + produced;
        strm.avail_out = out.size() - produced;
        ret = lzma_code(&strm, LZMA_FINISH);
        produced = out.size() - strm.avail_out;
        if (ret != LZMA_OK) break;
        if (strm.avail_in == 0 && strm.avail_out > 0) break;
    }
    lzma_end(&strm);
    if (ret != LZMA_OK && ret != LZMA_STREAM_END && ret != LZMA_BUF_ERROR && produced == 0)
        return vlm::fail("ZWS: LZMA data is corrupt");
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

}  // namespace

vlm::Result<std::vector<uint8_t>> read_container(Bytes file, const Limits& limits) {
    if (file.size() < 8 || file[1] != 'W' || file[2] != 'S') return vlm::fail("not a SWF file");
    const uint32_t declared = vlm_theme::swf::u32le(file.data() + 4);
    const size_t body_len = declared >= 8 ? declared - 8 : 0;
    switch (file[0]) {
        case 'F':
            return std::vector<uint8_t>(file.begin() + 8, file.end());
        case 'C': {
            // A truncated stream still gives the body it holds.
            auto body = vlm_theme::swf::inflate_zlib(file.subspan(8), std::min(body_len, limits.max_body), true);
            if (!body) return vlm::fail(body.error().context("CWS body does not inflate"));
            if (body->empty()) return vlm::fail("CWS body is empty");
            return body;
        }
        case 'Z': {
            if (file.size() < 17) return vlm::fail("ZWS header is incomplete");
            auto body = inflate_lzma(file.subspan(12, 5), file.subspan(17), body_len, limits.max_body, limits.max_lzma_dict);
            if (!body) return body;
            if (body->empty()) return vlm::fail("ZWS body is empty");
            return body;
        }
        default:
            return vlm::fail("not a SWF file");
    }
}

void stream_body(Bytes file, const Limits& limits, const std::function<bool(Bytes)>& sink) {
    if (file.size() < 8 || file[1] != 'W' || file[2] != 'S') return;
    const uint32_t declared = vlm_theme::swf::u32le(file.data() + 4);
    const size_t body_len = std::min<size_t>(declared >= 8 ? declared - 8 : 0, limits.max_body);
    uint8_t chunk[64 * 1024];
    switch (file[0]) {
        case 'F':
            sink(file.subspan(8));
            return;
        case 'C': {
            z_stream zs{};
            if (inflateInit(&zs) != Z_OK) return;
            zs.next_in = const_cast<Bytef*>(file.data() + 8);
            zs.avail_in = uInt(std::min<size_t>(file.size() - 8, UINT32_MAX));
            size_t produced = 0;
            while (produced < body_len) {
                zs.next_out = chunk;
                zs.avail_out = uInt(std::min(sizeof chunk, body_len - produced));
                const int rc = inflate(&zs, Z_NO_FLUSH);
                const size_t n = size_t(zs.next_out - chunk);
                produced += n;
                if (n > 0 && !sink(Bytes(chunk, n))) break;
                if (rc != Z_OK || n == 0) break;
            }
            inflateEnd(&zs);
            return;
        }
        case 'Z': {
            if (file.size() < 17) return;
            lzma_stream strm = LZMA_STREAM_INIT;
            if (!start_lzma(strm, file.subspan(12, 5), body_len, limits.max_lzma_dict)) return;
            strm.next_in = file.data() + 17;
            strm.avail_in = file.size() - 17;
            size_t produced = 0;
            while (produced < body_len) {
                strm.next_out = chunk;
                strm.avail_out = std::min(sizeof chunk, body_len - produced);
                const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
                const size_t n = size_t(strm.next_out - chunk);
                produced += n;
                if (n > 0 && !sink(Bytes(chunk, n))) break;
                if (ret != LZMA_OK || n == 0) break;
            }
            lzma_end(&strm);
            return;
        }
        default:
            return;
    }
}

}  // namespace vlm_swf_runtime
