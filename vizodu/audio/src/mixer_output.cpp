// SDL2_mixer behind the engine's SoundOutput.
#include <SDL.h>
#include <SDL_mixer.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/log.h"
#include "common/thread.h"
#include "vizodu/audio/engine.h"
#include "vizodu/video/sound_track.h"

namespace vlm_audio {

namespace {

int mix_volume(float v) {
    if (!(v > 0.0f)) return 0;
    return static_cast<int>(std::lround(std::min(v, 1.0f) * MIX_MAX_VOLUME));
}

// The first channels are kept for the sound of videos: Mix_PlayChannel(-1)
// never takes them.
constexpr int kVideoChannels = 4;

// What the output shares with the video sinks on its channels: they may
// outlive it, and then touch the mixer no more.
struct MixerShared {
    std::mutex mu;
    bool open = true;
    std::array<bool, kVideoChannels> busy{};
    int video_volume = MIX_MAX_VOLUME;
    int freq = 44100;
    Uint16 format = MIX_DEFAULT_FORMAT;
    int channels = 2;
    // A looped silent chunk keeps each video channel running; the channel's
    // effect writes the decoded sound over it.
    std::vector<Uint8> silence_bytes;
    Mix_Chunk* silence = nullptr;
};

// The decoded sound waiting for the mixer, converted to the device's format.
struct VideoStream {
    std::mutex mu;
    SDL_AudioStream* stream = nullptr;
    double source_per_device = 1.0;  // source bytes per device byte
    Uint8 silence = 0;
    std::uint64_t mixed = 0;  // device bytes taken by the mixer

    // Runs on SDL's audio thread, before the channel's volume is applied.
    static void effect(int, void* data, int len, void* self) {
        auto& v = *static_cast<VideoStream*>(self);
        auto* out = static_cast<Uint8*>(data);
        int got = 0;
        {
            std::lock_guard lock(v.mu);
            if (v.stream) got = std::max(0, SDL_AudioStreamGet(v.stream, out, len));
            v.mixed += std::uint64_t(got);
        }
        if (got < len) std::memset(out + got, v.silence, std::size_t(len - got));
    }
};

// A video's sound track on one of the mixer's video channels, so that it
// shares the one output device with the music and the interface sounds.
class MixerPcmSink : public vlm_video::PcmSink {
public:
    MixerPcmSink(std::shared_ptr<MixerShared> shared, int channel, std::unique_ptr<VideoStream> stream)
        : shared_(std::move(shared)), channel_(channel), stream_(std::move(stream)) {}

    ~MixerPcmSink() override {
        {
            std::lock_guard lock(shared_->mu);
            if (shared_->open) {
                Mix_UnregisterEffect(channel_, &VideoStream::effect);
                Mix_HaltChannel(channel_);
            }
            shared_->busy[std::size_t(channel_)] = false;
        }
        std::lock_guard lock(stream_->mu);
        SDL_FreeAudioStream(stream_->stream);
        stream_->stream = nullptr;
    }

    void append(std::span<const std::int16_t> samples) override {
        {
            std::lock_guard lock(stream_->mu);
            SDL_AudioStreamPut(stream_->stream, samples.data(), int(samples.size_bytes()));
        }
        report_first_sound();
    }

    std::size_t queued_bytes() const override {
        int available = 0;
        {
            std::lock_guard lock(stream_->mu);
            available = SDL_AudioStreamAvailable(stream_->stream);
        }
        report_first_sound();
        return std::size_t(std::llround(double(std::max(available, 0)) * stream_->source_per_device));
    }

    bool is_paused() const override {
        std::lock_guard lock(shared_->mu);
        return shared_->open && Mix_Paused(channel_) != 0;
    }
    void pause() override {
        std::lock_guard lock(shared_->mu);
        if (shared_->open) Mix_Pause(channel_);
    }
    void resume() override {
        std::lock_guard lock(shared_->mu);
        if (shared_->open) Mix_Resume(channel_);
    }
    void stop() override {
        std::lock_guard lock(stream_->mu);
        SDL_AudioStreamClear(stream_->stream);
    }

private:
    // Once per track, when the mixer has first taken its sound (the worker
    // thread asks, never the audio thread).
    void report_first_sound() const {
        if (reported_) return;
        {
            std::lock_guard lock(stream_->mu);
            if (stream_->mixed == 0) return;
        }
        reported_ = true;
        vlm::log::warn(kLogTarget, "[audio] sonido de vídeo en el mezclador",
                       {{"channel", channel_}, {"music", Mix_PlayingMusic() != 0}});
    }

