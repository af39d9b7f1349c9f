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

#include "common/channel.h"
#include "common/log.h"
#include "common/thread.h"
#include "platform/shared_library.h"
#include "vizodu/audio/engine.h"
#include "vizodu/video/sound_track.h"

namespace vlm_audio {

namespace {

// The mixer and the codec libraries behind it take longer to load than all
// the cabinet's other libraries together, so the program is not linked with
// it: it is opened with the first output, which the cabinet opens once its
// first frame is on the screen (MixerOpening).
#define VLM_MIXER_FUNCTIONS(X)                                                                                   \
    X(Mix_Init) X(Mix_OpenAudio) X(Mix_CloseAudio) X(Mix_AllocateChannels) X(Mix_ReserveChannels)               \
    X(Mix_QuerySpec) X(Mix_LoadMUS) X(Mix_FreeMusic) X(Mix_PlayMusic) X(Mix_HaltMusic) X(Mix_VolumeMusic)       \
    X(Mix_PlayingMusic) X(Mix_LoadWAV) X(Mix_QuickLoad_RAW) X(Mix_FreeChunk) X(Mix_VolumeChunk)                 \
    X(Mix_PlayChannel) X(Mix_HaltChannel) X(Mix_Volume) X(Mix_Pause) X(Mix_Resume) X(Mix_Paused)                \
    X(Mix_RegisterEffect) X(Mix_UnregisterEffect)

struct MixerApi {
    VLM_MIXER_FUNCTIONS(VLM_LIBRARY_FUNCTION)
};

// Loaded once, by the first output that opens.
const vlm::Result<MixerApi>& load_mixer() {
    static const auto api = vlm::platform::load_library_api<MixerApi>(
        VLM_SDL2_MIXER_SONAME, [](auto& bind, MixerApi& api) { VLM_MIXER_FUNCTIONS(VLM_LIBRARY_BIND) });
    return api;
}

// The loaded mixer: only called once an output has opened, which needs it.
const MixerApi& mixer() { return *load_mixer(); }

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
                mixer().Mix_UnregisterEffect(channel_, &VideoStream::effect);
                mixer().Mix_HaltChannel(channel_);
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
        return shared_->open && mixer().Mix_Paused(channel_) != 0;
    }
    void pause() override {
        std::lock_guard lock(shared_->mu);
        if (shared_->open) mixer().Mix_Pause(channel_);
    }
    void resume() override {
        std::lock_guard lock(shared_->mu);
        if (shared_->open) mixer().Mix_Resume(channel_);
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
                       {{"channel", channel_}, {"music", mixer().Mix_PlayingMusic() != 0}});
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
    mixer().Mix_Volume(channel, shared->video_volume);
    if (mixer().Mix_PlayChannel(channel, shared->silence, -1) < 0 ||
        mixer().Mix_RegisterEffect(channel, &VideoStream::effect, nullptr, stream.get()) == 0) {
        std::string error = Mix_GetError();
        mixer().Mix_HaltChannel(channel);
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
        if (mixer().Mix_QuerySpec(&freq, &format, &channels) != 0) {
            shared_->freq = freq;
            shared_->format = format;
            shared_->channels = channels;
        }
        mixer().Mix_ReserveChannels(kVideoChannels);
        // A quarter of a second of silence, whole frames.
        const int frame = shared_->channels * (SDL_AUDIO_BITSIZE(shared_->format) / 8);
        const Uint8 quiet = SDL_AUDIO_ISSIGNED(shared_->format) || SDL_AUDIO_BITSIZE(shared_->format) > 8 ? 0 : 0x80;
        shared_->silence_bytes.assign(std::size_t(frame) * std::size_t(shared_->freq / 4), quiet);
        shared_->silence = mixer().Mix_QuickLoad_RAW(shared_->silence_bytes.data(), Uint32(shared_->silence_bytes.size()));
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
        mixer().Mix_HaltChannel(-1);
        stop_music();
        for (auto& [path, chunk] : chunks_)
            if (chunk) mixer().Mix_FreeChunk(chunk);
        if (shared_->silence) mixer().Mix_FreeChunk(shared_->silence);
        shared_->silence = nullptr;
        mixer().Mix_CloseAudio();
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
        Mix_Music* music = mixer().Mix_LoadMUS(path.c_str());
        if (!music) return vlm::fail(Mix_GetError());
        mixer().Mix_VolumeMusic(mix_volume(volume));
        if (mixer().Mix_PlayMusic(music, -1) != 0) {
            mixer().Mix_FreeMusic(music);
            return vlm::fail(Mix_GetError());
        }
        music_ = music;
        return {};
    }

