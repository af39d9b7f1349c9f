/*
 * Drives FfmpegPlayer with real ffmpeg processes on clips made during the test, and judges it by
 * its frame slot, its log lines, the child processes it leaves and a recording audio sink. The
 * fixture's temporary folder holds the clips and is also the root given to each player, so a
 * script under its tools folder can answer for ffprobe. Playback runs beside the test: what must
 * happen is polled with wait_until, and what must not happen is checked after a short sleep. Log
 * texts are matched word for word, so rewording one in the player means changing it here too.
 */
#include "desktop/src/video/player.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/video/intro.h"
#include "tests/support/child_processes.h"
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
    const auto children = vlm_testing::child_processes();
    // The name must match exactly, so a running ffprobe is not counted.
    return int(std::count_if(children.begin(), children.end(), [](const auto& c) { return c.name == "ffmpeg"; }));
}

// Command lines of our ffmpeg children that decode sound.
std::vector<std::string> sound_children() {
    std::vector<std::string> found;
    // The spaces around the flag make it match as a whole argument, not as part of a file name or
    // a longer option.
    for (const auto& child : vlm_testing::child_processes())
        if (child.arguments.find(" -vn ") != std::string::npos) found.push_back(child.arguments);
    return found;
}

// What the player did with its sound: the sink it opened, each buffer's
// length, each volume change (with the number of buffers before it) and
// each stop. The sink plays a buffer every 100 ms; `hold` makes `append`
// block as a stuck device would.
struct SinkLog {
    // Guards the format, chunk size, buffers, volumes and stops. The atomics can be read without
    // it, which lets a test poll them while a sink is blocked.
    std::mutex mu;
    std::atomic<int> opened{0};
    SoundFormat format;
    std::size_t chunk_bytes = 0;
    std::vector<std::size_t> buffers;
    std::vector<std::pair<std::size_t, float>> volumes;
    int stops = 0;
    std::atomic<bool> hold{false};
    // True from the entry of `append` until `hold` lets it go: with `hold` set, seeing it true
    // means the worker is stuck inside the sink.
    std::atomic<bool> in_append{false};

    std::size_t appended() {
        std::lock_guard lock(mu);
        return buffers.size();
    }
};

// Plays nothing: the queue is a count of buffers and a start time, and the log is shared so that
// the test can read it after the sink is gone. The count, start time and volume are not under the
// log's lock, so calls on one sink must not overlap.
class FakeSink : public AudioSink {
public:
    explicit FakeSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
    void append(std::span<const std::int16_t> samples) override {
        // Raised before the wait and without the lock, so a blocked append neither hides itself
        // nor keeps the test from reading the log.
        log_->in_append = true;
        while (log_->hold.load()) std::this_thread::sleep_for(5ms);
        log_->in_append = false;
        std::lock_guard lock(log_->mu);
        // The playing clock starts with the first buffer after an empty start, a stop or a
        // finished drain; later buffers only lengthen the queue.
        if (queued_ == 0) since_ = Clock::now();
        ++queued_;
        log_->buffers.push_back(samples.size_bytes());
    }
    std::size_t queued_buffers() const override {
        // Whole tenths of a second since the start count as played buffers: with 4 queued and 250
        // ms gone, 2 are played and 2 remain. The comparison below keeps the unsigned subtraction
        // from wrapping once more time has passed than was queued.
        const auto played = static_cast<std::size_t>((Clock::now() - since_) / 100ms);
        return queued_ > played ? queued_ - played : 0;
    }
    float volume() const override { return volume_; }
    void set_volume(float volume) override {
        volume_ = volume;
        std::lock_guard lock(log_->mu);
        // The buffer count stored beside the volume dates the change, which is how the mute test
        // measures its delay in chunks.
        log_->volumes.emplace_back(log_->buffers.size(), volume);
    }
    void stop() override {
        // With the count at zero the next append restarts the clock, so time from before the stop
        // is not taken as played.
        queued_ = 0;
        std::lock_guard lock(log_->mu);
        ++log_->stops;
    }
    bool drain(const std::atomic<bool>& cancel) override {
        // Cancel is looked at every 5 ms while buffers remain. A cancelled drain returns false and
        // leaves the count as it was; an empty queue returns true even when cancel is set.
        while (queued_buffers() > 0)
            if (cancel.load()) return false;
            else std::this_thread::sleep_for(5ms);
        queued_ = 0;
        return true;
    }

private:
    std::shared_ptr<SinkLog> log_;
    std::size_t queued_ = 0;
    Clock::time_point since_ = Clock::now();
    float volume_ = 1.0f;
};

