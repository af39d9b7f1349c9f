// The theme side of the cabinet without a window: the context theme and its
// placeholder, Settings.ini, the background theme task, the frame's stage
// for its answer, after navigation's theme cases and special art, over
// theme archives and databases made here.
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/renderer/asset_loader.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/themes/theme_context.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"
#include "vizodu/src/main/testing/settled_app.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using vlm::log::ScopedCapture;
using vlm_core::testing::make_game_db;
using vlm_core::testing::q;
using vlm_core::testing::RawDb;
using vlm_renderer::AssetKey;
namespace tw = vlm_theme::testing;

namespace {

// Test double for the SWF player: each call succeeds, readback yields no frame and there is no
// shared GPU context. A test can therefore follow which theme owns the player without any
// animation being decoded.
struct FakePlayer : SwfThemePlayer {
    vlm::Status load(const fs::path&) override { return {}; }
    vlm::Result<std::optional<vlm_swf_runtime::SwfFrame>> readback(double) override { return std::nullopt; }
    vlm::Status send_event(vlm_swf_runtime::SwfPlayerEvent) override { return {}; }
    void set_dimensions(std::uint32_t, std::uint32_t) override {}
    std::optional<vlm_swf_runtime::SwfGpuContext> shared_context() const override { return std::nullopt; }
};

// Draws a solid picture whose channels, alpha included, are all 200. The tests tell pictures apart
// by width alone, so the contents do not matter.
tw::Bytes png(int w, int h) {
    // The cast comes first so that the whole product is computed as size_t and not as int.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 200);
    return tw::encode_png(px, w, h);
}

// A theme archive: a background of the given width and a layout that places
// artwork slots 2 and 4 without pictures of their own (and slot 1 with one).
tw::Bytes theme_zip(int background_w) {
    const std::string xml = R"(<Theme>
  <artwork1 x="200" y="200" w="100" h="100"/>
  <artwork2 x="400" y="200" w="100" h="100"/>
  <artwork4 x="600" y="200" w="100" h="100"/>
</Theme>)";
    return tw::make_zip({{"Theme.xml", tw::Bytes(xml.begin(), xml.end())},
                         {"Background.png", png(background_w, 8)},
                         {"artwork1.png", png(6, 6)}});
}

