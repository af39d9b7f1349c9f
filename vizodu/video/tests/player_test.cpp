// The looping player and the one-shot player on clips made by ffmpeg.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/video/player.h"
#include "vizodu/video/sound_track.h"
#include "tests/support/child_processes.h"
#include "vizodu/video/tests/media_fixtures.h"

using namespace vlm_video;
using namespace std::chrono_literals;
namespace media = vlm_test_media;
using vlm_test_media::wait_until;

namespace {

// Clips shared by the tests of one process, made once.
struct Clips {
    vlm::TempDir dir = vlm::TempDir::create("vlm-video-test").value();
    fs::path at_end = dir.path() / "index-at-end.mp4";
    fs::path faststart = dir.path() / "faststart.mp4";
    fs::path silent = dir.path() / "silent.mp4";
    fs::path rotated = dir.path() / "rotated.mp4";
    fs::path not_video = dir.path() / "notes.mp4";
    Clips() {
        media::make_clip(at_end, 0.6);
        media::make_clip(faststart, 0.6, true, media::Index::faststart);
        media::make_clip(silent, 1.0, false);
        media::make_rotated_clip(rotated);
        std::ofstream(not_video) << "this is not a video\n";
    }
};

Clips& clips() {
    static Clips c;
    return c;
}

// Our own ffmpeg children that still exist (running or unreaped).
int ffmpeg_children() {
    const auto children = vlm_testing::child_processes();
    return int(std::count_if(children.begin(), children.end(), [](const auto& c) { return c.name == "ffmpeg"; }));
}

std::size_t count_events(const vlm::log::CaptureSink& sink, std::string_view message) {
    std::size_t n = 0;
    for (const auto& e : sink.events()) n += e.message == message;
    return n;
}

MpvPlayer new_player() {
    // No tools/ in the data folder: ffmpeg and ffprobe come from PATH.
    MpvPlayer p(clips().dir.path());
    p.pacing.retry_delay = 20ms;
    return p;
}

}  // namespace

// The worker's frame goes into the slot without a copy, and the slot's
// previous bytes come back to it to be read into, whatever their size.
TEST(Player, FramesAreMovedIntoTheSlotAndTheSlotsOldBytesComeBack) {
    PlayerShared s;
    std::vector<std::uint8_t> buffer(16 * 16 * 4, 1);
    s.publish_moved(buffer, {16, 16});
    EXPECT_TRUE(buffer.empty()) << "nothing was in the slot to give back";
    EXPECT_TRUE(s.first_frame.load());

    buffer.assign(16 * 16 * 4, 2);
    s.publish_moved(buffer, {16, 16});
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16 * 16 * 4, 1));
    ASSERT_TRUE(s.frame_slot);
    EXPECT_EQ(s.frame_slot->rgba, std::vector<std::uint8_t>(16 * 16 * 4, 2));

    // A smaller frame: the slot takes its size, the larger bytes come back.
    std::vector<std::uint8_t> small(8 * 4 * 4, 3);
    s.publish_moved(small, {8, 4});
    EXPECT_EQ(small.size(), 16u * 16 * 4);
    EXPECT_EQ(s.frame_slot->width, 8u);
    EXPECT_EQ(s.frame_slot->height, 4u);
    EXPECT_EQ(s.frame_slot->rgba, std::vector<std::uint8_t>(8 * 4 * 4, 3));
    EXPECT_EQ(s.published.load(), 3u);
}

TEST(Player, ClipsPlayFromTheirPathWhereverTheIndexSits) {
    for (const auto& clip : {clips().at_end, clips().faststart, clips().silent}) {
        auto p = new_player();
        p.set_output_size(64, 48);
        p.load(clip.string(), false);
        ASSERT_TRUE(wait_until([&] { return p.latest_frame().has_value(); })) << clip;
        auto f = *p.latest_frame();
        EXPECT_EQ(f.width, 64u);
        EXPECT_EQ(f.height, 48u);
        ASSERT_EQ(f.rgba.size(), 64u * 48 * 4);
        EXPECT_NE(std::count(f.rgba.begin(), f.rgba.end(), 0), static_cast<long>(f.rgba.size())) << "a black frame";
    }
}

