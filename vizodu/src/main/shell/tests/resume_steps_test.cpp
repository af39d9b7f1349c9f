// Start-up's choices and restored settings, headless: Simple or several
// systems mode, the remembered Main Menu position, the settings read back
// from the configuration, the ready lines, the intro lookup over temporary
// folders, the backglass resize guard, and the built-in pictures (with a
// renderer on a hidden window when a display exists).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "vizodu/src/main/shell/builtin_images.h"
#include "vizodu/src/main/frame/frame_tick.h"
#include "vizodu/src/main/frame/intro.h"
#include "vizodu/src/main/shell/resume_steps.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"

namespace vlm_vizodu {
namespace {

using namespace vlm_vizodu::testing;
using vlm::log::Level;
using vlm::log::ScopedCapture;

// The lines of the step under test: a cabinet's own pad workers log their
// start on their threads whenever they get to it.
std::vector<std::string> messages(const vlm::log::CaptureSink& sink) {
    std::vector<std::string> out;
    for (const auto& e : sink.events())
        if (e.target != vlm_joystick::worker::kLogTarget) out.push_back(e.message);
    return out;
}

TEST(StartupWheel, SimpleOrSeveralSystemsFromStateKeysAndConfiguration) {
    struct Case {
        std::optional<std::string> stored_single, stored_system;
        bool config_single;
        std::string config_system;
        bool single;
        std::string current;
    } cases[] = {
        {"1", "", false, "Pinball", true, "Pinball"},     // the configuration names the system
        {"1", "Arcade", false, "Pinball", true, "Arcade"},  // the stored system comes first
        {"true", "Pinball", true, "Pinball", false, "Main Menu"},  // only "1" turns it on
        {std::nullopt, std::nullopt, true, "Pinball", true, "Pinball"},
        {std::nullopt, std::nullopt, false, "Pinball", false, "Main Menu"},
        {"1", "pinball", false, "", false, "Main Menu"},  // letter case matters: not found
    };
    for (const auto& k : cases) {
        Cabinet c;
        auto& app = c.app;
        app.current_system = std::string(kMainMenu);
        app.system_stack = {{std::string(kMainMenu), 0}};
        if (k.stored_single) {
            ASSERT_TRUE(app.state_db->set("mode_single", *k.stored_single));
        }
        if (k.stored_system) {
            ASSERT_TRUE(app.state_db->set("mode_single_system", *k.stored_system));
        }
        app.config.mode_single = k.config_single;
        app.config.mode_single_system = k.config_system;
        choose_startup_wheel(app);
        const std::string what = k.stored_single.value_or("-") + "/" + k.stored_system.value_or("-");
        EXPECT_EQ(app.mode_single, k.single) << what;
        EXPECT_EQ(app.current_system, k.current) << what;
        if (k.single) {
            EXPECT_EQ(app.system_stack,
                      (std::vector<SystemStackEntry>{{std::string(kMainMenu), 0}, {k.current, 0}}));
            EXPECT_TRUE(app.config.mode_single);
            EXPECT_EQ(app.config.mode_single_system, k.current);
        }
    }
}

// The missing system is warned about once: "0" is stored under
// "mode_single", so the next start is a plain several-systems start.
TEST(StartupWheel, AMissingSimpleSystemLeavesSimpleModeAndIsWarnedAboutOnce) {
    Cabinet c;
    auto& app = c.app;
    app.current_system = std::string(kMainMenu);
    ASSERT_TRUE(app.state_db->set("mode_single", "1"));
    ASSERT_TRUE(app.state_db->set("mode_single_system", "Unmounted"));
    app.config.mode_single = true;
    app.config.mode_single_system = "Unmounted";
    {
        ScopedCapture capture;
        choose_startup_wheel(app);
        EXPECT_FALSE(app.mode_single);
        EXPECT_EQ(app.current_system, kMainMenu);
        EXPECT_TRUE(capture.sink().contains("Modo Simple: sistema guardado no encontrado, ignorando"));
    }
    EXPECT_EQ(app.state_db->get("mode_single"), "0");
    EXPECT_FALSE(app.config.mode_single);
    // The next start, even with the configuration still naming the system.
    app.config.mode_single = true;
    ScopedCapture capture;
    choose_startup_wheel(app);
    EXPECT_FALSE(app.mode_single);
    EXPECT_EQ(app.current_system, kMainMenu);
    EXPECT_FALSE(capture.sink().contains("Modo Simple: sistema guardado no encontrado"));
}

TEST(StartupWheel, RemembersTheMainMenuPositionOfTheLastSystem) {
    Cabinet c;
    auto& app = c.app;
    app.systems.clear();
    for (int i = 0; i < 10; ++i) app.systems.push_back({fmt::format("Sys{}", i), "x.sqlite"});
    const std::string key = std::string("wheel_idx:") + std::string(kMainMenu);
    struct Case {
        std::string last;
        bool remember;
        std::optional<std::string> stored;
    } cases[] = {{"Sys7", true, "7"}, {"Sys7", false, std::nullopt}, {"Main Menu", true, std::nullopt},
                 {"sys7", true, std::nullopt}, {"", true, std::nullopt}};
    for (const auto& k : cases) {
        (void)app.state_db->set(key, "");
        ASSERT_TRUE(app.state_db->set("vizodu:last_system", k.last));
        app.config.vlm_remember_position = k.remember;
        app.config.mode_single = false;
        choose_startup_wheel(app);
        const auto stored = app.state_db->get(key);
        EXPECT_EQ(stored && !stored->empty() ? stored : std::nullopt, k.stored) << k.last << k.remember;
    }
}

TEST(RestoredSettings, ExactWordsAndTheTimeoutClamp) {
    struct Words {
        std::string view;
        std::uint8_t view_code;
        std::string sound;
        std::uint8_t sound_code;
        std::string crt;
        bool scanline;
    } words[] = {
        {"vertical", 1, "none", 1, "scanline_only", true},   {"horizontal", 2, "click_only", 2, "full", false},
        {"Vertical", 0, "NONE", 0, "Scanline_only", false},  {"", 0, "wheel_only", 3, "", false},
    };
    for (const auto& w : words) {
        Cabinet c;
        c.app.config.vlm_wheel_view = w.view;
        c.app.config.vlm_sound_mode = w.sound;
        c.app.config.vlm_crt_mode = w.crt;
        restore_view_settings(c.app);
        EXPECT_EQ(c.app.wheel_view, w.view_code) << w.view;
        EXPECT_EQ(c.app.sound_mode, w.sound_code) << w.sound;
        EXPECT_EQ(c.app.crt_scanline_only, w.scanline) << w.crt;
    }
    for (auto [given, kept] : {std::pair<std::uint32_t, float>{0, 5}, {5, 5}, {6, 6}, {3600, 3600}, {100000, 3600}}) {
        Cabinet c;
        c.app.config.vlm_attract_timeout_secs = given;
        ScopedCapture capture;
        restore_view_settings(c.app);
        EXPECT_FLOAT_EQ(c.app.attract_timeout_secs, kept) << given;
        EXPECT_FLOAT_EQ(c.app.attract_timeout_current, kept) << given;
        const auto events = capture.sink().events();
        auto it = std::find_if(events.begin(), events.end(), [](auto& e) { return e.message == "attract restaurado"; });
        ASSERT_NE(it, events.end());
        EXPECT_EQ(it->fields[1].value, std::to_string(std::uint32_t(kept)));
    }
    Cabinet vp;
    vp.app.config.cabinet_virtual_pinball = true;
    vp.app.config.vlm_transitions_enabled = true;
    vp.app.config.vlm_show_game_info = false;
    restore_view_settings(vp.app);
    EXPECT_FALSE(vp.app.transitions_enabled);
    EXPECT_FALSE(vp.app.show_game_info);
}

TEST(RestoredSettings, SoundModesSetTheEngineSwitches) {
    struct Case {
        std::string mode;
        bool click, random;
    } cases[] = {{"all", true, true}, {"none", false, false}, {"click_only", true, false}, {"wheel_only", false, true}};
    for (const auto& k : cases) {
        Cabinet c;
        c.app.audio = AudioEngine(c.dir.path(), true, vlm_audio::open_mixer_output().value());
        c.app.config.vlm_sound_mode = k.mode;
        restore_view_settings(c.app);
        EXPECT_EQ(c.app.audio->wheel_click_enabled, k.click) << k.mode;
        EXPECT_EQ(c.app.audio->random_wheel_enabled, k.random) << k.mode;
    }
}

// The engine is asked for during the start-up and made once its output,
// opened on a thread of its own after the first frame, is there: set up
// from the sound settings then in force.
TEST(StartupAudio, TheEngineIsMadeOnceItsOutputHasOpened) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    Cabinet c;
    c.app.audio_opening.emplace();
    take_opened_audio(c.app);
    EXPECT_FALSE(c.app.audio) << "nothing opens before the first frame";
    c.app.sound_mode = 2;  // click only, chosen meanwhile
    ScopedCapture capture;
    start_audio_opening(c.app);
    vlm::testing::wait_until([&] {
        take_opened_audio(c.app);
        return bool(c.app.audio);
    });
    ASSERT_TRUE(c.app.audio);
    EXPECT_FALSE(c.app.audio_opening);
    EXPECT_TRUE(c.app.audio->wheel_click_enabled);
    EXPECT_FALSE(c.app.audio->random_wheel_enabled);
    EXPECT_TRUE(capture.sink().contains("Audio engine ready"));
}

// SDL reads SDL_AUDIODRIVER when its audio subsystem starts: a driver that
// does not exist makes the output fail to open only if no earlier case of
// the process left the subsystem running. Afterwards the driver the process
// had is back and the subsystem is down, to start again with it.
class NoAudioDriver {
public:
    NoAudioDriver() {
        if (const char* before = std::getenv("SDL_AUDIODRIVER")) before_ = before;
        shut_down();
        ::setenv("SDL_AUDIODRIVER", "vlm-no-such-driver", 1);
    }
    ~NoAudioDriver() {
        shut_down();
        if (before_) ::setenv("SDL_AUDIODRIVER", before_->c_str(), 1);
        else ::unsetenv("SDL_AUDIODRIVER");
    }
    NoAudioDriver(const NoAudioDriver&) = delete;
    NoAudioDriver& operator=(const NoAudioDriver&) = delete;

private:
    static void shut_down() {
        // Each start counts; the subsystem stops with the last.
        for (int i = 0; i < 16 && SDL_WasInit(SDL_INIT_AUDIO); ++i) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::optional<std::string> before_;
};

TEST(StartupAudio, AnOutputThatCannotOpenLeavesTheCabinetWithoutSound) {
    NoAudioDriver no_driver;
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_AUDIO)) << "an earlier case holds SDL's audio subsystem";
    Cabinet c;
    c.app.audio_opening.emplace();
    ScopedCapture capture;
    start_audio_opening(c.app);
    vlm::testing::wait_until([&] {
        take_opened_audio(c.app);
        return !c.app.audio_opening;
    });
    EXPECT_FALSE(c.app.audio_opening);
    EXPECT_FALSE(c.app.audio);
    EXPECT_TRUE(capture.sink().contains("Audio init failed"));
}

