#include "desktop/src/video/player.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "common/fs.h"
#include "common/log.h"
#include "desktop/src/video/intro.h"
#include "vizodu/video/tests/media_fixtures.h"

namespace vlm_desktop::video {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_test_media::make_clip;
using vlm_test_media::wait_until;
using Clock = std::chrono::steady_clock;

// Our own ffmpeg children that still exist (running or unreaped).
int ffmpeg_children() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && line.substr(open + 1, close - open - 1) == "ffmpeg") ++count;
    }
    return count;
}

class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() {
        auto made = vlm::TempDir::create("dvideo");
        if (made) dir_ = std::move(*made);
    }
    fs::path clip(const std::string& name, double seconds, const std::string& size = "320x240", bool sound = true,
                  vlm_test_media::Index index = vlm_test_media::Index::faststart) {
        const fs::path out = dir_.path() / name;
        if (!fs::exists(out)) make_clip(out, seconds, sound, index, size);
        return out;
    }
    fs::path random_bytes() {
        const fs::path out = dir_.path() / "noise.mp4";
        std::mt19937 gen(7);
        std::ofstream f(out, std::ios::binary);
        for (int i = 0; i < 16384; ++i) f.put(static_cast<char>(gen() & 0xFF));
        return out;
    }
    static bool has_frame_of(const FfmpegPlayer& p, std::uint32_t w, std::uint32_t h) {
        auto f = p.read_frame();
        return f && f->width == w && f->height == h && f->rgba.size() == std::size_t{w} * h * 4;
    }

    vlm::TempDir dir_;
};

TEST_F(PlayerTest, FramesOfTheAskedSizeReachTheSlotAndAShortClipLoops) {
    const fs::path short_clip = clip("short.mp4", 0.2);
    FfmpegPlayer player(dir_.path());
    player.set_video_output_size(64, 48);
    player.set_video_output_size(0, 500);  // ignored
    player.load(short_clip, false);
    ASSERT_TRUE(wait_until([&] { return has_frame_of(player, 64, 48); }));

    // Five frames a run: more changes than that mean the clip started
    // again. A loaded machine restarts slowly, so the wait is generous.
    int changes = 0;
    std::vector<std::uint8_t> last;
    for (auto until = Clock::now() + 10s; Clock::now() < until && changes <= 8; std::this_thread::sleep_for(10ms)) {
        auto f = player.read_frame();
        if (f && f->rgba != last) ++changes, last = f->rgba;
    }
    EXPECT_GT(changes, 8);

    player.set_video_output_size(8, 8);
    player.load(short_clip, false);
    EXPECT_FALSE(player.read_frame());  // the load empties the slot first
    EXPECT_TRUE(wait_until([&] { return has_frame_of(player, 16, 16); }));
}

TEST_F(PlayerTest, OnlyTheLatestLoadPublishesAndStopEndsEverythingWithinASecond) {
    const fs::path a = clip("a.mp4", 3.0);
    const fs::path b = clip("b.mp4", 3.0, "160x120");
    FfmpegPlayer player(dir_.path());
    player.set_video_output_size(64, 48);
    player.load(a, false);
    player.set_video_output_size(32, 24);
    player.load(b, false);
    EXPECT_EQ(player.generation(), 2u);
    ASSERT_TRUE(wait_until([&] { return has_frame_of(player, 32, 24); }));
    for (auto until = Clock::now() + 800ms; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
        auto f = player.read_frame();
        ASSERT_TRUE(!f || (f->width == 32 && f->height == 24));
    }

    const auto before = Clock::now();
    player.stop();
    EXPECT_LT(Clock::now() - before, 1200ms);
    EXPECT_FALSE(player.read_frame());
    EXPECT_EQ(ffmpeg_children(), 0);
    EXPECT_FALSE(player.paused());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(player.read_frame());  // nothing plays on after the stop
    player.stop();                      // idle: returns at once
}

TEST_F(PlayerTest, AnMp4WithItsIndexAtTheEndPlaysFromTheFirstRun) {
    const fs::path big = clip("big.mp4", 10.0, "1280x720", true, vlm_test_media::Index::at_end);
    vlm::log::ScopedCapture capture;
    FfmpegPlayer player(dir_.path());
    player.load(big, true);
    ASSERT_TRUE(wait_until([&] { return has_frame_of(player, 320, 240); }, 10s));
    EXPECT_FALSE(capture.sink().contains("sin frames"));
    EXPECT_FALSE(capture.sink().contains("[video] spawn error"));
}

TEST_F(PlayerTest, AFileNothingDecodesGivesUpAfterFiveRunsAndTheirWaits) {
    const fs::path noise = random_bytes();
    vlm::log::ScopedCapture capture;
    FfmpegPlayer player(dir_.path());
    const auto start = Clock::now();
    player.load(noise, false);
    ASSERT_TRUE(wait_until([&] { return capture.sink().contains("[video] abortando tras 5 intentos sin frames"); }));
    EXPECT_GE(Clock::now() - start, 1450ms);  // three 500 ms waits between the runs
    EXPECT_FALSE(player.read_frame());
    EXPECT_EQ(ffmpeg_children(), 0);
}

