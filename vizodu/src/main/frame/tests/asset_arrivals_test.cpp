// Decoded images handed over on the main thread, with a recording texture
// store and a loader without workers.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/renderer/asset_loader.h"
#include "vizodu/src/main/frame/asset_arrivals.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/testing/settled_app.h"

using namespace vlm_vizodu;
using vlm_renderer::AssetKey;
using vlm_renderer::AssetResponse;
using vlm_renderer::AssetState;

namespace {

class AssetArrivalsRecordingTextures final : public TextureOps {
public:
    TextureId upload(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) override {
        uploaded.push_back(next);
        return next++;
    }
    void release(TextureId id) override { released.push_back(id); }
    std::vector<TextureId> uploaded, released;
    TextureId next = 10;
};

struct Arrivals {
    vlm::TempDir dir = vlm::TempDir::create().value();
    App app;
    AssetArrivalsRecordingTextures textures;

    Arrivals() : app(make()) { app.asset_loader = std::make_unique<vlm_renderer::AssetLoader>(dir.path()); }
    App make() {
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        return vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", {}, {}, 0, std::move(services));
    }
    static AssetResponse image(AssetKey key, std::uint32_t w = 4, std::uint32_t h = 2) {
        return {std::move(key), std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255), w, h, 0};
    }
    void arrive(std::vector<AssetResponse> responses) { handle_asset_responses(app, std::move(responses), textures); }
    // An Arcade wheel of `count` games, named `prefix` and their number.
    void wheel_of(std::size_t count, const std::string& prefix) {
        std::vector<WheelItem> items(count);
        for (std::size_t i = 0; i < items.size(); ++i) items[i].name = prefix + std::to_string(i);
        app.current_system = "Arcade";
        app.wheel.emplace(items);
    }
};

// Wheel art stays while the wheel scrolls, so that a scroll back finds it,
// and what lies far from the selection goes once the wheel rests; a scroll
// long enough to fill the cache past its bound lets the art far behind go
// on the way.
TEST(AssetArrivals, WheelArtStaysWhileTheWheelScrollsAndGoesWhenItRests) {
    Arrivals a;
    a.wheel_of(2000, "Game ");
    auto& loader = *a.app.asset_loader;
    const auto key = [&](std::size_t i) { return wheel_art_key(a.app, a.app.wheel->items[i]); };
    prefetch_wheel(a.app, 0, false);
    a.arrive({Arrivals::image(key(0))});
    ASSERT_TRUE(loader.ready_texture(key(0)));
    for (std::size_t at = 1; at <= 40; ++at) prefetch_wheel(a.app, at, true);
    EXPECT_TRUE(loader.contains(key(0)));  // 40 entries behind, kept while scrolling
    EXPECT_TRUE(a.app.released_textures.empty());
    prefetch_wheel(a.app, 40, false);
    EXPECT_FALSE(loader.contains(key(0)));
    EXPECT_EQ(a.app.released_textures, std::vector<TextureId>{10});

    for (std::size_t at = 41; at < 1500; ++at) {
        prefetch_wheel(a.app, at, true);
        ASSERT_LE(loader.cache_size(), kWheelArtScrollBound + 2 * 16 + 1) << at;
    }
    EXPECT_TRUE(loader.contains(key(1499 - 20)));
}

// The wheel asks for the art nearest the selection first, the entry at
// the selection, then one before and one after, on out, wrapping around
// the ends of the list; on a list shorter than the reach each picture
// reaches the workers once.
TEST(AssetArrivals, WheelArtIsAskedForNearestFirstAndWraps) {
    Arrivals a;
    a.wheel_of(5, "e");
    vlm::log::ScopedCapture capture;
    prefetch_wheel(a.app, 0, false);
    std::vector<std::string> asked;
    for (const auto& e : capture.sink().events())
        if (e.message == "[asset] REQUEST enviado al worker") asked.push_back(e.fields[1].value);
    EXPECT_EQ(asked, (std::vector<std::string>{"e0", "e4", "e1", "e3", "e2"}));
}

