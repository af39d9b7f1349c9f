// SDL2_mixer behind the engine's SoundOutput.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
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

class MixerOutput : public SoundOutput {
public:
    MixerOutput() {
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
        Mix_HaltChannel(-1);
        stop_music();
        for (auto& [path, chunk] : chunks_)
            if (chunk) Mix_FreeChunk(chunk);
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