TEST(Player, SizeIsRaisedToSixteenAndChangesAtTheNextPassWhichFollowsTheEnd) {
    vlm::log::ScopedCapture capture;
    auto p = new_player();
    p.set_output_size(0, 0);
    p.load(clips().at_end.string(), false);
    ASSERT_TRUE(wait_until([&] { return p.latest_frame().has_value(); }));
    EXPECT_EQ(p.latest_frame()->rgba.size(), 1024u);

    p.set_output_size(8, 200);
    // Still the first pass: the size holds until the clip's end.
    EXPECT_EQ(p.latest_frame()->width, 16u);
    ASSERT_TRUE(wait_until([&] { return p.latest_frame()->width == 16 && p.latest_frame()->height == 200; }));
    EXPECT_GE(p.shared()->passes.load(), 2u);
    // The clip starts again with a new ffmpeg after each end.
    ASSERT_TRUE(wait_until([&] { return p.shared()->passes.load() >= 3; }));
    EXPECT_GE(count_events(capture.sink(), "[vp_timing] PRIMER FRAME decodificado por ffmpeg"), 2u);
    EXPECT_EQ(count_events(capture.sink(), "[vp_worker] ffmpeg terminó sin frames — reintentando"), 0u);
}

TEST(Player, PauseKeepsTheLastFrameAndResumePlaysOn) {
    auto p = new_player();
    p.set_output_size(32, 32);
    p.load(clips().silent.string(), false);
    ASSERT_TRUE(wait_until([&] { return p.latest_frame().has_value(); }));
    p.pause();
    // The pause has taken hold once the worker has ended its ffmpeg.
    ASSERT_TRUE(wait_until([] { return ffmpeg_children() == 0; }));
    auto held = p.latest_frame();
    auto passes = p.shared()->passes.load();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(p.latest_frame());
    EXPECT_EQ(p.latest_frame()->rgba, held->rgba);
    EXPECT_EQ(p.shared()->passes.load(), passes) << "no ffmpeg runs while paused";
    p.resume();
    ASSERT_TRUE(wait_until([&] { return p.shared()->passes.load() > passes; }));
    ASSERT_TRUE(wait_until([&] { return p.latest_frame()->rgba != held->rgba; }));
}

TEST(Player, EarlyPausesNeverCountAsEmptyPasses) {
    vlm::log::ScopedCapture capture;
    auto p = new_player();
    p.pacing.paused_poll = 5ms;
    p.load(clips().at_end.string(), false);
    // Eight pauses, each a few milliseconds after a pass started: before
    // ffmpeg can deliver its first frame.
    for (int i = 0; i < 8; ++i) {
        p.pause();
        std::this_thread::sleep_for(15ms);
        p.resume();
        std::this_thread::sleep_for(3ms);
    }
    ASSERT_TRUE(wait_until([&] { return p.latest_frame().has_value(); }));
    EXPECT_EQ(count_events(capture.sink(), "[vp_worker] ffmpeg terminó sin frames — reintentando"), 0u);
    EXPECT_FALSE(capture.sink().contains("ffmpeg sin frames — abortando"));
}

