/*
 * Loads system icons into textures and keeps them in a bounded cache. A failed load is an icon
 * state too, so it is cached like a texture and the file is not read again until its entry goes.
 */
#include "desktop/src/app/preview_panel/system_icons.h"

#include <algorithm>

#include "desktop/src/app/preview_panel/image_file.h"

namespace vlm_desktop::ui {

SystemIcon load_system_icon(const std::filesystem::path& path, const IconTextureMaker& make) {
    std::error_code ec;
    // The error_code overload keeps a failing file system query from throwing; such a path counts
    // as missing.
    if (path.empty() || !std::filesystem::exists(path, ec)) return {SystemIcon::State::missing, 0};
    auto result = read_image_file(path);
    auto* image = std::get_if<DecodedImage>(&result);
    if (!image || !make) return {SystemIcon::State::unreadable, 0};
    auto texture = make(image->width, image->height, image->rgba);
    if (!texture) return {SystemIcon::State::unreadable, 0};
    return {SystemIcon::State::texture, *texture};
}

const SystemIcon& cached_system_icon(SystemIconCache& cache, std::deque<std::string>& order, std::size_t limit,
                                     std::string_view name, const std::function<SystemIcon()>& load,
                                     const IconTextureReleaser& release) {
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    SystemIcon icon = load ? load() : SystemIcon{};
    // Evicts by age of insertion, as a hit does not move a name back. Textures are released before
    // their entry is erased, since the entry holds the handle.
    while (cache.size() >= limit && !order.empty()) {
        auto old = cache.find(order.front());
        if (old != cache.end()) {
            if (old->second.state == SystemIcon::State::texture && release) release(old->second.texture);
            cache.erase(old);
        }
        order.pop_front();
    }
    // Keeps the name in the queue once, or a stale copy could evict the new entry early.
    std::erase(order, name);
    order.emplace_back(name);
    return cache.insert_or_assign(std::string(name), icon).first->second;
}

}  // namespace vlm_desktop::ui