TEST(AssetArrivals, ReadyEvictedLateAndFailedImages) {
    Arrivals a;
    auto& loader = *a.app.asset_loader;
    const auto art = AssetKey::wheel_art("Arcade", "galaxy", "Galaxy", "");
    const auto evicted = AssetKey::wheel_art("Arcade", "gone", "Gone", "");
    const auto missing = AssetKey::wheel_art("Arcade", "missing", "Missing", "");
    const auto late = AssetKey::artwork("Arcade", "oldgame", 1);
    for (const auto& k : {art, missing, late}) loader.request(k);
    a.app.theme_game = "newgame";
    vlm::log::ScopedCapture capture;
    a.arrive({Arrivals::image(art), Arrivals::image(evicted), Arrivals::image(late), {missing, {}, 0, 0, 0}});

    EXPECT_EQ(loader.ready_texture(art), 10u);
    EXPECT_EQ(a.textures.uploaded, (std::vector<TextureId>{10, 11}));  // late artwork is never uploaded
    EXPECT_EQ(a.textures.released, (std::vector<TextureId>{11}));       // the evicted key's texture
    EXPECT_FALSE(loader.contains(late));                               // forgotten, may be asked again
    EXPECT_TRUE(capture.sink().contains("[asset] Artwork llegó tarde — invalidando (no mark_failed)"));
    EXPECT_TRUE(capture.sink().contains("[asset] FAILED — PNG no encontrado o error de decode"));
    // The missing picture is marked failed: asked again, it is skipped.
    loader.request(missing);
    EXPECT_TRUE(capture.sink().contains("[asset] SKIP (Failed) — PNG no encontrado o cargado fallido"));
}

TEST(AssetArrivals, ASecondPointerSpecialArtOrVideoImageReleasesTheFirst) {
    Arrivals a;
    a.arrive({Arrivals::image(AssetKey::pointer("Arcade")), Arrivals::image(AssetKey::special_art("Arcade", "g"), 8, 6),
              Arrivals::image(AssetKey::static_video_image("Arcade", "g"))});
    EXPECT_EQ(a.app.tex_pointer, 10u);
    EXPECT_EQ(a.app.special_art_textures[2], 11u);
    EXPECT_EQ(a.app.special_art_sizes[1], (std::pair{8.0f, 6.0f}));
    EXPECT_EQ(a.app.tex_video, 12u);
    EXPECT_TRUE(a.textures.released.empty());
    a.arrive({Arrivals::image(AssetKey::pointer("Pinball")), Arrivals::image(AssetKey::special_art("Pinball", "h")),
              Arrivals::image(AssetKey::static_video_image("Pinball", "h"))});
    EXPECT_EQ(a.app.tex_pointer, 13u);
    EXPECT_EQ(a.app.special_art_textures[0], 14u);
    EXPECT_EQ(a.app.tex_video, 15u);
    EXPECT_EQ(a.textures.released, (std::vector<TextureId>{10, 11, 12}));  // the shared special art once
}

TEST(AssetArrivals, ExternalArtworkSizesTheThemesLayerButNotAnArchivesOne) {
    Arrivals a;
    a.app.theme.emplace(1024, 768);
    vlm_theme::ThemeElement e;
    e.kind = vlm_theme::ThemeElementKind::Artwork;
    e.w = e.h = 0;
    for (std::size_t k : {1u, 2u}) a.app.theme->artwork_layers[k] = vlm_theme::ThemeLayer::from_element(e, 1024, 768);
    a.app.theme->artwork_from_zip[2] = true;
    a.app.theme_game = "galaxy";
    const auto slot2 = AssetKey::artwork("Arcade", "galaxy", 2), slot3 = AssetKey::artwork("Arcade", "galaxy", 3);
    a.app.asset_loader->request(slot2);
    a.app.asset_loader->request(slot3);
    a.arrive({Arrivals::image(slot2, 300, 200), Arrivals::image(slot3, 300, 200)});
    EXPECT_EQ(a.app.theme->artwork_layers[1]->cfg.w, 300.0f);
    EXPECT_EQ(a.app.theme->artwork_layers[1]->cfg.h, 200.0f);
    EXPECT_EQ(a.app.theme->artwork_layers[2]->cfg.w, 0.0f);
    EXPECT_EQ(a.app.asset_loader->ready_texture(slot2), 10u);
}

TEST(AssetArrivals, LeavingTheWheelScreenReleasesEverySlotOnce) {
    Arrivals a;
    a.app.tex_video = 3;
    a.app.artwork_tex[2] = 4;
    a.app.tex_sys_bg = 8;
    a.app.pixelate_cache[1] = {9, 4};
    a.app.special_art_textures.fill(5);
    a.app.special_art_sizes.fill(std::pair{1.0f, 1.0f});
    a.app.sidebar_text_cache.add_pending("Buscar", 20.0f, 6);
    a.app.settings_text_cache.add_pending("Activado", 20.0f, 7);
    release_wheel_textures(a.app);
    auto released = a.app.released_textures;
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<TextureId>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(a.app.tex_video);
    EXPECT_FALSE(a.app.artwork_tex[2]);
    EXPECT_FALSE(a.app.tex_sys_bg);
    EXPECT_FALSE(a.app.pixelate_cache[1].texture);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(a.app.special_art_textures[i]);
        EXPECT_FALSE(a.app.special_art_sizes[i]);
    }
    EXPECT_EQ(a.app.sidebar_text_cache.size() + a.app.settings_text_cache.size(), 0u);
}

}  // namespace
