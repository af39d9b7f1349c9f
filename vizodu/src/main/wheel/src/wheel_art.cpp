// Wheel art, the pointer image and their release.
#include <algorithm>
#include <cstdint>

#include "common/path.h"

#include "vizodu/src/main/wheel/navigation.h"

namespace vlm_vizodu {

namespace {

std::uint64_t wrap_index(std::int64_t i, std::uint64_t n) {
    const auto m = static_cast<std::int64_t>(n);
    return static_cast<std::uint64_t>(((i % m) + m) % m);
}

}  // namespace

vlm_renderer::AssetKey wheel_art_key(const App& app, const WheelItem& item) {
    const std::string& system = app.global_search_mode && !item.gemus.empty() ? item.gemus : app.current_system;
    return vlm_renderer::AssetKey::wheel_art(system, item.rom.empty() ? item.name : item.rom, item.name,
                                             item.is_clone ? item.clone_of : std::string());
}

void prefetch_wheel(App& app, std::uint64_t centre, bool in_motion) {
    if (!app.asset_loader || !app.wheel || app.wheel->items.empty()) return;
    const auto& items = app.wheel->items;
    const std::int64_t radius = in_motion ? 16 : 8;
    const auto c = static_cast<std::int64_t>(centre);
    // The keys of the 41 entries around the selection, built once: the
    // nearest are asked for, the rest are kept, art beyond them goes once the
    // wheel rests (it is asked for again on return). While the wheel scrolls
    // nothing goes, so a quick scroll back finds its art, unless a long
    // scroll has filled the cache past its bound: then the art far behind
    // goes as well.
    constexpr std::int64_t kKeep = 20;
    std::vector<vlm_renderer::AssetKey> keep;
    keep.reserve(2 * kKeep + 1);
    for (std::int64_t d = -kKeep; d <= kKeep; ++d) keep.push_back(wheel_art_key(app, items[wrap_index(c + d, items.size())]));
    app.asset_loader->request(keep[kKeep]);
    for (std::int64_t d = 1; d <= radius; ++d) {
        app.asset_loader->request(keep[kKeep - d]);
        app.asset_loader->request(keep[kKeep + d]);
    }
    if (in_motion && app.asset_loader->cache_size() <= kWheelArtScrollBound) return;
    for (auto id : app.asset_loader->evict_wheel_art(keep)) app.released_textures.push_back(id);
}

void request_pointer_image(App& app) {
    if (app.tex_pointer) {
        if (app.renderer) app.renderer->free_texture(*app.tex_pointer);
        app.tex_pointer.reset();
    }
    const std::string folder = app.main_menu_context() ? std::string(kMainMenu) : app.current_system;
    auto path = vlm::join_path_case_insensitive(app.base_dir, {"Media", folder, "Images", "Other", "pointer.png"});
    std::error_code ec;
    if (!path || !std::filesystem::is_regular_file(*path, ec)) return;
    if (!app.asset_loader) return;
    auto key = vlm_renderer::AssetKey::pointer(app.current_system);
    if (auto old = app.asset_loader->forget(key); old && app.renderer) app.renderer->free_texture(*old);
    app.asset_loader->request_path(std::move(key), *path);
}

void release_wheel_textures(App& app) {
    auto& out = app.released_textures;
    for (auto id : app.wheel_labels.take_all()) out.push_back(id);
    for (auto* cache : {&app.sidebar_text_cache, &app.settings_text_cache})
        for (auto id : cache->take_all()) out.push_back(id);
    auto take = [&](std::optional<vlm_renderer::TextureId>& slot) {
        if (slot) out.push_back(*slot);
        slot.reset();
    };
    for (auto* slot : {&app.tex_video, &app.tex_theme_bg, &app.tex_sys_bg, &app.tex_video_overlay}) take(*slot);
    app.bg_video_player.reset();
    for (auto& slot : app.artwork_tex) take(slot);
    take(app.counter_texture);
    for (auto& entry : app.pixelate_cache) {
        take(entry.texture);
        entry.block = 0;
    }
    for (auto& pixels : app.artwork_pixels) pixels.reset();
    // The three special-art slots share their image: released once.
    std::optional<vlm_renderer::TextureId> last;
    for (auto& slot : app.special_art_textures) {
        if (slot && slot != last && std::find(out.begin(), out.end(), *slot) == out.end()) out.push_back(*slot);
        last = slot;
        slot.reset();
    }
    app.special_art_sizes.fill(std::nullopt);
    app.special_art.reset();
    app.wheel_records.clear();
}

}  // namespace vlm_vizodu
