/*
 * Turns a batch of decoded pictures into textures and settles each request with the asset loader.
 * Answers are polled from the loader, then checked in order: an empty picture is marked failed,
 * and artwork for another game is forgotten before any upload. The rest are uploaded and routed by
 * kind, either to the loader alone or also to a slot in the app. Texture ids displaced on the way
 * are released through the texture interface, so the routing does not depend on a real renderer.
 */
#include "vizodu/src/main/frame/asset_arrivals.h"

#include "common/log.h"
#include "vizodu/renderer/renderer.h"

namespace vlm_vizodu {

using vlm::log::debug;
using vlm::log::warn;
using vlm_renderer::AssetKind;

TextureId RendererTextures::upload(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
    return r_.upload_rgba(rgba, w, h);
}
void RendererTextures::release(TextureId id) { r_.free_texture(id); }
std::optional<std::pair<std::uint32_t, std::uint32_t>> RendererTextures::size(TextureId id) const {
    return r_.textures().texture_size(id);
}
void RendererTextures::update(TextureId id, std::span<const std::uint8_t> rgba) { r_.update_rgba(id, rgba); }

namespace {

// Puts `id` into `slot`, releasing what the slot held before.
void replace(std::optional<TextureId>& slot, TextureId id, TextureOps& textures) {
    // The id comparison keeps a texture that is already in the slot from being freed just before
    // it is stored again.
    if (slot && *slot != id) textures.release(*slot);
    slot = id;
}

}  // namespace

void handle_asset_responses(App& app, std::vector<vlm_renderer::AssetResponse> responses, TextureOps& textures) {
    auto& loader = *app.asset_loader;
    for (auto& r : responses) {
        const auto& key = r.key;
        // A zero side or an empty buffer is how a failed decode shows up here; nothing is uploaded
        // and slots keep their present pictures.
        if (r.width == 0 || r.height == 0 || r.pixels.empty()) {
            // One line per missing picture would fill the log on a large
            // collection without art: at most one every ten seconds.
            if (std::uint64_t held_back = 0; app.missing_art_log.allow(held_back))
                warn(kLogTarget, "[asset] FAILED — PNG no encontrado o error de decode (ver logs del worker arriba)",
                     {{"name", key.name}, {"system", key.system}, {"omitidas", held_back}});
            loader.mark_failed(key);
            continue;
        }
        // An unset theme game also differs from every name, so artwork arriving with no theme game
        // counts as late.
        if (key.kind == AssetKind::Artwork && app.theme_game != key.name) {
            warn(kLogTarget, "[asset] Artwork llegó tarde — invalidando (no mark_failed)",
                 {{"name", key.name}, {"theme_game", app.theme_game.value_or("")}});
            if (auto old = loader.forget(key)) textures.release(*old);
            continue;
        }
        const TextureId id = textures.upload(r.pixels, r.width, r.height);
        r.pixels = {};
        auto ready = [&] {
            // The loader may hand back a texture it held under this key; it is released here
            // because the new id takes its place.
            if (auto old = loader.mark_ready(key, id)) textures.release(*old);
        };
        if (key.kind == AssetKind::Artwork && app.theme) {
            // Slots 0 and 1 both mean layer 0, and slot 5 means layer 4; slot 6 gives 5 and fails
            // the bound below. Layers whose artwork came from the zip keep their size.
            const std::size_t k = key.slot == 0 ? 0 : std::size_t(key.slot) - 1;
            if (k < 5 && app.theme->artwork_layers[k] && !app.theme->artwork_from_zip[k])
                app.theme->set_external_artwork_size(k, float(r.width), float(r.height));
        }
        switch (key.kind) {
            case AssetKind::WheelArt:
            case AssetKind::Artwork:
                // The key can be evicted while its picture is being decoded, so only a key still
                // held may take the texture.
                if (loader.contains(key)) {
                    debug(kLogTarget, "[asset] READY — textura subida a GPU",
                          {{"name", key.name}, {"w", r.width}, {"h", r.height}});
                    ready();
                } else {
                    debug(kLogTarget, "[asset] textura llegó pero key ya fue evictada — liberando GPU texture",
                          {{"name", key.name}});
                    textures.release(id);
                }
                break;
            case AssetKind::Pointer:
                debug(kLogTarget, "[asset] pointer.png READY", {{"w", r.width}, {"h", r.height}});
                replace(app.tex_pointer, id, textures);
                ready();
                break;
            case AssetKind::SpecialArt:
                debug(kLogTarget, "[asset] SpecialArt READY", {{"game", key.name}, {"w", r.width}, {"h", r.height}});
                // The three slots share one texture.
                if (app.special_art_textures[0] && *app.special_art_textures[0] != id)
                    textures.release(*app.special_art_textures[0]);
                // The old shared texture is released once, before this overwrites its id in every
                // slot.
                app.special_art_textures.fill(id);
                app.special_art_sizes.fill(std::pair{float(r.width), float(r.height)});
                ready();
                break;
            case AssetKind::StaticVideoImage:
                debug(kLogTarget, "[asset] imagen estática video READY", {{"w", r.width}, {"h", r.height}});
                replace(app.tex_video, id, textures);
                ready();
                break;
        }
    }
    // Counted after the whole batch, so the figures include its failures and forgotten keys.
    app.frame_stats.assets_loaded = loader.ready_count();
    app.frame_stats.assets_pending = loader.pending_count();
}

void process_asset_arrivals(App& app) {
    if (!app.asset_loader) return;
    auto responses = app.asset_loader->poll_responses();
    // Polling comes before the renderer check, so answers leave the loader even when they cannot
    // be uploaded.
    if (responses.empty() || !app.renderer) return;
    RendererTextures textures(*app.renderer);
    handle_asset_responses(app, std::move(responses), textures);
}

}  // namespace vlm_vizodu
