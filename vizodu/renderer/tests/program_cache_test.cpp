// Linked programs kept on disk: a second start takes the kept binary, which
// draws as the compiled program does; a file that does not match its
// sources, or that the driver refuses, is compiled anew.
#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>

#include "common/fs.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/program_cache.h"
#include "vizodu/renderer/tests/gl_fixture.h"

using namespace vlm_renderer;
using namespace vlm_renderer_test;
namespace fs = std::filesystem;

namespace {

// The vertex shader passes positions straight through, so the corners at -1 and 1 in draw_with
// reach the edges of the viewport without a projection.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";
// The output depends on nothing but this uniform, so every covered pixel has the same colour and
// one sample is enough to compare two programs.
constexpr const char* kFragment = R"(#version 330 core
uniform vec4 colour;
out vec4 out_color;
void main() { out_color = colour; }
)";

// Fills the current framebuffer with the program and reads its middle pixel.
Rgba draw_with(GLuint program) {
    // Four corners in triangle strip order: bottom left, bottom right, top left, top right. The
    // two triangles together cover the whole viewport.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // Framebuffer, scissor and blend state may be left over from earlier drawing. Each could
    // change the pixel read below, so all three are set here.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, 16, 16);
    glUseProgram(program);
    // A program loaded from a binary starts with its uniforms at their initial values, so the
    // colour is set on each call. 0.25 becomes 63.75 of 255 and 0.5 becomes 127.5, which is why
    // the caller expects 64 and 128 with a tolerance of 1.
    glUniform4f(glGetUniformLocation(program, "colour"), 0.25f, 0.5f, 1.0f, 1.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    unsigned char px[4] = {};
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glUseProgram(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    return {px[0], px[1], px[2], px[3]};
}

}  // namespace

using ProgramCacheTest = GlFixture;

TEST_F(ProgramCacheTest, AKeptProgramDrawsAsTheCompiledOne) {
    if (!gl::ProgramCache::supported()) GTEST_SKIP() << "the driver gives no program binaries";
    auto dir = vlm::TempDir::create("vlm-programs").value();
    // The folder "programs" does not exist yet. store has to create it, and the permission check
    // below expects it to be open to its owner alone.
    gl::ProgramCache cache(dir.path() / "programs");
    EXPECT_FALSE(cache.load(kVertex, kFragment)) << "nothing kept yet";

    const GLuint compiled = gl::link_program(kVertex, kFragment, "cache test");
    ASSERT_NE(compiled, 0u);
    cache.store(compiled, kVertex, kFragment);
    const auto file = cache.file_for(kVertex, kFragment);
    // Both halves matter: file_for may give no path at all, and a path alone does not show that
    // store wrote anything.
    ASSERT_TRUE(file && fs::exists(*file));
    EXPECT_EQ(fs::status(file->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    auto kept = cache.load(kVertex, kFragment);
    ASSERT_TRUE(kept);
    // Both programs exist side by side here, so load must have made a new program object, and each
    // is deleted on its own below.
    const Rgba from_source = draw_with(compiled), from_file = draw_with(*kept);
    expect_near(from_file, from_source, 0);
    expect_near(from_file, {64, 128, 255, 255}, 1);
    glDeleteProgram(compiled);
    glDeleteProgram(*kept);

    // Other sources are another file.
    EXPECT_NE(cache.file_for(kVertex, "#version 330 core\nvoid main() {}\n"), file);
}

TEST_F(ProgramCacheTest, FilesThatDoNotMatchOrAreDamagedAreNotUsed) {
    if (!gl::ProgramCache::supported()) GTEST_SKIP() << "the driver gives no program binaries";
    auto dir = vlm::TempDir::create("vlm-programs").value();
    gl::ProgramCache cache(dir.path());
    const GLuint compiled = gl::link_program(kVertex, kFragment, "cache test");
    cache.store(compiled, kVertex, kFragment);
    // The compiled program is gone before the first load, so the loads below have just the file to
    // work from.
    glDeleteProgram(compiled);
    const fs::path file = *cache.file_for(kVertex, kFragment);
    std::string good;
    {
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The length is unsigned, so this also keeps size() - 16 below from wrapping round on a very
    // short file.
    ASSERT_GT(good.size(), 64u);
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // load opens it. Truncating removes the longer contents of an earlier round.
    auto write = [&](const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; };

    // Cut short, one byte more, the binary garbled, or empty.
    std::string garbled = good;
    // Inverting the last 16 bytes keeps the length as it was, so a check of the size alone would
    // let this file through.
    for (std::size_t i = garbled.size() - 16; i < garbled.size(); ++i) garbled[i] = char(~garbled[i]);
    for (const std::string& bad : {good.substr(0, good.size() / 2), good + "x", garbled, std::string()}) {
        // The file is written again in each round, so a case does not depend on what load did with
        // the previous one. For a good file of 200 bytes the rounds write 100, 201, 200 and 0
        // bytes.
        write(bad);
        auto loaded = cache.load(kVertex, kFragment);
        EXPECT_FALSE(loaded) << "a damaged file of " << bad.size() << " bytes was used";
        // Reached only when the expectation above has failed. The program is then freed so that
        // the next round starts without it.
        if (loaded) glDeleteProgram(*loaded);
    }
    // A cache without a folder keeps nothing.
    gl::ProgramCache none(std::nullopt);
    EXPECT_FALSE(none.file_for(kVertex, kFragment));
    EXPECT_FALSE(none.load(kVertex, kFragment));
}
