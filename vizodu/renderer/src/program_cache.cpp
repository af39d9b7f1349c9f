/*
 * Keeps linked GL programs on disk so that a later run can hand the driver a finished binary
 * instead of compiling the sources again. Both load and store hash the driver's identity and the
 * two sources into a file name, so a new driver or an edited shader leads to another file. store
 * writes the fields in a fixed order, and load reads them back in that order and compares each
 * with what it was asked for. Both talk to GL and need a current context. Whatever goes wrong,
 * load returns empty and store leaves without an error for the caller.
 */
#include "vizodu/renderer/program_cache.h"

#include <epoxy/gl.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "platform/user_folders.h"

namespace vlm_renderer::gl {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vlm_renderer";
// Opens every kept file. A change to the order or form of the fields needs a new value here, so
// that load refuses files in the old layout.
constexpr std::string_view kMagic = "VLMGLPB1";
// A kept program is a few tens of kilobytes; anything far larger is not ours.
constexpr std::uintmax_t kMaxFile = std::uintmax_t(16) << 20;

std::string gl_text(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString gives null on an error, and building a std::string from null is undefined.
    return text ? text : "";
}

// Vendor, renderer, version and shading language of the current context.
std::string driver_identity() {
    return fmt::format("{}\n{}\n{}\n{}", gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION),
                       gl_text(GL_SHADING_LANGUAGE_VERSION));
}

// FNV-1a over the field and a zero byte after it. Only names the file: a
// file is used only when its contents match.
std::uint64_t fnv1a(std::uint64_t h, std::string_view field) {
    // Unsigned, since a signed char above 0x7F would be sign-extended and flip the upper bits of
    // the hash too.
    for (unsigned char c : field) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    // XOR with zero changes nothing, so the multiplication alone hashes the zero byte. It marks
    // where a field ends: "ab", "c" and "a", "bc" feed different bytes.
    return h * 0x100000001b3ULL;
}

void put_u32(std::string& out, std::uint32_t v) {
    // Lowest byte first on any host: 0x01020304 is written as 04 03 02 01, the order Reader::u32
    // expects.
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put_block(std::string& out, std::string_view block) {
    put_u32(out, std::uint32_t(block.size()));
    out.append(block);
}

// Reads the file's fields in order; every read is bounded by the data.
class Reader {
public:
    // Holds only a view, as do the blocks it returns: the data must outlive them all.
    explicit Reader(std::string_view data) : data_(data) {}
    std::optional<std::uint32_t> u32() {
        // at_ never passes the end, so the subtraction can't wrap. With 10 bytes and at_ at 8, 2
        // are left and the read fails.
        if (data_.size() - at_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
        at_ += 4;
        return v;
    }
    std::optional<std::string_view> block() {
        auto size = u32();
        if (!size || data_.size() - at_ < *size) return std::nullopt;
        auto out = data_.substr(at_, *size);
        at_ += *size;
        return out;
    }
    std::optional<std::string_view> bytes(std::size_t n) {
        if (data_.size() - at_ < n) return std::nullopt;
        auto out = data_.substr(at_, n);
        at_ += n;
        return out;
    }
    bool at_end() const { return at_ == data_.size(); }

private:
    std::string_view data_;
    std::size_t at_ = 0;
};

std::optional<std::string> read_kept_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Checked before reading, so an oversized file never reaches memory; a missing file ends here
    // through ec.
    if (ec || size > kMaxFile) return std::nullopt;
    auto data = vlm::read_file(path);
    if (!data) return std::nullopt;
    return std::move(*data);
}

// The file of a program of these sources under `folder`, for a driver of
// this identity.
fs::path file_in(const fs::path& folder, std::string_view identity, std::string_view vertex_src,
                 std::string_view fragment_src) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    h = fnv1a(h, identity);
    h = fnv1a(h, vertex_src);
    h = fnv1a(h, fragment_src);
    // Padded to 16 digits: a hash of 0x2a names 000000000000002a.bin.
    return folder / fmt::format("{:016x}.bin", h);
}

}  // namespace

