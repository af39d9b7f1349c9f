#pragma once
// Sprites and draw lists: what callers queue during a frame, and how the
// lists become vertices and texture runs at the end of it. The list logic
// is plain data; SpriteBatcher adds the GL objects that draw it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vizodu/renderer/pixel_rect.h"
#include "vizodu/renderer/texture.h"

namespace vlm_renderer {

// 32 bytes: position in surface pixels (origin top left, y down), texture
// coordinate, colour multiplier.
struct Vertex {
    float x = 0, y = 0;
    float u = 0, v = 0;
    float r = 1, g = 1, b = 1, a = 1;
};
static_assert(sizeof(Vertex) == 32);

struct Sprite {
    float x = 0, y = 0, w = 0, h = 0;
    float r = 1, g = 1, b = 1, a = 1;
    TextureId texture = 0;
    float rotation = 0;  // radians about the centre, clockwise on screen
    float aspect = 1;    // horizontal scale of the rotation space
    float u_left = 0, v_top = 0;
    float u_right = 1, v_bottom = 1;
    uint8_t flip_x = 0;
};

// One entry of the unified list: a sprite, or a quad already in surface
// pixels (corners in index-pattern order).
struct DrawCmd {
    enum Kind : uint32_t { SpriteKind = 0, DeformedQuad = 1 };
    Kind kind = SpriteKind;
    Sprite sprite;
    Vertex quad[4];
    TextureId texture = 0;

    TextureId texture_id() const { return kind == SpriteKind ? sprite.texture : texture; }
};

struct RawTriangle {
    Vertex v[3];
};

// A run of consecutive quads sharing one texture, in index units (6 per quad).
struct Batch {
    TextureId texture = 0;
    uint32_t first_index = 0;
    uint32_t end_index = 0;
    bool operator==(const Batch&) const = default;
};

// The four corners of a sprite: top-left, top-right, bottom-right,
// bottom-left before rotation.
void sprite_vertices(const Sprite& s, Vertex out[4]);

// Rotates point (px, py) about (cx, cy) the way sprites are rotated.
void rotate_point(float cx, float cy, float rotation, float aspect, float& px, float& py);

// The lists of one batcher. Pushes beyond `max_sprites` are dropped.
struct DrawLists {
    static constexpr size_t kMaxSprites = 4096;
    size_t max_sprites = kMaxSprites;
    std::vector<DrawCmd> list;
    std::vector<Sprite> additive;
    std::vector<RawTriangle> raw_triangles;

    DrawLists();
    bool push_sprite(const Sprite& s);
    bool push_quad(const Vertex q[4], TextureId texture);
    bool push_additive(const Sprite& s);
    bool empty() const { return list.empty() && additive.empty() && raw_triangles.empty(); }
    void clear();
    // Appends every field that reaches the picture, so that two frames whose
    // lists draw the same append the same words.
    void append_key(std::vector<uint32_t>& out) const;
};

// Where on a screen of width x height the picture `now` draws can differ
// from the one `before` drew, over the same pixels underneath and the same
// textures: the entries that differ, where they were and where they are, a
// pixel of room all round, clipped to the screen (empty when nothing
// differs). Nullopt when the lists cannot be compared entry by entry (other
// lengths, other additive sprites or raw triangles).
std::optional<PixelRect> list_change(const DrawLists& before, const DrawLists& now, uint32_t width,
                                     uint32_t height);

// Expands the entries whose texture `known` accepts into quads (4 vertices
// each), skipping the others, and groups consecutive quads of one texture
// into batches, in list order.
void build_unified(const std::vector<DrawCmd>& list, const std::function<bool(TextureId)>& known,
                   std::vector<Vertex>& vertices, std::vector<Batch>& batches);
void build_sprites(const std::vector<Sprite>& list, const std::function<bool(TextureId)>& known,
                   std::vector<Vertex>& vertices, std::vector<Batch>& batches);

// Number of triangles a rounded rectangle is made of.
constexpr uint32_t kRoundedRectTriangles = 70;

// Queues a rounded rectangle into `lists`: one plain sprite when the
// clamped radius is below half a pixel (returns 0), else 70 triangles as
// deformed quads (returns 70, the count to add to the draw counter).
uint32_t queue_rounded_rect(DrawLists& lists, TextureId white, float x, float y, float w, float h, float r,
                            float g, float b, float a, float rotation, float corner_radius, float aspect);

// The orthographic projection of a W x H surface, column-major.
void projection_matrix(uint32_t width, uint32_t height, float out[16]);

// Index pattern of `quads` quads: 4q, 4q+1, 4q+2, 4q+2, 4q+3, 4q.
std::vector<uint16_t> quad_indices(size_t quads);

// GL pieces shared with the ripple pass (need a current context): the
// vertex stage (`uniform mat4 projection`, attributes position, uv and
// colour), and a vertex array drawing Vertex records from `vbo`, made
// `bytes` long (0: its storage is given later), with indices from `ibo`
// (0: none).
extern const char* const kSpriteVertexShader;
void setup_vertex_array(uint32_t vao, uint32_t vbo, uint32_t ibo, size_t bytes);

// GL objects of one batcher: shader program, vertex buffers, the quad index
// buffer and the per-texture binding cache. Needs a current GL context.
class SpriteBatcher {
public:
    static constexpr size_t kVboBytes = 524288;
    static constexpr size_t kRawTriVboBytes = 393216;

