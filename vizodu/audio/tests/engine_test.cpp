// Interface sounds and music: the engine's rules over a recording output
// and an injected clock, and the SDL2_mixer output on MP3s made by ffmpeg.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "vizodu/audio/engine.h"
#include "vizodu/video/sound_track.h"
#include "vizodu/video/tests/media_fixtures.h"

using namespace vlm_audio;
using namespace std::chrono_literals;

namespace {

struct Calls {
    std::vector<std::string> effects;  // file names
    std::vector<std::string> music;    // started music file names
    std::vector<float> volumes;        // music volumes set
    std::vector<float> video_volumes;  // videos' sound volumes set
    bool music_on = false;
};

class FakeOutput : public SoundOutput {
public:
    explicit FakeOutput(Calls& c) : c_(c) {}
    void play_effect(const fs::path& p, float, const std::string&) override { c_.effects.push_back(p.filename().string()); }
    vlm::Status start_music(const fs::path& p, float v) override {
        c_.music.push_back(p.filename().string());
        c_.volumes.push_back(v);
        c_.music_on = true;
        return {};
    }
    void stop_music() override { c_.music_on = false; }
    bool has_music() const override { return c_.music_on; }
    void set_music_volume(float v) override { c_.volumes.push_back(v); }
    void set_video_volume(float v) override { c_.video_volumes.push_back(v); }

private:
    Calls& c_;
};

// One MP3 made by ffmpeg, copied wherever a test wants it.
const fs::path& tone() {
    static vlm::TempDir dir = vlm::TempDir::create("vlm-audio-test").value();
    static fs::path p = [] {
        fs::path f = dir.path() / "tone.mp3";
        vlm_test_media::make_tone(f, 0.3);
        return f;
    }();
    return p;
}

struct Media {
    vlm::TempDir dir = vlm::TempDir::create("vlm-audio-tree").value();
    void add(const std::string& rel) {
        fs::path p = dir.path() / rel;
        fs::create_directories(p.parent_path());
        fs::copy_file(tone(), p, fs::copy_options::overwrite_existing);
    }
};

struct Rig {
    Media media;
    Calls calls;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
    AudioEngine engine{media.dir.path(), true, std::make_unique<FakeOutput>(calls), [this] { return now; }};
};

}  // namespace

TEST(Sounds, FallbackFoldersAndNames) {
    Rig r;
    r.media.add("Media/Arcade/Sound/Back_Sound.mp3");
    r.media.add("Media/Arcade/Sound/select sound.MP3");
    r.media.add("Media/_Default/Sound/Wheel Click.mp3");
    auto rel = [&](const std::optional<fs::path>& p) {
        return p ? fs::relative(*p, r.media.dir.path()).string() : std::string("-");
    };
    EXPECT_EQ(rel(r.engine.resolve_sound("Arcade", "Wheel Click.mp3")), "Media/_Default/Sound/Wheel Click.mp3");
    EXPECT_EQ(rel(r.engine.resolve_sound("Arcade", "Back Sound.mp3")), "Media/Arcade/Sound/Back_Sound.mp3");
    EXPECT_EQ(rel(r.engine.resolve_sound("ARCADE", "Select Sound.mp3")), "Media/Arcade/Sound/select sound.MP3");
    // "_Default" with the spaced name wins over the system's underscore form.
    r.media.add("Media/_Default/Sound/Back Sound.mp3");
    EXPECT_EQ(rel(r.engine.resolve_sound("Arcade", "Back Sound.mp3")), "Media/_Default/Sound/Back Sound.mp3");
    // Names from game data cannot leave their folder.
    r.media.add("Media/secret.mp3");
    EXPECT_EQ(rel(r.engine.resolve_sound("..", "secret.mp3")), "-");
    EXPECT_EQ(rel(r.engine.resolve_sound("Arcade", "../../secret.mp3")), "-");
}

