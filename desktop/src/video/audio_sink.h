#pragma once
// Where a preview's sound goes: a queue of 16-bit sample buffers played
// back to back on the default output device, with a volume. The SDL form
// opens an audio device with the probed rate and channel count and feeds it
// with SDL_QueueAudio; tests use a recording form.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/error.h"
#include "vizodu/video/ffmpeg.h"

namespace vlm_desktop::video {

using vlm_video::SoundFormat;

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Queues one buffer of interleaved samples in the sink's format. After a
    // `stop` the sink plays again.
    virtual void append(std::span<const std::int16_t> samples) = 0;
    // Buffers queued and not yet played.
    virtual std::size_t queued_buffers() const = 0;
    virtual float volume() const = 0;
    virtual void set_volume(float volume) = 0;
    // Drops everything queued and playing.
    virtual void stop() = 0;
    // Waits until everything queued has been played; returns early (false)
    // when `cancel` is raised.
    virtual bool drain(const std::atomic<bool>& cancel) = 0;
};

// Opens the default output for the format; the error says why it cannot.
// `chunk_bytes` is the length of one appended buffer, so the sink can
// count its queue in buffers.
using AudioOutputFactory =
    std::function<vlm::Result<std::unique_ptr<AudioSink>>(SoundFormat format, std::size_t chunk_bytes)>;

vlm::Result<std::unique_ptr<AudioSink>> open_sdl_audio_sink(SoundFormat format, std::size_t chunk_bytes);

// The sound probe's answer ("rate,channels"). None when it does not parse,
// or when it names no playable sound: channels x rate below 10 (no chunk
// could ever be read), above 8 channels or above 384,000 Hz.
std::optional<SoundFormat> parse_preview_sound_format(std::string_view probe_output);

// 100 ms of 16-bit samples: floor(channels x rate / 5) bytes, made even.
std::size_t audio_chunk_bytes(SoundFormat format);

}  // namespace vlm_desktop::video
