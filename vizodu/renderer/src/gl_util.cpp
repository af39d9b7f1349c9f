#include "vizodu/renderer/gl_util.h"

#include <epoxy/gl.h>

#include <string>

#include "common/log.h"

namespace vlm_renderer::gl {

namespace {
GLuint compile(GLenum kind, const char* src, std::string_view label) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        vlm::log::error("vlm_renderer", "shader compile failed", {{"shader", label}, {"error", buf}});
    }
    return s;
}
}  // namespace

uint32_t link_program(const char* vertex_src, const char* fragment_src, std::string_view label_text) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_src, label_text);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_src, label_text);
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
        vlm::log::error("vlm_renderer", "shader link failed", {{"shader", label_text}, {"error", buf}});
        glDeleteProgram(p);
        return 0;
    }
    label(GL_PROGRAM, p, label_text);
    return p;
}

void label(uint32_t kind, uint32_t name, std::string_view text) {
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug"))
        glObjectLabel(kind, name, GLsizei(text.size()), text.data());
}

}  // namespace vlm_renderer::gl