AudioOutputFactory fake_output(std::shared_ptr<SinkLog> log) {
    // The lambda holds its own reference to the log and hands it on to each sink it makes, so a
    // worker that outlives the player still writes to live memory.
    return [log](SoundFormat format, std::size_t chunk_bytes) -> vlm::Result<std::unique_ptr<AudioSink>> {
        {
            std::lock_guard lock(log->mu);
            ++log->opened;
            log->format = format;
            log->chunk_bytes = chunk_bytes;
        }
        return std::unique_ptr<AudioSink>(std::make_unique<FakeSink>(log));
    };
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
        // An existing file is reused by name alone: within one test, a second call with the same
        // name but another length, size or index returns the first clip.
        if (!fs::exists(out)) make_clip(out, seconds, sound, index, size);
        return out;
    }
    fs::path random_bytes() {
        const fs::path out = dir_.path() / "noise.mp4";
        // The fixed seed gives the same 16,384 bytes on every run, so a failure with this file can
        // be repeated.
        std::mt19937 gen(7);
        std::ofstream f(out, std::ios::binary);
        for (int i = 0; i < 16384; ++i) f.put(static_cast<char>(gen() & 0xFF));
        return out;
    }
    // H.264 with 44,100 Hz stereo AAC.
    fs::path stereo_clip(const std::string& name, double seconds) {
        const fs::path out = dir_.path() / name;
        // One duration for both picture and tone, so neither track ends well before the other.
        const std::string d = std::to_string(seconds);
        if (!fs::exists(out))
            vlm_test_media::ffmpeg_make(out, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + d, "-f",
                                              "lavfi", "-i", "sine=frequency=440:duration=" + d, "-c:v", "libx264",
                                              "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar",
                                              "44100", "-ac", "2", "-shortest"});
        return out;
    }
    // The real ffmpeg under tools/, beside an ffprobe script with this body.
    void fake_ffprobe(const std::string& body) {
        // Looked up before the tools folder is made here, so the link points at the real program.
        // Call this once per test, since making the same link again throws, and before the player
        // is created. A failed assertion leaves only this helper, not the calling test.
        auto ffmpeg = vlm::find_tool(dir_.path(), "ffmpeg");
        ASSERT_TRUE(ffmpeg);
        fs::create_directories(dir_.path() / "tools");
        fs::create_symlink(*ffmpeg, dir_.path() / "tools" / "ffmpeg");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(dir_.path() / "tools" / "ffprobe") << "#!/bin/sh\n" << body << "\n";
        fs::permissions(dir_.path() / "tools" / "ffprobe", fs::perms::owner_all);
    }
    static bool has_frame_of(const FfmpegPlayer& p, std::uint32_t w, std::uint32_t h) {
        auto f = p.read_frame();
        // Four bytes a pixel: 64x48 needs 12,288. Widening to size_t first keeps the product from
        // being computed in 32 bits.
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
        // Comparing pixels means that reading the same frame twice counts once. The first frame
        // counts too, as `last` starts empty. One run gives at most 5 changes, so the 9 that end
        // the loop need a second run.
        if (f && f->rgba != last) ++changes, last = f->rgba;
    }
    EXPECT_GT(changes, 8);

    // Smaller than the player accepts: the frames awaited below come at 16x16, not 8x8.
    player.set_video_output_size(8, 8);
    player.load(short_clip, false);
    EXPECT_FALSE(player.read_frame());  // the load empties the slot first
    EXPECT_TRUE(wait_until([&] { return has_frame_of(player, 16, 16); }));
}