// Makes the parent folders first, because ofstream does not create them. The stream is a temporary
// that closes at the end of the statement, so the file is complete when the next line reads or
// resizes it. Empty bytes leave an empty file.
void write(const fs::path& path, const tw::Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Begins with the signature of a zip entry but ends after six bytes, so the file can be read and
// fails only at extraction. That keeps it apart from an archive that is refused before reading.
tw::Bytes damaged() { return tw::Bytes{'P', 'K', 3, 4, 0, 0}; }

// A data folder with "Arcade" (Alpha, Bravo, Charlie, and Delta, a clone of
// Alpha) and "Pinball"; the cabinet starts on the Main Menu.
struct ThemeContextCabinet {
    // The order of these members matters. make() runs while app is being initialised and uses both
    // dir and storage, so both must exist by then. Destruction goes the other way, so the App is
    // gone before its folder's owner is.
    vlm::TempDir dir = vlm::TempDir::create().value();
    std::optional<App> storage;
    // Refers to the App inside storage. Emplacing storage again, or copying this struct, would
    // leave it pointing at the wrong object.
    App& app;

    explicit ThemeContextCabinet(bool seed_player = false) : app(make(seed_player)) {}

    // Writes the databases first, then creates the App with a systems list that points at them,
    // and returns a reference into storage. seed_player decides whether the player factory
    // succeeds.
    App& make(bool seed_player) {
        const fs::path db = dir.path() / "Databases";
        fs::create_directories(db);
        make_game_db(db / "Arcade.sqlite");
        RawDb raw(db / "Arcade.sqlite");
        // Alpha, Bravo and Charlie point at this row through year_id, which is where the year 1981
        // expected in the information tests comes from. Delta has no year.
        raw.exec("INSERT INTO years (id, name) VALUES (1, '1981')");
        // Ids run from 1 to 4, Delta being 4, so a test that adds a game has to start at 5.
        int id = 1;
        for (const char* name : {"Alpha", "Bravo", "Charlie"})
            raw.exec(fmt::format("INSERT INTO games (id, name, year_id) VALUES ({}, {}, 1)", id++, q(name)));
        raw.exec(fmt::format("INSERT INTO games (id, name, clone_of) VALUES ({}, 'Delta', 'Alpha')", id++));
        // Gets the tables but no rows, so this system counts zero games.
        make_game_db(db / "Pinball.sqlite");
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        // Captures the flag by value because the factory is kept in the services and outlives this
        // call. The new player is converted to the base pointer before it goes into the Result.
        services.make_swf_player = [seed_player](const SwfPlayerParams&) -> vlm::Result<std::unique_ptr<SwfThemePlayer>> {
            if (!seed_player) return vlm::fail("sin reproductor");
            return std::unique_ptr<SwfThemePlayer>(std::make_unique<FakePlayer>());
        };
        // The Main Menu tests rely on this order: Arcade is expected at wheel position 0 and the
        // empty Pinball at 1.
        std::vector<SystemEntry> systems = {{"Arcade", db / "Arcade.sqlite"}, {"Pinball", db / "Pinball.sqlite"}};
        VelmoraConfig config;
        config.vlm_start_system = "Main Menu";
        storage.emplace(vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", std::move(systems), std::move(config), 1,
                                    std::move(services)));
        storage->window_size = {1024, 768};
        // requested() looks keys up in this loader. The special art test swaps in one from
        // AssetLoader::start, because there the pictures have to arrive.
        storage->asset_loader = std::make_unique<vlm_renderer::AssetLoader>(dir.path());
        return *storage;
    }
    // Only joins the parts below Media, so "Arcade", "Themes", "Alpha.zip" becomes
    // Media/Arcade/Themes/Alpha.zip in the data folder. Nothing is created on disk; write() does
    // that.
    fs::path media(std::initializer_list<std::string> parts) const {
        fs::path p = dir.path() / "Media";
        for (const auto& s : parts) p /= s;
        return p;
    }
    // Moves the wheel before after_navigation, which works from the current selection. A theme
    // answer is left pending on purpose: the test calls poll_pending_theme itself, so it can look
    // at the state before and after.
    void select(std::size_t i) {
        app.wheel->jump_to(i);
        after_navigation(app);
    }
    // True while the loader holds the key. A key evicted by a later selection reads as not
    // requested again.
    bool requested(const AssetKey& key) const { return app.asset_loader->contains(key); }
};