TEST(RestoredSettings, ReadyLinesAndTheInputUnlock) {
    for (bool intro : {false, true}) {
        Cabinet c;
        c.app.input_locked = true;
        c.app.intro_playing = intro;
        ScopedCapture capture;
        finish_resume(c.app);
        std::vector<std::string> expected = {"Engine ready — F1: debug overlay, F11: fullscreen, Esc: salir",
                                             "Interfaz lista"};
        if (!intro) expected.push_back("[input] input global desbloqueado — sin intro activo");
        EXPECT_EQ(messages(capture.sink()), expected);
        EXPECT_EQ(c.app.input_locked, intro);
    }
}

TEST(RestoredSettings, BackglassResizeGuardEndsAfterItsTime) {
    Cabinet c;
    EXPECT_FALSE(backglass_resize_guard(c.app));
    c.app.backglass_waiting_focus = true;
    c.app.backglass_guard_until = Clock::now() + std::chrono::hours(1);
    EXPECT_TRUE(backglass_resize_guard(c.app));
    // A backglass window that never takes the focus: the guard lapses.
    c.app.backglass_guard_until = Clock::now() - std::chrono::milliseconds(1);
    EXPECT_FALSE(backglass_resize_guard(c.app));
    EXPECT_FALSE(c.app.backglass_waiting_focus);
}

