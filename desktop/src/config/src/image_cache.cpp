/*
 * Keeps loaded images by path, up to a set capacity, and hands textures to the releaser when they
 * leave. Lookups and insertions go through the same normalised key, so different spellings of a
 * path share an entry. The map holds the images and a separate queue holds their keys from oldest
 * to newest insertion; both must change together.
 */
#include "desktop/src/config/image_cache.h"

#include <algorithm>
#include <utility>

namespace vlm_desktop::config {

// Unifies separators, drops repeated and trailing ones, and skips "." parts after the first. For
// example \\srv\art\.\a.png becomes //srv/art/a.png. Letter case and ".." stay as they are, and
// the disk is not consulted.
std::string image_cache_key(std::string_view path) {
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    std::string key;
    std::size_t i = 0;
    // A leading separator (or two, as in a network path) is part of the
    // path's meaning.
    for (; i < path.size() && i < 2 && is_sep(path[i]); ++i) key += '/';
    while (i < path.size() && is_sep(path[i])) ++i;
    bool first = true;
    while (i < path.size()) {
        std::size_t end = i;
        while (end < path.size() && !is_sep(path[end])) ++end;
        const std::string_view part = path.substr(i, end - i);
        // A "." at the start is kept, so "./a.png" and "a.png" have different keys.
        if (!(part == "." && !first)) {
            if (!first) key += '/';
            key += part;
            first = false;
        }
        i = end;
        while (i < path.size() && is_sep(path[i])) ++i;
    }
    return key;
}

ImageCache::ImageCache(std::size_t capacity, TextureReleaser releaser)
    : capacity_(capacity), releaser_(std::move(releaser)) {}

ImageCache::~ImageCache() { clear(); }

// The pointer refers to the stored entry and is void once that entry is evicted or the cache
// cleared. A lookup does not renew an entry's age.
const CachedImage* ImageCache::get(std::string_view path) const {
    if (entries_.empty()) return nullptr;
    auto it = entries_.find(image_cache_key(path));
    return it == entries_.end() ? nullptr : &it->second;
}

void ImageCache::insert(std::string_view path, CachedImage image) {
    std::string key = image_cache_key(path);
    if (auto it = entries_.find(key); it != entries_.end()) {
        const CachedImage old = std::exchange(it->second, image);
        // The same texture stored again stays alive.
        if (old.kind != image.kind || old.texture != image.texture) release(old);
        // Storing a path again makes it the newest. The key is still needed for this comparison,
        // so it is moved only afterwards.
        order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
        order_.push_back(std::move(key));
        return;
    }
    // Makes room by dropping the entry inserted longest ago. The order_ check protects front()
    // from an empty queue.
    if (entries_.size() >= capacity_ && !order_.empty()) {
        if (auto oldest = entries_.find(order_.front()); oldest != entries_.end()) {
            release(oldest->second);
            entries_.erase(oldest);
        }
        order_.pop_front();
    }
    // The queue takes a copy first because the next statement moves the key into the map.
    order_.push_back(key);
    entries_.emplace(std::move(key), image);
}

void ImageCache::clear() {
    for (const auto& [key, image] : entries_) release(image);
    entries_.clear();
    order_.clear();
    // Counts each clear, even one that found the cache empty.
    ++clears_;
}

// Placeholders of another kind, texture 0 and a cache without a releaser need no call.
void ImageCache::release(const CachedImage& image) {
    if (image.kind == CachedImage::Kind::Texture && image.texture != 0 && releaser_) releaser_(image.texture);
}

}  // namespace vlm_desktop::config
