/*
 * Plays 16-bit PCM through an SDL queue, scaling the samples itself when the volume is below full,
 * and works out from a probe's answer which format and chunk length to use. A caller first parses
 * the probe text, then takes the chunk length from the format, then opens the sink with both. The
 * sink divides the queue's bytes by that same length to report its backlog in buffers.
 */
#include "desktop/src/video/audio_sink.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "vizodu/video/sound_track.h"

namespace vlm_desktop::video {
namespace {

using namespace std::chrono_literals;

// The cabinet's SDL queue with the volume applied to the samples.
class SdlAudioSink : public AudioSink {
public:
    // At least 2, because the length is the divisor in `queued_buffers`.
    SdlAudioSink(std::unique_ptr<vlm_video::PcmSink> pcm, std::size_t chunk_bytes)
        : pcm_(std::move(pcm)), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 2)) {}

    void append(std::span<const std::int16_t> samples) override {
        if (pcm_->is_paused()) pcm_->resume();
        if (volume_ >= 0.999f) {
            pcm_->append(samples);
            return;
        }
        // `scaled_` is a member so that its storage is reused from one append to the next. With
        // the volume held within 0 to 1, a scaled sample still fits 16 bits: 1000 at 0.5 becomes
        // 500.
        scaled_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            scaled_[i] = static_cast<std::int16_t>(std::lround(samples[i] * volume_));
        pcm_->append(scaled_);
    }
    std::size_t queued_buffers() const override { return pcm_->queued_bytes() / chunk_bytes_; }
    float volume() const override { return volume_; }
    void set_volume(float volume) override { volume_ = std::clamp(volume, 0.0f, 1.0f); }
    void stop() override { pcm_->stop(); }
    bool drain(const std::atomic<bool>& cancel) override {
        while (pcm_->queued_bytes() > 0 && !pcm_->is_paused()) {
            if (cancel.load()) return false;
            std::this_thread::sleep_for(10ms);
        }
        return !cancel.load();
    }

private:
    std::unique_ptr<vlm_video::PcmSink> pcm_;
    std::size_t chunk_bytes_;
    float volume_ = 1.0f;
    std::vector<std::int16_t> scaled_;
};

}  // namespace

vlm::Result<std::unique_ptr<AudioSink>> open_sdl_audio_sink(SoundFormat format, std::size_t chunk_bytes) {
    auto pcm = vlm_video::open_sdl_pcm_sink(format);
    if (!pcm) return vlm::fail(pcm.error());
    return std::unique_ptr<AudioSink>(std::make_unique<SdlAudioSink>(std::move(*pcm), chunk_bytes));
}

std::optional<SoundFormat> parse_preview_sound_format(std::string_view probe_output) {
    auto pair = vlm_video::parse_number_pair(probe_output);
    if (!pair) return std::nullopt;
    const auto [rate, channels] = *pair;
    // The product is taken in 64 bits so that a huge rate cannot wrap past the test. At 9 Hz mono
    // the chunk would be 9 / 5 = 1 byte, made even to 0; 10 is the first product that gives one
    // whole sample.
    if (std::uint64_t{rate} * channels < 10 || rate > 384000 || channels > 8) return std::nullopt;
    return SoundFormat{rate, static_cast<std::uint16_t>(channels)};
}

std::size_t audio_chunk_bytes(SoundFormat format) {
    // Two bytes a sample over a tenth of a second is a division by 5: 48,000 Hz stereo gives
    // 19,200 bytes, and 11,025 Hz mono gives 2,205, cut to 2,204 so that no sample is split.
    const std::size_t bytes = std::size_t{format.channels} * format.sample_rate / 5;
    return bytes & ~std::size_t{1};
}

}  // namespace vlm_desktop::video
