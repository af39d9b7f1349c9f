#pragma once
// Small GL helpers shared by the renderer's passes. Need a current context.
#include <cstdint>
#include <string_view>

namespace vlm_renderer::gl {

// Compiles and links a program; a failure is logged and yields program 0.
uint32_t link_program(const char* vertex_src, const char* fragment_src, std::string_view label);
// Names a GL object for debuggers when the context supports labels.
void label(uint32_t kind, uint32_t name, std::string_view text);

}  // namespace vlm_renderer::gl