ProgramCache& ProgramCache::process() {
    static ProgramCache cache([]() -> std::optional<fs::path> {
        auto base = vlm::platform::user_cache_folder();
        if (!base) return std::nullopt;
        return *base / "velmora" / "gl-programs";
    }());
    return cache;
}

bool ProgramCache::supported() {
    if (!(epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_get_program_binary"))) return false;
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    // A driver may offer the calls yet list no format, and then has no binary to give.
    return formats > 0;
}

std::optional<fs::path> ProgramCache::file_for(std::string_view vertex_src, std::string_view fragment_src) const {
    if (!folder_) return std::nullopt;
    return file_in(*folder_, driver_identity(), vertex_src, fragment_src);
}

// The caller owns the returned program and must delete it.
std::optional<std::uint32_t> ProgramCache::load(std::string_view vertex_src, std::string_view fragment_src) {
    if (!folder_) return std::nullopt;
    const std::string identity = driver_identity();
    const auto path = file_in(*folder_, identity, vertex_src, fragment_src);
    const auto data = read_kept_file(path);
    if (!data) return std::nullopt;
    Reader r(*data);
    const auto magic = r.bytes(kMagic.size());
    const auto kept_identity = r.block();
    const auto vs = r.block();
    const auto fs_text = r.block();
    const auto format = r.u32();
    const auto binary = r.block();
    // The reads above run on even after one has failed; its empty result refuses the whole file
    // here. Comparing the full texts also catches two programs whose hashes collide.
    if (!magic || *magic != kMagic || !kept_identity || *kept_identity != identity || !vs || *vs != vertex_src ||
        !fs_text || *fs_text != fragment_src || !format || !binary || !r.at_end())
        return std::nullopt;
    const GLuint program = glCreateProgram();
    glProgramBinary(program, GLenum(*format), binary->data(), GLsizei(binary->size()));
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // Errors from a refused binary are cleared here, or Renderer::poll_device could report them
    // later as its own.
    while (glGetError() != GL_NO_ERROR) {}
    if (!ok) {
        glDeleteProgram(program);
        vlm::log::debug(kTarget, "kept GL program refused by the driver", {{"file", path.string()}});
        return std::nullopt;
    }
    return program;
}

// The sources must be the ones the program was linked from: load checks them, but can't tell
// whether the binary belongs to them.
void ProgramCache::store(std::uint32_t program, std::string_view vertex_src, std::string_view fragment_src) {
    const auto path = file_for(vertex_src, fragment_src);
    if (!path || !supported()) return;
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) return;
    std::string binary(std::size_t(length), '\0');
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &format, binary.data());
    while (glGetError() != GL_NO_ERROR) {}
    // Stays 0 when the driver hands nothing over, so no empty binary is kept.
    if (written <= 0) return;
    binary.resize(std::size_t(written));

    // Same order as the reads in load. Beyond the contents this adds 28 bytes: 8 of magic, 4 of
    // format and four lengths of 4.
    std::string out(kMagic);
    put_block(out, driver_identity());
    put_block(out, vertex_src);
    put_block(out, fragment_src);
    put_u32(out, std::uint32_t(format));
    put_block(out, binary);

    // Written beside the file and renamed over it, so that a reader never
    // sees half a file and programs started together never mix theirs; a
    // cache needs no flush to disk.
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    // Set on each store, so a folder that already existed also becomes the owner's alone.
    if (!ec) fs::permissions(path->parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    vlm::AtomicWriteOptions options;
    // The process id keeps two processes storing the same program from writing to one temporary
    // file.
    options.temp_name = fmt::format("{}.{}.tmp", path->filename().string(), ::getpid());
    options.durable = false;
    if (ec) {
        vlm::log::debug(kTarget, "GL program not kept", {{"file", path->string()}, {"error", ec.message()}});
    } else if (auto written = vlm::write_file_atomic(*path, out, options); !written) {
        vlm::log::debug(kTarget, "GL program not kept", {{"file", path->string()}, {"error", written.error().chain()}});
    }
}

}  // namespace vlm_renderer::gl
