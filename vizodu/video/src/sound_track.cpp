/*
 * Plays a video's sound in a loop: each pass runs a new ffmpeg child, whose output is cut into
 * one-second chunks of 16-bit samples and queued on a PcmSink. The sink comes from a shared
 * factory when one is installed, otherwise from an SDL device. The factory and the flag announcing
 * it share one mutex and condition variable; the flag must be raised before the worker opens its
 * output for the worker to wait. Stop and pause reach the worker through atomics that must outlive
 * it.
 */
#include "vizodu/video/sound_track.h"

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_video {

namespace {

using namespace std::chrono_literals;

// Owns the device id: destroying the sink closes the device. SDL copies queued samples, so the
// caller may reuse its buffer right after append.
class SdlPcmSink : public PcmSink {
public:
    explicit SdlPcmSink(SDL_AudioDeviceID device) : device_(device) {}
    ~SdlPcmSink() override { SDL_CloseAudioDevice(device_); }
    void append(std::span<const std::int16_t> samples) override {
        SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size_bytes()));
    }
    std::size_t queued_bytes() const override { return SDL_GetQueuedAudioSize(device_); }
    bool is_paused() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PAUSED; }
    void pause() override { SDL_PauseAudioDevice(device_, 1); }
    void resume() override { SDL_PauseAudioDevice(device_, 0); }
    // Pausing alone would keep the queued seconds for a later resume; clearing the queue drops
    // them.
    void stop() override {
        SDL_PauseAudioDevice(device_, 1);
        SDL_ClearQueuedAudio(device_);
    }

private:
    SDL_AudioDeviceID device_;
};

}  // namespace

vlm::Status ensure_sdl_audio() {
    // Held over both the check and the start, so two workers opening sound together cannot both
    // find the subsystem down.
    static std::mutex mu;
    std::lock_guard lock(mu);
    // SDL's own record, not one of ours: a subsystem shut down since (by
    // SDL_Quit or SDL_QuitSubSystem) is started again.
    if (SDL_WasInit(SDL_INIT_AUDIO)) return {};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return vlm::fail(SDL_GetError());
    return {};
}

vlm::Result<std::unique_ptr<PcmSink>> open_sdl_pcm_sink(SoundFormat format) {
    if (auto ok = ensure_sdl_audio(); !ok) return vlm::fail(ok.error());
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.sample_rate);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    // Small device buffers (about 12 ms): a pause or a close takes effect at once.
    Uint16 samples = 128;
    while (samples < 4096 && samples * 2u <= format.sample_rate / 64) samples = static_cast<Uint16>(samples * 2);
    // Doubles from 128 while the buffer stays within 1/64 s, up to 4096. At 48000 Hz the limit is
    // 750, so 128, 256, 512 and stop: 512 samples, about 10.7 ms.
    want.samples = samples;
    want.callback = nullptr;  // queued
    // With no changes allowed, SDL converts to the hardware's format itself, so the samples can
    // stay in the format asked for.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) return vlm::fail(SDL_GetError());
    // SDL opens devices paused; without this the queue would never drain.
    SDL_PauseAudioDevice(device, 0);
    return std::unique_ptr<PcmSink>(std::make_unique<SdlPcmSink>(device));
}

namespace {

std::mutex shared_output_mu;
std::condition_variable shared_output_changed;
bool shared_output_expected = false;
// Call it only with shared_output_mu held: it hands out a reference to the one shared factory.
PcmSinkFactory& shared_output() {
    static PcmSinkFactory factory;
    return factory;
}

}  // namespace

// Installing a factory also ends the expectation, which releases workers waiting in open_pcm_sink.
// An empty factory brings back the SDL output.
void set_shared_pcm_output(PcmSinkFactory factory) {
    {
        std::lock_guard lock(shared_output_mu);
        shared_output() = std::move(factory);
        shared_output_expected = false;
    }
    shared_output_changed.notify_all();
}

void expect_shared_pcm_output(bool expected) {
    {
        std::lock_guard lock(shared_output_mu);
        shared_output_expected = expected;
    }
    shared_output_changed.notify_all();
}

vlm::Result<std::unique_ptr<PcmSink>> open_pcm_sink(SoundFormat format) {
    PcmSinkFactory factory;
    {
        std::unique_lock lock(shared_output_mu);
        // The wait is bounded: if the announced factory does not come in time, whatever is
        // installed is used, and with none the SDL device.
        shared_output_changed.wait_for(lock, kSharedOutputWait, [] { return !shared_output_expected; });
        // Copied so that the factory runs without the lock; one that blocks while opening would
        // otherwise hold up set_shared_pcm_output.
        factory = shared_output();
    }
    if (factory) return factory(format);
    return open_sdl_pcm_sink(format);
}

// Doubt counts as yes: without ffprobe, or when the probe fails, the worker still tries ffmpeg.
// Only an answered, empty listing means no sound.
bool has_audio_stream(const std::optional<fs::path>& ffprobe, const std::string& video, ChildRegistry* children) {
    if (!ffprobe) return true;
    auto out = run_probe(audio_stream_probe_args(*ffprobe, video), children);
    if (!out) return true;
    return !out->empty();
}