TEST_F(PlayerTest, OnlyTheLatestLoadPublishesAndStopEndsEverything) {
    const fs::path a = clip("a.mp4", 3.0);
    const fs::path b = clip("b.mp4", 3.0, "160x120");
    FfmpegPlayer player(dir_.path());
    player.set_video_output_size(64, 48);
    player.load(a, false);
    // The two loads get different sizes so that a frame's size tells its origin: a 64x48 frame
    // after this point would come from the replaced load.
    player.set_video_output_size(32, 24);
    player.load(b, false);
    ASSERT_TRUE(wait_until([&] { return has_frame_of(player, 32, 24); }));
    for (auto until = Clock::now() + 800ms; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
        auto f = player.read_frame();
        // An empty slot is allowed here; only a frame of another size fails.
        ASSERT_TRUE(!f || (f->width == 32 && f->height == 24));
    }

    // A looping preview never ends by itself: a stop that waited for it
    // would never return.
    player.stop();
    EXPECT_FALSE(player.read_frame());
    // Polled rather than checked at once, because stop does not wait for its killed children to be
    // reaped.
    EXPECT_TRUE(wait_until([] { return ffmpeg_children() == 0; }));
    EXPECT_FALSE(player.paused());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(player.read_frame());  // nothing plays on after the stop
    player.stop();                      // idle: returns at once
}

TEST_F(PlayerTest, AnMp4WithItsIndexAtTheEndPlaysFromTheFirstRun) {
    const fs::path big = clip("big.mp4", 10.0, "1280x720", true, vlm_test_media::Index::at_end);
    vlm::log::ScopedCapture capture;
    FfmpegPlayer player(dir_.path());
    // No output size was set, so the 1280x720 clip is expected at the preview's default of
    // 320x240.
    player.load(big, true);
    ASSERT_TRUE(wait_until([&] { return has_frame_of(player, 320, 240); }));
    // A run that ends without frames is logged with these words, so their absence shows that the
    // first run already delivered, with no retry behind the frame seen above.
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
    // Three waits make 1500 ms; the bound leaves 50 ms of slack.
    EXPECT_GE(Clock::now() - start, 1450ms);  // three 500 ms waits between the runs
    EXPECT_FALSE(player.read_frame());
    // Checked without polling: by the time the giving-up line is logged, the last ffmpeg must
    // already be reaped.
    EXPECT_EQ(ffmpeg_children(), 0);
    // Only the first run keeps what ffmpeg said.
    int said = 0;
    for (const auto& e : capture.sink().events())
        said += e.message.starts_with("[video] ffmpeg stderr (intento por pipe sin frames): ") &&
                e.message.size() > 60;
    EXPECT_EQ(said, 1);
}

TEST_F(PlayerTest, PauseEndsFfmpegResumeStartsAgainAndALoadWhilePausedStaysPaused) {
    const fs::path a = clip("a.mp4", 3.0);
    FfmpegPlayer player(dir_.path());
    player.load(a, false);
    ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
    player.pause();
    EXPECT_TRUE(wait_until([] { return ffmpeg_children() == 0; }));
    EXPECT_TRUE(player.read_frame());  // the last frame stays until the caller clears it
    // Without this the wait after the resume would be met at once by the frame kept from before
    // the pause.
    player.reset_video_shared_slot();
    player.resume();
    EXPECT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));

    player.pause();
    vlm::log::ScopedCapture capture;
    player.load(a, false);
    // Loading stops the old playback first, and a stop clears the pause; the load has to remember
    // the flag and put it back, as the second log line says.
    EXPECT_TRUE(player.paused());
    EXPECT_TRUE(capture.sink().contains("[FfmpegPlayer] load() path=" + a.string() + " was_paused=true audio=false"));
    EXPECT_TRUE(capture.sink().contains("[FfmpegPlayer] load() restoring pause_flag=true after stop()"));
    // Time enough for a wrongly started playback to show a frame or a process.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(player.read_frame());
    EXPECT_EQ(ffmpeg_children(), 0);
    player.resume();
    EXPECT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
}