// ---- intro lookup

TEST(IntroVideo, LookupOverTemporaryFolders) {
    struct Case {
        std::string folder;
        std::vector<std::string> files;
        std::optional<std::string> found;
    } cases[] = {
        {"media/frontend/video", {"INTRO_VIZODU.MP4"}, "INTRO_VIZODU.MP4"},
        {"Media/Frontend/Video", {"intro_vizodu.avi", "intro_vizodu.mp4"}, "intro_vizodu.mp4"},
        {"Media/Frontend/Video", {"intro_vizodu.webm"}, "intro_vizodu.webm"},
        {"Media/Frontend/Video", {"intro_vizodu", "Intro.mp4", ".intro_vizodu"}, std::nullopt},
        {"Media/Other", {"intro_vizodu.mp4"}, std::nullopt},
    };
    for (const auto& k : cases) {
        auto dir = vlm::TempDir::create().value();
        fs::create_directories(dir.path() / k.folder);
        for (const auto& f : k.files) std::ofstream(dir.path() / k.folder / f) << "x";
        ScopedCapture capture;
        auto found = find_intro_video(dir.path());
        EXPECT_EQ(found ? std::optional(found->filename().string()) : std::nullopt, k.found) << k.files[0];
        if (!k.found && k.folder.starts_with("Media/Frontend")) {
            EXPECT_TRUE(capture.sink().contains("no hay archivo intro_vizodu")) << k.files[0];
        }
        if (k.folder == "Media/Other") {
            EXPECT_TRUE(capture.sink().contains("[intro] directorio no encontrado"));
        }
    }
    EXPECT_EQ(intro_extension_rank("mp4"), 0u);
    EXPECT_EQ(intro_extension_rank("m4v"), 6u);
    EXPECT_EQ(intro_extension_rank("webm"), 7u);
}

