#pragma once
// The sound of a playing video: the "video-audio" thread asks ffprobe
// whether the file has a sound track and in which format, decodes it with
// its own ffmpeg into 16-bit PCM and queues it in one-second chunks on the
// process's shared sound output when one is open (the cabinet's mixer, which
// holds the only output device), else on an SDL device of its own. The track
// repeats once it has been heard to its end, follows the player's pause and
// ends at its stop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"
#include "vizodu/video/ffmpeg.h"

namespace vlm_video {

// Where the chunks go: a playback queue on one output device.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Queues interleaved signed 16-bit samples.
    virtual void append(std::span<const std::int16_t> samples) = 0;
    // Bytes queued and not yet played.
    virtual std::size_t queued_bytes() const = 0;
    virtual bool is_paused() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Drops everything queued.
    virtual void stop() = 0;
};

using PcmSinkFactory = std::function<vlm::Result<std::unique_ptr<PcmSink>>(SoundFormat)>;

// An SDL audio device opened for the format (SDL_OpenAudioDevice), fed
// with SDL_QueueAudio. The error says why the device cannot be opened.
vlm::Result<std::unique_ptr<PcmSink>> open_sdl_pcm_sink(SoundFormat format);

// The output every later track opens its sink on; an empty factory goes
// back to SDL devices of their own. The owner of the device installs it
// while the device is open.
void set_shared_pcm_output(PcmSinkFactory factory);

// Says that a shared output is on its way (its owner opens it on a thread
// of its own) or, with false, that none will come after all. While one is
// on its way, open_pcm_sink waits for it, at most kSharedOutputWait, rather
// than open a device of its own beside it. Installing the output ends the
// wait too.
void expect_shared_pcm_output(bool expected);
inline constexpr std::chrono::milliseconds kSharedOutputWait{3000};

// A sink on the shared output when one is installed (or, once one is on
// its way, arrives in time), else open_sdl_pcm_sink.
vlm::Result<std::unique_ptr<PcmSink>> open_pcm_sink(SoundFormat format);

// True unless ffprobe ran and listed no sound stream.
bool has_audio_stream(const std::optional<fs::path>& ffprobe, const std::string& video,
                      ChildRegistry* children = nullptr);
// The first sound stream's format; none when the probe fails or is out of range.
std::optional<SoundFormat> probe_audio(const std::optional<fs::path>& ffprobe, const std::string& video,
                                       ChildRegistry* children = nullptr);

struct SoundTrackStart {
    fs::path ffmpeg;
    std::optional<fs::path> ffprobe;
    std::string video;
    const std::atomic<bool>* stop_flag = nullptr;
    const std::atomic<bool>* pause_flag = nullptr;
    ChildRegistry* children = nullptr;
    // When given, the track waits (at most `gate_wait`) for this flag
    // before its first sound: the player's first frame. The file is probed
    // and the sink opened meanwhile, so the sound starts with the picture.
    const std::atomic<bool>* start_gate = nullptr;
    std::chrono::milliseconds gate_wait{3000};
    // Must outlive the thread (the player's shared state does).
    std::shared_ptr<void> owner;
    PcmSinkFactory open_sink = open_pcm_sink;
};

// Starts SDL's audio subsystem unless it is running (it stays up); the
// error says why it cannot start.
vlm::Status ensure_sdl_audio();

// Buffers of one-second chunks not yet played.
std::size_t buffers_pending(std::size_t queued_bytes, std::size_t chunk_bytes);

// The "video-audio" thread body.
void video_audio_worker(SoundTrackStart start);

}  // namespace vlm_video
