// GL side of the sprite batcher.
#include <epoxy/gl.h>

#include <atomic>
#include <cstddef>
#include <utility>

#include "common/log.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/sprite.h"

namespace vlm_renderer {

namespace {

constexpr std::string_view kSpriteGlTarget = "vlm_renderer::sprite";
// Shared by all batchers, these counters thin out the log lines in flush.
std::atomic<uint64_t> g_dquad_flushes{0};
std::atomic<uint64_t> g_raw_flushes{0};

constexpr const char* kSpriteGlFragmentShader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D tex;
out vec4 out_color;
void main() {
    out_color = texture(tex, v_uv) * v_color;
}
)";

}  // namespace

// The attribute locations must match setup_vertex_array, and the output names the inputs of each
// fragment shader linked with it, the ripple shader included.
const char* const kSpriteVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform mat4 projection;
out vec2 v_uv;
out vec4 v_color;
void main() {
    gl_Position = projection * vec4(position, 0.0, 1.0);
    v_uv = uv;
    v_color = color;
}
)";

// With `bytes` 0 the buffer gets no storage yet, and with `ibo` 0 the array has no indices and
// suits glDrawArrays only. `vbo` is still bound to GL_ARRAY_BUFFER on return.
void setup_vertex_array(uint32_t vao, uint32_t vbo, uint32_t ibo, size_t bytes) {
    glBindVertexArray(vao);
    // glVertexAttribPointer records the buffer bound at that moment, so this has to come before
    // the attributes are set.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    if (bytes > 0) glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
    // Recorded in the vertex array, so it must happen while `vao` is still bound.
    if (ibo) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBindVertexArray(0);
}

// Two triangles per quad sharing the diagonal from corner 0 to corner 2: quad 1 gives 4, 5, 6, 6,
// 7, 4. Indices are 16 bits wide, so at most 16384 quads can be addressed.
std::vector<uint16_t> quad_indices(size_t quads) {
    std::vector<uint16_t> indices(quads * 6);
    for (size_t q = 0; q < quads; ++q) {
        const uint16_t b = uint16_t(q * 4);
        const uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
        std::copy(pattern, pattern + 6, &indices[q * 6]);
    }
    return indices;
}

// Runs when the last batcher sharing the program is gone, and needs a current GL context. An id of
// 0 means there is nothing to delete.
SpriteBatcher::ProgramHolder::~ProgramHolder() {
    if (id) glDeleteProgram(id);
}

