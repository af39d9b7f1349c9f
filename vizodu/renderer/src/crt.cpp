#include "vizodu/renderer/crt.h"

namespace vlm_renderer {

namespace {

// Samples with (0, 0) at the top left; the target holds the picture's top
// row last.
constexpr const char* kCrtFragmentShader = R"(#version 330 core
layout(std140) uniform CrtUniforms {
    float intensity;
    float scanline_strength;
    float curvature;
    float screen_w;
    float screen_h;
    float mask_strength;
    float vignette_strength;
    uint flat_mode;
};
uniform sampler2D t_screen;
in vec2 v_uv;
out vec4 out_color;

vec4 S(vec2 q) { return texture(t_screen, vec2(q.x, 1.0 - q.y)); }

void main() {
    vec2 uv = v_uv;
    float k = flat_mode != 0u ? 0.0 : curvature;
    vec2 c = uv - 0.5;
    float r2 = dot(c, c);
    vec2 barrel = c * (1.0 + r2 * k * 4.0) + 0.5;
    vec2 curved = mix(uv, barrel, intensity);
    bool out_of_bounds = flat_mode == 0u &&
                         (curved.x < 0.0 || curved.x > 1.0 || curved.y < 0.0 || curved.y > 1.0);

    float px = 1.0 / screen_w;
    vec4 centre = S(curved);
    vec4 colour = 0.6 * centre + 0.2 * S(curved - vec2(px, 0.0)) + 0.2 * S(curved + vec2(px, 0.0));

    float y = curved.y * screen_h;
    float wave = 0.5 + 0.5 * cos(y * 3.14159265);
    colour.rgb *= 1.0 - scanline_strength * wave * 0.6;

    float mx = curved.x * screen_w;
    float m = mx - 3.0 * trunc(mx / 3.0);
    vec3 triad = m < 1.0 ? vec3(1.0, 0.7, 0.7) : (m < 2.0 ? vec3(0.7, 1.0, 0.7) : vec3(0.7, 0.7, 1.0));
    colour.rgb *= mix(vec3(1.0), triad, mask_strength * intensity);

    vec2 v = vec2(uv.x * (1.0 - uv.y), uv.y * (1.0 - uv.x));
    colour.rgb *= pow(clamp(v.x * v.y * 15.0, 0.0, 1.0), vignette_strength * 0.4);

    colour.rgb = clamp(colour.rgb * (1.0 + intensity * 0.25), 0.0, 1.0);
    vec4 result = mix(centre, colour, intensity);
    out_color = out_of_bounds ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(result.rgb, 1.0);
}
)";

}  // namespace

CrtUniforms crt_uniforms(const CrtSettings& s, uint32_t width, uint32_t height) {
    CrtUniforms u;
    u.intensity = s.intensity;
    u.scanline_strength = s.scanline_strength;
    u.curvature = s.curvature;
    u.screen_w = float(width);
    u.screen_h = float(height);
    u.mask_strength = s.mask_strength;
    u.vignette_strength = s.vignette_strength;
    u.flat_mode = s.flat_mode ? 1u : 0u;
    return u;
}

CrtPipeline::CrtPipeline(uint32_t width, uint32_t height, uint32_t sampler)
    : pass_(kCrtFragmentShader, "CRT Shader", "CrtUniforms", sizeof(CrtUniforms), "CRT Uniforms", {"t_screen"}),
      sampler_(sampler), width_(width), height_(height) {
    write_uniforms(crt_uniforms(CrtSettings{}, width, height));
}

CrtPipeline::~CrtPipeline() { gl::destroy_color_target(target_); }

void CrtPipeline::resize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    if (target_.texture) gl::resize_color_target(target_, width, height, "CRT Offscreen");
}

const gl::ColorTarget& CrtPipeline::target() {
    if (!target_.texture) target_ = gl::make_color_target(width_, height_, "CRT Offscreen");
    return target_;
}

void CrtPipeline::write_uniforms(const CrtUniforms& u) { pass_.write_uniforms(&u, sizeof u); }

void CrtPipeline::run(uint32_t source_texture, uint32_t target_framebuffer, uint32_t width, uint32_t height) {
    pass_.run({source_texture}, sampler_, target_framebuffer, width, height);
}

}  // namespace vlm_renderer