std::optional<SoundFormat> probe_audio(const std::optional<fs::path>& ffprobe, const std::string& video,
                                       ChildRegistry* children) {
    if (!ffprobe) return std::nullopt;
    auto out = run_probe(audio_format_probe_args(*ffprobe, video), children);
    if (!out) return std::nullopt;
    return parse_sound_format(*out);
}

// Rounds up, so a partly played chunk still counts: with 192000-byte chunks, 768000 queued bytes
// give 4 and 768001 give 5.
std::size_t buffers_pending(std::size_t queued_bytes, std::size_t chunk_bytes) {
    if (chunk_bytes == 0) return 0;
    return (queued_bytes + chunk_bytes - 1) / chunk_bytes;
}

void video_audio_worker(SoundTrackStart start) {
    const std::atomic<bool>& stop = *start.stop_flag;
    const std::atomic<bool>& pause = *start.pause_flag;
    // A format read from the first sound stream says there is one: the
    // stream listing is asked only when it gives none (each probe is a
    // process of its own, a second or more on a busy machine).
    const std::optional<SoundFormat> probed = probe_audio(start.ffprobe, start.video, start.children);
    if (stop.load()) return;
    if (!probed && !has_audio_stream(start.ffprobe, start.video, start.children)) {
        if (stop.load()) return;
        vlm::log::debug(kLogTarget, "Sin stream de audio — omitiendo");
        return;
    }
    const SoundFormat format = probed.value_or(SoundFormat{});
    if (stop.load()) return;
    vlm::log::debug(kLogTarget, "Audio iniciando");
    auto opened = start.open_sink(format);
    if (!opened) {
        vlm::log::error(kLogTarget, "No se pudo abrir la salida de audio", {{"error", opened.error().chain()}});
        return;
    }
    // The sink still belongs to `opened`, so it lives until the worker returns, across all passes.
    PcmSink& sink = **opened;
    // The probes above, ffmpeg's start and the first chunk's decoding run
    // while the picture decoder starts (each a process of its own, a second
    // or more on a busy machine); only the first sound waits for the first
    // frame.
    const std::atomic<bool>* gate = start.start_gate;
    // Bounded by gate_wait, so sound still starts if no frame arrives. Clearing the gate makes
    // later chunks and passes skip the wait.
    auto wait_for_first_frame = [&] {
        auto until = std::chrono::steady_clock::now() + start.gate_wait;
        while (!gate->load() && !stop.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        gate = nullptr;
    };
    // One second of sound: 48000 Hz in stereo gives 192000 bytes.
    const std::size_t chunk_bytes = std::size_t{format.sample_rate} * format.channels * 2;
    std::vector<std::uint8_t> chunk;
    std::vector<std::int16_t> samples;

    while (!stop.load()) {
        auto child = RegisteredChild::spawn(sound_args(start.ffmpeg, start.video, format), start.children);
        if (!child) {
            vlm::log::error(kLogTarget, "ffmpeg audio spawn falló", {{"error", child.error().chain()}});
            break;
        }
        chunk.assign(chunk_bytes, 0);
        std::size_t pass_bytes = 0;
        bool stopped = false;
        while (true) {
            if (stop.load()) {
                stopped = true;
                break;
            }
            // ffmpeg is left alive during a pause: it blocks once the pipe is full, and reading
            // later goes on from the same place.
            if (pause.load()) {
                if (!sink.is_paused()) sink.pause();
                sleep_unless_stopped(50ms, stop);
                continue;
            }
            if (sink.is_paused()) sink.resume();
            Fill fill = fill_from_pipe(child->stdout_fd(), chunk, stop);
            if (fill.result == FillResult::stopped) {
                stopped = true;
                break;
            }
            if (fill.bytes == 0) break;  // end of the pass
            pass_bytes += fill.bytes;
            // A sample takes two bytes, so an odd last byte is dropped: 5 bytes give 2 samples.
            // The low byte comes first, as s16le has it: 0x34, 0x12 becomes 0x1234.
            std::size_t even = fill.bytes & ~std::size_t{1};
            samples.resize(even / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8));
            if (gate) wait_for_first_frame();
            // Appends only with four chunks or fewer pending, which keeps about five seconds
            // queued at most.
            while (buffers_pending(sink.queued_bytes(), chunk_bytes) >= 5 && !stop.load())
                sleep_unless_stopped(50ms, stop);
            if (stop.load()) {
                stopped = true;
                break;
            }
            sink.append(samples);
            if (fill.result == FillResult::ended) break;
        }
        if (stopped) {
            // Killed before the wait, since ffmpeg may be blocked writing to a pipe nobody reads
            // any more.
            child->kill();
            (void)child->wait();
            sink.stop();
            break;
        }
        (void)child->wait();
        if (stop.load()) {
            sink.stop();
            break;
        }
        if (pass_bytes == 0) {
            // Nothing to hear: starting ffmpeg again would give nothing either.
            vlm::log::warn(kLogTarget, "[audio] ffmpeg no dio sonido — se detiene la pista",
                           {{"path", start.video}});
            break;
        }
        // The next pass starts only after this one has been heard to its end.
        while (sink.queued_bytes() > 0) {
            if (stop.load()) {
                sink.stop();
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
}

}  // namespace vlm_video