// Batchers built from one another hold the same ProgramHolder, so the shader is linked once for
// the group. Buffers, vertex arrays and the projection belong to each batcher alone.
SpriteBatcher::SpriteBatcher(const SpriteBatcher* share_program_with)
    : shared_program_(share_program_with ? share_program_with->shared_program_ : std::make_shared<ProgramHolder>()) {
    GLuint vaos[3], vbos[3];
    glGenVertexArrays(3, vaos);
    glGenBuffers(3, vbos);
    vao_unified_ = vaos[0], vao_additive_ = vaos[1], vao_raw_ = vaos[2];
    vbo_unified_ = vbos[0], vbo_additive_ = vbos[1], vbo_raw_ = vbos[2];
    gl::label(GL_BUFFER, vbo_unified_, "Sprite VBO");
    gl::label(GL_BUFFER, vbo_raw_, "Raw Tri VBO");

    // The pattern is the same for any quads, so it is uploaded once for the largest count and
    // serves both the unified and additive arrays.
    const std::vector<uint16_t> indices = quad_indices(DrawLists::kMaxSprites);
    glGenBuffers(1, &ibo_);
    glBindVertexArray(vao_unified_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    gl::label(GL_BUFFER, ibo_, "Sprite IBO");

    // The vertex buffers get their storage with the first flush that draws.
    setup_vertex_array(vao_unified_, vbo_unified_, ibo_, 0);
    setup_vertex_array(vao_additive_, vbo_additive_, ibo_, 0);
    // Raw triangles are drawn without indices, so this array gets no index buffer.
    setup_vertex_array(vao_raw_, vbo_raw_, 0, 0);

    unified_vertices_.reserve(4096);
    additive_vertices_.reserve(256);
    raw_vertices_.reserve(256);
    unified_batches_.reserve(32);
    additive_batches_.reserve(16);
}

// The program is left to its ProgramHolder, as other batchers may still use it.
SpriteBatcher::~SpriteBatcher() {
    const GLuint vaos[3] = {vao_unified_, vao_additive_, vao_raw_};
    const GLuint vbos[4] = {vbo_unified_, vbo_additive_, vbo_raw_, ibo_};
    glDeleteVertexArrays(3, vaos);
    glDeleteBuffers(4, vbos);
}

// Runs its body once. Giving a buffer storage keeps its name, so the attributes already set in the
// vertex arrays stay valid.
void SpriteBatcher::give_vertex_storage() {
    if (vertex_storage_) return;
    vertex_storage_ = true;
    for (auto [vbo, bytes] : {std::pair{vbo_unified_, kVboBytes}, std::pair{vbo_additive_, kVboBytes},
                              std::pair{vbo_raw_, kRawTriVboBytes}}) {
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Does the allocation and linking ahead of time, so that the first flush with content does not
// have to.
void SpriteBatcher::prepare() {
    give_vertex_storage();
    (void)program();
}

uint32_t SpriteBatcher::program() {
    ProgramHolder& shared = *shared_program_;
    if (!shared.linked) {
        shared.linked = true;  // a program that did not link is not tried again every frame
        shared.id = gl::link_program(kSpriteVertexShader, kSpriteGlFragmentShader, "Sprite Shader");
        glUseProgram(shared.id);
        glUniform1i(glGetUniformLocation(shared.id, "tex"), 0);
        glUseProgram(0);
    }
    // Looked up outside the link step because the location is kept per batcher: one that shares an
    // already linked program still has to find its own copy.
    if (proj_location_ == kUnknownLocation) proj_location_ = glGetUniformLocation(shared.id, "projection");
    return shared.id;
}

// Only stores the matrix. flush uploads it before drawing, since batchers sharing the program may
// have targets of different sizes.
void SpriteBatcher::update_projection(uint32_t width, uint32_t height) {
    projection_matrix(width, height, projection_);
    vlm::log::debug(kSpriteGlTarget, "PROJECTION UPDATE", {{"proj_w", width}, {"proj_h", height}});
}

// Returns how many entries were dropped. Needed after a texture's handle changes in the store,
// because binding_for does not look again at an id it has cached.
size_t SpriteBatcher::purge_bindings() {
    const size_t n = binding_cache_.size();
    binding_cache_.clear();
    return n;
}

uint32_t SpriteBatcher::binding_for(const TextureStore& store, TextureId id) {
    auto it = binding_cache_.find(id);
    if (it != binding_cache_.end()) return it->second;
    const TextureEntry* e = store.entry(id);
    // A missing texture is cached as 0 as well, and stays so until purge_bindings.
    const uint32_t handle = e ? e->handle : 0;
    binding_cache_.emplace(id, handle);
    return handle;
}

// The program, vertex array and vertices must be in place already. Offsets are in bytes at two per
// index, so first_index 12 starts at byte 24. Returns the number of draw calls.
uint32_t SpriteBatcher::draw_batches(const std::vector<Batch>& batches, const TextureStore& store) {
    for (const Batch& b : batches) {
        glBindTexture(GL_TEXTURE_2D, binding_for(store, b.texture));
        glDrawElements(GL_TRIANGLES, GLsizei(b.end_index - b.first_index), GL_UNSIGNED_SHORT,
                       reinterpret_cast<void*>(uintptr_t(b.first_index) * 2));
    }
    return uint32_t(batches.size());
}

// Draws the unified list first, then raw triangles, then additive sprites, so later groups land on
// top whatever order they were queued in. Returns the number of draw calls and leaves the lists
// empty, so they must be filled again for each frame.
uint32_t SpriteBatcher::flush(const TextureStore& store) {
    auto known = [&](TextureId id) { return store.entry(id) != nullptr; };
    uint32_t draws = 0;

    size_t dquads = 0, sprites = 0;
    for (const DrawCmd& c : lists.list) (c.kind == DrawCmd::DeformedQuad ? dquads : sprites)++;
    if (dquads > 0 && g_dquad_flushes.fetch_add(1) % 60 == 0)
        vlm::log::warn(kSpriteGlTarget, "FLUSH_UNIFIED", {{"dquad_count", dquads}, {"sprite_count", sprites}});

    // Nothing to draw needs no program: a frame of its clear alone (the
    // intro's black first frame) does not wait for it.
    if (!lists.empty()) {
        give_vertex_storage();
        glUseProgram(program());
        glUniformMatrix4fv(proj_location_, 1, GL_FALSE, projection_);
    }
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    // Without a depth test, the order of drawing alone decides what is on top.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors so that coverage builds up: 0.5 drawn over 0.5 gives 0.5 + 0.5 *
    // 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    if (!lists.list.empty()) {
        build_unified(lists.list, known, unified_vertices_, unified_batches_);
        const size_t bytes = unified_vertices_.size() * sizeof(Vertex);
        // A list too large for the buffer is left out whole rather than cut short; the other
        // groups still draw.
        if (bytes > kVboBytes) {
            vlm::log::warn(kSpriteGlTarget, "flush_unified: vertex buffer overflow", {{"verts", unified_vertices_.size()}});
        } else if (!unified_batches_.empty()) {
            glBindVertexArray(vao_unified_);
            glBindBuffer(GL_ARRAY_BUFFER, vbo_unified_);
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), unified_vertices_.data());
            draws += draw_batches(unified_batches_, store);
        }
    }

    if (!lists.raw_triangles.empty()) {
        const size_t tris = lists.raw_triangles.size();
        const size_t bytes = tris * 3 * sizeof(Vertex);
        if (bytes > kRawTriVboBytes) {
            vlm::log::warn(kSpriteGlTarget, "flush_raw_tris: buffer overflow, skipping", {{"tri_count", tris}});
        } else {
            if (g_raw_flushes.fetch_add(1) % 300 == 0)
                vlm::log::warn(kSpriteGlTarget, "FLUSH_RAW_TRIS",
                               {{"tri_count", tris}, {"vert_count", tris * 3}, {"buf_size", kRawTriVboBytes}});
            raw_vertices_.clear();
            // Copied into one flat array, three vertices to a triangle, for the single upload
            // below.
            for (const RawTriangle& t : lists.raw_triangles) raw_vertices_.insert(raw_vertices_.end(), t.v, t.v + 3);
            glBindVertexArray(vao_raw_);
            glBindBuffer(GL_ARRAY_BUFFER, vbo_raw_);
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), raw_vertices_.data());
            // The white texture leaves the vertex colours as they are, so the same shader serves
            // untextured triangles.
            glBindTexture(GL_TEXTURE_2D, binding_for(store, store.white_texture()));
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(tris * 3));
            ++draws;
        }
    }

    if (!lists.additive.empty()) {
        build_sprites(lists.additive, known, additive_vertices_, additive_batches_);
        const size_t bytes = additive_vertices_.size() * sizeof(Vertex);
        if (!additive_batches_.empty() && bytes <= kVboBytes) {
            // Adds light without dimming what lies beneath: a channel of 0.8 at alpha 0.5 adds
            // 0.4. The normal blending is put back after the draws.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
            glBindVertexArray(vao_additive_);
            glBindBuffer(GL_ARRAY_BUFFER, vbo_additive_);
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), additive_vertices_.data());
            draws += draw_batches(additive_batches_, store);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
    }

    glBindVertexArray(0);
    glUseProgram(0);
    // Also drops groups that were skipped above, so they are not tried again with the next frame.
    lists.clear();
    return draws;
}

}  // namespace vlm_renderer
