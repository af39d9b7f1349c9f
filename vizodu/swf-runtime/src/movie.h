#pragma once
// Parsed movie: characters and timelines. Internal to the runtime.
#include <cairo.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <variant>

#include "platform/shared_library.h"
#include "vizodu/swf-runtime/runtime.h"

namespace vlm_swf_runtime {

// The rasteriser, with the libraries behind it, is opened with the first
// movie loaded or drawn rather than linked: a cabinet without SWF themes
// never loads it, and one with them does so on the threads that build and
// draw the movies.
#define VLM_CAIRO_FUNCTIONS(X)                                                                                 \
    X(cairo_clip) X(cairo_close_path) X(cairo_create) X(cairo_curve_to) X(cairo_destroy)                       \
    X(cairo_device_to_user_distance) X(cairo_fill) X(cairo_fill_extents) X(cairo_image_surface_create)         \
    X(cairo_image_surface_create_for_data)                                                                    \
    X(cairo_image_surface_get_data) X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width)         \
    X(cairo_line_to) X(cairo_mask) X(cairo_matrix_init_scale) X(cairo_matrix_init_translate)                   \
    X(cairo_matrix_invert) X(cairo_matrix_multiply) X(cairo_matrix_scale) X(cairo_matrix_transform_point)      \
    X(cairo_matrix_translate) X(cairo_move_to) X(cairo_new_path) X(cairo_paint)                                \
    X(cairo_pattern_add_color_stop_rgba) X(cairo_pattern_create_for_surface) X(cairo_pattern_create_linear)    \
    X(cairo_pattern_create_radial) X(cairo_pattern_destroy) X(cairo_pattern_set_extend)                        \
    X(cairo_pattern_set_filter) X(cairo_pattern_set_matrix) X(cairo_pop_group) X(cairo_push_group)             \
    X(cairo_push_group_with_content) X(cairo_rectangle) X(cairo_restore) X(cairo_save)                         \
    X(cairo_set_fill_rule) X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_set_line_width)                \
    X(cairo_set_matrix) X(cairo_set_operator) X(cairo_set_source) X(cairo_set_source_rgba) X(cairo_stroke)     \
    X(cairo_surface_destroy) X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_reference)     \
    X(cairo_surface_status)

struct CairoApi {
    VLM_CAIRO_FUNCTIONS(VLM_LIBRARY_FUNCTION)
};
// Loaded once.
const vlm::Result<CairoApi>& load_cairo();
// Called only where load_cairo has succeeded (a movie was loaded, the
// player's surface exists).
inline const CairoApi& cairo() { return *load_cairo(); }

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

// A picture, held once: premultiplied ARGB32 pixels in the movie's own
// buffer, drawn through a surface on it. Colour transforms read the
// straight colours back from it.
struct Bitmap {
    std::vector<uint8_t> pixels;         // width * 4 bytes a row
    cairo_surface_t* surface = nullptr;  // on `pixels`
    uint32_t width = 0, height = 0;
    ~Bitmap() {
        if (surface) cairo().cairo_surface_destroy(surface);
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

// The action records of one DoAction or DoInitAction tag, as stored; the
// player runs them.
struct ActionList {
    std::vector<uint8_t> code;
    bool init = false;  // initialisation actions: once per player, before the frame's others
};

// The clip events a placed sprite's actions run on, as stored (the
// version 6 flags; version 5 stores the low 16 bits).
enum ClipEvent : uint32_t {
    kEventLoad = 0x01, kEventEnterFrame = 0x02, kEventUnload = 0x04, kEventMouseMove = 0x08,
    kEventMouseDown = 0x10, kEventMouseUp = 0x20, kEventKeyDown = 0x40, kEventKeyUp = 0x80,
    kEventData = 0x100, kEventInitialize = 0x200, kEventPress = 0x400, kEventRelease = 0x800,
    kEventReleaseOutside = 0x1000, kEventRollOver = 0x2000, kEventRollOut = 0x4000, kEventDragOver = 0x8000,
    kEventDragOut = 0x10000, kEventKeyPress = 0x20000, kEventConstruct = 0x40000,
};
struct ClipAction {
    uint32_t events = 0;  // ClipEvent bits
    uint8_t key = 0;      // the key of a key press
    ActionList actions;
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
    std::shared_ptr<const std::vector<ClipAction>> clip_actions;  // onClipEvent handlers
};
struct RemoveTag {
    uint16_t depth = 0;
};
using Control = std::variant<PlaceTag, RemoveTag, ActionList>;

struct Timeline {
    std::vector<std::vector<Control>> frames;  // at least one frame
    std::map<std::string, uint32_t> labels;    // label -> frame, ASCII lower case
};

struct Sprite {
    Timeline timeline;
};

// A button: the characters it shows in each state, and its actions by the
// state changes that run them.
enum ButtonState : uint8_t { kButtonUp = 1, kButtonOver = 2, kButtonDown = 4, kButtonHit = 8 };
// State changes, as stored in the first byte of a button's conditions.
enum ButtonChange : uint16_t {
    kIdleToOverUp = 0x01, kOverUpToIdle = 0x02, kOverUpToOverDown = 0x04, kOverDownToOverUp = 0x08,
    kOverDownToOutDown = 0x10, kOutDownToOverDown = 0x20, kOutDownToIdle = 0x40, kIdleToOverDown = 0x80,
    kOverDownToIdle = 0x100,
};
struct ButtonRecord {
    uint8_t states = 0;  // ButtonState bits
    uint16_t id = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform cxform;
};
struct ButtonAction {
    uint16_t conditions = 0;  // ButtonChange bits (kOverDownToIdle is 0x100)
    uint8_t key = 0;          // a key press that runs the actions: its code, 0 for none
    ActionList actions;
};
struct Button {
    std::vector<ButtonRecord> records;  // in depth order
    std::vector<ButtonAction> actions;
    uint32_t version = UINT32_MAX;  // definitions read before the button's own
};

using Character = std::variant<std::shared_ptr<Shape>, std::shared_ptr<MorphShape>, std::shared_ptr<Bitmap>,
                               std::shared_ptr<Font>, std::shared_ptr<Text>, std::shared_ptr<Sprite>,
                               std::shared_ptr<Button>>;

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

// Hands the movie body to `sink` a piece at a time as it is inflated,
// within the same bounds as read_container, until the body ends, the
// stream breaks or the sink returns false. Never holds the body whole.
void stream_body(Bytes file, const Limits& limits, const std::function<bool(Bytes)>& sink);

// Why a movie over a parsed-size cap is refused, from what it holds
// ("more than 65536 tags").
std::string too_big_message(const std::string& what);

// Parses the body (RECT onwards).
vlm::Result<std::shared_ptr<Movie>> parse_movie(std::span<const uint8_t> body, uint8_t version, const Limits& limits);

}  // namespace vlm_swf_runtime
