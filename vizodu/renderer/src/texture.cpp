/*
 * Keeps RGBA textures under numeric ids and recycles the backend textures behind them. Removing a
 * texture normally parks its handle in a pool keyed by exact width and height, and a later upload
 * of that size takes it over instead of creating another. Within a size the list runs from oldest
 * to newest: reuse takes the back, eviction and expiry the front. pooled_bytes_ has to follow each
 * move in or out of the pool, since the byte limit is checked against that sum alone. end_frame
 * supplies the clock by which parked textures expire.
 */
#include "vizodu/renderer/texture.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_renderer {

namespace {
constexpr std::string_view kTextureTarget = "vlm_renderer::texture";
}

TextureStore::TextureStore(std::shared_ptr<TextureBackend> backend, uint64_t pool_byte_limit)
    : backend_(std::move(backend)), pool_byte_limit_(pool_byte_limit) {
    static constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
    // This goes through the ordinary upload path, so the backend and the counters it uses must
    // already be initialised.
    white_texture_ = upload_rgba(kWhite, 1, 1);
}

TextureStore::~TextureStore() {
    // Live and pooled entries are disjoint, because a handle is moved from one container to the
    // other; each is therefore destroyed once.
    for (auto& [id, e] : textures_) backend_->destroy(e.handle);
    for (auto& [size, list] : free_pool_)
        for (auto& p : list) backend_->destroy(p.entry.handle);
}

