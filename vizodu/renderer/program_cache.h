#pragma once
// Linked GL programs kept on disk between runs (glGetProgramBinary and
// glProgramBinary): compiling even a small program costs a software driver
// milliseconds at start-up, reading it back a fraction of one. A file holds
// the driver's identity, both sources and the driver's binary, and is used
// only when identity and sources match byte for byte; the driver may still
// refuse the binary (after an update), and the program is then compiled and
// its file written anew. Needs a current context.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vlm_renderer::gl {

class ProgramCache {
public:
    // Files in `folder` (made, mode 0700, on the first store); none: a
    // cache that keeps nothing.
    explicit ProgramCache(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
    // <user cache folder>/velmora/gl-programs.
    static ProgramCache& process();

    // The program linked from the kept binary, or none (nothing kept, the
    // file does not match, or the driver refused it).
    std::optional<std::uint32_t> load(std::string_view vertex_src, std::string_view fragment_src);
    // Keeps the binary of a linked program; failures are only logged.
    void store(std::uint32_t program, std::string_view vertex_src, std::string_view fragment_src);

    // The file a program of these sources is kept in, for the current
    // context's driver; none without a folder.
    std::optional<std::filesystem::path> file_for(std::string_view vertex_src, std::string_view fragment_src) const;

    // Whether the current context can give program binaries back.
    static bool supported();

private:
    std::optional<std::filesystem::path> folder_;
};

}  // namespace vlm_renderer::gl