TEST(IntroVideo, EqualRanksKeepTheListingOrder) {
    auto dir = vlm::TempDir::create().value();
    const fs::path video = dir.path() / "Media" / "Frontend" / "Video";
    fs::create_directories(video);
    std::ofstream(video / "intro_vizodu.mp4") << "x";
    std::ofstream(video / "INTRO_VIZODU.mp4") << "x";
    std::string first_listed;
    for (const auto& e : fs::directory_iterator(video)) {
        first_listed = e.path().filename().string();
        break;
    }
    EXPECT_EQ(find_intro_video(dir.path())->filename().string(), first_listed);
}

TEST(IntroVideo, DisabledOrWithoutAVideoSlotNothingPlays) {
    Cabinet c;
    c.app.config.vlm_intro_video_enabled = false;
    ScopedCapture capture;
    try_play_intro(c.app);
    EXPECT_EQ(messages(capture.sink()),
              std::vector<std::string>{"[intro] deshabilitado en velmora.json (hs_intro_video_enabled=false)"});
    c.app.config.vlm_intro_video_enabled = true;
    try_play_intro(c.app);  // no video selection yet
    EXPECT_TRUE(capture.sink().contains("[intro] self.video es None"));
    EXPECT_FALSE(c.app.intro_playing);
}

// The intro counts as playing (its black) from the start-up on, and its
// decoder starts when the first frame is out: a file gone in between is
// found missing then, not before, and ends the intro.
TEST(IntroVideo, DecodingWaitsForTheFirstFrame) {
    Cabinet c;
    c.app.config.vlm_intro_video_enabled = true;
    c.app.video = VideoSelection::find_no_video_fallback(c.app.base_dir, 640, 480);
    const fs::path intro = c.app.base_dir / "Media" / "Frontend" / "Video" / "intro_vizodu.mp4";
    fs::create_directories(intro.parent_path());
    std::ofstream(intro) << "x";
    ScopedCapture capture;
    try_play_intro(c.app);
    ASSERT_TRUE(c.app.intro_playing);
    ASSERT_TRUE(c.app.video->player);
    EXPECT_FALSE(c.app.video->player->finished());
    EXPECT_FALSE(intro_stage(c.app, Clock::now()));
    EXPECT_TRUE(c.app.intro_playing);

    fs::remove(intro);
    EXPECT_FALSE(capture.sink().contains("[load_once]"));
    start_intro_decoding(c.app);
    EXPECT_TRUE(c.app.video->player->finished());
    EXPECT_TRUE(capture.sink().contains("[load_once]"));
    intro_stage(c.app, Clock::now());
    EXPECT_FALSE(c.app.intro_playing);
    start_intro_decoding(c.app);  // nothing waits any more
}

