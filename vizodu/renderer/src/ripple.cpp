/*
 * Draws textured quads whose image is bent by expanding rings, in a planning step without GL and a
 * drawing step with it. plan_ripples turns instances into corner vertices, index runs by texture
 * and one set of shader parameters, and RipplePipeline::draw uploads that plan and issues a draw
 * for each run. Time and intensity reach the shader through a single uniform block, so the quads
 * of one plan share them. A GL context must be current for the pipeline's whole life, and
 * update_projection has to follow each change of target size.
 */
#include "vizodu/renderer/ripple.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>

#include "vizodu/renderer/gl_util.h"

namespace vlm_renderer {

namespace {

// draw uploads at offset 0 into a buffer of this size, so a plan may hold at most kMaxInstances
// quads. The assertion stops the build if the limit or Vertex changes without it.
constexpr size_t kVboBytes = 2048;  // 16 quads of 4 vertices
static_assert(RippleList::kMaxInstances * 4 * sizeof(Vertex) == kVboBytes);

// Each drop's ring reaches 0.45 at drop_time 0.375 of a 2.7 cycle, so a drop shows for about 14%
// of its cycle and rests for the remainder. The factor (1 - ring / 0.45) brings it to zero just
// before the cut-off, so it does not pop out. max(d, 0.001) avoids dividing by zero at the centre,
// and the final clamp keeps the lookup inside the texture.
constexpr const char* kFragmentShader = R"(#version 330 core
layout(std140) uniform RippleParams {
    float time;
    float intensity;
    float pad0;
    float pad1;
};
uniform sampler2D tex;
in vec2 v_uv;
in vec4 v_color;
out vec4 out_color;

vec2 drop(vec2 uv, vec2 centre, float drop_time, float amplitude) {
    float d = distance(uv, centre);
    float ring = drop_time * 1.2;
    float gap = abs(d - ring);
    if (ring > 0.45 || gap > 0.12) return vec2(0.0);
    float envelope = exp(-gap * 25.0) * exp(-ring * 2.5) * (1.0 - ring / 0.45);
    float wave = sin(d * 18.0 - ring * 18.0 * 1.5);
    vec2 direction = (uv - centre) / max(d, 0.001);
    return amplitude * envelope * wave * direction;
}

void main() {
    float a = 0.018 * intensity;
    float t = time;
    vec2 sum = drop(v_uv, vec2(0.28, 0.35), fract(t * 0.37) * 2.7, a * 1.0) +
               drop(v_uv, vec2(0.71, 0.22), fract(t * 0.31 + 0.4) * 2.7, a * 0.85) +
               drop(v_uv, vec2(0.50, 0.68), fract(t * 0.43 + 0.7) * 2.7, a * 0.70) +
               drop(v_uv, vec2(0.18, 0.72), fract(t * 0.29 + 1.1) * 2.7, a * 0.60) +
               drop(v_uv, vec2(0.82, 0.58), fract(t * 0.47 + 1.6) * 2.7, a * 0.50);
    vec2 distorted = clamp(v_uv + sum, vec2(0.0), vec2(1.0));
    out_color = texture(tex, distorted) * v_color;
}
)";

}  // namespace

bool RippleList::push(const RippleInstance& r) {
    if (instances.size() >= kMaxInstances) return false;
    instances.push_back(r);
    return true;
}

// The wrap is seamless because 1000 times each drop rate in the shader (0.37, 0.31, 0.43, 0.29,
// 0.47) is a whole number, which leaves every fract() unchanged. A new rate must keep that
// property. Only one period is subtracted: 999.99 + 0.02 gives about 0.01.
float advance_ripple_clock(float time, float dt) {
    const float t = time + dt;
    return t > 1000.0f ? t - 1000.0f : t;
}