void TextureStore::write_rows(uint32_t handle, uint32_t width, uint32_t height,
                              std::span<const uint8_t> data) {
    const size_t row = size_t(width) * 4;
    // Rounds the row up to a multiple of 256 bytes. A width of 100 gives 400 bytes, padded to 512;
    // a width of 64 gives exactly 256, so the caller's data can be written without copying.
    const size_t padded = (row + 255) & ~size_t(255);
    if (row == padded) {
        backend_->write(handle, width, height, data.data(), uint32_t(padded));
        return;
    }
    // The staging buffer only grows, and is shared by all uploads, so its contents mean nothing
    // between calls.
    if (staging_.size() < padded * height) staging_.resize(padded * height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(staging_.data() + y * padded, data.data() + y * row, row);
    backend_->write(handle, width, height, staging_.data(), uint32_t(padded));
}

TextureId TextureStore::upload_rgba(std::span<const uint8_t> data, uint32_t width, uint32_t height) {
    ++changes_;
    const TextureId id = next_id_++;
    TextureEntry entry;
    auto pool = free_pool_.find({width, height});
    if (pool != free_pool_.end() && !pool->second.empty()) {
        // The recycled entry keeps the label made for its first id, and still holds the earlier
        // picture until it is written below.
        entry = std::move(pool->second.back().entry);
        pool->second.pop_back();
        pooled_bytes_ -= entry.bytes();
    } else {
        entry.label = fmt::format("tex_{}", id);
        entry.handle = backend_->create(width, height, entry.label);
        entry.width = width;
        entry.height = height;
    }

    const uint64_t expected = uint64_t(width) * height * 4;
    if (data.size() < expected) {
        vlm::log::warn(kTextureTarget, "[upload_rgba] data.len() < width*height*4 — upload con zeros para evitar OOB",
                       {{"width", width}, {"height", height}, {"data_bytes", data.size()}, {"expected", expected}});
        const size_t padded = ((size_t(width) * 4 + 255) & ~size_t(255)) * height;
        if (staging_.size() < padded) staging_.resize(padded);
        // Zeros replace both the short data and whatever a recycled texture held, so the id stays
        // usable and shows nothing of its former owner.
        std::fill(staging_.begin(), staging_.begin() + padded, 0);
        backend_->write(entry.handle, width, height, staging_.data(),
                        uint32_t((size_t(width) * 4 + 255) & ~size_t(255)));
    } else if (width > 0 && height > 0) {
        write_rows(entry.handle, width, height, data);
    }
    textures_[id] = std::move(entry);
    return id;
}

void TextureStore::update_rgba(TextureId id, std::span<const uint8_t> data) {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    ++changes_;
    const TextureEntry& e = it->second;
    const uint64_t expected = e.bytes();
    // Stricter than upload_rgba, which accepts surplus bytes and ignores them: here any other
    // length leaves the old picture in place.
    if (data.size() != expected) {
        vlm::log::warn(kTextureTarget, "[update_rgba] size mismatch — upload cancelado para evitar panic OOB",
                       {{"tex_w", e.width}, {"tex_h", e.height}, {"data_bytes", data.size()}, {"expected", expected}});
        return;
    }
    if (e.width > 0 && e.height > 0) write_rows(e.handle, e.width, e.height, data);
}

std::optional<std::pair<uint32_t, uint32_t>> TextureStore::texture_size(TextureId id) const {
    auto it = textures_.find(id);
    if (it == textures_.end()) return std::nullopt;
    return std::pair{it->second.width, it->second.height};
}

// The pointer looks into the map itself, so it must not be used after that id is removed.
const TextureEntry* TextureStore::entry(TextureId id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
}

void TextureStore::evict_oldest_pooled() {
    std::vector<Pooled>* oldest_list = nullptr;
    // Each list is in seq order, so comparing the fronts is enough to find the oldest across all
    // sizes.
    for (auto& [size, list] : free_pool_)
        if (!list.empty() && (!oldest_list || list.front().seq < oldest_list->front().seq)) oldest_list = &list;
    if (!oldest_list) return;
    pooled_bytes_ -= oldest_list->front().entry.bytes();
    backend_->destroy(oldest_list->front().entry.handle);
    oldest_list->erase(oldest_list->begin());
}

void TextureStore::remove(TextureId id) {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    ++changes_;
    TextureEntry entry = std::move(it->second);
    textures_.erase(it);
    // A texture larger than the whole limit could never fit, even with the pool emptied, so it is
    // not parked.
    if (id == white_texture_ || entry.bytes() > pool_byte_limit_) {
        backend_->destroy(entry.handle);
        return;
    }
    // This reference survives the evictions below, which erase from the vectors but never remove a
    // key from the map.
    auto& list = free_pool_[{entry.width, entry.height}];
    if (list.size() >= kPoolPerSize) {
        pooled_bytes_ -= list.front().entry.bytes();
        backend_->destroy(list.front().entry.handle);
        list.erase(list.begin());
    }
    // The pool as a whole stays under its byte limit: the oldest pooled
    // textures of any size go first.
    while (pooled_bytes_ + entry.bytes() > pool_byte_limit_ && pooled_bytes_ > 0) evict_oldest_pooled();
    pooled_bytes_ += entry.bytes();
    list.push_back({std::move(entry), pool_seq_++, frame_});
}

void TextureStore::end_frame() {
    ++frame_;
    // Looked at now and then: a texture goes a little after its time.
    if (frame_ % 60 != 0 || pooled_bytes_ == 0) return;
    for (auto& [size, list] : free_pool_) {
        auto kept = list.begin();
        // Entries were parked in frame order, so the expired ones form a prefix and the scan stops
        // at the first that is still young enough.
        while (kept != list.end() && kept->frame + kPoolFrames < frame_) {
            pooled_bytes_ -= kept->entry.bytes();
            backend_->destroy(kept->entry.handle);
            ++kept;
        }
        list.erase(list.begin(), kept);
    }
}

size_t TextureStore::purge_pool() {
    size_t n = 0;
    for (auto& [size, list] : free_pool_) {
        for (auto& p : list) backend_->destroy(p.entry.handle);
        n += list.size();
        // The size keys stay behind with empty lists, which is why lookups elsewhere also test for
        // emptiness.
        list.clear();
    }
    pooled_bytes_ = 0;
    return n;
}

void TextureStore::set_pool_byte_limit(uint64_t limit) {
    pool_byte_limit_ = limit;
    while (pooled_bytes_ > pool_byte_limit_) evict_oldest_pooled();
}

size_t TextureStore::pooled_count() const {
    size_t n = 0;
    for (auto& [size, list] : free_pool_) n += list.size();
    return n;
}

}  // namespace vlm_renderer