TEST_F(PlayerTest, NativePlayersUseTheProbedSizeOrTheFallback) {
    const fs::path hd = clip("hd.mp4", 1.0, "1280x720");
    vlm::log::ScopedCapture capture;
    {
        FfmpegPlayer player(dir_.path(), true);
        player.load(hd, false);
        // Checked right after the load with no polling: the size is probed inside the call, not by
        // the worker.
        EXPECT_TRUE(capture.sink().contains("[video] native dims: 1280x720"));
        EXPECT_TRUE(wait_until([&] { return has_frame_of(player, 1280, 720); }));
    }
    {
        FfmpegPlayer player(dir_.path(), true);
        player.load(random_bytes(), false);
        // Only the log can show the fallback size here, since random bytes never give a frame to
        // measure.
        EXPECT_TRUE(capture.sink().contains("[video] probe dims falló — usando 1920x1080 para modo native"));
    }
}

TEST_F(PlayerTest, TheFfmpegVersionIsNotedOncePerProcess) {
    // The note is made once per process, so an earlier test in this one may
    // already have made it: the players run in a fresh copy of the program.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the test program is started anew for the death test, instead of going on in a
    // forked copy that has inherited the earlier tests' state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only when exactly one note was seen. The empty
    // pattern accepts whatever it prints, and the printed counts help when it fails.
    EXPECT_EXIT(
        {
            vlm::log::ScopedCapture capture;
            const fs::path hd = clip("hd.mp4", 1.0, "1280x720");
            for (int i = 0; i < 2; ++i) {
                // Two native players, one after the other: a note made per player would give a
                // count of 2.
                FfmpegPlayer player(dir_.path(), true);
                player.load(hd, false);
                wait_until([&] { return has_frame_of(player, 1280, 720); });
            }
            const bool noted = wait_until([&] { return capture.sink().contains("[video] ffmpeg: "); });
            std::this_thread::sleep_for(300ms);
            int notes = 0;
            for (const auto& e : capture.sink().events()) notes += e.message.starts_with("[video] ffmpeg: ");
            std::fprintf(stderr, "noted=%d notes=%d\n", noted ? 1 : 0, notes);
            std::_Exit(noted && notes == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);  // the later cases' own
}

TEST_F(PlayerTest, OneShotPlaysAtTheVideosSizeAndAlwaysFinishes) {
    const fs::path small = clip("small.mp4", 0.3, "160x120");
    FfmpegPlayer player(dir_.path());
    player.load_once(small);
    // Holds right after the call, before the first frame, so a caller polling `finished` does not
    // take a playback that is still starting for one that is over.
    EXPECT_FALSE(player.finished());
    ASSERT_TRUE(wait_until([&] { return has_frame_of(player, 160, 120); }));
    EXPECT_TRUE(wait_until([&] { return player.finished(); }));

    // Five seconds long, so that it is surely still playing when `finished` is checked and the
    // stop cuts it short.
    player.load_once(clip("long.mp4", 5.0));
    ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
    EXPECT_FALSE(player.finished());
    player.stop();
    // A stop counts as finishing, at once: whoever waits for the end of a one-shot is not left
    // waiting.
    EXPECT_TRUE(player.finished());

    vlm::log::ScopedCapture capture;
    player.load_once(dir_.path() / "missing.mp4");
    // A missing file is finished when the call returns, while the undecodable one below starts out
    // as a playback and is therefore polled.
    EXPECT_TRUE(player.finished());
    EXPECT_TRUE(capture.sink().contains("[video] load_once: video no encontrado: "));
    player.load_once(random_bytes());
    EXPECT_TRUE(wait_until([&] { return player.finished(); }));
}

TEST_F(PlayerTest, OneShotWithoutASizeAsksFfmpegForTheFallbackSize) {
    fake_ffprobe("exit 1");

    FfmpegPlayer player(dir_.path());
    player.load_once(clip("small.mp4", 0.3, "160x120"));
    // The 160x120 clip arrives at 960x540 because the failing script leaves the player without a
    // size. This fallback differs from the 1920x1080 of native previews.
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
        // The folders exist but hold no video yet; the clip is made only after this case.
        EXPECT_FALSE(start_intro_video(config, media, &player));
        EXPECT_TRUE(capture.sink().contains("[intro] video no encontrado: "));
        EXPECT_FALSE(player.playing()) << "no playback was started";
    }
    make_clip(media / "frontend" / "VIDEO" / "Intro_Desktop.MP4", 0.3, true, vlm_test_media::Index::faststart);
    // The path comes back as spelled on disk, which matters on a file system that tells upper from
    // lower case.
    EXPECT_EQ(find_intro_video(media), media / "frontend" / "VIDEO" / "Intro_Desktop.MP4");
    EXPECT_EQ(media_root(config, dir_.path()), dir_.path() / "Media");

    FfmpegPlayer player(dir_.path());
    config.vlm_intro_video_enabled = false;
    // Refused by the setting alone: the video is there and the player is usable. False means in
    // each of these cases that no intro was started.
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

TEST(PreviewSoundFormat, TheProbeAnswerGivesAFormatOnlyWhenAChunkCanBeRead) {
    // The probe text is the rate, a comma and the channel count. Surrounding blanks and a plus
    // sign are accepted; a zero, nine channels, a missing field or a rate of 4,000,000,000 gives
    // no format.
    const struct {
        const char* probe;
        std::optional<SoundFormat> format;
    } cases[] = {
        {"44100,2\n", SoundFormat{44100, 2}},
        {" +48000,+1 ", SoundFormat{48000, 1}},
        {"10,1", SoundFormat{10, 1}},
        {"5,1", std::nullopt},  // below ten: no chunk could ever be read
        {"9,1", std::nullopt},
        {"0,2", std::nullopt},
        {"44100,0", std::nullopt},
        {"44100,9", std::nullopt},
        {"4000000000,2", std::nullopt},
        {"", std::nullopt},  // a clip without sound
        {"44100", std::nullopt},
        {"x,2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_preview_sound_format(c.probe), c.format) << c.probe;

    // A chunk is a tenth of a second of 16-bit samples: 44100 x 2 channels x 2 bytes / 10 = 17640.
    // It is cut to an even count so that no sample is split. At 9 Hz mono, 18 / 10 gives 1, which
    // becomes 0, hence the lower limit of ten above.
    EXPECT_EQ(audio_chunk_bytes({44100, 2}), 17640u);
    EXPECT_EQ(audio_chunk_bytes({22050, 1}), 4410u);
    EXPECT_EQ(audio_chunk_bytes({11025, 1}), 2204u);  // 2205 made even
    EXPECT_EQ(audio_chunk_bytes({10, 1}), 2u);
}

TEST_F(PlayerTest, SoundPlaysInChunksFollowsMuteAndPauseAndOnlyWhenAsked) {
    const fs::path clip_path = stereo_clip("stereo.mp4", 3.0);
    auto log = std::make_shared<SinkLog>();
    FfmpegPlayer player(dir_.path(), false, fake_output(log));

    // First without sound: a frame arrives, yet no output is opened and no sound process runs.
    player.load(clip_path, false);
    ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
    EXPECT_EQ(log->opened, 0);
    EXPECT_TRUE(sound_children().empty());

    player.load(clip_path, true);
    ASSERT_TRUE(wait_until([&] { return log->appended() >= 3; }));
    {
        std::lock_guard lock(log->mu);
        EXPECT_EQ(log->format, (SoundFormat{44100, 2}));
        EXPECT_EQ(log->chunk_bytes, 17640u);
        // Whole chunks only: a short read from ffmpeg's pipe must not reach the sink as a smaller
        // buffer.
        for (std::size_t i = 0; i < log->buffers.size(); ++i) EXPECT_EQ(log->buffers[i], 17640u) << i;
    }
    const auto running = sound_children();
    ASSERT_EQ(running.size(), 1u);
    // The sound process is asked for the same rate and channels as the sink was opened with;
    // otherwise the samples would play at the wrong speed. It must not read from standard input
    // either.
    EXPECT_NE(running[0].find(" -ar 44100 -ac 2 "), std::string::npos) << running[0];
    EXPECT_EQ(running[0].find("pipe:0"), std::string::npos) << running[0];

    // Muted within a chunk, back to full volume when cleared.
    player.set_muted(true);
    // Taken just after the mute. If it reads 5, the volume change may be logged after 6 buffers at
    // most, which is the one chunk of delay allowed below.
    const std::size_t at_mute = log->appended();
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(log->mu);
        return !log->volumes.empty() && log->volumes.back().second == 0.0f;
    }));
    player.set_muted(false);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(log->mu);
        // The list cannot be empty here, as the wait above has already seen an entry.
        return log->volumes.back().second == 1.0f;
    }));
    {
        std::lock_guard lock(log->mu);
        EXPECT_LE(log->volumes.front().first, at_mute + 1);
        // Exactly one entry for the mute and one for its end: the volume is set when it changes,
        // not again with each chunk.
        EXPECT_EQ(log->volumes.size(), 2u);
    }

    // Pause drops the queued sound and ends its ffmpeg; resume starts again.
    vlm::log::ScopedCapture capture;
    player.pause();
    ASSERT_TRUE(wait_until([&] { return sound_children().empty(); }));
    EXPECT_TRUE(wait_until([&] {
        return capture.sink().contains(
            "[audio-worker] inner loop: pause detected → kill ffmpeg + sink.stop() + break to outer");
    }));
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard lock(log->mu);
        return log->stops >= 1;
    }));
    // Resumed only once the worker waits in its pause: resumed earlier, it
    // goes on without ever waiting.
    ASSERT_TRUE(wait_until([&] {
        return capture.sink().contains("[audio-worker] outer loop: pause_flag=true, waiting before spawn ffmpeg");
    }));
    const std::size_t at_pause = log->appended();
    player.resume();
    EXPECT_TRUE(wait_until([&] { return log->appended() > at_pause; }));
    // A chunk already on its way at the pause may land first: wait for the line.
    EXPECT_TRUE(wait_until(
        [&] { return capture.sink().contains("[audio-worker] outer loop: resuming after pause wait"); }));

    player.stop();
    EXPECT_TRUE(wait_until([] { return ffmpeg_children() == 0; }));

    // The intro's one-shot playback has sound without being asked.
    const int opened = log->opened;
    // Takes no sound argument, unlike `load`. The count was read after the stop, so exactly one
    // more opened output belongs to this playback.
    player.load_once(clip_path);
    EXPECT_TRUE(wait_until([&] { return log->opened == opened + 1; }));
    player.stop();
}

