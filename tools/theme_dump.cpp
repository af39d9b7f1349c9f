// vlm_theme_dump ARCHIVE [FLV]: reads a theme archive as the cabinet does
// and prints what it found: the "Zip extraído" summary, the layout and the
// artwork slots. A background movie that only wraps a video is written as
// FLV (default vlm_bg_embedded.flv in the current folder). Warnings of the
// reader go to standard error.
#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "common/cli.h"
#include "common/fs.h"
#include "common/log.h"
#include "vizodu/theme/archive.h"

namespace {

class StderrSink : public vlm::log::Sink {
public:
    bool enabled(vlm::log::Level level, std::string_view) const override { return level >= vlm::log::Level::Info; }
    void write(const vlm::log::Event& e) override {
        std::string line = fmt::format("{} {}", vlm::log::level_name(e.level), e.message);
        for (const auto& f : e.fields) line += fmt::format(" {}={}", f.name, f.value);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
};

const char* kind_name(vlm_theme::ThemeElementKind k) {
    switch (k) {
        case vlm_theme::ThemeElementKind::Video: return "video";
        case vlm_theme::ThemeElementKind::Wheel: return "wheel";
        default: return "artwork";
    }
}

std::string visual(const vlm_theme::ThemeVisual& v) {
    if (const auto* img = std::get_if<vlm_theme::RgbaImage>(&v)) return fmt::format("png {}x{}", img->width, img->height);
    if (const auto* m = std::get_if<vlm_theme::SwfMovieData>(&v)) return fmt::format("swf {} bytes", m->bytes.size());
    return "none";
}

constexpr vlm::cli::Usage kUsage{
    "vlm_theme_dump", "ARCHIVE [FLV]",
    "Reads a theme archive as the cabinet does and prints what it found: the\n"
    "summary, the layout and the artwork slots. A background movie that only\n"
    "wraps a video is written as FLV (default vlm_bg_embedded.flv in the\n"
    "current folder). The reader's warnings go to standard error.\n"
    "\n"
    "  -h, --help    this text\n"};

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, {}, 1, 2);
    if (!parsed.arguments) return parsed.exit_code;
    const auto& positional = parsed.arguments->positional;
    vlm::log::set_sink(std::make_shared<StderrSink>());
    auto bytes = vlm::read_file(positional[0]);
    if (!bytes) {
        std::fprintf(stderr, "Error: %s\n", bytes.error().chain().c_str());
        return 1;
    }
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    auto content = vlm_theme::extract_zip(data);
    if (!content) {
        std::fprintf(stderr, "Error: %s\n", content.error().chain().c_str());
        return 1;
    }
    const auto& c = *content;
    size_t swf = 0, png = 0;
    for (const auto& a : c.artworks) {
        swf += a.index() == 0;
        png += a.index() == 1;
    }
    std::printf("Zip extraído background=%s has_overlay=%s artworks_swf=%zu artworks_png=%zu\n",
                std::string(vlm_theme::visual_name(c.background)).c_str(), c.overlay ? "true" : "false", swf, png);
    std::printf("background: %s\n", visual(c.background).c_str());
    if (c.overlay) std::printf("overlay: png %ux%u\n", c.overlay->width, c.overlay->height);
    for (size_t i = 0; i < 5; ++i) {
        std::string line = fmt::format("artwork{}: {}", i + 1, visual(c.artworks[i]));
        if (c.artwork_from_swf[i])
            line += fmt::format(" (from swf, stage {}x{}, content {}x{})", c.artwork_swf_stage_sizes[i].first,
                                c.artwork_swf_stage_sizes[i].second, c.artwork_swf_content_sizes[i].first,
                                c.artwork_swf_content_sizes[i].second);
        std::printf("%s\n", line.c_str());
    }
    for (const auto& e : c.layout.elements) {
        std::printf("%s\n", fmt::format("element {}{}: x={} y={} w={} h={} r={} alpha={} type={} rest={} start={} "
                                        "time={} delay={} below={} explicit_size={}",
                                        kind_name(e.kind), e.index ? std::to_string(e.index) : "", e.x, e.y, e.w, e.h,
                                        e.r, e.alpha, e.type, e.rest, e.start, e.time, e.delay, e.below,
                                        e.has_explicit_size)
                                .c_str());
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!c.layout.emitters[i]) continue;
        const auto& p = *c.layout.emitters[i];
        std::printf("%s\n", fmt::format("particle slot {}: onoff={} ppm={} x={} y={} lifespan={} blendmode={}", i + 1,
                                        p.onoff, p.ppm, p.x, p.y, p.lifespan, int(p.blendmode))
                                .c_str());
    }
    if (c.background_video_flv) {
        const std::filesystem::path out = positional.size() == 2 ? positional[1] : "vlm_bg_embedded.flv";
        const auto& flv = *c.background_video_flv;
        if (auto st = vlm::write_file_atomic(out, std::string_view(reinterpret_cast<const char*>(flv.data()), flv.size()));
            !st) {
            std::fprintf(stderr, "Error: %s\n", st.error().chain().c_str());
            return 1;
        }
        std::printf("background video: %s (%zu bytes)\n", out.c_str(), flv.size());
    }
    return 0;
}
