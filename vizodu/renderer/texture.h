#pragma once
// The texture store: every sampled image texture of one renderer, named by
// a 32-bit id that is never issued twice. Removed textures wait in a small
// pool per size for the next upload of that size. The GPU calls sit behind
// TextureBackend so that the accounting is usable without a window.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vlm_renderer {

using TextureId = uint32_t;

// Makes, writes and destroys RGBA8 textures on the GPU.
class TextureBackend {
public:
    virtual ~TextureBackend() = default;
    // A new width x height RGBA8 texture; returns its handle.
    virtual uint32_t create(uint32_t width, uint32_t height, std::string_view label) = 0;
    // Writes the whole texture; rows are `bytes_per_row` apart in `data`.
    virtual void write(uint32_t handle, uint32_t width, uint32_t height, const uint8_t* data,
                       uint32_t bytes_per_row) = 0;
    virtual void destroy(uint32_t handle) = 0;
};

struct TextureEntry {
    uint32_t handle = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string label;  // "tex_{id}" of the id under which it was created
    uint64_t bytes() const { return uint64_t(width) * height * 4; }
};

// The freed textures kept for reuse hold at most what a few screens show
// (a theme's layers are about the screen's size; under software GL every
// pooled byte is the process's memory), and never less than a small floor
// for the labels and pictures of a small window.
inline constexpr uint64_t kPoolScreens = 4;
inline constexpr uint64_t kMinPoolByteLimit = 16ull << 20;
constexpr uint64_t pool_byte_limit_for(uint32_t screen_width, uint32_t screen_height) {
    const uint64_t screens = kPoolScreens * screen_width * screen_height * 4;
    return screens > kMinPoolByteLimit ? screens : kMinPoolByteLimit;
}

class TextureStore {
public:
    static constexpr size_t kPoolPerSize = 8;
    static constexpr uint64_t kDefaultPoolByteLimit = pool_byte_limit_for(1920, 1080);

    // Uploads the 1 x 1 white texture, which receives id 1.
    explicit TextureStore(std::shared_ptr<TextureBackend> backend,
                          uint64_t pool_byte_limit = kDefaultPoolByteLimit);
    ~TextureStore();
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    // A new texture holding tightly packed RGBA8 rows, top row first. Data
    // shorter than width x height x 4 gives a transparent black texture;
    // longer data is cut.
    TextureId upload_rgba(std::span<const uint8_t> data, uint32_t width, uint32_t height);
    // Rewrites every pixel; an unknown id or a length other than the exact
    // size leaves the texture unchanged.
    void update_rgba(TextureId id, std::span<const uint8_t> data);
    std::optional<std::pair<uint32_t, uint32_t>> texture_size(TextureId id) const;
    // Takes a texture out of use: pooled for reuse, or destroyed. Unknown
    // ids are ignored.
    void remove(TextureId id);
    // Destroys every pooled texture (after an out-of-memory report); returns
    // how many were destroyed.
    size_t purge_pool();
    // A new limit for the pool (the screen changed size): the oldest
    // pooled textures go until it holds.
    void set_pool_byte_limit(uint64_t limit);
    // Counts a presented frame. A pooled texture no upload has taken for
    // `kPoolFrames` frames goes: the pool is for the pictures of one change
    // of screen, not for all a long run has once let go.
    void end_frame();
    static constexpr uint64_t kPoolFrames = 600;

    const TextureEntry* entry(TextureId id) const;
    // Counts the uploads, rewrites and removals so far: while it stays, every
    // texture holds what it held.
    uint64_t changes() const { return changes_; }
    TextureId white_texture() const { return white_texture_; }
    TextureId next_id() const { return next_id_; }
    size_t live_count() const { return textures_.size(); }
    size_t pooled_count() const;

private:
    friend struct TextureStoreProbe;  // the tests' reading of the pool
    struct Pooled {
        TextureEntry entry;
        uint64_t seq;
        uint64_t frame = 0;  // pooled in
    };
    struct SizeHash {
        size_t operator()(std::pair<uint32_t, uint32_t> s) const {
            return std::hash<uint64_t>()((uint64_t(s.first) << 32) | s.second);
        }
    };
    void write_rows(uint32_t handle, uint32_t width, uint32_t height, std::span<const uint8_t> data);
    void evict_oldest_pooled();

    std::shared_ptr<TextureBackend> backend_;
    std::unordered_map<TextureId, TextureEntry> textures_;
    std::unordered_map<std::pair<uint32_t, uint32_t>, std::vector<Pooled>, SizeHash> free_pool_;
    std::vector<uint8_t> staging_;
    uint64_t pool_byte_limit_;
    uint64_t pooled_bytes_ = 0;
    uint64_t pool_seq_ = 0;
    uint64_t frame_ = 0;
    TextureId next_id_ = 1;
    TextureId white_texture_ = 0;
    uint64_t changes_ = 0;
};

}  // namespace vlm_renderer