    // A batcher given another one draws with that one's shader program
    // instead of building its own (one link fewer at start-up). The program
    // is made by the first flush that draws something, or by `prepare()`.
    explicit SpriteBatcher(const SpriteBatcher* share_program_with = nullptr);
    ~SpriteBatcher();
    SpriteBatcher(const SpriteBatcher&) = delete;
    SpriteBatcher& operator=(const SpriteBatcher&) = delete;

    DrawLists lists;

    void update_projection(uint32_t width, uint32_t height);
    // Makes the shader program (compiled, or read from the program cache)
    // and the vertex buffers' storage now, if no flush has drawn yet; needs
    // the batcher's context current.
    void prepare();
    // Draws the three lists into the bound framebuffer and empties them;
    // returns the number of draw calls made.
    uint32_t flush(const TextureStore& store);
    // Forgets the binding of one texture; returns whether one was cached.
    bool forget_binding(TextureId id) { return binding_cache_.erase(id) > 0; }
    // Drops every cached binding; returns how many there were.
    size_t purge_bindings();

private:
    friend struct SpriteBatcherProbe;  // the tests' reading of the binding cache
    uint32_t binding_for(const TextureStore& store, TextureId id);
    void give_vertex_storage();
    // The shader program, made on the first call.
    uint32_t program();
    uint32_t draw_batches(const std::vector<Batch>& batches, const TextureStore& store);

    // The program, made once for all the batchers that share it and
    // deleted with the last of them.
    struct ProgramHolder {
        uint32_t id = 0;
        bool linked = false;
        ProgramHolder() = default;
        ProgramHolder(const ProgramHolder&) = delete;
        ProgramHolder& operator=(const ProgramHolder&) = delete;
        ~ProgramHolder();
    };
    static constexpr int kUnknownLocation = -2;
    std::shared_ptr<ProgramHolder> shared_program_;
    int proj_location_ = kUnknownLocation;
    // Set on the program at every flush, since another batcher may share it.
    float projection_[16] = {};
    uint32_t vao_unified_ = 0, vao_additive_ = 0, vao_raw_ = 0;
    uint32_t vbo_unified_ = 0, vbo_additive_ = 0, vbo_raw_ = 0;
    uint32_t ibo_ = 0;
    bool vertex_storage_ = false;
    std::unordered_map<TextureId, uint32_t> binding_cache_;
    std::vector<Vertex> unified_vertices_, additive_vertices_, raw_vertices_;
    std::vector<Batch> unified_batches_, additive_batches_;
};

}  // namespace vlm_renderer
