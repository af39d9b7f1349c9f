#pragma once
// The ripple effect: textured quads whose picture is distorted by rain
// drops on water. Queued during the frame, drawn inside the main pass right
// after the main sprite list.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vizodu/renderer/sprite.h"

namespace vlm_renderer {

struct RippleInstance {
    float x = 0, y = 0;  // top-left corner in pixels
    float w = 0, h = 0;
    float alpha = 1;      // multiplies the texture
    float angle = 0;      // radians about the quad's centre
    TextureId texture = 0;
    float intensity = 1;  // effect strength 0..1
};

// The frame's ripples: at most 16; later ones are dropped.
struct RippleList {
    static constexpr size_t kMaxInstances = 16;
    std::vector<RippleInstance> instances;
    bool push(const RippleInstance& r);
};

// The ripple clock: `time` + dt, less 1000 once the sum exceeds 1000.
float advance_ripple_clock(float time, float dt);

// The fragment stage's parameters (std140, 16 bytes).
struct RippleUniforms {
    float time = 0;
    float intensity = 0;
    float pad0 = 0;
    float pad1 = 0;
};
static_assert(sizeof(RippleUniforms) == 16);

// The four corners of a ripple quad (top-left, top-right, bottom-right,
// bottom-left before rotation), colour (1, 1, 1, alpha).
void ripple_quad(const RippleInstance& r, Vertex out[4]);

// What one ripple pass draws: the instances whose texture exists, in queue
// order, four vertices each, the runs of consecutive equal textures (in
// index units, six per quad) and the parameters, whose intensity is the
// first kept instance's.
struct RipplePlan {
    std::vector<Vertex> vertices;
    std::vector<Batch> runs;
    RippleUniforms params;
    bool empty() const { return runs.empty(); }
};
RipplePlan plan_ripples(std::span<const RippleInstance> instances, float time,
                        const std::function<bool(TextureId)>& exists);

// The GL side. Needs the renderer's GL context current.
class RipplePipeline {
public:
    RipplePipeline(uint32_t width, uint32_t height);
    ~RipplePipeline();
    RipplePipeline(const RipplePipeline&) = delete;
    RipplePipeline& operator=(const RipplePipeline&) = delete;

    void update_projection(uint32_t width, uint32_t height);
    // Draws the plan into the bound framebuffer; `texture_handle` gives the
    // GL texture of an id, 0 when it is gone (that run is skipped).
    void draw(const RipplePlan& plan, const std::function<uint32_t(TextureId)>& texture_handle);

private:
    uint32_t program_ = 0;
    uint32_t vao_ = 0, vbo_ = 0, ibo_ = 0;
    int32_t proj_location_ = -1;
    uint32_t params_ubo_ = 0;
};

}  // namespace vlm_renderer
