#pragma once
// Our own SWF player runtime: the container (FWS, CWS, ZWS), the
// characters a theme movie draws with (shapes, morph shapes, bitmaps, fonts
// and static text, sprites, buttons), the timeline, the ActionScript 1 and 2
// action bytecode, and a CPU rasteriser on Cairo image surfaces.
//
// Everything read from a movie is checked before use and bounded, so a
// malformed movie gives an error or a partial movie, never a crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm_swf_runtime {

namespace display {
struct TimelineState;
}

using Bytes = std::span<const uint8_t>;

struct Limits {
    size_t max_body = size_t(256) << 20;   // inflated body
    uint32_t max_frames = 16000;           // per timeline
    uint32_t max_shape_records = 1 << 20;  // per shape
    uint32_t max_display_entries = 4096;   // per timeline
    uint32_t max_instances = 65536;        // per player
    uint32_t max_nesting = 32;             // sprites in sprites
    uint32_t max_actions_per_frame = 4096;  // run by one action list or call
    uint32_t max_bitmap_side = 8192;
    uint64_t max_bitmap_pixels = uint64_t(32) << 20;
    uint32_t max_lzma_dict = 32u << 20;    // ZWS window, whatever the header asks
    // Parsed size: frame-control tags in one frame, and control tags plus
    // character definitions in the whole movie. A movie over either is
    // refused.
    uint32_t max_tags_per_frame = 16384;
    uint32_t max_tags = 1u << 16;
    // Work of one frame of a player: shape edges drawn (each instance
    // counts its shape's edges again), instances placed, actions run, tags
    // replayed. A
    // player over any of them stops that frame's work and reports it.
    uint64_t max_edges_per_frame = uint64_t(1) << 19;
    uint32_t max_places_per_frame = 16384;
    uint32_t max_actions_run_per_frame = 1u << 16;
    // Going back on a timeline replays its control tags from its first
    // frame to find what stays.
    uint32_t max_tags_replayed_per_frame = 1u << 20;
};

// The movie body (after the 8-byte header), inflated for CWS and ZWS.
vlm::Result<std::vector<uint8_t>> read_container(Bytes file, const Limits& limits = {});

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1;  // x' = a*x + c*y + tx; y' = b*x + d*y + ty
    double tx = 0, ty = 0;              // twips
    Matrix operator*(const Matrix& inner) const;  // this after inner
};

struct ColorTransform {
    std::array<double, 4> mult{1, 1, 1, 1};
    std::array<double, 4> add{0, 0, 0, 0};  // 0..255 units
    ColorTransform operator*(const ColorTransform& inner) const;  // this after inner
    Rgba apply(Rgba c) const;
    bool identity() const;
};

struct Movie;  // parsed characters and timelines (runtime internals)

// A loaded movie: its stage, frame rate and characters.
struct MovieInfo {
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // twips
    double frame_rate = 0;                            // frames per second as stored (8.8)
    uint16_t frame_count = 0;
    uint8_t version = 0;
    bool has_scripts = false;  // carries action records the player does not run
    // What the movie holds that this player does not play, in words
    // ("edit text", "sound", "video", "ActionScript 3", "scripts").
    std::vector<std::string> not_played;
};

// Counts the movie's tags while its body is inflated a piece at a time and
// refuses a movie over `max_tags` or `max_tags_per_frame`, in the words
// load_movie uses, before the body is ever held whole: a movie of millions
// of tags costs its file and a small window. Damaged data is left for
// load_movie to report.
vlm::Status check_tag_counts(Bytes file, const Limits& limits = {});

// Runs check_tag_counts first.
vlm::Result<std::shared_ptr<const Movie>> load_movie(Bytes file, const Limits& limits = {});
MovieInfo movie_info(const Movie& movie);

struct MouseEvent {
    enum class Kind { Move, Press, Release } kind = Kind::Move;
    double x = 0, y = 0;
    int button = 0;  // 0: the primary button
    bool operator==(const MouseEvent&) const = default;
};

struct ExternalCall {
    std::string name;
    std::vector<std::string> args;
    bool operator==(const ExternalCall&) const = default;
};

// One player: a movie, its display lists and a viewport of width x height
// pixels. Not thread-safe; callers serialise.
class Player {
public:
    Player(uint32_t width, uint32_t height, std::shared_ptr<const Movie> movie = nullptr,
           const Limits& limits = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    uint32_t width() const;
    uint32_t height() const;

    // Paints the stage background in this colour instead of the movie's.
    void set_background_override(std::optional<Rgba> colour);

    // Runs one movie frame (the root advances unless stopped; sprites
    // advance with it).
    void run_frame();
    // Draws the current frame into the viewport.
    void render();
    // Writes the viewport as straight RGBA, rows top to bottom, with the
    // given pitch (>= width*4).
    void read_rgba_into(uint8_t* out, size_t pitch) const;

    // The work budget this player went over, in words, or nothing. Once
    // over, the player does no more work for the frame it was in.
    std::optional<std::string> over_budget() const;

    // Runs the function the movie published under `name` through its
    // external interface (ExternalInterface.addCallback) with the
    // arguments as texts, within the work budget of the frame it comes in;
    // false when the movie published no function of that name (nothing
    // changes then).
    bool call_external(std::string_view name, std::span<const std::string> args);
    // Pointer input in viewport pixels: buttons under the pointer show
    // their over state, a press of the primary button their down state,
    // and their actions run on the state changes they name (a release over
    // the pressed button is a click).
    void handle_mouse(const MouseEvent& event);

    // The texts the movie's trace() calls wrote since the last take, in
    // order (the latest 64 KiB of them).
    std::vector<std::string> take_traces();
    // Whether the movie asked to end with fscommand("quit").
    bool quit_asked() const;

private:
    friend struct PlayerProbe;  // the tests' reading of the timeline and of what was handed in
    struct Impl;
    std::unique_ptr<Impl> impl_;
    const display::TimelineState* root_;  // the root timeline, Impl's
    // The last calls and pointer events handed in (at most 32 of each), in
    // order: what reached the movie.
    std::deque<ExternalCall> recent_calls_;
    std::deque<MouseEvent> recent_mouse_;
};

}  // namespace vlm_swf_runtime