// ---- built-in pictures

TEST(BuiltinImages, PicturesDecodeAtTheirSizes) {
    struct Case {
        BuiltinImage image;
        std::uint32_t w, h;
    } cases[] = {{BuiltinImage::Logo, 1260, 691},
                 {BuiltinImage::Arrow, 128, 91},
                 {BuiltinImage::IconLetters, 205, 128},
                 {BuiltinImage::IconSearch, 128, 128},
                 {BuiltinImage::IconRecent, 128, 128}};
    for (const auto& k : cases) {
        auto image = vlm_renderer::decode_image_data(builtin_png(k.image));
        ASSERT_TRUE(image) << int(k.image);
        EXPECT_EQ(std::pair(image->width, image->height), std::pair(k.w, k.h)) << int(k.image);
    }
    EXPECT_EQ(sidebar_icon_image(2), BuiltinImage::IconLetters);
    EXPECT_EQ(sidebar_icon_image(13), sidebar_icon_image(4));
    EXPECT_EQ(sidebar_icon_image(14), sidebar_icon_image(5));
}

TEST(BuiltinImages, WithoutARendererNoTextureAndNoLine) {
    Cabinet c;
    ScopedCapture capture;
    load_builtin_images(c.app);
    EXPECT_FALSE(c.app.logo_texture || c.app.letter_arrow_texture || c.app.sidebar_icons[0] || c.app.about_texts[0]);
    // No line says a picture was loaded (threads an earlier case left
    // ending may still log theirs meanwhile).
    for (const auto& line : messages(capture.sink()))
        EXPECT_TRUE(line.find("cargado") == std::string::npos && line.find("rasterized") == std::string::npos) << line;
}

TEST(BuiltinImages, LoadedOnceWithARenderer) {
    Cabinet c;
    if (!attach_test_renderer(c.app)) GTEST_SKIP() << "no display";
    ScopedCapture capture;
    load_builtin_images(c.app);
    int icon_lines = 0;
    for (const auto& e : capture.sink().events())
        if (e.message == "sidebar icon cargado") {
            ++icon_lines;
            if (e.fields[0].value == "2") {
                EXPECT_EQ(e.fields[1].value, "205");
            }
        }
    EXPECT_EQ(icon_lines, 15);
    EXPECT_TRUE(capture.sink().contains("about logo cargado"));
    ASSERT_TRUE(c.app.letter_arrow_texture);
    EXPECT_EQ(c.app.renderer->textures().texture_size(*c.app.letter_arrow_texture),
              (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{128, 91}}));
    for (const auto& t : c.app.about_texts) EXPECT_TRUE(t);
    // A second start-up makes no second copy.
    capture.sink().clear();
    load_builtin_images(c.app);
    EXPECT_TRUE(messages(capture.sink()).empty());
}