TEST(Sounds, WheelClicksAreLimitedAndModesChooseWhatPlays) {
    Rig r;
    r.media.add("Media/_Default/Sound/Wheel Click.mp3");
    r.media.add("Media/_Default/Sound/Select Sound.mp3");
    r.media.add("Media/_Default/Sound/Wheel Sounds/a.MP3");
    fs::create_directories(r.media.dir.path() / "Media/Arcade/Sound/Wheel Sounds/dir.mp3");
    std::ofstream(r.media.dir.path() / "Media/Arcade/Sound/Wheel Sounds/notes.txt") << "x";
    std::ofstream(r.media.dir.path() / "Media/Arcade/Sound/Wheel Sounds/.mp3") << "x";
    r.engine.restart_system_music("Arcade");

    r.engine.play_ui_sound(UiSound::WheelClick);  // the first click always plays
    EXPECT_EQ(r.calls.effects, (std::vector<std::string>{"Wheel Click.mp3", "a.MP3"}));
    r.now += 50ms;
    r.engine.play_ui_sound(UiSound::WheelClick);  // dropped, the mark stays
    r.now += 30ms;
    r.engine.play_ui_sound(UiSound::WheelClick);  // 80 ms after the first: plays
    EXPECT_EQ(r.calls.effects.size(), 4u);
    r.engine.play_ui_sound(UiSound::Select);  // never limited
    r.engine.play_ui_sound(UiSound::Select);
    EXPECT_EQ(r.calls.effects.size(), 6u);

    const struct {
        bool click, random;
        std::vector<std::string> want;
    } modes[] = {{true, false, {"Wheel Click.mp3"}}, {false, true, {"a.MP3"}}, {false, false, {}}};
    for (const auto& m : modes) {
        r.calls.effects.clear();
        r.engine.wheel_click_enabled = m.click;
        r.engine.random_wheel_enabled = m.random;
        r.now += 1s;
        r.engine.play_ui_sound(UiSound::WheelClick);
        EXPECT_EQ(r.calls.effects, m.want);
    }
    r.calls.effects.clear();
    r.engine.wheel_click_enabled = r.engine.random_wheel_enabled = true;
    r.engine.set_music_enabled(false);  // mode "none"
    r.now += 1s;
    r.engine.play_ui_sound(UiSound::WheelClick);
    r.engine.play_ui_sound(UiSound::Back);
    EXPECT_TRUE(r.calls.effects.empty());
}

TEST(Sounds, NoWheelSoundAnywhereIsAWarning) {
    Rig r;
    fs::create_directories(r.media.dir.path() / "Media/Arcade/Sound/Wheel Sounds");
    r.engine.restart_system_music("Arcade");
    vlm::log::ScopedCapture capture;
    r.engine.play_random_wheel_sound();
    EXPECT_TRUE(capture.sink().contains("play_random_wheel_sound: ningun MP3 encontrado en Wheel Sounds/"));
}

