#pragma once
// The end of a cabinet frame, after its present: the input lock that the
// end of the intro left is lifted once, the textures the frame let go of
// are freed, and the texts rasterised during the frame join their caches.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vizodu/renderer/texture.h"

namespace vlm_vizodu {

using vlm_renderer::TextureId;

// Rasterised menu texts by (text, font size). Entries made during a frame
// wait in a pending list and become visible after its present.
class TextCache {
public:
    std::optional<TextureId> find(const std::string& text, float size) const;
    // As `find`, also among the entries made this frame.
    std::optional<TextureId> find_any(const std::string& text, float size) const;
    // A texture made this frame for the text.
    void add_pending(const std::string& text, float size, TextureId id);
    // Inserts the pending entries in order: a new key keeps its texture; a
    // key already held drops the pending texture into `freed` unless it is
    // the very texture the cache holds.
    void commit(std::vector<TextureId>& freed);
    std::size_t size() const { return map_.size(); }
    // Every held texture, the cache left empty.
    std::vector<TextureId> take_all();

private:
    static std::string key_of(const std::string& text, float size);
    std::unordered_map<std::string, TextureId> map_;
    std::vector<std::pair<std::string, TextureId>> pending_;
};

struct App;

// After the present (`present_error`: why it failed, none when it
// succeeded): logs a failed present,
// lifts the post-intro input lock once, frees the frame's released
// textures and commits the sidebar and settings text caches, freeing
// duplicates. `free_texture` removes one texture from the store.
void finish_frame(App& app, const std::optional<std::string>& present_error,
                  const std::function<void(TextureId)>& free_texture);

}  // namespace vlm_vizodu