TEST(Player, AnUndecodableFileCostsFiveRunsThenTheWorkerGivesUp) {
    vlm::log::ScopedCapture capture;
    auto p = new_player();
    p.load(clips().not_video.string(), true);
    ASSERT_TRUE(wait_until([&] { return capture.sink().contains("ffmpeg sin frames — abortando"); }, 60s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_events(capture.sink(), "[vp_timing] ffmpeg spawn → iniciando"), 5u);
    EXPECT_EQ(p.shared()->passes.load(), 5u);
    std::vector<std::string> retries;
    for (const auto& e : capture.sink().events())
        if (e.message == "[vp_worker] ffmpeg terminó sin frames — reintentando" ||
            e.message == "ffmpeg sin frames — abortando")
            for (const auto& f : e.fields)
                if (f.name == "retries") retries.push_back(f.value);
    EXPECT_EQ(retries, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(p.latest_frame());
}

TEST(Player, StopEndsEverythingPromptlyAndEmptiesTheSlot) {
    auto p = new_player();
    p.load(clips().at_end.string(), true);
    ASSERT_TRUE(wait_until([&] { return p.latest_frame().has_value(); }));
    // The clip loops without end: a stop that waited for it would never
    // return. Prompt on a quiet machine; the bound leaves room for a busy one.
    auto t0 = std::chrono::steady_clock::now();
    p.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_FALSE(p.latest_frame());
    EXPECT_FALSE(p.has_threads());
    // Paused players stop as fast.
    p.load(clips().at_end.string(), true);
    p.pause();
    std::this_thread::sleep_for(100ms);
    t0 = std::chrono::steady_clock::now();
    p.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// A stop never waits for its threads: here the sound track is held while
// it opens its output, and the stop returns all the same. A load right after
// it plays on flags of its own meanwhile; the held thread, once let go,
// plays nothing and ends by itself, and a later stop joins it.
TEST(Player, StopReturnsWhileAStoppedThreadIsStillEnding) {
    struct CountingSink : PcmSink {
        std::atomic<std::size_t>* samples;
        explicit CountingSink(std::atomic<std::size_t>* s) : samples(s) {}
        void append(std::span<const std::int16_t> s) override { *samples += s.size(); }
        std::size_t queued_bytes() const override { return 0; }
        bool is_paused() const override { return false; }
        void pause() override {}
        void resume() override {}
        void stop() override {}
    };
    std::mutex mutex;
    std::condition_variable changed;
    bool let_go = false;
    std::atomic<int> opening{0};
    std::atomic<std::size_t> samples{0};
    set_shared_pcm_output([&](SoundFormat) -> vlm::Result<std::unique_ptr<PcmSink>> {
        ++opening;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return let_go; });
        return std::unique_ptr<PcmSink>(std::make_unique<CountingSink>(&samples));
    });
    auto release = [&] {
        {
            std::lock_guard lock(mutex);
            let_go = true;
        }
        changed.notify_all();
    };
    // A stop that waited would wait for this, and see it raised.
    std::atomic<bool> released_late{false};
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 60s, [&] { return let_go; })) {
            released_late = true;
            let_go = true;
            lock.unlock();
            changed.notify_all();
        }
    });

    auto p = new_player();
    p.load(clips().at_end.string(), true);
    EXPECT_TRUE(wait_until([&] { return opening.load() == 1 && p.latest_frame().has_value(); }));
    p.stop();
    EXPECT_FALSE(released_late) << "the stop waited for its sound thread";
    EXPECT_FALSE(p.latest_frame());
    EXPECT_FALSE(p.has_threads());
    EXPECT_GE(p.stopped_threads(), 1u);

    p.load(clips().silent.string(), false);
    EXPECT_TRUE(wait_until([&] { return p.latest_frame().has_value(); })) << "the new playback plays";
    release();
    watchdog.join();
    p.stop();
    EXPECT_TRUE(wait_until([&] {
        p.stop();
        return p.stopped_threads() == 0;
    }));
    EXPECT_EQ(samples.load(), 0u) << "the stopped track played";
    EXPECT_EQ(opening.load(), 1);
    set_shared_pcm_output({});
}

TEST(Player, LoadsThatCannotStartLeaveThePlayerIdle) {
    vlm::log::ScopedCapture capture;
    auto p = new_player();
    p.load((clips().dir.path() / "missing.mp4").string(), true);
    EXPECT_TRUE(capture.sink().contains("[video] no se pudo abrir — se omite"));
    EXPECT_FALSE(p.has_threads());
    EXPECT_EQ(p.shared()->generation.load(), 1u);
    p.load_once((clips().dir.path() / "missing.mp4").string(), true);
    EXPECT_TRUE(capture.sink().contains("[load_once] video no encontrado"));
    EXPECT_TRUE(p.finished()) << "a caller waiting for the end does not wait";
    EXPECT_EQ(p.shared()->generation.load(), 2u);
}

