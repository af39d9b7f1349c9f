// The passes that frame presentation runs around the main pass.
#include "vizodu/renderer/post_passes.h"

#include "vizodu/renderer/src/post_passes_impl.h"

namespace vlm_renderer {

std::unique_ptr<FramePasses> make_post_passes(uint32_t width, uint32_t height, uint32_t sampler) {
    return std::make_unique<PostPasses>(width, height, sampler);
}

}  // namespace vlm_renderer