// Counts events, not occurrences: a message that holds the text twice adds one. Fields are not
// searched. Tests compare with an exact number so that a message logged twice also fails.
std::size_t count(const vlm::log::CaptureSink& sink, std::string_view text) {
    std::size_t n = 0;
    for (const auto& e : sink.events())
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

// ---- the context theme

TEST(ThemeContext, SeedPlayerGoesToTheFirstThemeAndPlayersTravelWithPlaceholders) {
    ThemeContextCabinet c(true);
    ASSERT_TRUE(c.app.seed_swf_player);
    ScopedCapture capture;
    // There is no media in this test, so both loads end in a placeholder. The first must use up
    // the seed player and the second must find none left and take the player over from the theme
    // before it, hence exactly one injection message for two calls.
    load_theme_with_fallback(c.app);
    load_theme_with_fallback(c.app);
    EXPECT_EQ(count(capture.sink(), "[swf_prewarm] inyectando player semilla"), 1u);
    EXPECT_FALSE(c.app.seed_swf_player);
    ASSERT_TRUE(c.app.theme);
    EXPECT_TRUE(c.app.theme->swf_background);  // carried over by the second placeholder

    // Moves the theme out and back in, which shows that the player survives a move of ThemeManager
    // before the next placeholder takes it.
    ThemeManager old = std::move(*c.app.theme);
    c.app.theme.emplace(std::move(old));
    // The size differs from the 1024 x 768 window, so the width checked below can only come from
    // the arguments.
    ThemeManager placeholder = make_placeholder_theme(c.app, 800, 600);
    EXPECT_TRUE(placeholder.swf_background);
    EXPECT_FALSE(c.app.theme->swf_background);  // the theme it came from keeps none
    EXPECT_EQ(placeholder.screen_w, 800.0f);
}

TEST(ThemeContext, MainMenuTakesTheFirstCandidateThatLoadsAndASystemOnlyThePlaceholder) {
    ThemeContextCabinet c;
    // The archive in the subfolder is tried before the one beside it. The single extraction
    // failure logged below proves that the damaged one really was reached first.
    write(c.media({"Main Menu", "Themes", "Main Menu", "broken.zip"}), damaged());
    write(c.media({"Main Menu", "Themes", "Main Menu.zip"}), theme_zip(16));
    ScopedCapture capture;
    load_theme_with_fallback(c.app);
    EXPECT_EQ(count(capture.sink(), "[theme] extract_zip falló, probando siguiente"), 1u);
    ASSERT_TRUE(c.app.theme && c.app.theme->layout);
    // Slots count from 1 and the array from 0, so this is slot 2. It gets a layer from the layout
    // alone, although the archive has no picture for it.
    EXPECT_TRUE(c.app.theme->artwork_layers[1]);
    // This field names the archive of the selection's own theme, so a context theme leaves it
    // empty.
    EXPECT_FALSE(c.app.current_theme_zip);

    // Set directly instead of through enter_system, so that only the context theme is loaded and
    // no selection theme is asked for.
    c.app.current_system = "Arcade";
    load_theme_with_fallback(c.app);
    ASSERT_TRUE(c.app.theme);
    EXPECT_FALSE(c.app.theme->layout);
}

// With a task runtime the Main Menu's archive is read off the main thread:
// the theme on screen stays until the frame's theme stage takes the answer;
// an answer that comes after the selection's own theme was asked for is
// dropped.
TEST(ThemeContext, MainMenuThemeIsReadInTheBackgroundKeepingTheOldOne) {
    ThemeContextCabinet c;
    write(c.media({"Main Menu", "Themes", "Main Menu.zip"}), theme_zip(16));
    asio::thread_pool pool(1);
    // Setting the runtime is what moves the archive reading onto the pool; without it
    // load_theme_with_fallback does the work before it returns.
    c.app.services.runtime = &pool;
    // An unusual size used as a marker: the window is 1024 x 768, so a width of 640 later means
    // this very theme is still in place.
    c.app.theme.emplace(640, 480);  // the theme on screen before
    load_theme_with_fallback(c.app);
    ASSERT_TRUE(c.app.theme);
    EXPECT_EQ(c.app.theme->screen_w, 640.0f);
    EXPECT_FALSE(c.app.theme->layout);
    ASSERT_TRUE(c.app.pending_context_theme_rx);
    // Once the pool has run dry the answer is in the channel, so a single poll is enough and the
    // test does not depend on timing.
    pool.wait();
    poll_pending_theme(c.app);
    EXPECT_FALSE(c.app.pending_context_theme_rx);
    ASSERT_TRUE(c.app.theme);
    EXPECT_TRUE(c.app.theme->layout);
    EXPECT_FALSE(c.app.current_theme_zip);

    // Waiting ends the first pool's threads for good, so the second round needs a pool of its own.
    asio::thread_pool second(1);
    c.app.services.runtime = &second;
    c.app.theme.emplace(640, 480);
    load_theme_with_fallback(c.app);
    // The file does not exist and need not: a value in this field is enough to make the late
    // context answer unwanted.
    c.app.current_theme_zip = c.dir.path() / "selection.zip";  // the selection's theme is on screen
    second.wait();
    poll_pending_theme(c.app);
    EXPECT_FALSE(c.app.pending_context_theme_rx);
    EXPECT_FALSE(c.app.theme->layout);
    // The pools are declared after the cabinet and so are destroyed before it; the app must not
    // keep a pointer to one.
    c.app.services.runtime = nullptr;
}

// Hands out ids from 50 upwards and notes what is released. The ids planted by the test are far
// lower, so the released list shows at once whether an old or a new texture was let go.
class RecordingTextures final : public TextureOps {
public:
    TextureId upload(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) override { return next++; }
    void release(TextureId id) override { released.push_back(id); }
    std::vector<TextureId> released;
    TextureId next = 50;
};

TEST(ThemeContext, ImageUploadFreesWhatItReplaces) {
    ThemeContextCabinet c;
    using vlm_theme::ThemeImageKind;
    // Puts in a fresh theme and queues one 2 x 2 picture per target, 2 * 2 * 4 = 16 bytes each.
    // The texture ids live in the App and not in the theme, so those of the round before remain as
    // the old ones to be replaced.
    auto with_images = [&](std::vector<vlm_theme::ThemeImageTarget> targets) {
        c.app.theme.emplace(1024, 768);
        for (auto t : targets) c.app.theme->pending_images.push_back({std::vector<std::uint8_t>(16, 1), 2, 2, t});
    };
    c.app.tex_sys_bg = 3;
    c.app.artwork_tex[0] = 4;
    c.app.tex_video_overlay = 5;
    // Uploads follow this order: the background gets 50, artwork slot 1 gets 51 and lands at index
    // 0, and slot 9 gets 52. No slot 9 exists, so 52 is released again instead of being lost.
    with_images({{ThemeImageKind::Background, 0}, {ThemeImageKind::Artwork, 1}, {ThemeImageKind::Artwork, 9}});
    RecordingTextures textures;
    upload_theme_images(c.app, &textures, false);
    EXPECT_EQ(c.app.tex_sys_bg, 50u);
    EXPECT_EQ(c.app.artwork_tex[0], 51u);
    EXPECT_EQ(c.app.tex_video_overlay, 5u);  // no new overlay: kept
    EXPECT_EQ(textures.released, (std::vector<TextureId>{3, 4, 52}));  // a slot out of range is not kept
    EXPECT_TRUE(c.app.theme->pending_images.empty());

    // A context change lets the old background go even without a new one;
    // without a renderer nothing is uploaded.
    with_images({{ThemeImageKind::Artwork, 2}});
    textures.released.clear();
    // Slot 2 was empty, so its new texture replaces nothing. The only release is 50, the
    // background of the round before, which goes because the last argument marks a context change.
    upload_theme_images(c.app, &textures, true);
    EXPECT_FALSE(c.app.tex_sys_bg);
    EXPECT_EQ(textures.released, (std::vector<TextureId>{50}));
    with_images({{ThemeImageKind::Background, 0}});
    // The background is already empty at this point, so finding it still empty shows that the
    // queued picture was not uploaded.
    upload_theme_images(c.app, nullptr, true);
    EXPECT_FALSE(c.app.tex_sys_bg);
}

TEST(ThemeContext, SettingsIniLaysOutTheSpecialArt) {
    using vlm_theme::SpecialArtPhase;
    ThemeContextCabinet c;
    // Stale ids in all slots, so that the check further down can see them cleared by the load.
    c.app.special_art_textures.fill(7);
    // No Settings.ini exists for the Main Menu, so this round shows the defaults: every slot
    // active and, having no delay, already moving in.
    load_system_settings_ini(c.app);
    ASSERT_TRUE(c.app.special_art);
    for (const auto& s : *c.app.special_art) {
        EXPECT_TRUE(s.def.active);
        EXPECT_EQ(s.phase, SpecialArtPhase::In);
        EXPECT_EQ(s.def.x, 512.0f);
        EXPECT_EQ(s.screen_w, 1920.0f);
    }
    EXPECT_FALSE(c.app.special_art_textures[0]);

    c.app.current_system = "Arcade";
    // The keys repeat the letter of their section. A and C are indexes 0 and 2; B has no section
    // here and so keeps its defaults at index 1.
    const std::string ini = "[Special Art A]\nspecialartadelay=1.5\n[Special Art C]\nspecialartcdelay=0.0005\n";
    write(c.media({"Arcade", "Settings.ini"}), tw::Bytes(ini.begin(), ini.end()));
    load_system_settings_ini(c.app);
    const auto& s = *c.app.special_art;
    EXPECT_EQ(s[0].phase, SpecialArtPhase::Delay);
    // The timer starts at the configured delay, which is what the Delay phase has to wait out
    // before the art moves in.
    EXPECT_FLOAT_EQ(s[0].timer, 1.5f);
    EXPECT_EQ(s[1].phase, SpecialArtPhase::In);
    EXPECT_EQ(s[2].phase, SpecialArtPhase::In);  // a delay that small counts as none
}

// ---- the background task

ThemeReply run_task(ThemeContextCabinet& c, std::string game, std::string parent, std::string system = "Arcade") {
    auto [tx, rx] = vlm::oneshot<ThemeReply>();
    theme_resolve_task({c.dir.path(), std::move(system), std::move(game), std::move(parent), false, std::move(tx)});
    auto got = rx.try_recv();
    EXPECT_EQ(got.status, vlm::OneshotStatus::value);
    // A failed EXPECT does not stop the test, so a missing answer becomes an empty reply and the
    // caller's own checks fail instead of an empty optional being read.
    return got.value ? std::move(*got.value) : ThemeReply{};
}

TEST(ThemeTask, SkipsDamagedAndOversizedArchivesAndSaysWhenThereIsNone) {
    ThemeContextCabinet c;
    const auto parent = c.media({"Arcade", "Themes", "Alpha.zip"});
    write(parent, theme_zip(16));
    write(c.media({"Arcade", "Themes", "Delta.zip"}), damaged());
    {
        ScopedCapture capture;
        auto reply = run_task(c, "Delta", "Alpha");
        // The reply keeps the name of the game asked for even when the archive is its parent's.
        // poll_pending_theme compares that name with the selection, so the parent's name would
        // make the answer look stale.
        EXPECT_EQ(reply.game, "Delta");
        EXPECT_EQ(reply.zip, parent);
        ASSERT_TRUE(reply.content);
        EXPECT_EQ(count(capture.sink(), "[theme] extract_zip falló, probando siguiente"), 1u);
    }
    {
        // A file above the reader's cap is not read at all (sparse here).
        const auto huge = c.media({"Arcade", "Themes", "Bravo.zip"});
        // Creates an empty file that is then stretched to one byte above the cap. The message
        // expected below is the one for an unreadable archive, not for a failed extraction, so the
        // size is refused before unpacking.
        write(huge, {});
        fs::resize_file(huge, vlm_theme::kMaxThemeArchiveBytes + 1);
        ScopedCapture capture;
        auto reply = run_task(c, "Bravo", "Alpha");
        EXPECT_EQ(reply.zip, parent);
        EXPECT_EQ(count(capture.sink(), "[theme] no se pudo leer ZIP"), 1u);
    }
    {
        ScopedCapture capture;
        // No archive and no parent: the task still answers, with neither path nor content, so that
        // the receiver is not left waiting.
        auto reply = run_task(c, "Table", "", "Pinball");
        EXPECT_FALSE(reply.zip);
        EXPECT_FALSE(reply.content);
        EXPECT_EQ(count(capture.sink(), "[theme] sin theme disponible"), 1u);
    }
    // A receiver dropped meanwhile discards the answer.
    auto [tx, rx] = vlm::oneshot<ThemeReply>();
    { auto gone = std::move(rx); }
    // Passes if the call simply returns: sending to a receiver that is gone must not be an error
    // for the task.
    theme_resolve_task({c.dir.path(), "Arcade", "Alpha", "", false, std::move(tx)});
}

// ---- after navigation and the frame's stage for the answer

TEST(AfterNavigation, GameThemeLoadsInTheBackgroundAndTheFrameInstallsIt) {
    ThemeContextCabinet c;
    const auto alpha_zip = c.media({"Arcade", "Themes", "Alpha.zip"});
    const auto default_zip = c.media({"Arcade", "Themes", "default.zip"});
    write(alpha_zip, theme_zip(16));
    write(default_zip, theme_zip(32));
    c.app.engine_ready = true;
    enter_system(c.app, "Arcade");  // Alpha selected

    // A different theme: placeholder, the old screen kept, the video
    // deferred, no artwork yet.
    EXPECT_FALSE(c.app.theme_reused);
    EXPECT_EQ(c.app.theme_game, "Alpha");
    EXPECT_TRUE(c.app.pending_theme_rx);
    EXPECT_TRUE(c.app.snapshot_precaptured);
    ASSERT_TRUE(c.app.pending_video);
    EXPECT_EQ(c.app.pending_video->game, "Alpha");
    ASSERT_TRUE(c.app.pending_artwork);
    EXPECT_TRUE(c.app.pending_artwork->is_game);
    EXPECT_FALSE(c.app.transition);
    EXPECT_FALSE(c.requested(AssetKey::artwork("Arcade", "Alpha", 2)));
    EXPECT_FALSE(c.app.theme->layout);

    // The frame installs the answer: the archive is current, the transition
    // starts from the kept screen, slots 2 and 4 are asked for.
    poll_pending_theme(c.app);
    EXPECT_FALSE(c.app.pending_theme_rx);
    EXPECT_EQ(c.app.current_theme_zip, alpha_zip);
    ASSERT_TRUE(c.app.theme->layout);
    EXPECT_TRUE(c.app.transition);
    EXPECT_FALSE(c.app.snapshot_precaptured);
    EXPECT_FALSE(c.app.pending_video);
    EXPECT_FALSE(c.app.pending_artwork);
    EXPECT_FALSE(c.requested(AssetKey::artwork("Arcade", "Alpha", 1)));  // the archive has it
    EXPECT_TRUE(c.requested(AssetKey::artwork("Arcade", "Alpha", 2)));
    EXPECT_TRUE(c.requested(AssetKey::artwork("Arcade", "Alpha", 4)));

    // Bravo and Charlie share default.zip: the second keeps the theme,
    // asks for artwork at once and starts no transition.
    c.app.transition.reset();
    // Bravo has no archive of its own and its answer is default.zip, which becomes the theme that
    // Charlie can then reuse.
    c.select(1);
    poll_pending_theme(c.app);
    EXPECT_EQ(c.app.current_theme_zip, default_zip);
    c.app.transition.reset();
    // Starts only now, so the message counted below belongs to Charlie's selection.
    ScopedCapture capture;
    c.select(2);
    EXPECT_EQ(count(capture.sink(), "[theme] same-zip — reutilizando theme cargado"), 1u);
    EXPECT_TRUE(c.app.theme_reused);
    EXPECT_FALSE(c.app.pending_theme_rx);
    EXPECT_FALSE(c.app.pending_video);
    EXPECT_FALSE(c.app.pending_artwork);
    EXPECT_FALSE(c.app.transition);
    EXPECT_TRUE(c.requested(AssetKey::artwork("Arcade", "Charlie", 2)));
    EXPECT_FALSE(c.requested(AssetKey::artwork("Arcade", "Bravo", 2)));  // evicted
    EXPECT_FALSE(c.app.video_fullscreen_fallback);
    ASSERT_TRUE(c.app.game_meta);
    EXPECT_EQ(c.app.game_meta->year, "1981");
    EXPECT_EQ(c.app.game_meta->name, "Charlie");
}

TEST(AfterNavigation, OnlyTheNewestAnswerIsInstalled) {
    ThemeContextCabinet c;
    for (const char* game : {"Alpha", "Bravo", "Charlie"})
        write(c.media({"Arcade", "Themes", std::string(game) + ".zip"}), theme_zip(16));
    enter_system(c.app, "Arcade");
    c.select(1);
    c.select(2);  // three requests in a row: each drops the one before
    // Each new selection replaces the receiver, so only the channel for Charlie is left and the
    // answers for Alpha and Bravo have nowhere to arrive.
    ASSERT_TRUE(c.app.pending_theme_rx);
    poll_pending_theme(c.app);
    EXPECT_EQ(c.app.current_theme_zip, c.media({"Arcade", "Themes", "Charlie.zip"}));
    EXPECT_FALSE(c.app.pending_theme_rx);

    // An answer for a game that is no longer selected is dropped.
    auto [tx, rx] = vlm::oneshot<ThemeReply>();
    // Puts in a receiver by hand while theme_game is still Charlie, then answers for Alpha, which
    // is how a late reply looks to the frame.
    c.app.pending_theme_rx.emplace(std::move(rx));
    (void)tx.send(ThemeReply{"Alpha", c.media({"Arcade", "Themes", "Alpha.zip"}), vlm_theme::ThemeContent{}});
    // Waiting artwork for the current game. A stale answer must leave it alone, or Charlie's own
    // answer would find nothing to ask for.
    c.app.pending_artwork = PendingArtwork{"Charlie", "Arcade", true, std::nullopt};
    ScopedCapture capture;
    poll_pending_theme(c.app);
    EXPECT_EQ(count(capture.sink(), "[theme] respuesta async stale — descartada"), 1u);
    EXPECT_EQ(c.app.current_theme_zip, c.media({"Arcade", "Themes", "Charlie.zip"}));
    EXPECT_TRUE(c.app.pending_artwork);  // left for the matching answer
}

TEST(ThemeAnswer, EmbeddedBackgroundVideoGoesToThePrivateTemporaryFolder) {
    ThemeContextCabinet c;
    // Delivers an answer whose content is only a background video. theme_game is set to the same
    // game before the poll, since an answer for any other game would be dropped as stale.
    auto send = [&](std::string game) {
        auto [tx, rx] = vlm::oneshot<ThemeReply>();
        c.app.pending_theme_rx.emplace(std::move(rx));
        c.app.theme_game = game;
        vlm_theme::ThemeContent content;
        // The FLV signature and version byte with no video after them: the test is about where the
        // file goes, not about playing it.
        content.background_video_flv = std::vector<std::uint8_t>{'F', 'L', 'V', 1};
        (void)tx.send(ThemeReply{game, c.media({"Arcade", "Themes", game + ".zip"}), std::move(content)});
        poll_pending_theme(c.app);
    };
    ScopedCapture capture;
    send("Alpha");
    // Replaces the first player while its file may still be open, so the second video needs a name
    // of its own.
    send("Bravo");
    ASSERT_TRUE(c.app.bg_video_player);
    std::vector<fs::path> written;
    // The app reports the path only in its log, as the first field of this exact message. Changing
    // the text or the order of the fields breaks the size check below.
    for (const auto& e : capture.sink().events())
        if (e.message == "bg_video_player: FLV escrito y player iniciado") written.emplace_back(e.fields[0].value);
    ASSERT_EQ(written.size(), 2u);
    const auto private_dir = vlm::process_temp_dir().value();
    for (const auto& path : written) {
        EXPECT_EQ(path.parent_path(), private_dir);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_NE(written[0], written[1]);  // the replaced player may still read the first
    EXPECT_FALSE(c.app.video_fullscreen_fallback);
}

TEST(AfterNavigation, MainMenuCountsTheSelectedSystemsGamesAndShowsItsVideoAtOnce) {
    ThemeContextCabinet c;
    // In the Main Menu the selected entry is a system, so its theme lies under the Main Menu's
    // folder with the system's name.
    write(c.media({"Main Menu", "Themes", "Arcade.zip"}), theme_zip(16));
    enter_system(c.app, "Main Menu");
    c.select(0);
    EXPECT_EQ(c.app.wheel->items[0].name, "Arcade");
    // Alpha, Bravo, Charlie and the clone Delta: clones are counted too.
    EXPECT_EQ(c.app.menu_game_count, 4u);
    EXPECT_FALSE(c.app.game_meta);
    EXPECT_FALSE(c.app.pending_video);  // the Main Menu never defers
    EXPECT_TRUE(c.app.pending_artwork);  // until the theme is there
    poll_pending_theme(c.app);
    EXPECT_EQ(c.app.current_theme_zip, c.media({"Main Menu", "Themes", "Arcade.zip"}));
    c.select(1);
    EXPECT_EQ(c.app.menu_game_count, 0u);  // an empty system
    // A game added since is counted when the selection comes back.
    RawDb(c.dir.path() / "Databases" / "Arcade.sqlite").exec("INSERT INTO games (id, name) VALUES (5, 'Echo')");
    // Coming back counts again instead of reusing the earlier 4, which gives 4 + 1 = 5.
    c.select(0);
    EXPECT_EQ(c.app.menu_game_count, 5u);
}

TEST(AfterNavigation, GlobalEntryReadsItsInformationFromItsOwnSystem) {
    ThemeContextCabinet c;
    enter_system(c.app, "Main Menu");
    WheelItem item;
    // The name is display text with the system in front. The information has to be found under the
    // bare name Bravo in the system given by gemus.
    item.name = "Arcade > Bravo";
    item.gemus = "Arcade";
    // Replaces the whole wheel with this one entry while the Main Menu stays the current system.
    // The count of 0 expected below shows that the entry is not treated as a system.
    c.app.wheel.emplace(std::vector<WheelItem>{item});
    c.app.global_search_mode = true;
    after_navigation(c.app);
    ASSERT_TRUE(c.app.game_meta);
    EXPECT_EQ(c.app.game_meta->name, "Bravo");
    EXPECT_EQ(c.app.game_meta->year, "1981");
    // The key pairs the entry's own system with the bare name, so neither the Main Menu nor the
    // display text gets into it.
    EXPECT_EQ(c.app.game_meta_key, (std::pair<std::string, std::string>{"Arcade", "Bravo"}));
    EXPECT_EQ(c.app.menu_game_count, 0u);
}

TEST(ThemeRelease, TheBackgroundStaysUntilTheNextThemeReplacesIt) {
    ThemeContextCabinet c;
    c.app.current_theme_zip = c.dir.path() / "a.zip";
    c.app.tex_sys_bg = 1;
    c.app.tex_theme_bg = 2;
    c.app.tex_video_overlay = 3;
    c.app.tex_video = 4;
    c.app.artwork_tex[2] = 5;
    c.app.pixelate_cache[0] = {6, 8};
    c.app.artwork_pixels[1] = vlm_renderer::RgbaImage{{1, 2, 3, 4}, 1, 1};
    // Drops everything that belonged to the theme except tex_sys_bg. That one is left to
    // upload_theme_images, which releases it when a new background arrives or the context changes.
    release_theme_textures(c.app);
    EXPECT_EQ(c.app.tex_sys_bg, 1u);
    EXPECT_FALSE(c.app.current_theme_zip);
    EXPECT_FALSE(c.app.tex_theme_bg || c.app.tex_video_overlay || c.app.tex_video || c.app.artwork_tex[2]);
    EXPECT_FALSE(c.app.pixelate_cache[0].texture);
    EXPECT_FALSE(c.app.artwork_pixels[1]);
}

// ---- special art

TEST(SpecialArt, FirstCandidateInOrderWithUnsafeKeysFallingToTheDefault) {
    ThemeContextCabinet c;
    auto loader = vlm_renderer::AssetLoader::start(c.dir.path(), 1);
    ASSERT_TRUE(loader);
    c.app.asset_loader = std::move(*loader);
    c.app.current_system = "Arcade";
    const auto special = c.media({"Arcade", "Images", "Special"});
    // The width is the marker: 2 means the game's own picture arrived and 3 the default.
    write(special / "Alpha.png", png(2, 2));
    write(special / "DEFAULT.png", png(3, 3));
    // Asks for the art and waits for its answer, returning the picture's width, or 0 if none
    // arrives in time. The answer carries the name asked for even when the file behind it is the
    // default, so the width has to tell which file it was.
    auto arrived_width = [&](const std::string& game) -> std::uint32_t {
        // Old ids in all slots, so the check after the request proves that it clears them before
        // the new picture is there.
        c.app.special_art_textures.fill(9);
        request_special_art(c.app, game, std::nullopt);
        EXPECT_FALSE(c.app.special_art_textures[0]);
        std::uint32_t width = 0;
        vlm::testing::wait_until([&] {
            for (auto& r : c.app.asset_loader->poll_responses())
                if (r.key == AssetKey::special_art("Arcade", game)) {
                    width = r.width;
                    return true;
                }
            return false;
        });
        return width;
    };
    EXPECT_EQ(arrived_width("Alpha"), 2u);
    EXPECT_EQ(arrived_width("Bravo"), 3u);      // the default, found whatever its case
    EXPECT_EQ(arrived_width("../Alpha"), 3u);   // never a file outside the folder
    // With the default gone Charlie has no candidate at all, and then nothing may be requested.
    fs::remove(special / "DEFAULT.png");
    request_special_art(c.app, "Charlie", std::nullopt);
    EXPECT_FALSE(c.requested(AssetKey::special_art("Arcade", "Charlie")));
}

TEST(AttachSwf, WithoutRendererOrThemeOnlyLogs) {
    ThemeContextCabinet c;
    ScopedCapture capture;
    // The app has neither renderer nor theme here. The renderer is checked first, so the call ends
    // with one message and creates no theme.
    attach_swf(c.app);
    EXPECT_EQ(count(capture.sink(), "attach_swf: renderer=None, abortando"), 1u);
    EXPECT_FALSE(c.app.theme);
}

TEST(ReclaimFocus, LeavesTheCabinetWindowActive) {
    // The display is checked first, so SDL is not initialised at all on a machine without one.
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display";
    ThemeContextCabinet c;
    // This window is shown so that it can hold the focus, while the cabinet's starts hidden.
    // Taking the focus back therefore also has to show the cabinet's window, as the flag check
    // near the end confirms.
    SDL_Window* other = SDL_CreateWindow("other", 0, 0, 32, 32, SDL_WINDOW_SHOWN);
    SDL_Window* w = SDL_CreateWindow("cabinet", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(other && w) << SDL_GetError();
    // From here the app owns the window, so the test destroys only the other one by hand.
    c.app.window = make_shared_window(w);
    // Pumps events for about 100 ms so that the window system can catch up before the focus is
    // asked for.
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    // Tests sharing this X server can move the focus between the call and
    // the check: a few tries, each of which must take the focus back.
    auto& system = c.app.injector->system();
    std::optional<vlm::platform::ForegroundWindow> fg;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScopedCapture capture;
        reclaim_focus(c.app);
        fg = system.foreground();
        EXPECT_EQ(count(capture.sink(), "[focus] reclaim_focus: SetForegroundWindow=1 "), 1u);
        // The process id alone is not enough, because the other window belongs to this process
        // too; the title tells them apart.
        if (fg && fg->pid == system.own_pid() && fg->title == "cabinet") break;
    }
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->pid, system.own_pid());
    EXPECT_EQ(fg->title, "cabinet");
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN);
    c.app.window.reset();
    SDL_DestroyWindow(other);
}

}  // namespace