    void stop_music() override {
        if (!music_) return;
        mixer().Mix_HaltMusic();
        mixer().Mix_FreeMusic(music_);
        music_ = nullptr;
    }

    bool has_music() const override { return music_ != nullptr; }
    void set_music_volume(float volume) override { mixer().Mix_VolumeMusic(mix_volume(volume)); }
    void set_video_volume(float volume) override {
        std::lock_guard lock(shared_->mu);
        shared_->video_volume = mix_volume(volume);
        for (int i = 0; i < kVideoChannels; ++i) mixer().Mix_Volume(i, shared_->video_volume);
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
                Mix_Chunk* chunk = mixer().Mix_LoadWAV(r.path.c_str());
                std::string error = chunk ? std::string() : Mix_GetError();
                lock.lock();
                it = chunks_.emplace(r.path, chunk).first;
                if (!chunk)
                    vlm::log::warn(kLogTarget, r.prefix + "Decoder fallo (MP3 invalido?)",
                                   {{"error", error}, {"path", r.path.string()}});
            }
            if (!it->second) continue;
            mixer().Mix_VolumeChunk(it->second, mix_volume(r.volume));
            if (mixer().Mix_PlayChannel(-1, it->second, 0) < 0) {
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
    if (const auto& loaded = load_mixer(); !loaded)
        return vlm::fail(fmt::format("No audio output device: {}", loaded.error().chain()));
    if (auto ok = vlm_video::ensure_sdl_audio(); !ok) return vlm::fail(fmt::format("No audio output device: {}", ok.error().chain()));
    mixer().Mix_Init(MIX_INIT_MP3);
    if (mixer().Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0)
        return vlm::fail(fmt::format("No audio output device: {}", Mix_GetError()));
    mixer().Mix_AllocateChannels(32);
    return std::unique_ptr<SoundOutput>(std::make_unique<MixerOutput>());
}

struct MixerOpening::State {
    vlm::OneshotReceiver<Opened> result;
    std::optional<Opened> opened_here;  // when no thread could be started
    bool started = false;
    bool taken = false;
    vlm::Thread thread;  // last: joined before the result is dropped
};

MixerOpening::MixerOpening() : state_(std::make_unique<State>()) { vlm_video::expect_shared_pcm_output(true); }
MixerOpening::MixerOpening(MixerOpening&&) noexcept = default;
MixerOpening& MixerOpening::operator=(MixerOpening&&) noexcept = default;

MixerOpening::~MixerOpening() {
    if (!state_) return;
    if (state_->thread.joinable()) state_->thread.join();
    // An output that never reached its taker is closed with the state; the
    // videos then stop waiting for one.
    if (!state_->taken) vlm_video::expect_shared_pcm_output(false);
}

void MixerOpening::start() {
    if (state_->started) return;
    state_->started = true;
    auto [sender, receiver] = vlm::oneshot<Opened>();
    state_->result = std::move(receiver);
    auto open = [sender = std::make_shared<vlm::OneshotSender<Opened>>(std::move(sender))] {
        auto opened = open_mixer_output();
        // Open, the output has installed itself for the videos; otherwise
        // they stop waiting for it.
        vlm_video::expect_shared_pcm_output(false);
        sender->send(std::move(opened));
    };
    auto thread = vlm::Thread::spawn("audio-open", std::move(open));
    if (thread) {
        state_->thread = std::move(*thread);
        return;
    }
    state_->opened_here = open_mixer_output();
    vlm_video::expect_shared_pcm_output(false);
}

bool MixerOpening::started() const { return state_->started; }

std::optional<MixerOpening::Opened> MixerOpening::take() {
    if (!state_->started || state_->taken) return std::nullopt;
    std::optional<Opened> out;
    if (state_->opened_here) {
        out = std::move(state_->opened_here);
    } else {
        auto polled = state_->result.try_recv();
        if (polled.status == vlm::OneshotStatus::pending) return std::nullopt;
        if (polled.value) out = std::move(polled.value);
        else out = Opened(vlm::fail("No audio output device: the opening thread ended without an answer"));
    }
    state_->taken = true;
    if (state_->thread.joinable()) state_->thread.join();
    return out;
}

}  // namespace vlm_audio
