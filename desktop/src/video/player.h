#pragma once
// The desktop's video player. It never draws: worker threads run ffmpeg on
// the file (read by its path) and keep the latest decoded RGBA frame in a
// shared slot, which the interface thread copies into a texture when it
// draws. A looping playback (`load`) serves the preview panel and the
// backglass; a one-shot playback (`load_once`) serves the intro and says
// when it has ended. A third worker plays the sound through an audio sink
// in 100 ms chunks, looping on its own and following pause and mute.
//
// Every playback has its own cancel token and its own list of children:
// `stop` raises the token, kills the children and hands the next playback
// fresh ones without waiting, so the interface thread never waits for a
// process to end. The stopped workers reap their ffmpeg and end on their
// own; the player's destruction waits for them about a second at most. A
// worker also stops publishing once its token is raised or a newer
// playback has moved the generation on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/src/video/audio_sink.h"
#include "vizodu/video/ffmpeg.h"

namespace vlm_desktop::video {

inline constexpr const char* kLogTarget = "vlm_desktop::video";

// Rows from the top, straight alpha.
using VideoFrame = vlm_video::VideoFrame;

// What the player shares with its workers; a worker that outlives the
// player still holds valid state.
struct PlayerShared {
    std::mutex slot_mu;
    std::optional<VideoFrame> frame_slot;
    std::atomic<bool> pause_flag{false};
    std::atomic<bool> mute_flag{false};
    std::atomic<bool> finished_flag{false};
    std::mutex size_mu;
    vlm_video::FrameSize output_size{320, 240};  // {0, 0}: the video's own size
    std::atomic<std::uint64_t> generation{0};
    // Counts published frames; 0 while the slot is empty. Changed under
    // `slot_mu`, read without it.
    std::atomic<std::uint64_t> frame_serial{0};
    std::uint64_t frames_published = 0;  // under `slot_mu`
};

class FfmpegPlayer {
public:
    // ffmpeg and ffprobe are looked up in `data_dir`/tools, then on PATH.
    // `native`: frames at the video's own size rather than 320 x 240.
    // Sound goes to `audio_output` (the SDL output when none is given).
    explicit FfmpegPlayer(std::filesystem::path data_dir, bool native = false, AudioOutputFactory audio_output = {});
    ~FfmpegPlayer();
    FfmpegPlayer(const FfmpegPlayer&) = delete;
    FfmpegPlayer& operator=(const FfmpegPlayer&) = delete;

    // Looping playback of a video file. A paused player stays paused with
    // the new file. Failures are logged.
    void load(const std::filesystem::path& path, bool audio);
    // One playback to the end at the video's own size; `finished` reports
    // the end, a failure or a stop.
    void load_once(const std::filesystem::path& path);
    // Ends the playback without waiting for its workers and empties the
    // slot. Safe on an idle player.
    void stop();
    // Pausing ends ffmpeg; resuming starts the file again from its beginning.
    void pause();
    void resume();
    // Takes effect at the next ffmpeg start; ignored when a side is 0.
    void set_video_output_size(std::uint32_t width, std::uint32_t height);
    void reset_video_shared_slot();

    // Copies of the current frame: the try form gives nothing when the slot
    // is busy (the preview panel never waits).
    std::optional<VideoFrame> try_read_frame() const;
    std::optional<VideoFrame> read_frame() const;
    bool finished() const { return shared_->finished_flag.load(); }
    // The number of the frame in the slot (a newer frame has a higher
    // one); 0 while the slot is empty.
    std::uint64_t frame_serial() const { return shared_->frame_serial.load(); }
    // The playback's video worker runs: false before any playback, after
    // a stop, and once the worker gave up on a file it cannot play.
    bool playing() const { return video_.done && !video_.done->load(); }
    bool paused() const { return shared_->pause_flag.load(); }
    void set_muted(bool muted) { shared_->mute_flag.store(muted); }
    bool muted() const { return shared_->mute_flag.load(); }

    // A worker thread and the flag it raises when it has ended.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        const char* what = "";  // the log's name for it
    };

private:
    void start_worker(Worker& worker, const char* what, std::function<void(std::shared_ptr<std::atomic<bool>>)> body);
    // Moves a stopped worker to `retired_`, joining the retired ones that
    // have ended meanwhile.
    void retire(Worker& worker);
    void start_audio(const vlm_video::MediaTools& tools, const std::string& video, std::uint64_t gen);

    std::filesystem::path data_dir_;
    AudioOutputFactory audio_output_;
    std::shared_ptr<PlayerShared> shared_;
    std::shared_ptr<std::atomic<bool>> token_;
    std::shared_ptr<vlm_video::ChildRegistry> children_;
    Worker video_;
    Worker audio_;
    std::vector<Worker> retired_;  // stopped, perhaps still ending
    bool one_shot_ = false;        // the playback is `load_once`'s
};

// Bounds of a probed picture size, and the sizes used when a probe fails.
inline constexpr vlm_video::FrameSize kNativeFallback{1920, 1080};
inline constexpr vlm_video::FrameSize kOneShotFallback{960, 540};

// How long the player's destruction waits for its stopped workers before
// it leaves them to end alone.
inline constexpr std::chrono::milliseconds kStopWait{1000};

}  // namespace vlm_desktop::video