// Turns the corners about the quad's centre, in the order top left, top right, bottom right,
// bottom left that quad_indices expects. With w = 4, h = 2 at the origin and a quarter turn,
// corner 0 goes from (0, 0) to (3, -1).
void ripple_quad(const RippleInstance& r, Vertex out[4]) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    const float s = std::sin(r.angle), c = std::cos(r.angle);
    const float dx[4] = {-r.w / 2, r.w / 2, r.w / 2, -r.w / 2};
    const float dy[4] = {-r.h / 2, -r.h / 2, r.h / 2, r.h / 2};
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        out[i].x = cx + dx[i] * c - dy[i] * s;
        out[i].y = cy + dx[i] * s + dy[i] * c;
        out[i].u = u[i];
        out[i].v = v[i];
        out[i].r = out[i].g = out[i].b = 1.0f;
        out[i].a = r.alpha;
    }
}

RipplePlan plan_ripples(std::span<const RippleInstance> instances, float time,
                        const std::function<bool(TextureId)>& exists) {
    RipplePlan plan;
    bool first = true;
    for (const RippleInstance& r : instances) {
        // Skipped before any vertex is added, so the kept quads stay dense and match the fixed
        // index pattern.
        if (!exists(r.texture)) continue;
        // The first instance that is kept sets the intensity for the whole plan.
        if (first) plan.params = {time, r.intensity, 0, 0};
        first = false;
        // Six indices for each quad already kept: with 8 vertices present the new quad starts at
        // index 12.
        const uint32_t index = uint32_t(plan.vertices.size() / 4) * 6;
        plan.vertices.resize(plan.vertices.size() + 4);
        ripple_quad(r, &plan.vertices[plan.vertices.size() - 4]);
        // Only neighbours are merged, which keeps the drawing order: textures A, A, B, A give the
        // runs 0-12, 12-18 and 18-24.
        if (!plan.runs.empty() && plan.runs.back().texture == r.texture)
            plan.runs.back().end_index = index + 6;
        else
            plan.runs.push_back({r.texture, index, index + 6});
    }
    return plan;
}

RipplePipeline::RipplePipeline(uint32_t width, uint32_t height) {
    program_ = gl::link_program(kSpriteVertexShader, kFragmentShader, "Ripple Shader");
    gl::bind_uniform_block(program_, "RippleParams", 0);
    proj_location_ = glGetUniformLocation(program_, "projection");
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "tex"), 0);
    glUseProgram(0);
    params_ubo_ = gl::make_uniform_buffer(sizeof(RippleUniforms), "Ripple Params");

    const std::vector<uint16_t> indices = quad_indices(RippleList::kMaxInstances);
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    // The element buffer binding is stored in the vertex array, so the array must be bound before
    // the index buffer.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    setup_vertex_array(vao_, vbo_, ibo_, kVboBytes);
    gl::label(GL_BUFFER, vbo_, "Ripple VBO");
    gl::label(GL_BUFFER, ibo_, "Ripple IBO");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    update_projection(width, height);
}

RipplePipeline::~RipplePipeline() {
    const GLuint buffers[3] = {vbo_, ibo_, params_ubo_};
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
}

void RipplePipeline::update_projection(uint32_t width, uint32_t height) {
    float m[16];
    projection_matrix(width, height, m);
    glUseProgram(program_);
    glUniformMatrix4fv(proj_location_, 1, GL_FALSE, m);
    glUseProgram(0);
}

void RipplePipeline::draw(const RipplePlan& plan, const std::function<uint32_t(TextureId)>& texture_handle) {
    if (plan.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Must run before the draws below, which read the vertices through vao_.
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(plan.vertices.size() * sizeof(Vertex)), plan.vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, params_ubo_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof plan.params, &plan.params);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // Binding point 0 is the one the constructor gave to the RippleParams block.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, params_ubo_);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glActiveTexture(GL_TEXTURE0);
    for (const Batch& run : plan.runs) {
        const uint32_t handle = texture_handle(run.texture);
        // A texture without a handle loses its own run only; the other runs keep their index
        // ranges.
        if (!handle) continue;
        glBindTexture(GL_TEXTURE_2D, handle);
        glDrawElements(GL_TRIANGLES, GLsizei(run.end_index - run.first_index), GL_UNSIGNED_SHORT,
                       reinterpret_cast<void*>(size_t(run.first_index) * sizeof(uint16_t)));
    }
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace vlm_renderer
