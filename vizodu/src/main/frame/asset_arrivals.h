#pragma once
// Images decoded by the asset workers become textures on the main thread:
// each goes to whoever shows it, late and evicted ones are let go of, and
// failures are recorded so they are not asked for again. Never waits.
#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "vizodu/renderer/asset_key.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// What arrivals need of the texture store.
class TextureOps {
public:
    virtual ~TextureOps() = default;
    virtual TextureId upload(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) = 0;
    virtual void release(TextureId id) = 0;
};

// What moving pictures need besides: a texture's size (none when the
// store does not hold it) and rewriting the pixels of one in place.
class PictureTextures : public TextureOps {
public:
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TextureId id) const = 0;
    virtual void update(TextureId id, std::span<const std::uint8_t> rgba) = 0;
};

// The texture store of a renderer (release frees the id and its bindings).
class RendererTextures final : public PictureTextures {
public:
    explicit RendererTextures(vlm_renderer::Renderer& r) : r_(r) {}
    TextureId upload(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) override;
    void release(TextureId id) override;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TextureId id) const override;
    void update(TextureId id, std::span<const std::uint8_t> rgba) override;

private:
    vlm_renderer::Renderer& r_;
};

// Handles the answers in arrival order (the app's asset loader must exist).
void handle_asset_responses(App& app, std::vector<vlm_renderer::AssetResponse> responses, TextureOps& textures);

// Takes what has arrived from the loader and hands it over; without a
// renderer the answers are dropped.
void process_asset_arrivals(App& app);

}  // namespace vlm_vizodu
