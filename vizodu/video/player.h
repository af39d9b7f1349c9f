#pragma once
// The cabinet's video player. It decodes nothing itself: for every pass over
// the file a "video-worker" thread runs ffmpeg, which scales the pictures to
// the requested output size and writes raw RGBA frames to a pipe; the worker
// keeps the newest one in a shared slot that the drawing code copies from.
// The sound of the same file plays on a "video-audio" thread (sound_track.h).
//
// A looping player starts the next pass as soon as one ends with frames.
// Passes that end without a frame are retried (at once, then every 500 ms);
// after five in a row the worker gives up. A pass ended by a pause or a stop
// is no empty pass.
//
// A stop never waits for the threads: it raises the playback's stop flag,
// kills its children and empties the slot, and the stopped threads end by
// themselves (they hold what they share). The next playback gets flags of
// its own. The stopped threads are joined once they have ended, at a later
// stop, or by a thread of their own when the player goes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/thread.h"
#include "vizodu/video/ffmpeg.h"

namespace vlm_video {

// What a player shares with its threads.
struct PlayerShared {
    std::mutex frame_mu;
    std::optional<VideoFrame> frame_slot;
    std::atomic<bool> stop_flag{false};
    std::atomic<bool> pause_flag{false};
    std::atomic<bool> finished_flag{false};
    std::mutex size_mu;
    FrameSize output_size{640, 360};
    std::atomic<std::uint64_t> generation{0};
    // Frames put into the slot so far: a reader that saw this count has
    // seen the slot's picture.
    std::atomic<std::uint64_t> published{0};
    // Tells this player's frames from any other's, for the whole process.
    const std::uint64_t id = next_id();
    static std::uint64_t next_id();
    std::mutex source_mu;
    FrameSize source_size{0, 0};
    ChildRegistry children;
    // Passes started by the frame worker of the current load (for tests and
    // diagnostics).
    std::atomic<std::uint32_t> passes{0};
    // Raised with the first frame of a load: the sound track starts its
    // probes and decoder then, so they do not slow the first picture down.
    std::atomic<bool> first_frame{false};
    // Raised when the current load cannot be shown: the file could not be
    // opened, or every pass ended without a frame until the player gave up.
    // A frame published afterwards lowers it.
    std::atomic<bool> gave_up{false};

    // Moves a whole frame into the slot without copying it: `rgba` gets the
    // slot's previous bytes back (empty when the slot was empty), for the
    // next frame to be read into once it has the frame's size again.
    void publish_moved(std::vector<std::uint8_t>& rgba, FrameSize size);
};

// Which player's frames a reader has taken last, and how many there had
// been then: a reader copies a frame only when it is a new one.
struct FrameWatch {
    std::uint64_t player = 0;
    std::uint64_t seen = 0;
};

// ffmpeg's version, logged once (info "ffmpeg" with its first output line
// as `version`) from a thread of its own: `start` returns at once, so no
// load waits for the query. Destroying the note ends a query still running,
// which then logs nothing. Each process keeps one for its players.
class FfmpegVersionNote {
public:
    FfmpegVersionNote() = default;
    FfmpegVersionNote(const FfmpegVersionNote&) = delete;
    FfmpegVersionNote& operator=(const FfmpegVersionNote&) = delete;
    ~FfmpegVersionNote();

    // The first call starts the query; later calls do nothing.
    void start(const std::filesystem::path& ffmpeg);

private:
    std::once_flag once_;
    std::shared_ptr<ChildRegistry> children_ = std::make_shared<ChildRegistry>();
    vlm::Thread thread_;
};

class MpvPlayer {
public:
    // Finds ffmpeg and ffprobe in `data_dir`'s tools/ folder, then on PATH.
    explicit MpvPlayer(std::filesystem::path data_dir);
    // The data folder is the running program's folder.
    MpvPlayer();
    MpvPlayer(MpvPlayer&& other) noexcept;
    MpvPlayer& operator=(MpvPlayer&& other) noexcept;
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;
    // Stops first; threads still ending are joined by a thread of their own.
    ~MpvPlayer();

    // Stops whatever played and plays `path` in a loop; with `with_audio`
    // its sound track too. Failures are logged and leave the player idle.
    void load(const std::string& path, bool with_audio);
    // Plays `path` once at its own size, 30 frames a second, and raises the
    // finished flag at its end or when it cannot start.
    void load_once(const std::string& path, bool with_audio);
    // Ends the children and the threads and empties the slot, without
    // waiting for the threads to end.
    void stop();
    // Threads of stopped playbacks not joined yet (for tests).
    std::size_t stopped_threads() const { return retired_.size(); }
    // The frame worker reads the new size at its next pass.
    void set_output_size(std::uint32_t width, std::uint32_t height);
    void pause();
    void resume();

    bool finished() const { return shared_ && shared_->finished_flag.load(); }
    // The looping load shows nothing and never will (see PlayerShared).
    bool gave_up() const { return shared_ && shared_->gave_up.load(); }
    // Frames published since the player was made (0 before the first).
    std::uint64_t published_frames() const { return shared_ ? shared_->published.load() : 0; }
    FrameSize output_size() const;
    FrameSize source_size() const;
    // A copy of the newest frame; none when the slot is empty.
    std::optional<VideoFrame> latest_frame() const;
    // Copies the newest frame into `out` (reusing its bytes); false when empty.
    // The same, only when the newest frame is not the one `watch` last took
    // (which it then records): no copy while the picture stays.
    bool copy_new_frame(VideoFrame& out, FrameWatch& watch) const;
    // The slot holds a frame.
    bool has_frame() const;
    // The shared flags, for callers that watch them from elsewhere.
    std::shared_ptr<PlayerShared> shared() const { return shared_; }
    bool has_threads() const { return video_thread_.joinable() || audio_thread_.joinable(); }

    // Pace and retry rules; tests shorten them.
    FramePacing pacing;

private:
    // Resolves the programs and the video, ready to start threads; false
    // (after logging) when the load cannot go on.
    struct Start {
        MediaTools tools;
        std::string video;
    };
    std::optional<Start> begin_load(const std::string& path, bool once);
    void start_audio(const Start& start);
    // Hands the threads of stopped playbacks to a thread that joins them.
    void let_stopped_threads_go();

    std::filesystem::path data_dir_;
    std::shared_ptr<PlayerShared> shared_;
    vlm::Thread video_thread_;
    vlm::Thread audio_thread_;
    std::vector<vlm::Thread> retired_;
    bool once_ = false;  // the current load plays once
};

// The pass loop of a looping player (the "video-worker" body).
struct FrameWorkerStart {
    fs::path ffmpeg;
    std::string video;
    std::shared_ptr<PlayerShared> shared;
    std::uint64_t generation = 0;
    FramePacing pacing;
};
void frame_worker(FrameWorkerStart start);

// The body of a one-shot player's "video-worker".
struct OneShotStart {
    fs::path ffmpeg;
    std::optional<fs::path> ffprobe;
    std::string video;
    std::shared_ptr<PlayerShared> shared;
    std::uint64_t generation = 0;
};
void one_shot_decoder(OneShotStart start);

// The size a one-shot video is decoded at: the probed one, else 960 x 540.
FrameSize probe_picture_size(const std::optional<fs::path>& ffprobe, const std::string& video,
                             ChildRegistry* children = nullptr);

}  // namespace vlm_video