TEST(OneShot, ThirtyFramesASecondThenFinished) {
    vlm::log::ScopedCapture capture;
    auto p = new_player();
    p.load_once(clips().silent.string(), false);
    EXPECT_FALSE(p.finished());
    ASSERT_TRUE(wait_until([&] { return p.finished(); }));
    EXPECT_EQ(p.source_size(), (FrameSize{320, 240}));
    ASSERT_TRUE(p.latest_frame()) << "the last frame stays after the end";
    EXPECT_EQ(p.latest_frame()->width, 320u);
    std::string frames;
    for (const auto& e : capture.sink().events())
        if (e.message == "[load_once] video terminado")
            for (const auto& f : e.fields)
                if (f.name == "frames") frames = f.value;
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(std::stoi(frames), 30, 2);

    // A second one-shot load starts anew.
    p.load_once(clips().silent.string(), false);
    EXPECT_FALSE(p.finished());
    auto t0 = std::chrono::steady_clock::now();
    p.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_TRUE(p.finished());
}

TEST(OneShot, RotatedClipComesAtItsProbedSizeTurnedAsFfmpegShowsIt) {
    auto p = new_player();
    p.load_once(clips().rotated.string(), false);
    ASSERT_TRUE(wait_until([&] { return p.latest_frame().has_value(); }));
    auto f = *p.latest_frame();
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, 240u);
    ASSERT_EQ(f.rgba.size(), 320u * 240 * 4);
    auto px = [&](int x, int y) { return &f.rgba[(static_cast<std::size_t>(y) * 320 + x) * 4]; };
    // Turned: the right (blue) half is on top, the left (red) half below.
    EXPECT_GT(px(160, 30)[2], 200);
    EXPECT_LT(px(160, 30)[0], 60);
    EXPECT_GT(px(160, 210)[0], 200);
    EXPECT_LT(px(160, 210)[2], 60);
}

// The version is asked for on a thread of its own: an ffmpeg that never
// answers holds up neither the start nor, once the note is let go, the
// exit; a quick one logs its first line, once.
TEST(Player, TheVersionNoteNeverHoldsUpItsCaller) {
    vlm::log::ScopedCapture capture;
    auto dir = vlm::TempDir::create("vlm-version-note").value();
    struct Case {
        const char* name;
        const char* script;
        bool logged;
    };
    // Only the stand-ins' notes: the players of other tests may log the
    // real ffmpeg's.
    const auto stand_in_notes = [&] {
        std::vector<std::string> notes;
        for (const auto& e : capture.sink().events())
            for (const auto& f : e.fields)
                if (e.message == "ffmpeg" && f.name == "version" && f.value.find("9.9") != std::string::npos)
                    notes.push_back(f.value);
        return notes;
    };
    for (const Case c : {Case{"slow", "#!/bin/sh\nexec sleep 60\n", false},
                         Case{"quick", "#!/bin/sh\nprintf 'ffmpeg version 9.9 Copyright\\r\\nbuilt with gcc\\n'\n", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path ffmpeg = dir.path() / c.name;
        std::ofstream(ffmpeg) << c.script;
        fs::permissions(ffmpeg, fs::perms::owner_all);
        auto t0 = std::chrono::steady_clock::now();
        {
            FfmpegVersionNote note;
            note.start(ffmpeg);
            note.start(ffmpeg);  // once only
            EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s) << "the start waited for the query";
            if (c.logged) {
                ASSERT_TRUE(wait_until([&] { return !stand_in_notes().empty(); }));
            }
            t0 = std::chrono::steady_clock::now();
        }
        // A query left running is ended, not waited for (its own time
        // limit is 5 s).
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << "the exit waited for the query";
        EXPECT_EQ(stand_in_notes(), c.logged ? std::vector<std::string>{"ffmpeg version 9.9 Copyright"} : std::vector<std::string>{});
        capture.sink().clear();
    }
}