TEST_F(PlayerTest, AClipWithoutSoundOrWithAnUnplayableFormatStartsNoSoundProcess) {
    auto log = std::make_shared<SinkLog>();
    {
        FfmpegPlayer player(dir_.path(), false, fake_output(log));
        vlm::log::ScopedCapture capture;
        player.load(clip("mute.mp4", 2.0, "320x240", false), true);
        ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
        // Sound could start later than the first frame, so the check for its process waits a
        // little.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(sound_children().empty());
        // The prefix has no closing bracket, so it covers both the [audio] and the [audio-worker]
        // lines.
        for (const auto& e : capture.sink().events()) EXPECT_FALSE(e.message.starts_with("[audio")) << e.message;
    }
    // An ffprobe that answers five samples a second on one channel.
    fake_ffprobe("echo 5,1");
    // The script gives the same answer to whatever ffprobe is asked, and frames must still arrive.
    // Five samples a second make 5 x 2 / 10 = 1 byte, cut to 0, so there is no chunk to play.
    FfmpegPlayer player(dir_.path(), false, fake_output(log));
    player.load(stereo_clip("stereo.mp4", 2.0), true);
    ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(sound_children().empty());
    // Both players share this log, so the zero covers the silent clip as well.
    EXPECT_EQ(log->opened, 0);
}

