/*
 * Ends a frame once its present has been tried: finish_frame logs a failure, reopens the keyboard
 * after the intro and frees the textures let go of during the frame. TextCache keeps the textures
 * of drawn text in two stages, pending while a frame is built and in the map after commit, which
 * hands surplus textures back to be freed.
 */
#include "vizodu/src/main/frame/frame_end.h"

#include <bit>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// The size enters by its bits, so only exactly equal sizes share a texture; the control character
// keeps text ending in digits apart from the size.
std::string TextCache::key_of(const std::string& text, float size) {
    return fmt::format("{}\x1f{}", text, std::bit_cast<std::uint32_t>(size));
}

std::optional<TextureId> TextCache::find(const std::string& text, float size) const {
    auto it = map_.find(key_of(text, size));
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

// Also sees text added during this frame, which find misses until commit. The first match wins, as
// it does in commit.
std::optional<TextureId> TextCache::find_any(const std::string& text, float size) const {
    if (auto id = find(text, size)) return id;
    const std::string key = key_of(text, size);
    for (const auto& [k, id] : pending_)
        if (k == key) return id;
    return std::nullopt;
}

void TextCache::add_pending(const std::string& text, float size, TextureId id) {
    pending_.emplace_back(key_of(text, size), id);
}

void TextCache::commit(std::vector<TextureId>& freed) {
    for (auto& [key, id] : pending_) {
        auto [it, inserted] = map_.emplace(std::move(key), id);
        // When a key is already present the older texture stays and the new one is freed, unless
        // both are the same texture, which is still in use.
        if (!inserted && it->second != id) freed.push_back(id);
    }
    pending_.clear();
}

// Empties the cache without freeing anything: the caller now owns the textures and must free them.
std::vector<TextureId> TextCache::take_all() {
    std::vector<TextureId> out;
    for (auto& [key, id] : map_) out.push_back(id);
    for (auto& [key, id] : pending_) out.push_back(id);
    map_.clear();
    pending_.clear();
    return out;
}

void finish_frame(App& app, const std::optional<std::string>& present_error,
                  const std::function<void(TextureId)>& free_texture) {
    if (present_error) vlm::log::warn(kLogTarget, "Present error", {{"error", *present_error}});
    // Whatever the present did, the keyboard works again after the intro.
    if (app.intro_unlock_pending) {
        app.intro_unlock_pending = false;
        app.input_locked = false;
        vlm::log::warn(kLogTarget, "[input] input global desbloqueado — ventana visible post-intro");
    }
    std::vector<TextureId> freed = std::move(app.released_textures);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    app.released_textures.clear();
    // Text made during this frame is found by the next one.
    for (auto* cache : {&app.sidebar_text_cache, &app.settings_text_cache, &app.keyboard_label_cache})
        cache->commit(freed);
    for (TextureId id : freed) free_texture(id);
}

}  // namespace vlm_vizodu
