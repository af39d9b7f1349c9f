#pragma once
// Textures of images the desktop has already read from disk, keyed by file
// path, so that an image is decoded once and not on every frame. The cache
// is bounded: when it is full, the entry inserted (or re-inserted) longest
// ago goes and its texture is released. Looking an entry up does not make
// it newer. Used on the interface thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vlm_desktop::config {

struct CachedImage {
    enum class Kind {
        Texture,     // a texture of the interface toolkit
        ReadFailed,  // the file could not be read
        NotAnImage,  // the file is no decodable image
    };
    Kind kind = Kind::Texture;
    std::uint64_t texture = 0;  // Texture: the toolkit's texture name
    int width = 0, height = 0;
    bool operator==(const CachedImage&) const = default;
};

// Frees one texture (the GL back end passes its texture release).
using TextureReleaser = std::function<void(std::uint64_t texture)>;

// The key a path is cached under: '\' and '/' are one separator, repeated
// and trailing separators and "." components after the first do not count,
// letter case does.
std::string image_cache_key(std::string_view path);

class ImageCache {
public:
    explicit ImageCache(std::size_t capacity, TextureReleaser releaser = {});
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Set once the toolkit's textures exist.
    void set_releaser(TextureReleaser releaser) { releaser_ = std::move(releaser); }

    // The cached image of an equal path, or null. Valid until the next
    // insert or clear.
    const CachedImage* get(std::string_view path) const;
    // Stores the image for the path. A path already cached gets the new
    // value (the old one released) and becomes the newest; otherwise a full
    // cache first drops its oldest entry.
    void insert(std::string_view path, CachedImage image);
    // Releases every entry; the capacity stays.
    void clear();

    std::size_t size() const { return entries_.size(); }
    // How many times the cache was cleared: work started before a clear
    // can tell that its answer is stale.
    std::uint64_t clears() const { return clears_; }

private:
    void release(const CachedImage& image);

    std::deque<std::string> order_;  // oldest first
    std::unordered_map<std::string, CachedImage> entries_;
    std::size_t capacity_;
    TextureReleaser releaser_;
    std::uint64_t clears_ = 0;
};

}  // namespace vlm_desktop::config