TEST_F(PlayerTest, StopReturnsBeforeItsFfmpegHasEndedAndTheWorkerReapsIt) {
    auto log = std::make_shared<SinkLog>();
    // Set before the load, so the very first append blocks.
    log->hold = true;
    auto player = std::make_unique<FfmpegPlayer>(dir_.path(), false, fake_output(log));
    player->load(stereo_clip("stereo.mp4", 3.0), true);
    // The first chunk needs the probe and ffmpeg's start: slow on a loaded machine.
    ASSERT_TRUE(wait_until([&] { return log->in_append.load(); }, 60s));

    // The sound worker is stuck in its output: the stop returns while the
    // sound's ffmpeg, killed, waits to be reaped by that worker.
    vlm::log::ScopedCapture capture;
    player->stop();
    // Checked at once, without polling: a child still present shows that stop did not wait for it.
    EXPECT_GE(ffmpeg_children(), 1);
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(capture.sink().contains("stop() timeout"));

    // Let go, the worker ends on its raised token, reaps its killed ffmpeg
    // and plays nothing more.
    log->hold = false;
    EXPECT_TRUE(wait_until([] { return ffmpeg_children() == 0; }));
    std::this_thread::sleep_for(300ms);
    // Counted after a pause, because the append just released still records its buffer. Only
    // growth after this point would mean that the worker plays on.
    const std::size_t after = log->appended();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log->appended(), after);

    // A worker still stuck when the player goes holds its end a second at
    // most (the line says so).
    log->hold = true;
    player->load(stereo_clip("stereo.mp4", 3.0), true);
    // The release above lowered `in_append` again, so this wait sees the new worker's append and
    // not the old one's.
    ASSERT_TRUE(wait_until([&] { return log->in_append.load(); }, 60s));
    // Destroying the player gives the stuck worker 1000 ms, logs the timeout and goes on without
    // it.
    player.reset();
    EXPECT_TRUE(capture.sink().contains("[audio] stop() timeout — worker no terminó en 1000ms"));
    // The worker has outlived its player and must be let go, or its killed ffmpeg would stay
    // unreaped and disturb the child counts of later tests.
    log->hold = false;
    EXPECT_TRUE(wait_until([] { return ffmpeg_children() == 0; }));
}

TEST_F(PlayerTest, SoundThroughTheSdlDummyDriver) {
    // Set before the player opens its output, and it stays set for the rest of the process. The
    // player gets no factory here, so its own default output is used.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    vlm::log::ScopedCapture capture;
    FfmpegPlayer player(dir_.path());
    player.load(stereo_clip("stereo.mp4", 2.0), true);
    ASSERT_TRUE(wait_until([&] { return player.read_frame().has_value(); }));
    EXPECT_TRUE(wait_until([] { return !sound_children().empty(); }));
    std::this_thread::sleep_for(500ms);
    // With the closing bracket this matches only the [audio] lines; those of the worker, marked
    // [audio-worker], are allowed.
    for (const auto& e : capture.sink().events()) EXPECT_FALSE(e.message.starts_with("[audio]")) << e.message;
    player.stop();
    EXPECT_TRUE(wait_until([] { return ffmpeg_children() == 0; }));
}

}  // namespace
}  // namespace vlm_desktop::video