    std::shared_ptr<MixerShared> shared_;
    int channel_;
    std::unique_ptr<VideoStream> stream_;
    mutable bool reported_ = false;
};

vlm::Result<std::unique_ptr<vlm_video::PcmSink>> open_video_channel(const std::shared_ptr<MixerShared>& shared,
                                                                    vlm_video::SoundFormat format) {
    std::lock_guard lock(shared->mu);
    if (!shared->open) return vlm_video::open_sdl_pcm_sink(format);
    int channel = -1;
    for (int i = 0; i < kVideoChannels && channel < 0; ++i)
        if (!shared->busy[std::size_t(i)]) channel = i;
    if (channel < 0) return vlm::fail(fmt::format("los {} canales de vídeo del mezclador están ocupados", kVideoChannels));
    auto stream = std::make_unique<VideoStream>();
    stream->stream = SDL_NewAudioStream(AUDIO_S16LSB, Uint8(format.channels), int(format.sample_rate), shared->format,
                                        Uint8(shared->channels), shared->freq);
    if (!stream->stream) return vlm::fail(SDL_GetError());
    const double source_rate = double(format.sample_rate) * format.channels * 2;
    const double device_rate = double(shared->freq) * shared->channels * (SDL_AUDIO_BITSIZE(shared->format) / 8);
    stream->source_per_device = device_rate > 0 ? source_rate / device_rate : 1.0;
    stream->silence = SDL_AUDIO_ISSIGNED(shared->format) || SDL_AUDIO_BITSIZE(shared->format) > 8 ? 0 : 0x80;
    Mix_Volume(channel, shared->video_volume);
    if (Mix_PlayChannel(channel, shared->silence, -1) < 0 ||
        Mix_RegisterEffect(channel, &VideoStream::effect, nullptr, stream.get()) == 0) {
        std::string error = Mix_GetError();
        Mix_HaltChannel(channel);
        SDL_FreeAudioStream(stream->stream);
        return vlm::fail(std::move(error));
    }
    shared->busy[std::size_t(channel)] = true;
    return std::unique_ptr<vlm_video::PcmSink>(std::make_unique<MixerPcmSink>(shared, channel, std::move(stream)));
}

class MixerOutput : public SoundOutput {
public:
    MixerOutput() {
        int freq = 0, channels = 0;
        Uint16 format = 0;
        if (Mix_QuerySpec(&freq, &format, &channels) != 0) {
            shared_->freq = freq;
            shared_->format = format;
            shared_->channels = channels;
        }
        Mix_ReserveChannels(kVideoChannels);
        // A quarter of a second of silence, whole frames.
        const int frame = shared_->channels * (SDL_AUDIO_BITSIZE(shared_->format) / 8);
        const Uint8 quiet = SDL_AUDIO_ISSIGNED(shared_->format) || SDL_AUDIO_BITSIZE(shared_->format) > 8 ? 0 : 0x80;
        shared_->silence_bytes.assign(std::size_t(frame) * std::size_t(shared_->freq / 4), quiet);
        shared_->silence = Mix_QuickLoad_RAW(shared_->silence_bytes.data(), Uint32(shared_->silence_bytes.size()));
        if (shared_->silence)
            vlm_video::set_shared_pcm_output(
                [shared = shared_](vlm_video::SoundFormat f) { return open_video_channel(shared, f); });
        else
            vlm::log::warn(kLogTarget, "Sin canal de vídeo en el mezclador — el vídeo abre su propia salida",
                           {{"error", Mix_GetError()}});

        auto t = vlm::Thread::spawn("sound-worker", [this] { worker(); });
        if (t) {
            worker_ = std::move(*t);
        } else {
            vlm::log::warn(kLogTarget, "sound-worker no arrancó — sin sonidos de interfaz", {{"error", t.error().chain()}});
        }
    }

