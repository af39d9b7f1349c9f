// vlm_theme_dump ARCHIVE [FLV]: reads a theme archive as the cabinet does
// and prints what it found: the "Zip extraído" summary, the layout and the
// artwork slots. A background movie that only wraps a video is written as
// FLV (default vlm_bg_embedded.flv in the current folder). Warnings of the
// reader go to standard error.
//
// vlm_theme_dump --trace MOVIE.swf FRAMES: plays the movie in the
// cabinet's player for FRAMES frames, the first included, with no window,
// and prints what its trace() calls write, one text a line, until the
// frames are run or the movie calls fscommand("quit").
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "common/cli.h"
#include "common/fs.h"
#include "common/log.h"
#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/theme/archive.h"

namespace {

// Receives the log events of the whole process once main installs it. Each becomes one line on
// standard error, so the report or the movie's traces on standard output can be piped without log
// text mixed in.
class StderrSink : public vlm::log::Sink {
public:
    // The second argument, the log target, is not looked at: Info and above pass from every part
    // of the program.
    bool enabled(vlm::log::Level level, std::string_view) const override { return level >= vlm::log::Level::Info; }
    void write(const vlm::log::Event& e) override {
        std::string line = fmt::format("{} {}", vlm::log::level_name(e.level), e.message);
        for (const auto& f : e.fields) line += fmt::format(" {}={}", f.name, f.value);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
};

// Gives the element's name without its number; main appends the index when it is not zero, so an
// artwork with index 2 prints as "artwork2". Kinds other than video and wheel fall to "artwork".
const char* kind_name(vlm_theme::ThemeElementKind k) {
    switch (k) {
        case vlm_theme::ThemeElementKind::Video: return "video";
        case vlm_theme::ThemeElementKind::Wheel: return "wheel";
        default: return "artwork";
    }
}

// Asks the variant by type, so a value that holds neither a picture nor a movie prints "none". A
// movie is described by its byte count alone, as it is not parsed here.
std::string visual(const vlm_theme::ThemeVisual& v) {
    if (const auto* img = std::get_if<vlm_theme::RgbaImage>(&v)) return fmt::format("png {}x{}", img->width, img->height);
    if (const auto* m = std::get_if<vlm_theme::SwfMovieData>(&v)) return fmt::format("swf {} bytes", m->bytes.size());
    return "none";
}

constexpr vlm::cli::Usage kUsage{
    "vlm_theme_dump", "ARCHIVE [FLV] | --trace MOVIE.swf FRAMES",
    "Reads a theme archive as the cabinet does and prints what it found: the\n"
    "summary, the layout and the artwork slots. A background movie that only\n"
    "wraps a video is written as FLV (default vlm_bg_embedded.flv in the\n"
    "current folder). The reader's warnings go to standard error.\n"
    "\n"
    "With --trace, plays MOVIE.swf in the cabinet's player for FRAMES frames\n"
    "(the first included) with no window and prints each text its trace()\n"
    "calls write on a line of its own; fscommand(\"quit\") ends the run.\n"
    "\n"
    "  --trace       play a movie and print its traces\n"
    "  -h, --help    this text\n"};

// Returns the process exit code: the number is checked first, then the file is read and parsed,
// and only then is a player made. Load errors give 1.
int trace_movie(const std::string& path, const std::string& frames_text) {
    uint32_t frames = 0;
    const auto [end, ec] = std::from_chars(frames_text.data(), frames_text.data() + frames_text.size(), frames);
    // Both tests are needed: from_chars stops at the first character it can't use, so "12x" yields
    // 12 without an error but with end before the "x". "-1", an empty text and 4294967296 are
    // refused through ec.
    if (ec != std::errc{} || end != frames_text.data() + frames_text.size())
        return vlm::cli::refuse(kUsage, fmt::format("FRAMES is not a number of frames: {}", frames_text));
    auto bytes = vlm::read_file(path);
    if (!bytes) {
        std::fprintf(stderr, "Error: %s\n", bytes.error().chain().c_str());
        return 1;
    }
    // A view, not a copy: bytes must stay alive while data is in use.
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    auto movie = vlm_swf_runtime::load_movie(data);
    if (!movie) {
        std::fprintf(stderr, "Error: %s\n", movie.error().chain().c_str());
        return 1;
    }
    // Comes after loading, so a broken movie is still reported with FRAMES 0, and before the
    // player, whose making would already show a frame.
    if (frames == 0) return 0;
    // Making the player shows the first frame.
    vlm_swf_runtime::Player player(64, 64, *movie);
    // shown starts at 1 for the frame the constructor showed. Traces are taken before the end is
    // tested, so the last frame's texts are printed too. With FRAMES 3, run_frame is called twice
    // and traces are taken three times.
    for (uint32_t shown = 1;; ++shown) {
        for (const auto& line : player.take_traces()) std::printf("%s\n", line.c_str());
        if (player.quit_asked() || shown >= frames) break;
        player.run_frame();
    }
    // Goes to standard error and leaves the exit code at 0; the traces gathered so far have
    // already been printed.
    if (const auto over = player.over_budget()) std::fprintf(stderr, "Stopped: the movie did %s\n", over->c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static constexpr vlm::cli::Option kOptions[] = {{"--trace"}};
    // One or two positionals suit the archive form; the trace form needs exactly two and checks
    // that itself below.
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, kOptions, 1, 2);
    if (!parsed.arguments) return parsed.exit_code;
    const auto& positional = parsed.arguments->positional;
    // Must come before any reading, or the reader's warnings would miss this sink.
    vlm::log::set_sink(std::make_shared<StderrSink>());
    if (parsed.arguments->options.contains("--trace")) {
        if (positional.size() != 2) return vlm::cli::refuse(kUsage, "--trace needs MOVIE.swf and FRAMES");
        return trace_movie(positional[0], positional[1]);
    }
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
        // Counts by the variant's position, 0 for a movie and 1 for a picture. Reordering the
        // alternatives would swap these totals without a compile error, while visual() would stay
        // right.
        swf += a.index() == 0;
        png += a.index() == 1;
    }
    std::printf("Zip extraído background=%s has_overlay=%s artworks_swf=%zu artworks_png=%zu\n",
                std::string(vlm_theme::visual_name(c.background)).c_str(), c.overlay ? "true" : "false", swf, png);
    std::printf("background: %s\n", visual(c.background).c_str());
    if (c.overlay) std::printf("overlay: png %ux%u\n", c.overlay->width, c.overlay->height);
    for (size_t i = 0; i < 5; ++i) {
        std::string line = fmt::format("artwork{}: {}", i + 1, visual(c.artworks[i]));
        // The sizes sit in arrays parallel to artworks, so the same i serves them all; the printed
        // slot number is i + 1.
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
        // An empty slot is skipped but keeps its number: with just the third filled, the one line
        // printed says "particle slot 3".
        if (!c.layout.emitters[i]) continue;
        const auto& p = *c.layout.emitters[i];
        std::printf("%s\n", fmt::format("particle slot {}: onoff={} ppm={} x={} y={} lifespan={} blendmode={}", i + 1,
                                        p.onoff, p.ppm, p.x, p.y, p.lifespan, int(p.blendmode))
                                .c_str());
    }
    // Runs last, so the full report is out even if writing fails and the exit code becomes 1. The
    // FLV argument matters only here; an archive with no wrapped video writes no file.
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
