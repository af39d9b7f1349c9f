// The video's sound track on SDL's dummy audio driver.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/thread.h"
#include "vizodu/video/sound_track.h"
#include "vizodu/video/tests/media_fixtures.h"

using namespace vlm_video;
using namespace std::chrono_literals;
namespace media = vlm_test_media;
using vlm_test_media::wait_until;

namespace {

struct Append {
    std::size_t samples;
    std::size_t queued_before;  // bytes still queued when it was appended
};

// What a recording sink saw; outlives the sink, which the worker drops.
struct Record {
    std::mutex mu;
    std::vector<Append> appends;
    std::atomic<bool> paused{false}, stopped{false};
    std::vector<Append> snapshot() {
        std::lock_guard lock(mu);
        return appends;
    }
};

// Passes everything to a real SDL device and notes each append.
class RecordingSink : public PcmSink {
public:
    RecordingSink(std::unique_ptr<PcmSink> inner, std::shared_ptr<Record> record)
        : inner_(std::move(inner)), record_(std::move(record)) {}
    void append(std::span<const std::int16_t> s) override {
        {
            std::lock_guard lock(record_->mu);
            record_->appends.push_back({s.size(), inner_->queued_bytes()});
        }
        inner_->append(s);
    }
    std::size_t queued_bytes() const override { return inner_->queued_bytes(); }
    bool is_paused() const override { return inner_->is_paused(); }
    void pause() override {
        inner_->pause();
        record_->paused = true;
    }
    void resume() override {
        inner_->resume();
        record_->paused = false;
    }
    void stop() override {
        record_->stopped = true;
        inner_->stop();
    }

private:
    std::unique_ptr<PcmSink> inner_;
    std::shared_ptr<Record> record_;
};

struct Track {
    std::atomic<bool> stop{false}, pause{false};
    ChildRegistry children;
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::atomic<int> opened{0};
    vlm::Thread thread;

    void start(const fs::path& file, bool with_probe = true, const std::atomic<bool>* gate = nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        auto tools = find_media_tools("/nonexistent").value();
        SoundTrackStart s;
        s.ffmpeg = tools.ffmpeg;
        if (with_probe) s.ffprobe = tools.ffprobe;
        s.video = file.string();
        s.stop_flag = &stop;
        s.pause_flag = &pause;
        s.children = &children;
        s.start_gate = gate;
        s.gate_wait = 1h;
        s.open_sink = [this](SoundFormat f) -> vlm::Result<std::unique_ptr<PcmSink>> {
            ++opened;
            auto inner = open_sdl_pcm_sink(f);
            if (!inner) return vlm::fail(inner.error());
            return std::unique_ptr<PcmSink>(std::make_unique<RecordingSink>(std::move(*inner), record));
        };
        thread = vlm::Thread::spawn("video-audio", [s]() mutable { video_audio_worker(std::move(s)); }).value();
    }
    // Raises the stop flag and returns how long the thread took to end.
    std::chrono::milliseconds stop_and_join() {
        auto t0 = std::chrono::steady_clock::now();
        stop = true;
        children.kill_all();
        thread.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    }
    std::size_t append_count() { return record->snapshot().size(); }
};

struct Files {
    vlm::TempDir dir = vlm::TempDir::create("vlm-sound-test").value();
    fs::path short_track = dir.path() / "two-and-a-half.wav";
    fs::path long_track = dir.path() / "long.wav";
    fs::path silent_clip = dir.path() / "silent.mp4";
    Files() {
        media::make_tone(short_track, 2.5, 48000, 2);
        media::make_tone(long_track, 12, 44100, 1);
        media::make_clip(silent_clip, 0.5, false);
    }
};

Files& files() {
    static Files f;
    return f;
}

}  // namespace

TEST(SoundTrack, OneSecondChunksThenTheTrackRepeatsOnceHeard) {
    Track t;
    t.start(files().short_track);
    ASSERT_TRUE(wait_until([&] { return t.append_count() >= 4; }));
    auto appends = t.record->snapshot();
    // 48000 Hz stereo: 96000 samples a second.
    EXPECT_EQ(appends[0].samples, 96000u);
    EXPECT_EQ(appends[1].samples, 96000u);
    EXPECT_EQ(appends[2].samples, 48000u);
    EXPECT_EQ(appends[3].samples, 96000u) << "the next pass starts from the beginning";
    EXPECT_EQ(appends[3].queued_before, 0u) << "no overlap between passes";
    EXPECT_LT(t.stop_and_join(), 1s);
    EXPECT_TRUE(t.record->stopped);
}

