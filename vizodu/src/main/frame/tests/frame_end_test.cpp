// The end of a cabinet frame without a window: text caches, the released
// textures and the input lock after the intro.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/frame/frame_end.h"
#include "vizodu/src/main/testing/settled_app.h"

using namespace vlm_vizodu;

namespace {

struct Frame {
    vlm::TempDir dir = vlm::TempDir::create().value();
    App app;
    std::vector<TextureId> freed;

    Frame() : app(make()) {}
    App make() {
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        return vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", {}, {}, 0, std::move(services));
    }
    void end(std::optional<std::string> present_error = std::nullopt) {
        finish_frame(app, present_error, [&](TextureId id) { freed.push_back(id); });
    }
};

TEST(FrameEnd, OneTextureKeptPerTextThreeDuplicatesFreedAndNextFrameHits) {
    Frame f;
    auto& cache = f.app.settings_text_cache;
    // Four rows show the same text in the first frame: four textures.
    for (TextureId id : {11u, 12u, 13u, 14u}) {
        EXPECT_FALSE(cache.find("Activado", 24.0f));  // entries wait for the present
        cache.add_pending("Activado", 24.0f, id);
    }
    f.app.released_textures = {5};
    f.end();
    EXPECT_EQ(cache.find("Activado", 24.0f), 11u);
    EXPECT_EQ(cache.size(), 1u);
    std::sort(f.freed.begin(), f.freed.end());
    EXPECT_EQ(f.freed, (std::vector<TextureId>{5, 12, 13, 14}));
    EXPECT_TRUE(f.app.released_textures.empty());

    // A hit handed back as pending is not freed; another size is another key.
    f.freed.clear();
    cache.add_pending("Activado", 24.0f, 11);
    f.app.sidebar_text_cache.add_pending("Activado", 20.0f, 15);
    f.end();
    EXPECT_TRUE(f.freed.empty());
    EXPECT_EQ(f.app.sidebar_text_cache.find("Activado", 20.0f), 15u);
    EXPECT_FALSE(f.app.sidebar_text_cache.find("Activado", 24.0f));
}

TEST(FrameEnd, EveryMenuTextCacheIsCommitted) {
    Frame f;
    // The on-screen keyboard draws only committed labels: each cache the
    // menus fill must be found after the frame's end.
    TextCache* caches[] = {&f.app.sidebar_text_cache, &f.app.settings_text_cache, &f.app.keyboard_label_cache};
    TextureId id = 20;
    for (auto* cache : caches) cache->add_pending("A", 18.0f, id++);
    f.end();
    id = 20;
    for (auto* cache : caches) EXPECT_EQ(cache->find("A", 18.0f), id++);
    EXPECT_TRUE(f.freed.empty());
}

TEST(FrameEnd, InputOpensOnceAfterTheIntroEvenWhenThePresentFails) {
    Frame f;
    f.app.input_locked = true;
    f.app.intro_unlock_pending = true;
    f.app.released_textures = {7};
    vlm::log::ScopedCapture capture;
    f.end("surface lost");
    EXPECT_FALSE(f.app.input_locked);
    EXPECT_FALSE(f.app.intro_unlock_pending);
    EXPECT_EQ(f.freed, (std::vector<TextureId>{7}));
    f.app.input_locked = true;  // locked for another reason: stays so
    f.end();
    EXPECT_TRUE(f.app.input_locked);
    const auto events = capture.sink().events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) {
                                return e.message == "[input] input global desbloqueado — ventana visible post-intro";
                            }),
              1);
    EXPECT_EQ(events.front().message, "Present error");
}

}  // namespace
