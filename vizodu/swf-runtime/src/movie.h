#pragma once
// Parsed movie: characters and timelines. Internal to the runtime.
#include <cairo.h>

#include <memory>
#include <unordered_map>
#include <variant>

#include "vizodu/swf-runtime/runtime.h"

namespace vlm_swf_runtime {

struct GradientStop {
    double offset = 0;
    Rgba colour;
};

struct FillStyle {
    enum class Kind { Solid, Linear, Radial, Focal, Bitmap } kind = Kind::Solid;
    Rgba colour;
    Matrix matrix;
    std::vector<GradientStop> stops;
    uint8_t spread = 0;  // 0 pad, 1 reflect, 2 repeat
    double focal = 0;
    uint16_t bitmap_id = 0;
    bool repeat = true;
    bool smooth = true;
};

struct LineStyle {
    double width = 20;  // twips
    Rgba colour;
    bool round_join = true;
    std::optional<FillStyle> fill;
};

// An edge in absolute twips; straight edges have no control point.
struct Edge {
    double x0, y0, x1, y1;
    bool curved = false;
    double cx = 0, cy = 0;
};

// A run of edges drawn with the same styles: indices into the shape's
// style lists, 0 for none.
struct StyledEdges {
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    std::vector<Edge> edges;
};

struct Shape {
    std::vector<FillStyle> fills;  // 1-based in StyledEdges
    std::vector<LineStyle> lines;
    std::vector<StyledEdges> runs;
};

struct Bitmap {
    cairo_surface_t* surface = nullptr;  // premultiplied ARGB32
    std::vector<uint8_t> rgba;           // straight, for colour transforms
    uint32_t width = 0, height = 0;
    ~Bitmap() {
        if (surface) cairo_surface_destroy(surface);
    }
};

struct MorphShape {
    Shape start, end;  // same structure, edges paired
};

struct Font {
    std::vector<Shape> glyphs;
    double em = 1024;  // glyph units per EM square
};

struct TextGlyph {
    uint32_t index = 0;
    double x = 0;
};
struct TextRun {
    uint16_t font_id = 0;
    Rgba colour;
    double height = 240;
    double x = 0, y = 0;
    std::vector<TextGlyph> glyphs;
};
struct Text {
    Matrix matrix;
    std::vector<TextRun> runs;
};

// One control tag of a frame.
struct PlaceTag {
    uint16_t depth = 0;
    bool move = false;
    std::optional<uint16_t> id;
    uint32_t version = UINT32_MAX;  // definitions read before this tag (see Movie::characters)
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> cxform;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clip_depth;
};
struct RemoveTag {
    uint16_t depth = 0;
};
// SetTarget: the actions after it steer the sprite at the path in
// `label` (an empty path: the list's own timeline again); `play` set
// marks a path the script computes, which is never found.
enum class ActionKind { Stop, Play, Next, Prev, GotoFrame, GotoLabel, SetTarget };
struct Action {
    ActionKind kind;
    uint32_t frame = 0;
    std::string label;
    bool play = false;
};
struct ActionList {
    std::vector<Action> actions;
    bool init = false;  // initialisation actions: once per player, before the frame's others
};
using Control = std::variant<PlaceTag, RemoveTag, ActionList>;

struct Timeline {
    std::vector<std::vector<Control>> frames;  // at least one frame
    std::map<std::string, uint32_t> labels;    // label -> frame, ASCII lower case
};

struct Sprite {
    Timeline timeline;
};

using Character = std::variant<std::shared_ptr<Shape>, std::shared_ptr<MorphShape>, std::shared_ptr<Bitmap>,
                               std::shared_ptr<Font>, std::shared_ptr<Text>, std::shared_ptr<Sprite>>;

struct Movie {
    MovieInfo info;
    Rgba background{255, 255, 255, 255};
    // Every definition of an id with its place in the movie's definition
    // order: movies such as ffmpeg's redefine one bitmap id per frame, and
    // each placed instance (and the bitmap fills it draws) uses the
    // definitions read before its place tag.
    std::unordered_map<uint16_t, std::vector<std::pair<uint32_t, Character>>> characters;
    Timeline root;
};

// Parses the body (RECT onwards).
vlm::Result<std::shared_ptr<Movie>> parse_movie(std::span<const uint8_t> body, uint8_t version, const Limits& limits);

}  // namespace vlm_swf_runtime