TEST(Music, CrossFadeBetweenSystemsAndSwitchingOff) {
    Rig r;
    r.media.add("Media/Arcade/Sound/Background Music.mp3");
    r.media.add("Media/Pinball/Sound/Background_Music.mp3");
    r.engine.master_volume = 0.5f;
    r.engine.play_system_music("Arcade");  // from silence: at once, full volume
    EXPECT_EQ(r.calls.music, (std::vector<std::string>{"Background Music.mp3"}));
    EXPECT_FLOAT_EQ(r.calls.volumes.back(), 0.4f);
    r.engine.play_system_music("Arcade");  // same system: untouched
    EXPECT_EQ(r.calls.music.size(), 1u);

    // The fade has ended when a frame sets the music's volume no more.
    const auto fade_ended = [&] {
        const auto set = r.calls.volumes.size();
        r.engine.update_music_fade(0.1f);
        return r.calls.volumes.size() == set;
    };
    r.engine.play_system_music("Pinball");
    int frames_out = 0;
    while (r.calls.music.size() == 1 && frames_out < 20) {  // the old track fades out
        r.engine.update_music_fade(0.1f);
        ++frames_out;
    }
    EXPECT_EQ(frames_out, 5);
    EXPECT_EQ(r.calls.music.back(), "Background_Music.mp3");
    r.engine.update_music_fade(0.25f);
    EXPECT_FLOAT_EQ(r.calls.volumes.back(), 0.4f * 0.5f);
    r.engine.update_music_fade(0.25f);
    EXPECT_FLOAT_EQ(r.calls.volumes.back(), 0.4f);
    EXPECT_TRUE(fade_ended());

    // A fade-out interrupted by switching the sound off never starts its track.
    r.engine.play_system_music("Arcade");
    r.engine.update_music_fade(0.1f);
    r.engine.set_music_enabled(false);
    EXPECT_FALSE(r.calls.music_on);
    for (int i = 0; i < 10; ++i) r.engine.update_music_fade(0.1f);
    EXPECT_FALSE(r.calls.music_on);
    EXPECT_EQ(r.calls.music.size(), 2u);

    // Back on: silent until the system changes or a restart.
    r.engine.set_music_enabled(true);
    EXPECT_FALSE(r.calls.music_on);
    r.engine.restart_system_music("Arcade");
    EXPECT_TRUE(r.calls.music_on);
    // A system without music stops it, and a pending fade with it.
    r.engine.play_system_music("Pinball");
    r.engine.play_system_music("Silent");
    EXPECT_FALSE(r.calls.music_on);
    const auto started = r.calls.music.size();
    const auto videos_set = r.calls.video_volumes.size();
    for (int i = 0; i < 10; ++i) r.engine.update_music_fade(0.1f);
    EXPECT_EQ(r.calls.music.size(), started);
    EXPECT_EQ(r.calls.video_volumes.size(), videos_set) << "no fade dips the videos' sound";
}

// The preview's sound follows the settings: the master volume, silence
// while sound is off, and the music's cross-fade between systems; the
// output is told only when the volume changes.
TEST(Music, VideoSoundFollowsTheMasterVolumeTheSwitchAndTheCrossFade) {
    Rig r;
    r.media.add("Media/Arcade/Sound/Background Music.mp3");
    r.media.add("Media/Pinball/Sound/Background Music.mp3");
    r.engine.master_volume = 0.5f;
    r.engine.apply_music_volume();
    r.engine.apply_music_volume();
    EXPECT_EQ(r.calls.video_volumes, (std::vector<float>{0.5f}));
    r.engine.restart_system_music("Arcade");

    r.engine.play_system_music("Pinball");
    std::vector<float> seen;
    for (int i = 0; i < 10; ++i) {
        r.engine.update_music_fade(0.125f);
        seen.push_back(r.calls.video_volumes.back());
    }
    // Out over half a second, the new music starts, in over half a second.
    const std::vector<float> expected{0.375f, 0.25f, 0.125f, 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], expected[i]) << i;

    // Sound switched off (mode "none"): silent at once, and back with it.
    r.engine.set_music_enabled(false);
    EXPECT_FLOAT_EQ(r.calls.video_volumes.back(), 0.0f);
    r.engine.master_volume = 1.7f;  // as a hand-edited file may give
    r.engine.update_music_fade(0.016f);
    EXPECT_FLOAT_EQ(r.calls.video_volumes.back(), 0.0f);
    r.engine.set_music_enabled(true);
    EXPECT_FLOAT_EQ(r.calls.video_volumes.back(), 1.0f);

    // An engine made with sound off keeps videos silent from the start.
    Calls quiet;
    AudioEngine off{r.media.dir.path(), false, std::make_unique<FakeOutput>(quiet)};
    off.apply_music_volume();
    EXPECT_EQ(quiet.video_volumes, (std::vector<float>{0.0f}));
}