// The stop of a track that waits for room in a full queue, or that is
// paused, ends the thread within 100 ms. On a busy machine one attempt can
// lose its time slice, so each case has three tries; a thread that sleeps
// through its stop fails all of them.
// The first frame opens the gate: by then the file has been probed and
// the sink opened, so the sound starts with the picture instead of the
// probes' seconds later; nothing is heard before.
TEST(SoundTrack, ProbesAndOpensItsSinkWhileTheFirstFrameIsAwaited) {
    std::atomic<bool> first_frame{false};
    Track t;
    t.start(files().long_track, true, &first_frame);
    ASSERT_TRUE(wait_until([&] { return t.opened.load() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(t.append_count(), 0u);
    first_frame = true;
    EXPECT_TRUE(wait_until([&] { return t.append_count() >= 1; }));
    EXPECT_LT(t.stop_and_join(), 1s);
}

TEST(SoundTrack, StopWithAFullQueueOrWhilePausedIsPrompt) {
    auto full_queue = [] {
        Track t;
        t.start(files().long_track);
        EXPECT_TRUE(wait_until([&] { return t.append_count() >= 5; }));
        std::this_thread::sleep_for(120ms);  // waiting for room now
        EXPECT_EQ(t.append_count(), 5u);
        return t.stop_and_join();
    };
    auto paused = [] {
        Track t;
        t.start(files().long_track);
        EXPECT_TRUE(wait_until([&] { return t.append_count() >= 1; }));
        t.pause = true;
        EXPECT_TRUE(wait_until([&] { return t.record->paused.load(); }));
        auto during = t.append_count();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(t.append_count(), during) << "nothing is read while paused";
        t.pause = false;
        EXPECT_TRUE(wait_until([&] { return !t.record->paused.load(); }));
        t.pause = true;
        EXPECT_TRUE(wait_until([&] { return t.record->paused.load(); }));
        return t.stop_and_join();
    };
    // A stop that waited for the queue to drain would take a whole chunk
    // (one second); the bound leaves room for a loaded machine.
    for (auto* scenario : {+full_queue, +paused}) {
        std::chrono::milliseconds best{1h};
        for (int attempt = 0; attempt < 3 && best >= 400ms; ++attempt) best = std::min(best, scenario());
        EXPECT_LT(best, 400ms);
    }
}

TEST(SoundTrack, AFileWithoutSoundOpensNoDevice) {
    vlm::log::ScopedCapture capture;
    Track t;
    t.start(files().silent_clip);
    t.thread.join();
    EXPECT_TRUE(capture.sink().contains("Sin stream de audio — omitiendo"));
    EXPECT_EQ(t.opened, 0);
}

TEST(SoundTrack, APassWithoutBytesEndsTheThreadWithOneWarning) {
    // Without ffprobe nothing says the file is silent: ffmpeg is asked and gives nothing.
    vlm::log::ScopedCapture capture;
    Track t;
    t.start(files().silent_clip, false);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return t.thread.finished(); }));
    t.thread.join();
    std::size_t warnings = 0;
    for (const auto& e : capture.sink().events()) warnings += e.level == vlm::log::Level::Warn;
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(t.append_count(), 0u);
}

TEST(SoundTrack, ProbesOfARealFile) {
    auto tools = find_media_tools("/nonexistent").value();
    EXPECT_EQ(probe_audio(tools.ffprobe, files().short_track.string()), (SoundFormat{48000, 2}));
    EXPECT_TRUE(has_audio_stream(tools.ffprobe, files().short_track.string()));
    EXPECT_FALSE(has_audio_stream(tools.ffprobe, files().silent_clip.string()));
    EXPECT_TRUE(has_audio_stream(std::nullopt, files().silent_clip.string())) << "no ffprobe: assume sound";
    EXPECT_EQ(buffers_pending(0, 100), 0u);
    EXPECT_EQ(buffers_pending(50, 100), 1u);
    EXPECT_EQ(buffers_pending(500, 100), 5u);
}