    ~MixerOutput() override {
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
        vlm_video::set_shared_pcm_output({});
        std::lock_guard lock(shared_->mu);
        shared_->open = false;
        Mix_HaltChannel(-1);
        stop_music();
        for (auto& [path, chunk] : chunks_)
            if (chunk) Mix_FreeChunk(chunk);
        if (shared_->silence) Mix_FreeChunk(shared_->silence);
        shared_->silence = nullptr;
        Mix_CloseAudio();
    }

    void play_effect(const fs::path& path, float volume, const std::string& prefix) override {
        {
            std::lock_guard lock(mu_);
            if (!worker_.joinable()) return;
            requests_.push_back({path, volume, prefix});
        }
        wake_.notify_one();
    }

    vlm::Status start_music(const fs::path& path, float volume) override {
        stop_music();
        Mix_Music* music = Mix_LoadMUS(path.c_str());
        if (!music) return vlm::fail(Mix_GetError());
        Mix_VolumeMusic(mix_volume(volume));
        if (Mix_PlayMusic(music, -1) != 0) {
            Mix_FreeMusic(music);
            return vlm::fail(Mix_GetError());
        }
        music_ = music;
        return {};
    }

    void stop_music() override {
        if (!music_) return;
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }

    bool has_music() const override { return music_ != nullptr; }
    void set_music_volume(float volume) override { Mix_VolumeMusic(mix_volume(volume)); }
    void set_video_volume(float volume) override {
        std::lock_guard lock(shared_->mu);
        shared_->video_volume = mix_volume(volume);
        for (int i = 0; i < kVideoChannels; ++i) Mix_Volume(i, shared_->video_volume);
    }

private:
    struct Request {
        fs::path path;
        float volume;
        std::string prefix;
    };

    // Decodes each file once (kept by path, a failure too) and plays it on
    // a free channel; the main thread never waits for a decode.
    void worker() {
        std::unique_lock lock(mu_);
        while (true) {
            wake_.wait(lock, [&] { return quit_ || !requests_.empty(); });
            if (quit_) return;
            Request r = std::move(requests_.front());
            requests_.pop_front();
            auto it = chunks_.find(r.path);
            if (it == chunks_.end()) {
                lock.unlock();
                Mix_Chunk* chunk = Mix_LoadWAV(r.path.c_str());
                std::string error = chunk ? std::string() : Mix_GetError();
                lock.lock();
                it = chunks_.emplace(r.path, chunk).first;
                if (!chunk)
                    vlm::log::warn(kLogTarget, r.prefix + "Decoder fallo (MP3 invalido?)",
                                   {{"error", error}, {"path", r.path.string()}});
            }
            if (!it->second) continue;
            Mix_VolumeChunk(it->second, mix_volume(r.volume));
            if (Mix_PlayChannel(-1, it->second, 0) < 0) {
                vlm::log::warn(kLogTarget, r.prefix + "crear el canal fallo",
                               {{"error", Mix_GetError()}, {"path", r.path.string()}});
            }
        }
    }

    std::shared_ptr<MixerShared> shared_ = std::make_shared<MixerShared>();
    Mix_Music* music_ = nullptr;
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<Request> requests_;
    std::map<fs::path, Mix_Chunk*> chunks_;
    bool quit_ = false;
    vlm::Thread worker_;
};

}  // namespace

vlm::Result<std::unique_ptr<SoundOutput>> open_mixer_output() {
    if (auto ok = vlm_video::ensure_sdl_audio(); !ok) return vlm::fail(fmt::format("No audio output device: {}", ok.error().chain()));
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0)
        return vlm::fail(fmt::format("No audio output device: {}", Mix_GetError()));
    Mix_AllocateChannels(32);
    return std::unique_ptr<SoundOutput>(std::make_unique<MixerOutput>());
}

}  // namespace vlm_audio