TEST(Mixer, PlaysMp3MusicAndSoundsOnTheDefaultDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Media media;
    media.add("Media/_Default/Sound/Background Music.mp3");
    media.add("Media/_Default/Sound/Select Sound.mp3");
    fs::create_directories(media.dir.path() / "Media/_Default/Sound");
    std::ofstream(media.dir.path() / "Media/_Default/Sound/Back Sound.mp3") << "not an mp3 at all";
    vlm::log::ScopedCapture capture;
    auto output = open_mixer_output();
    ASSERT_TRUE(output) << output.error().chain();
    std::optional<AudioEngine> engine(std::in_place, media.dir.path(), true, std::move(*output));
    engine->restart_system_music("Arcade");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 102);  // 0.8 of full
    engine->play_ui_sound(UiSound::Select);
    EXPECT_TRUE(vlm::testing::wait_until([] { return Mix_Playing(-1) > 0; }, vlm::testing::kEventLimit, 1ms));
    engine->play_ui_sound(UiSound::Back);
    EXPECT_TRUE(
        vlm::testing::wait_until([&] { return capture.sink().contains("play_sound: Decoder fallo (MP3 invalido?)"); }));
    engine->set_music_enabled(false);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

// A video's sound track opened while the mixer holds the device: on the
// dummy driver, which has one output device only, a second device would be
// refused ("Audio device already open"); the track plays on a channel of
// the mixer beside the music, at the master volume, and drains.
TEST(Mixer, VideoSoundPlaysOnTheMixerBesideTheMusic) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Media media;
    media.add("Media/_Default/Sound/Background Music.mp3");
    vlm::log::ScopedCapture capture;
    auto output = open_mixer_output();
    ASSERT_TRUE(output) << output.error().chain();
    std::optional<AudioEngine> engine(std::in_place, media.dir.path(), true, std::move(*output));
    engine->master_volume = 0.5f;
    engine->restart_system_music("Arcade");
    engine->apply_music_volume();
    ASSERT_EQ(Mix_PlayingMusic(), 1);

    auto sink = vlm_video::open_pcm_sink({48000, 1});
    ASSERT_TRUE(sink) << sink.error().chain();
    std::vector<std::int16_t> tone(4800);  // a tenth of a second
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::int16_t(i % 96 < 48 ? 8000 : -8000);
    (*sink)->append(tone);
    EXPECT_GT((*sink)->queued_bytes(), 0u);
    vlm::testing::wait_until([&] { return (*sink)->queued_bytes() == 0; });
    EXPECT_EQ((*sink)->queued_bytes(), 0u);
    EXPECT_TRUE(capture.sink().contains("[audio] sonido de vídeo en el mezclador"));
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(Mix_Volume(0, -1), 64);  // half of full
    (*sink)->pause();
    EXPECT_TRUE((*sink)->is_paused());
    (*sink)->resume();
    EXPECT_FALSE((*sink)->is_paused());

    // A sink outliving the mixer touches it no more.
    engine.reset();
    sink->reset();
}

// The output opened on a thread of its own. A video that asks for a sink
// meanwhile waits for the mixer rather than take the dummy driver's one
// device itself, which would leave the mixer without one ("Audio device
// already open").
TEST(Mixer, OpensOnAThreadOfItsOwnWhileVideosWaitForIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    MixerOpening opening;
    EXPECT_FALSE(opening.take()) << "nothing opens before start()";
    vlm::Result<std::unique_ptr<vlm_video::PcmSink>> sink = vlm::fail("not asked");
    std::thread video([&] { sink = vlm_video::open_pcm_sink({48000, 1}); });
    std::this_thread::sleep_for(50ms);  // the video is waiting by now
    opening.start();
    std::optional<MixerOpening::Opened> opened;
    vlm::testing::wait_until([&] { return (opened = opening.take()).has_value(); });
    video.join();
    ASSERT_TRUE(opened) << "the output never opened";
    ASSERT_TRUE(*opened) << opened->error().chain();
    ASSERT_TRUE(sink) << sink.error().chain();
    EXPECT_FALSE(opening.take()) << "the output is given once";
    sink->reset();
}

// An opening dropped before it started, or one that failed, lets the
// videos open devices of their own again at once.
TEST(Mixer, ADroppedOpeningKeepsNoVideoWaiting) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    { MixerOpening dropped; }
    const auto asked = std::chrono::steady_clock::now();
    auto sink = vlm_video::open_pcm_sink({48000, 1});
    EXPECT_LT(std::chrono::steady_clock::now() - asked, vlm_video::kSharedOutputWait / 2);
    ASSERT_TRUE(sink) << sink.error().chain();
}