// Start-up leaves the pictures for after the first frame unless that frame
// shows one of them; once the first frame is out they come in any case.
TEST(BuiltinImages, PendingOnesComeBeforeAFrameThatShowsThemOrAfterTheFirstFrame) {
    struct Case {
        const char* name;
        void (*set)(App&);
        bool before_first_frame;
    };
    const Case cases[] = {
        {"plain wheel", [](App&) {}, false},
        {"side menu closing", [](App& a) { a.sidebar_slide = -0.5f; }, true},
        {"letter picker", [](App& a) { a.letter_picker_open = true; }, true},
        {"About screen", [](App& a) { a.about_open = true; }, true},
        {"no databases", [](App& a) { a.no_systems = true; }, true},
    };
    for (const auto& k : cases) {
        Cabinet c;
        if (!attach_test_renderer(c.app)) GTEST_SKIP() << "no display";
        k.set(c.app);
        c.app.builtin_images_pending = true;
        load_pending_builtin_images(c.app, false);
        EXPECT_EQ(c.app.letter_arrow_texture.has_value(), k.before_first_frame) << k.name;
        EXPECT_EQ(c.app.builtin_images_pending, !k.before_first_frame) << k.name;
        load_pending_builtin_images(c.app, true);
        EXPECT_TRUE(c.app.letter_arrow_texture && c.app.sidebar_icons[14] && c.app.about_texts[4]) << k.name;
        EXPECT_FALSE(c.app.builtin_images_pending) << k.name;
    }
    // Nothing pending: nothing is loaded, even after the first frame.
    Cabinet c;
    if (!attach_test_renderer(c.app)) GTEST_SKIP() << "no display";
    load_pending_builtin_images(c.app, true);
    EXPECT_FALSE(c.app.letter_arrow_texture);
}

TEST(RestoredSettings, CrtSettingsReachTheRenderer) {
    Cabinet c;
    apply_crt_settings(c.app);  // no renderer: nothing, no line
    if (!attach_test_renderer(c.app)) GTEST_SKIP() << "no display";
    c.app.config.vlm_crt_enabled = true;
    c.app.config.vlm_crt_mode = "scanline_only";
    restore_view_settings(c.app);
    EXPECT_TRUE(c.app.renderer->crt.crt_active);
    EXPECT_TRUE(c.app.renderer->crt.flat_mode);
    c.app.renderer->crt.curvature = 0.5f;
    ScopedCapture capture;
    apply_crt_settings(c.app);
    EXPECT_FLOAT_EQ(c.app.renderer->crt.curvature, 0.04f);
    EXPECT_TRUE(capture.sink().contains("CRT effect config loaded"));
}

}  // namespace
}  // namespace vlm_vizodu

namespace vlm_vizodu {
namespace {

// Every record has all its texts, letter grids whose counts match their
// cells, and an exit question that names the product.
TEST(InterfaceTexts, EveryLanguageIsComplete) {
    for (std::uint8_t language = 0; language < 6; ++language) {
        const auto& t = texts_for(language);
        EXPECT_FALSE(t.language_name.empty());
        // The texts from the first to the last entry lie side by side.
        std::size_t count = 1;
        for (const std::string_view* p = &t.search; p <= &t.no; ++p, ++count)
            EXPECT_FALSE(p->empty()) << int(language) << " entry " << count;
        EXPECT_EQ(count - 1, 93u) << int(language);
        for (std::size_t row = 0; row < 3; ++row) {
            std::size_t used = 0;
            for (std::size_t col = 0; col < 10; ++col) {
                EXPECT_EQ(t.letters[row][col].empty(), col >= t.letter_counts[row]) << row << " " << col;
                used += !t.letters[row][col].empty();
            }
            EXPECT_EQ(used, t.letter_counts[row]) << int(language) << " row " << row;
        }
        EXPECT_NE(t.exit_question.find("Velmora"), std::string_view::npos) << int(language);
    }
    EXPECT_EQ(&texts_for(9), &texts_for(0));
    // The configured code picks the record; an unknown or empty one reads Spanish.
    for (auto [code, name] : {std::pair{"DE", "De"}, {"es", "Es"}, {"", "Es"}, {"ru", "Es"}})
        EXPECT_EQ(texts_for(vlm_core::velmora::parse_language_code(code)).language_name, name) << code;
}

}  // namespace
}  // namespace vlm_vizodu