TEST_F(PlayerTest, PauseEndsFfmpegResumeStartsAgainAndALoadWhilePausedStaysPaused) {
    const fs::path a = clip("a.mp4", 3.0);
    FfmpegPlayer player(dir_.path());
    player.load(a, false);
    ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
    player.pause();
    EXPECT_TRUE(wait_until([] { return ffmpeg_children() == 0; }, 2s));
    EXPECT_TRUE(player.read_frame());  // the last frame stays until the caller clears it
    player.reset_video_shared_slot();
    player.resume();
    EXPECT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));

    player.pause();
    vlm::log::ScopedCapture capture;
    player.load(a, false);
    EXPECT_TRUE(player.paused());
    EXPECT_TRUE(capture.sink().contains("[FfmpegPlayer] load() path=" + a.string() + " was_paused=true audio=false"));
    EXPECT_TRUE(capture.sink().contains("[FfmpegPlayer] load() restoring pause_flag=true after stop()"));
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(player.read_frame());
    EXPECT_EQ(ffmpeg_children(), 0);
    player.resume();
    EXPECT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
}

TEST_F(PlayerTest, NativePlayersUseTheProbedSizeOrTheFallbackAndTheVersionIsNotedOnce) {
    const fs::path hd = clip("hd.mp4", 1.0, "1280x720");
    vlm::log::ScopedCapture capture;
    {
        FfmpegPlayer player(dir_.path(), true);
        player.load(hd, false);
        EXPECT_EQ(player.output_size(), (vlm_video::FrameSize{1280, 720}));
        EXPECT_TRUE(capture.sink().contains("[video] native dims: 1280x720"));
        EXPECT_TRUE(wait_until([&] { return has_frame_of(player, 1280, 720); }));
    }
    {
        FfmpegPlayer player(dir_.path(), true);
        player.load(random_bytes(), false);
        EXPECT_EQ(player.output_size(), (vlm_video::FrameSize{1920, 1080}));
        EXPECT_TRUE(capture.sink().contains("[video] probe dims falló — usando 1920x1080 para modo native"));
    }
    ASSERT_TRUE(wait_until([&] { return capture.sink().contains("[video] ffmpeg: "); }));
    std::this_thread::sleep_for(300ms);
    int notes = 0;
    for (const auto& e : capture.sink().events()) notes += e.message.starts_with("[video] ffmpeg: ");
    EXPECT_EQ(notes, 1);
}

TEST_F(PlayerTest, OneShotPlaysAtTheVideosSizeAndAlwaysFinishes) {
    const fs::path small = clip("small.mp4", 0.3, "160x120");
    FfmpegPlayer player(dir_.path());
    player.load_once(small);
    EXPECT_FALSE(player.finished());
    ASSERT_TRUE(wait_until([&] { return has_frame_of(player, 160, 120); }));
    EXPECT_TRUE(wait_until([&] { return player.finished(); }));

    player.load_once(clip("long.mp4", 5.0));
    ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
    EXPECT_FALSE(player.finished());
    player.stop();
    EXPECT_TRUE(player.finished());

    vlm::log::ScopedCapture capture;
    player.load_once(dir_.path() / "missing.mp4");
    EXPECT_TRUE(player.finished());
    EXPECT_TRUE(capture.sink().contains("[video] load_once: video no encontrado: "));
    player.load_once(random_bytes());
    EXPECT_TRUE(wait_until([&] { return player.finished(); }));
}

TEST_F(PlayerTest, OneShotWithoutASizeAsksFfmpegForTheFallbackSize) {
    // ffprobe that always fails, the real ffmpeg beside it.
    auto ffmpeg = vlm::find_tool(dir_.path(), "ffmpeg");
    ASSERT_TRUE(ffmpeg);
    fs::create_directories(dir_.path() / "tools");
    fs::create_symlink(*ffmpeg, dir_.path() / "tools" / "ffmpeg");
    std::ofstream(dir_.path() / "tools" / "ffprobe") << "#!/bin/sh\nexit 1\n";
    fs::permissions(dir_.path() / "tools" / "ffprobe", fs::perms::owner_all);

    FfmpegPlayer player(dir_.path());
    player.load_once(clip("small.mp4", 0.3, "160x120"));
    EXPECT_TRUE(wait_until([&] { return has_frame_of(player, 960, 540); }));
    EXPECT_TRUE(wait_until([&] { return player.finished(); }));
}

TEST_F(PlayerTest, TheIntroIsFoundInAnyLetterCaseAndPlaysOnce) {
    const fs::path media = dir_.path() / "Media";
    fs::create_directories(media / "frontend" / "VIDEO");
    config::AppConfig config;
    {
        vlm::log::ScopedCapture capture;
        FfmpegPlayer player(dir_.path());
        EXPECT_FALSE(start_intro_video(config, media, &player));
        EXPECT_TRUE(capture.sink().contains("[intro] video no encontrado: "));
        EXPECT_EQ(player.generation(), 0u);
    }
    make_clip(media / "frontend" / "VIDEO" / "Intro_Desktop.MP4", 0.3, true, vlm_test_media::Index::faststart);
    EXPECT_EQ(find_intro_video(media), media / "frontend" / "VIDEO" / "Intro_Desktop.MP4");
    EXPECT_EQ(media_root(config, dir_.path()), dir_.path() / "Media");

    FfmpegPlayer player(dir_.path());
    config.vlm_intro_video_enabled = false;
    EXPECT_FALSE(start_intro_video(config, media, &player));
    config.vlm_intro_video_enabled = true;
    {
        vlm::log::ScopedCapture capture;
        EXPECT_FALSE(start_intro_video(config, media, nullptr));
        EXPECT_TRUE(capture.sink().contains("[intro] mpv no disponible"));
    }
    EXPECT_TRUE(start_intro_video(config, media, &player));
    EXPECT_TRUE(wait_until([&] { return has_frame_of(player, 320, 240); }));
    EXPECT_TRUE(wait_until([&] { return player.finished(); }));
}

}  // namespace
}  // namespace vlm_desktop::video
